#!/usr/bin/env python3
"""Writes .xls fixtures whose shared-string table goes on across CONTINUE
records in the two forms that writers leave and that a reader stepping one
boundary at a time misreads:

    continue-option-only.xls  a string's characters break off at the end of
                              the table's record; the next CONTINUE holds
                              only the option byte, the one after it the
                              option byte again and the rest
    continue-empty.xls        the same break, then an empty CONTINUE, then
                              the option byte and the rest

Both are made from tests/data/xls/sample.xls (LibreOffice's BIFF8): its
workbook stream is taken out, its SST record split inside "quartermaster"
(the third sheet's C3), the sheets' BOUNDSHEET offsets moved by what was
inserted, and the stream written into a new compound file. Filler strings
appended to the table keep the stream above the format's small-stream
cutoff, so the file needs no small-stream sectors. When python3-xlrd is
installed, continue-option-only.xls is read back with it as a check (xlrd
itself stops at an empty CONTINUE inside a string).

    scripts/make-continued-string-fixtures.py [OUTDIR]  (tests/data/xls/)
"""
import os
import struct
import sys

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "tests", "data", "xls")
END, FREE, FAT_MARK, NO_STREAM = 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFD, 0xFFFFFFFF


def read_stream(data, wanted):
    """One stream of a version-3 compound file, by name."""
    sector = 512
    fat = []
    for at in struct.unpack_from("<109I", data, 76)[:struct.unpack_from("<I", data, 44)[0]]:
        fat += struct.unpack_from("<128I", data, (at + 1) * sector)

    def chain(start):
        while start < 0xFFFFFFFA:
            yield start
            start = fat[start]

    directory = b"".join(data[(s + 1) * sector:(s + 2) * sector] for s in chain(struct.unpack_from("<I", data, 48)[0]))
    entries = [directory[i:i + 128] for i in range(0, len(directory), 128)]
    root_entry = entries[0]
    mini = b"".join(data[(s + 1) * sector:(s + 2) * sector] for s in chain(struct.unpack_from("<I", root_entry, 116)[0]))
    minifat = []
    for s in chain(struct.unpack_from("<I", data, 60)[0]):
        minifat += struct.unpack_from("<128I", data, (s + 1) * sector)
    for entry in entries:
        length = struct.unpack_from("<H", entry, 64)[0]
        if entry[:max(0, length - 2)].decode("utf-16-le") != wanted:
            continue
        start, size = struct.unpack_from("<II", entry, 116)
        if size >= 4096:
            body = b"".join(data[(s + 1) * sector:(s + 2) * sector] for s in chain(start))
        else:
            body, at = b"", start
            while at < 0xFFFFFFFA:
                body += mini[at * 64:(at + 1) * 64]
                at = minifat[at]
        return body[:size]
    raise SystemExit("no stream " + wanted)


def write_compound(path, name, stream):
    """A version-3 compound file holding one stream of 4096 bytes or more."""
    assert len(stream) >= 4096
    stream_sectors = (len(stream) + 511) // 512
    fat_sectors = 1
    while fat_sectors * 128 < fat_sectors + 1 + stream_sectors:
        fat_sectors += 1
    directory_sector = fat_sectors
    first_stream = fat_sectors + 1
    fat = [FAT_MARK] * fat_sectors + [END]
    fat += [first_stream + i + 1 for i in range(stream_sectors - 1)] + [END]
    fat += [FREE] * (fat_sectors * 128 - len(fat))

    def entry(entry_name, kind, child, start, size):
        encoded = (entry_name + "\0").encode("utf-16-le")
        return (encoded.ljust(64, b"\0") + struct.pack("<HBBIII", len(encoded), kind, 1, NO_STREAM, NO_STREAM, child)
                + bytes(16 + 4 + 16) + struct.pack("<III", start, size, 0))

    directory = entry("Root Entry", 5, 1, END, 0) + entry(name, 2, NO_STREAM, first_stream, len(stream))
    directory = directory.ljust(512, b"\0")
    header = (bytes.fromhex("D0CF11E0A1B11AE1") + bytes(16)
              + struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6) + bytes(6)
              + struct.pack("<IIIIIIIII", 0, fat_sectors, directory_sector, 0, 4096, END, 0, END, 0)
              + struct.pack("<109I", *(list(range(fat_sectors)) + [FREE] * (109 - fat_sectors))))
    with open(path, "wb") as f:
        f.write(header + struct.pack("<%dI" % len(fat), *fat) + directory + stream.ljust(stream_sectors * 512, b"\0"))


def records(stream):
    at = 0
    while at + 4 <= len(stream):
        kind, size = struct.unpack_from("<HH", stream, at)
        yield kind, stream[at + 4:at + 4 + size]
        at += 4 + size


def record(kind, payload):
    return struct.pack("<HH", kind, len(payload)) + payload


def with_split_table(stream, between):
    """The stream with its SST split inside "quartermaster": the table's
    record ends after "quarter", then the CONTINUE records of between (a
    list of payloads), then a CONTINUE with the option byte and the rest."""
    parts = list(records(stream))
    out, table_seen = b"", False
    for kind, payload in parts:
        if kind == 0x00FC and not table_seen:
            table_seen = True
            total, unique = struct.unpack_from("<II", payload, 0)
            fillers = b"".join(struct.pack("<HB", 16, 0) + b"filler string %02d" % i for i in range(80))
            payload = struct.pack("<II", total + 80, unique + 80) + payload[8:] + fillers
            cut = payload.index(b"quartermaster") + len(b"quarter")
            split = record(0x00FC, payload[:cut])
            split += b"".join(record(0x003C, p) for p in between)
            split += record(0x003C, b"\0" + payload[cut:])
            out += split
            continue
        out += record(kind, payload)
    # Every BOUNDSHEET offset points past the globals: moved by the growth.
    growth = len(out) - len(stream)
    fixed = b""
    for kind, payload in records(out):
        if kind == 0x0085:
            payload = struct.pack("<I", struct.unpack_from("<I", payload, 0)[0] + growth) + payload[4:]
        fixed += record(kind, payload)
    return fixed


def main():
    with open(os.path.join(root, "tests", "data", "xls", "sample.xls"), "rb") as f:
        sample = f.read()
    workbook = read_stream(sample, "Workbook")
    for name, between in (("continue-option-only.xls", [b"\0"]), ("continue-empty.xls", [b""])):
        path = os.path.join(out, name)
        write_compound(path, "Workbook", with_split_table(workbook, between))
        if between == [b""]:
            continue
        try:
            import xlrd
        except ImportError:
            continue
        book = xlrd.open_workbook(path)
        assert book.sheet_by_index(2).cell_value(2, 2) == "quartermaster", name
        print(name, "read back by xlrd:", book.sheet_by_index(2).cell_value(2, 2))


main()
