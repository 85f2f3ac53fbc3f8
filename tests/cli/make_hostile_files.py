#!/usr/bin/env python3
"""Makes the hostile files of the command line's hostile-file test.

    make_hostile_files.py OUTDIR

Each case is a folder OUTDIR/<case> holding what one search reads; the table
OUTDIR/cases.tsv says, for each case, what must happen when dorvale-search
searches that folder for "alpha,omega":

    case <TAB> options <TAB> reason <TAB> found

options: extra command-line options (may be empty); reason: a text that
standard error must hold ("-": standard error must be empty); found: the
keywords that must be listed for the file, comma-separated ("-": the file
must not be listed). Every file is small: the bombs are a few hundred
kilobytes at most and inflate to hundreds of megabytes or more.
"""
import os
import struct
import sys
import zipfile
import zlib

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
rows = []


def case(name, reason, found, options=""):
    rows.append((name, options, reason, found))
    path = os.path.join(out, name)
    os.makedirs(path, exist_ok=True)
    return path


# Zip packages written by hand, so that a member that inflates to hundreds of
# megabytes is made in a moment: a member is a head, a block repeated many
# times and a tail. Deflated with a full flush after each piece, the block
# deflates to the same bytes every time and is compressed only once.
class Member:
    def __init__(self, name, head, block=b"", count=0, tail=b""):
        self.name, self.head, self.block, self.count, self.tail = name.encode(), head, block, count, tail

    def deflated(self):
        def piece(data):
            compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
            return compressor.compress(data) + compressor.flush(zlib.Z_FULL_FLUSH)
        head, block = piece(self.head), piece(self.block) if self.count else b""
        final = zlib.compressobj(9, zlib.DEFLATED, -15)
        tail = final.compress(self.tail) + final.flush()
        crc = zlib.crc32(self.head)
        for _ in range(self.count):
            crc = zlib.crc32(self.block, crc)
        crc = zlib.crc32(self.tail, crc)
        size = len(self.head) + len(self.block) * self.count + len(self.tail)
        return head + block * self.count + tail, crc & 0xFFFFFFFF, size


# damage: for each member name, "crc" (a wrong CRC) or "encrypted" (marked
# as encrypted).
def write_zip(path, members, damage={}):
    entries = []
    with open(path, "wb") as package:
        for member in members:
            data, crc, size = member.deflated()
            kind = damage.get(member.name.decode())
            flags = 1 if kind == "encrypted" else 0
            crc = crc ^ 1 if kind == "crc" else crc
            offset = package.tell()
            package.write(struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, 8, 0, 0, crc, len(data),
                                      size, len(member.name), 0) + member.name)
            package.write(data)
            entries.append((member.name, flags, crc, len(data), size, offset))
        directory = package.tell()
        for name, flags, crc, compressed, size, offset in entries:
            package.write(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, flags, 8, 0, 0, crc,
                                      compressed, size, len(name), 0, 0, 0, 0, 0, offset) + name)
        end = package.tell()
        package.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries),
                                  end - directory, directory, 0))


W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
CONTENT_TYPES = (b'<?xml version="1.0" encoding="UTF-8"?>'
                 b'<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                 b'<Default Extension="xml" ContentType="application/xml"/></Types>')
DOCX_RELS = (b'<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
             b'<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>'
             b'</Relationships>')


DOCX_HEAD = ('<?xml version="1.0" encoding="UTF-8"?><w:document %s><w:body>' % W).encode()
DOCX_TAIL = b"</w:body></w:document>"


def docx(path, document, extra=(), damage={}):
    write_zip(path, [Member("[Content_Types].xml", CONTENT_TYPES), Member("_rels/.rels", DOCX_RELS),
                     document, *extra], damage)


def para(text):
    return ('<w:p><w:r><w:t>%s</w:t></w:r></w:p>' % text).encode()


XLSX_WORKBOOK = (b'<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
                 b'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>'
                 b'<sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>')
XLSX_WORKBOOK_RELS = (b'<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                      b'<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>'
                      b'</Relationships>')
XLSX_RELS = (b'<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
             b'<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>'
             b'</Relationships>')


def xlsx(path, sheet):
    write_zip(path, [Member("[Content_Types].xml", CONTENT_TYPES), Member("_rels/.rels", XLSX_RELS),
                     Member("xl/workbook.xml", XLSX_WORKBOOK),
                     Member("xl/_rels/workbook.xml.rels", XLSX_WORKBOOK_RELS), sheet])


SHEET_HEAD = b'<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
SHEET_TAIL = b'</sheetData></worksheet>'


def inline_cell(ref, text):
    return ('<c r="%s" t="inlineStr"><is><t>%s</t></is></c>' % (ref, text)).encode()


# --- Special files behind links --------------------------------------------

special = os.path.join(out, "_special")
os.makedirs(special, exist_ok=True)
fifo = os.path.join(special, "fifo")
if not os.path.exists(fifo):
    os.mkfifo(fifo)
for extension in ("xlsx", "docx", "odt", "xls", "doc", "csv", "xlsb", "txt"):
    for target, label in ((fifo, "fifo"), ("/dev/zero", "zero")):
        # Links are followed only when asked to.
        link = os.path.join(case("%s-link-%s" % (label, extension), "not a regular file", "-",
                                 "--follow"), "x." + extension)
        if not os.path.lexists(link):
            os.symlink(target, link)

# --- Zip bombs ---------------------------------------------------------------

MiB = 1 << 20
SHEET_FIRST_ROW = SHEET_HEAD + b'<row r="1">' + inline_cell("A1", "alpha") + b"</row>"

# A word-processor document whose body inflates to 256 MiB of empty
# paragraphs after a first paragraph with a keyword.
# (The default ratio lets QXmlStreamReader take 4 s over its empty
# paragraphs; a lower one shows the same in a second.)
docx(os.path.join(case("docx-element-bomb", "inflates past its budget", "alpha", "--limit=inflation-ratio=20"),
                  "bomb.docx"),
     Member("word/document.xml", DOCX_HEAD + para("alpha"), b"<w:p/>" * (MiB // 6), 256,
            DOCX_TAIL))

# A worksheet with a keyword cell, then 256 MiB of empty rows.
xlsx(os.path.join(case("xlsx-row-bomb", "inflates past its budget", "alpha"), "bomb.xlsx"),
     Member("xl/worksheets/sheet1.xml", SHEET_FIRST_ROW, b"<row/>" * (MiB // 6), 256, SHEET_TAIL))

# One cell text of 256 MiB of blanks after a keyword cell.
xlsx(os.path.join(case("xlsx-huge-text", "XML text longer than its budget", "alpha"), "text.xlsx"),
     Member("xl/worksheets/sheet1.xml", SHEET_FIRST_ROW + b'<row r="2"><c r="A2" t="inlineStr"><is><t>',
            b" " * MiB, 256, b"</t></is></c></row>" + SHEET_TAIL))

# One shared string of 64 MiB of blanks (with the inflation ratio lifted, so
# that the text budget is what it meets): the workbook is refused with the
# reason.
write_zip(os.path.join(case("xlsx-huge-shared-string", "XML text longer than its budget", "-",
                                        "--limit=inflation-ratio=100000"), "sst.xlsx"),
          [Member("[Content_Types].xml", CONTENT_TYPES), Member("_rels/.rels", XLSX_RELS),
           Member("xl/workbook.xml", XLSX_WORKBOOK),
           Member("xl/_rels/workbook.xml.rels", XLSX_WORKBOOK_RELS.replace(
               b"</Relationships>",
               b'<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" '
               b'Target="sharedStrings.xml"/></Relationships>')),
           Member("xl/sharedStrings.xml", b'<?xml version="1.0" encoding="UTF-8"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>',
                  b" " * MiB, 64, b"</t></si></sst>"),
           Member("xl/worksheets/sheet1.xml", SHEET_HEAD + b'<row r="1"><c r="A1" t="s"><v>0</v></c></row>' + SHEET_TAIL)])

# A member limit lowered from the command line cuts a sheet that the
# default budget reads to its end.
for name, options, reason, found in (("xlsx-member-limit", "--limit=member-bytes=1M",
                                      "inflates past its budget", "alpha"),
                                     ("xlsx-within-budget", "", "-", "alpha,omega")):
    xlsx(os.path.join(case(name, reason, found, options), name + ".xlsx"),
         Member("xl/worksheets/sheet1.xml", SHEET_FIRST_ROW, b"<row/>" * (MiB // 6), 2,
                b'<row r="900000">' + inline_cell("A900000", "omega") + b"</row>" + SHEET_TAIL))

# --- Damaged part way ---------------------------------------------------------

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data")

# A Word 6 document (Apache POI's, saved in full: its text is one run from
# fcMin) whose FIB claims a main text far longer than its WordDocument
# stream: the text inside the stream is read, the rest named. Its text is
# overwritten in place to hold a keyword.
with open(os.path.join(DATA, "doc", "poi-word6.doc"), "rb") as source:
    word6 = bytearray(source.read())
word6 = bytearray(word6.replace(b"The quick brown fox", b"alpha quick brown f"))
fib = word6.index(struct.pack("<HH", 0xA5DC, 0x0065))
struct.pack_into("<I", word6, fib + 0x34, 0x100000)  # ccpText
with open(os.path.join(case("doc-text-past-end", "text: the file is truncated or damaged", "alpha"),
                       "cut.doc"), "wb") as target:
    target.write(word6)

# --- Amplification ---------------------------------------------------------------

# 5,000 sheet entries, all naming one worksheet of 4 MiB of rows; and 5,000
# footnote relationships, all naming one footnotes part of 4 MiB.
entries = b"".join(b'<sheet name="S%d" sheetId="%d" r:id="rId1"/>' % (i, i + 1) for i in range(5000))
write_zip(os.path.join(case("xlsx-sheet-5000-times", "-", "alpha"), "many.xlsx"),
          [Member("[Content_Types].xml", CONTENT_TYPES), Member("_rels/.rels", XLSX_RELS),
           Member("xl/workbook.xml", XLSX_WORKBOOK.replace(b'<sheet name="S" sheetId="1" r:id="rId1"/>', entries)),
           Member("xl/_rels/workbook.xml.rels", XLSX_WORKBOOK_RELS),
           Member("xl/worksheets/sheet1.xml", SHEET_FIRST_ROW, b"<row/>" * (MiB // 6), 4, SHEET_TAIL)])
note_relationships = b"".join(
    b'<Relationship Id="rId%d" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/footnotes" '
    b'Target="footnotes.xml"/>' % i for i in range(5000))
docx(os.path.join(case("docx-footnotes-5000-times", "-", "alpha,omega"), "notes.docx"),
     Member("word/document.xml", DOCX_HEAD + para("alpha") + DOCX_TAIL),
     [Member("word/_rels/document.xml.rels",
             b'<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
             + note_relationships + b"</Relationships>"),
      Member("word/footnotes.xml", ('<?xml version="1.0" encoding="UTF-8"?><w:footnotes %s><w:footnote w:id="1">' % W).encode()
             + para("omega"), b"<w:p/>" * (MiB // 6), 4, b"</w:footnote></w:footnotes>")])

# --- Damaged and encrypted members ---------------------------------------------

# A body whose CRC is wrong: its text is read, and the damage named when the
# member ends. A body marked as encrypted cannot be read at all.
docx(os.path.join(case("docx-body-crc", "body: word/document.xml cannot be read", "alpha"), "crc.docx"),
     Member("word/document.xml", DOCX_HEAD + para("alpha") + DOCX_TAIL), damage={"word/document.xml": "crc"})
docx(os.path.join(case("docx-body-encrypted", "encrypted", "-"), "locked.docx"),
     Member("word/document.xml", DOCX_HEAD + para("alpha") + DOCX_TAIL), damage={"word/document.xml": "encrypted"})

# --- Claimed ranges --------------------------------------------------------------

# Two values, in A1 and in the last cell of a sheet: a range of 17 billion
# cells that holds two.
xlsx(os.path.join(case("xlsx-corner-cells", "-", "alpha,omega"), "corners.xlsx"),
     Member("xl/worksheets/sheet1.xml", SHEET_FIRST_ROW + b'<row r="1048576">'
            + inline_cell("XFD1048576", "omega") + b"</row>" + SHEET_TAIL))
# A CSV file of 100,000 one-field rows after one of 16,384 fields.
with open(os.path.join(case("csv-wide-row", "-", "alpha,omega"), "wide.csv"), "w") as f:
    f.write("alpha" + "," * 16383 + "\n" + "x\n" * 100000 + "omega\n")

# --- XML past its budget -------------------------------------------------------

ODT_HEAD = (b'<?xml version="1.0" encoding="UTF-8"?><office:document-content '
            b'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
            b'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:text>'
            b'<text:p>alpha</text:p>')
ODT_TAIL = b"</office:text></office:body></office:document-content>"


def odt(path, content):
    write_zip(path, [Member("mimetype", b"application/vnd.oasis.opendocument.text"), content])


attributes = b" ".join(b'a%d="1"' % i for i in range(100000))
prefixes = b" ".join(b'xmlns:p%d="urn:x%d"' % (i, i) for i in range(50000))
for name, reason, markup in (
        ("attribute-flood", "more attributes than its budget", b"<w:p " + attributes + b"/>"),
        ("namespace-flood", "more attributes than its budget", b"<w:p " + prefixes + b"/>"),
        ("deep-nesting", "deeper than its budget", b"<w:r>" * 100000 + b"</w:r>" * 100000)):
    docx(os.path.join(case("docx-" + name, reason, "alpha"), name + ".docx"),
         Member("word/document.xml", DOCX_HEAD + para("alpha") + markup + DOCX_TAIL))
odt(os.path.join(case("odt-attribute-flood", "more attributes than its budget", "alpha"), "flood.odt"),
    Member("content.xml", ODT_HEAD + b"<text:p " + attributes.replace(b"a", b"text:a") + b"/>" + ODT_TAIL))

# One text of 200 MiB of blanks after a paragraph with a keyword.
docx(os.path.join(case("docx-huge-text", "XML text longer than its budget", "alpha"), "text.docx"),
     Member("word/document.xml", DOCX_HEAD + para("alpha") + b"<w:p><w:r><w:t>", b" " * MiB, 200,
            b"</w:t></w:r></w:p>" + DOCX_TAIL))

# --- Old binary records ------------------------------------------------------

# An Excel 4.0 worksheet (a plain record stream) whose second LABEL record
# claims a text of 65,535 bytes in a record of 8: the record is named, the
# intact first LABEL is read.
def record(kind, data):
    return struct.pack("<HH", kind, len(data)) + data


label = record(0x0204, struct.pack("<HHHH", 0, 0, 0, 5) + b"alpha")
lying = record(0x0204, struct.pack("<HHHH", 1, 0, 0, 0xFFFF))
with open(os.path.join(case("xls-biff4-lying-label", "record 0x0204 is malformed", "alpha"), "old.xls"), "wb") as f:
    f.write(record(0x0409, struct.pack("<HHH", 0, 0x10, 0)) + label + lying + record(0x000A, b""))

# --- Compound files ----------------------------------------------------------

# An OLE2 compound file (version 3, 512-byte sectors) whose directory holds
# the root and then streams linked by their left-sibling fields as given:
# links[i] is the left sibling of entry i + 1.
def compound_file(path, links):
    free, end, fat_mark, no_stream = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD, 0xFFFFFFFF
    entries = 1 + len(links)
    directory_sectors = (entries + 3) // 4
    fat_sectors = 1
    while fat_sectors * 128 < fat_sectors + directory_sectors:
        fat_sectors += 1
    fat = [fat_mark] * fat_sectors
    for i in range(directory_sectors):
        fat.append(fat_sectors + i + 1 if i + 1 < directory_sectors else end)
    fat += [free] * (fat_sectors * 128 - len(fat))
    difat = list(range(fat_sectors))[:109] + [free] * (109 - min(fat_sectors, 109))
    assert fat_sectors <= 109
    header = (bytes.fromhex("D0CF11E0A1B11AE1") + bytes(16)
              + struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6) + bytes(6)
              + struct.pack("<IIIIIIIII", 0, fat_sectors, fat_sectors, 0, 4096, end, 0, end, 0)
              + struct.pack("<109I", *difat))

    def entry(name, kind, left, child):
        encoded = (name + "\0").encode("utf-16-le")
        return (encoded.ljust(64, b"\0") + struct.pack("<HBBIII", len(encoded), kind, 1, left, no_stream, child)
                + bytes(16 + 4 + 16) + struct.pack("<III", end, 0, 0))

    directory = entry("Root Entry", 5, no_stream, 1 if links else no_stream)
    for i, left in enumerate(links):
        directory += entry("s%d" % (i + 1), 2, left, no_stream)
    directory = directory.ljust(directory_sectors * 512, b"\0")
    with open(path, "wb") as f:
        f.write(header + struct.pack("<%dI" % len(fat), *fat) + directory)


# A directory of 20,000 streams each the left sibling of the one before: a
# recursive reader goes 20,000 calls deep. And one whose entries loop.
chain = [i + 2 for i in range(19999)] + [0xFFFFFFFF]
for extension in ("doc", "xls"):
    compound_file(os.path.join(case("compound-deep-" + extension, "nests deeper than its budget", "-"),
                               "deep." + extension), chain)
    compound_file(os.path.join(case("compound-loop-" + extension, "reached twice", "-"), "loop." + extension),
                  [2, 3, 1])

# --- Compound-file directory entries --------------------------------------------

# The directory entries of a compound file, as (offset in the file, name).
def directory_entries(data):
    sector = 1 << struct.unpack_from("<H", data, 30)[0]
    fat = []
    for at in struct.unpack_from("<109I", data, 76)[:struct.unpack_from("<I", data, 44)[0]]:
        fat += struct.unpack_from("<%dI" % (sector // 4), data, (at + 1) * sector)
    entries = []
    at = struct.unpack_from("<I", data, 48)[0]
    while at < 0xFFFFFFFA:
        for i in range(sector // 128):
            offset = (at + 1) * sector + 128 * i
            length = struct.unpack_from("<H", data, offset + 64)[0]
            entries.append((offset, data[offset:offset + max(0, length - 2)].decode("utf-16-le")))
        at = fat[at]
    return entries


def patched_compound(source, replacements=(), sizes={}, names={}):
    with open(os.path.join(DATA, source), "rb") as f:
        data = bytearray(f.read())
    for old, new in replacements:
        assert len(old) == len(new) and old in data
        data = bytearray(data.replace(old, new))
    for offset, name in directory_entries(data):
        if name in sizes:
            struct.pack_into("<I", data, offset + 120, sizes[name])
        if name in names:
            encoded = (names[name] + "\0").encode("utf-16-le")
            data[offset:offset + 64] = encoded.ljust(64, b"\0")
            struct.pack_into("<H", data, offset + 64, len(encoded))
    return data


# One entry whose size claims more than the file holds: only that entry is
# unreadable, the streams linked beside it are read.
WORD6_ALPHA = [(b"The quick brown fox", b"alpha quick brown f")]
PPT_ALPHA = [("slidetitleotter".encode("utf-16-le"), "alpha titleotte".encode("utf-16-le"))]
for name, source, replacements, entry in (
        ("doc-lying-compobj", "doc/poi-word6.doc", WORD6_ALPHA, "\x01CompObj"),
        ("doc-lying-summary", "doc/poi-word6.doc", WORD6_ALPHA, "\x05SummaryInformation"),
        ("ppt-lying-compobj", "ppt/libreoffice.ppt", PPT_ALPHA, "\x01CompObj"),
        ("ppt-lying-current-user", "ppt/libreoffice.ppt", PPT_ALPHA, "Current User")):
    with open(os.path.join(case(name, "-", "alpha", "-t all"), "lying." + source.split(".")[-1]), "wb") as f:
        f.write(patched_compound(source, replacements, sizes={entry: 0x7FFFFFF0}))

# Names in another case than the usual one: the format compares them
# without case.
with open(os.path.join(case("xls-stream-named-in-capitals", "-", "alpha"), "book.xls"), "wb") as f:
    f.write(patched_compound("xls/sample.xls", [(b"zeppelin", b"alphabet")], names={"Workbook": "BOOK"}))
with open(os.path.join(case("docx-encrypted-in-capitals", "encrypted", "-"), "secret.docx"), "wb") as f:
    f.write(patched_compound("docx/encrypted.docx", names={"EncryptedPackage": "ENCRYPTEDPACKAGE"}))

# --- Delimited text ----------------------------------------------------------

# A quote that is never closed: the field runs to the end of the file, past
# the 1 MiB an earlier reader kept of a field; its keyword is found and the
# damage named.
with open(os.path.join(case("csv-runaway-quote", "never closed", "alpha"), "runaway.csv"), "wb") as f:
    f.write(b"name,note\nfirst,\"opens here\n" + b"filler text, on many lines\n" * 80000 + b"alpha\n")
# --- Zip members: inflation ratio, duplicate names -------------------------------

# A member as Member makes it, with a CRC left wrong: the bombs below are
# never read to their end, and their CRC over gigabytes would take long to
# compute here.
class BombMember(Member):
    def deflated(self):
        def piece(data):
            compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
            return compressor.compress(data) + compressor.flush(zlib.Z_FULL_FLUSH)
        final = zlib.compressobj(9, zlib.DEFLATED, -15)
        data = piece(self.head) + piece(self.block) * self.count + final.compress(self.tail) + final.flush()
        return data, 0, (len(self.head) + len(self.block) * self.count + len(self.tail)) & 0xFFFFFFFF


# Bombs of 2 GiB at about 1000:1 from 2 MB (a paragraph with a keyword, then
# empty ones): cut once the ratio of what they inflate to the compressed
# bytes taken shows them, long before 200 times their whole compressed size.
docx(os.path.join(case("docx-fast-bomb", "inflates past its budget", "alpha"), "fast.docx"),
     BombMember("word/document.xml", DOCX_HEAD + para("alpha"), b"<w:p/>" * (MiB // 6), 2048, DOCX_TAIL))
odt(os.path.join(case("odt-fast-bomb", "inflates past its budget", "alpha"), "fast.odt"),
    BombMember("content.xml", ODT_HEAD, b"<text:p/>" * (MiB // 9), 2048, ODT_TAIL))

# A real document that compresses well: 600,000 paragraphs of one sentence,
# one in 128 with a revision id, 42 MB that deflate 236:1 (more than the
# inflation ratio). It is read to its last word.
same = '<w:p><w:r><w:t>The same sentence in every paragraph.</w:t></w:r></w:p>'
marked = '<w:p w:rsidR="%08X"><w:r><w:t>The same sentence in every paragraph.</w:t></w:r></w:p>'
body = "".join(marked % (i * 2654435761 & 0xFFFFFFFF) if i % 128 == 0 else same for i in range(600000))
docx(os.path.join(case("docx-600000-paragraphs", "-", "alpha,omega"), "long.docx"),
     Member("word/document.xml", DOCX_HEAD + para("alpha") + body.encode() + para("omega") + DOCX_TAIL))

# Two members named word/document.xml: the last is read, as the office
# applications read it, and the name is given.
docx(os.path.join(case("docx-duplicate-body", "word/document.xml: the package holds more than one member", "omega"),
                  "twice.docx"),
     Member("word/document.xml", DOCX_HEAD + para("alpha") + DOCX_TAIL),
     [Member("word/document.xml", DOCX_HEAD + para("omega") + DOCX_TAIL)])
# The same in a workbook and an OpenDocument text.
write_zip(os.path.join(case("xlsx-duplicate-sheet", "xl/worksheets/sheet1.xml: the package holds more than one member",
                            "omega"), "twice.xlsx"),
          [Member("[Content_Types].xml", CONTENT_TYPES), Member("_rels/.rels", XLSX_RELS),
           Member("xl/workbook.xml", XLSX_WORKBOOK), Member("xl/_rels/workbook.xml.rels", XLSX_WORKBOOK_RELS),
           Member("xl/worksheets/sheet1.xml", SHEET_FIRST_ROW + SHEET_TAIL),
           Member("xl/worksheets/sheet1.xml", SHEET_HEAD + b'<row r="1">' + inline_cell("A1", "omega") + b"</row>"
                  + SHEET_TAIL)])
write_zip(os.path.join(case("odt-duplicate-content", "content.xml: the package holds more than one member", "omega"),
                       "twice.odt"),
          [Member("mimetype", b"application/vnd.oasis.opendocument.text"), Member("content.xml", ODT_HEAD + ODT_TAIL),
           Member("content.xml", ODT_HEAD.replace(b"alpha", b"omega") + ODT_TAIL)])

# A member deflated in stored blocks (level 0), so that a byte of its
# compressed data can be flipped where the reader never looks: after the
# sheet's data. The member inflates, but not to its CRC.
def flipped_tail(data, back):
    compressor = zlib.compressobj(0, zlib.DEFLATED, -15)
    deflated = bytearray(compressor.compress(data) + compressor.flush())
    deflated[len(deflated) - back] ^= 0x20
    return bytes(deflated)


class FlippedMember(Member):
    def __init__(self, name, data, back):
        super().__init__(name, data)
        self.data, self.back = data, back

    def deflated(self):
        return flipped_tail(self.data, self.back), zlib.crc32(self.data) & 0xFFFFFFFF, len(self.data)


xlsx(os.path.join(case("xlsx-flipped-byte", "xl/worksheets/sheet1.xml: the member is damaged", "alpha"),
                  "flipped.xlsx"),
     FlippedMember("xl/worksheets/sheet1.xml", SHEET_FIRST_ROW + SHEET_TAIL, 3))
# The same in a binary workbook (the sample's shared string "Amount" made
# "alphaz"), a byte of its first sheet's last record flipped.
import zipfile
with zipfile.ZipFile(os.path.join(DATA, "xlsb", "sample.xlsb")) as source:
    parts = [(info.filename, source.read(info.filename)) for info in source.infolist()]
xlsb_path = os.path.join(case("xlsb-flipped-byte", "xl/worksheets/sheet1.bin: the member is damaged", "alpha"),
                         "flipped.xlsb")
members = []
for name, data in parts:
    if name == "xl/sharedStrings.bin":
        data = data.replace("Amount".encode("utf-16-le"), "alphaz".encode("utf-16-le"))
    members.append(FlippedMember(name, data, 2) if name == "xl/worksheets/sheet1.bin" else Member(name, data))
write_zip(xlsb_path, members)


# --- PDF documents -------------------------------------------------------------

# A PDF file of the given objects (numbered from 1, the first the catalog),
# with a correct cross-reference table.
def write_pdf(path, objects):
    with open(path, "wb") as f:
        f.write(b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n")
        offsets = []
        for number, body in enumerate(objects, 1):
            offsets.append(f.tell())
            f.write(b"%d 0 obj\n" % number + body + b"\nendobj\n")
        xref = f.tell()
        f.write(b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1))
        for offset in offsets:
            f.write(b"%010d 00000 n \n" % offset)
        f.write(b"trailer\n<</Size %d/Root 1 0 R>>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref))


def pdf_stream(data, extra=b"", deflated=None):
    if deflated is not None:
        return b"<</Length %d/Filter/FlateDecode%s>>stream\n" % (len(deflated), extra) + deflated + b"\nendstream"
    return b"<</Length %d%s>>stream\n" % (len(data), extra) + data + b"\nendstream"


def zlib_repeated(head, block, count, tail):
    """A zlib stream of head + block * count + tail, the block deflated once."""
    def piece(data):
        compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
        return compressor.compress(data) + compressor.flush(zlib.Z_FULL_FLUSH)
    final = zlib.compressobj(9, zlib.DEFLATED, -15)
    adler = zlib.adler32(head)
    for _ in range(count):
        adler = zlib.adler32(block, adler)
    adler = zlib.adler32(tail, adler)
    return (b"\x78\xda" + piece(head) + piece(block) * count + final.compress(tail) + final.flush()
            + struct.pack(">I", adler & 0xFFFFFFFF))


# PDF files are searched when asked for.
PDF = "--types all"

FONT = b"<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>"


def text_ops(words, y=700):
    return b"".join(b"BT /F1 12 Tf 72 %d Td (%s) Tj ET\n" % (y - 20 * i, w.encode()) for i, w in enumerate(words))


# Page objects 3.. of one page each, a font last; pages is a list of content
# streams (bytes) or (deflated stream, extra dictionary entries) pairs.
# pages_dict: the body of object 2, %s for the kids.
def pdf_pages(path, contents, pages_dict=b"<</Type/Pages/Kids[%s]/Count %d>>", count=None, kids=None,
              media=b"0 0 612 792"):
    n = len(contents)
    font = 3 + 2 * n
    objects = [b"<</Type/Catalog/Pages 2 0 R>>", None]
    page_refs = []
    for i, content in enumerate(contents):
        page, stream = 3 + 2 * i, 4 + 2 * i
        page_refs.append(b"%d 0 R" % page)
        objects.append(b"<</Type/Page/Parent 2 0 R/MediaBox[%s]/Resources<</Font<</F1 %d 0 R>>>>"
                       b"/Contents %d 0 R>>" % (media, font, stream))
        objects.append(content if isinstance(content, bytes) and content.startswith(b"<<")
                       else pdf_stream(content))
    objects.append(FONT)
    kid_list = b" ".join(page_refs) if kids is None else kids
    objects[1] = pages_dict % ((kid_list, n if count is None else count) if b"%d" in pages_dict else kid_list)
    write_pdf(path, objects)


# Page trees that lie about their count: each page is still read, once.
for name, pages_dict in (("zero", b"<</Type/Pages/Kids[%s]/Count 0>>"),
                         ("negative", b"<</Type/Pages/Kids[%s]/Count -1>>"),
                         ("name", b"<</Type/Pages/Kids[%s]/Count/Many>>"),
                         ("huge", b"<</Type/Pages/Kids[%s]/Count 2000000>>")):
    pdf_pages(os.path.join(case("pdf-count-" + name, "-", "alpha,omega", PDF), name + ".pdf"),
              [text_ops(["alpha"]), text_ops(["omega"])], pages_dict)
# /Kids naming one page 100,000 times: read once (the found list holds the
# file once, and standard error stays empty).
pdf_pages(os.path.join(case("pdf-kids-one-page-100000-times", "-", "alpha", PDF), "kids.pdf"),
          [text_ops(["alpha"])], kids=b" ".join([b"3 0 R"] * 100000), count=100000)
# A page tree that holds no page, and one whose only kid is not a page.
write_pdf(os.path.join(case("pdf-no-page", "no readable page", "-", PDF), "empty.pdf"),
          [b"<</Type/Catalog/Pages 2 0 R>>", b"<</Type/Pages/Kids[]/Count 0>>"])
write_pdf(os.path.join(case("pdf-kid-not-a-page", "no readable page", "-", PDF), "notpage.pdf"),
          [b"<</Type/Catalog/Pages 2 0 R>>", b"<</Type/Pages/Kids[3 0 R]/Count 1>>", b"(alpha)"])

# A page of the largest size that shows a keyword, then 16 million
# characters in lines of a point, from a stream of 300 KB: the page is named
# past its budget, the keyword found.
pdf_pages(os.path.join(case("pdf-giant-page", "page 1: the page holds more text than its budget", "alpha", PDF),
                       "giant.pdf"),
          [pdf_stream(None, deflated=zlib_repeated(text_ops(["alpha"], 14300) + b"BT /F1 1 Tf 1 TL 0 14000 Td ",
                                                   b"(" + b"x w" * 340 + b") '\n", 16 * 1024, b"ET\n"))],
          media=b"0 0 14400 14400")
# The program's limits reach the PDF reader, which is a module loaded when
# first needed: a page of a few hundred characters past a budget of 100 is
# named, the keyword before the cut found.
pdf_pages(os.path.join(case("pdf-page-chars-option", "page 1: the page holds more text than its budget", "alpha",
                            PDF + " --limit=pdf-page-chars=100"), "chars.pdf"),
          [text_ops(["alpha"] + ["filler%02d" % i for i in range(30)])])
# A content stream that inflates to 1 GiB of drawing without text, after a
# keyword: the page takes longer than its budget.
pdf_pages(os.path.join(case("pdf-content-1gib", "page 1: the page takes longer to read than its budget",
                            "alpha", PDF), "inflated.pdf"),
          [pdf_stream(None, deflated=zlib_repeated(text_ops(["alpha"]), (b"0 0 m 1 1 l " * 85 + b"n\n") * 1024,
                                                   1024, b""))])
# Forms nested 24 deep, each drawing the next nine times, the last a word.
depth = 24
forms = []
for level in range(depth):
    first = 5 + level
    if level + 1 < depth:
        body = b"/X%d Do " % (level + 1) * 9
        resources = b"/Resources<</XObject<</X%d %d 0 R>>/Font<</F1 4 0 R>>>>" % (level + 1, first + 1)
    else:
        body = b"BT /F1 12 Tf 72 600 Td (omega) Tj ET"
        resources = b"/Resources<</Font<</F1 4 0 R>>>>"
    forms.append(pdf_stream(body, b"/Type/XObject/Subtype/Form/BBox[0 0 612 792]" + resources))
write_pdf(os.path.join(case("pdf-nested-forms", "page 1: the page", "alpha,omega", PDF), "forms.pdf"),
          [b"<</Type/Catalog/Pages 2 0 R>>", b"<</Type/Pages/Kids[3 0 R]/Count 1>>",
           b"<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Resources<</Font<</F1 4 0 R>>"
           b"/XObject<</X0 5 0 R>>>>/Contents %d 0 R>>" % (5 + depth), FONT] + forms
          + [pdf_stream(text_ops(["alpha"]) + b"/X0 Do\n")])
# --- Spreadsheet and document parts (shared strings, side parts, row order) ---

SST_RELS = XLSX_WORKBOOK_RELS.replace(
    b"</Relationships>",
    b'<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" '
    b'Target="sharedStrings.xml"/><Relationship Id="rId3" '
    b'Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>'
    b"</Relationships>")
SST_HEAD = b'<?xml version="1.0" encoding="UTF-8"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
STYLES_OK = (b'<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
             b'<cellXfs count="1"><xf numFmtId="0"/></cellXfs></styleSheet>')


def xlsx_with_parts(path, sheet, shared, styles=STYLES_OK):
    write_zip(path, [Member("[Content_Types].xml", CONTENT_TYPES), Member("_rels/.rels", XLSX_RELS),
                     Member("xl/workbook.xml", XLSX_WORKBOOK), Member("xl/_rels/workbook.xml.rels", SST_RELS),
                     shared, Member("xl/styles.xml", styles), sheet])


# A keyword in an inline cell beside a cell that uses the shared strings.
SST_SHEET = Member("xl/worksheets/sheet1.xml", SHEET_HEAD + b'<row r="1">' + inline_cell("A1", "alpha")
                   + b'<c r="B1" t="s"><v>0</v></c></row>' + SHEET_TAIL)

# A shared-string table of 8 million short strings (its text past the
# budget, each string small): the workbook is read without the table, the
# cell that uses it named. The inflation ratio is lifted so that the
# string budget is what the table meets.
xlsx_with_parts(os.path.join(case("xlsx-shared-string-count-bomb", "shared-string table is larger than its budget",
                                  "alpha", "--limit=inflation-ratio=100000"), "sst.xlsx"),
                SST_SHEET, Member("xl/sharedStrings.xml", SST_HEAD, b"<si><t>omega</t></si>" * 4096, 2048,
                                  b"</sst>"))

# Damaged styles: not well-formed, an undefined entity, a UTF-16 byte-order
# mark before UTF-8 bytes. The cells are read; the styles are named.
for name, styles in (("not-well-formed", STYLES_OK.replace(b"<xf ", b"<xf <")),
                     ("undefined-entity", STYLES_OK.replace(b'numFmtId="0"', b'numFmtId="&nope;"')),
                     ("wrong-bom", b"\xff\xfe" + STYLES_OK)):
    xlsx_with_parts(os.path.join(case("xlsx-styles-" + name, "styles:", "alpha,omega"), "styles.xlsx"),
                    SST_SHEET, Member("xl/sharedStrings.xml", SST_HEAD + b"<si><t>omega</t></si></sst>"), styles)

# Rows stored from the last to the first.
xlsx(os.path.join(case("xlsx-descending-rows", "-", "alpha,omega"), "rows.xlsx"),
     Member("xl/worksheets/sheet1.xml", SHEET_HEAD + b'<row r="2">' + inline_cell("A2", "omega") + b"</row>"
            + b'<row r="1">' + inline_cell("A1", "alpha") + b"</row>" + SHEET_TAIL))


# .xlsb records: a type and a size, each in 7-bit groups.
def xlsb_record(kind, data=b""):
    def varint(value, limit):
        out = b""
        for _ in range(limit):
            out += bytes([(value & 0x7F) | (0x80 if value > 0x7F else 0)])
            value >>= 7
            if not value:
                break
        return out
    return varint(kind, 2) + varint(len(data), 4) + data


def wide(text):
    return struct.pack("<I", len(text)) + text.encode("utf-16-le")


# SheetJS's sample.xlsb whose first sheet holds a keyword in a string cell
# and a cell using shared string 0, and whose shared-string table holds 8
# million strings.
with zipfile.ZipFile(os.path.join(DATA, "xlsb", "sample.xlsb")) as sample:
    xlsb_members = [Member(item.filename, sample.read(item.filename)) for item in sample.infolist()
                    if item.filename not in ("xl/sharedStrings.bin", "xl/worksheets/sheet1.bin")]
xlsb_sheet = (xlsb_record(0, struct.pack("<I", 0) + bytes(8)) + xlsb_record(6, struct.pack("<II", 0, 0) + wide("alpha"))
              + xlsb_record(7, struct.pack("<III", 1, 0, 0)) + xlsb_record(146))
write_zip(os.path.join(case("xlsb-shared-string-count-bomb", "shared-string table is larger than its budget",
                            "alpha", "--limit=inflation-ratio=100000"), "sst.xlsb"),
          xlsb_members + [Member("xl/worksheets/sheet1.bin", xlsb_sheet),
                          Member("xl/sharedStrings.bin", xlsb_record(159, bytes(8)),
                                 xlsb_record(19, b"\x00" + wide("omega")) * 4096, 2048, xlsb_record(160))])

# OpenDocument spreadsheets: 101 sheets whose cells together are past what
# is kept from the first pass (so every sheet is streamed), a keyword in the
# first and in the last; and rows repeated 2^24 times, 130 times over.
ODS_HEAD = (b'<?xml version="1.0" encoding="UTF-8"?><office:document-content '
            b'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
            b'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
            b'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:spreadsheet>')
ODS_TAIL = b"</office:spreadsheet></office:body></office:document-content>"


def ods_cell(text):
    return ('<table:table-cell office:value-type="string"><text:p>%s</text:p></table:table-cell>' % text).encode()


def ods(path, content):
    write_zip(path, [Member("mimetype", b"application/vnd.oasis.opendocument.spreadsheet"),
                     Member("content.xml", content)])


filler = b"<table:table-row>" + ods_cell("x" * 60) * 10 + b"</table:table-row>"
sheets = b"".join(b'<table:table table:name="S%d">' % i
                  + (b"<table:table-row>" + ods_cell("alpha" if i == 0 else "omega" if i == 100 else "y")
                     + b"</table:table-row>" if i in (0, 100) else b"") + filler * 40 + b"</table:table>"
                  for i in range(101))
ods(os.path.join(case("ods-101-sheets-streamed", "-", "alpha,omega", "--types=opendocument"), "sheets.ods"),
    ODS_HEAD + sheets + ODS_TAIL)
ods(os.path.join(case("ods-rows-repeated-past-the-grid", "values past row 16777216 are left out", "alpha",
                 "--types=opendocument"), "rows.ods"),
    ODS_HEAD + b'<table:table table:name="S"><table:table-row>' + ods_cell("alpha") + b"</table:table-row>"
    + b'<table:table-row table:number-rows-repeated="16777216"><table:table-cell/></table:table-row>' * 130
    + b"<table:table-row>" + ods_cell("omega") + b"</table:table-row></table:table>" + ODS_TAIL)

# Word-processor packages whose side part or main part is damaged while the
# other is intact: what is intact is read, the damaged part named.
ODF_STYLES = ('<?xml version="1.0" encoding="UTF-8"?><office:document-styles '
              'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
              'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
              'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:master-styles>'
              '<style:master-page style:name="Standard"><style:header><text:p>omega</text:p></style:header>'
              '</style:master-page></office:master-styles></office:document-styles>')
ODF_CONTENT = ODT_HEAD + ODT_TAIL
for kind, mimetype in (("odt", "text"), ("odp", "presentation")):
    for name, content, styles, reason, found in (
            ("styles-not-well-formed", ODF_CONTENT, ODF_STYLES.replace("<style:header>", "<style:header <").encode(),
             "headers and footers:", "alpha"),
            ("styles-utf16", ODF_CONTENT, ODF_STYLES.replace('"UTF-8"', '"UTF-16"').encode("utf-16"), "-",
             "alpha,omega"),
            ("content-not-well-formed", ODT_HEAD.replace(b"<text:p>alpha</text:p>", b"<text:p") + ODT_TAIL,
             ODF_STYLES.encode(), "body:", "omega")):
        write_zip(os.path.join(case("%s-%s" % (kind, name), reason, found, "--types=all"), "damaged." + kind),
                  [Member("mimetype", b"application/vnd.oasis.opendocument." + mimetype.encode()),
                   Member("content.xml", content), Member("styles.xml", styles)])
docx(os.path.join(case("docx-body-damaged-before-text", "body:", "omega"), "header.docx"),
     Member("word/document.xml", DOCX_HEAD + b"<w:p <" + DOCX_TAIL),
     [Member("word/_rels/document.xml.rels",
             b'<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
             b'<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/header" '
             b'Target="header1.xml"/></Relationships>'),
      Member("word/header1.xml", ('<?xml version="1.0" encoding="UTF-8"?><w:hdr %s>' % W).encode() + para("omega")
             + b"</w:hdr>")])

# A billion laughs: entities ten deep, ten to a level, in the body's DTD. The
# body is refused, not expanded; the header is still read.
LAUGHS = b"<!DOCTYPE w:document [<!ENTITY l0 \"ha\">" + b"".join(
    b"<!ENTITY l%d \"%s\">" % (level, b"&l%d;" % (level - 1) * 10) for level in range(1, 11)) + b"]>"
docx(os.path.join(case("docx-billion-laughs", "body: word/document.xml is not well-formed XML", "omega"), "laughs.docx"),
     Member("word/document.xml", DOCX_HEAD.replace(b"?><w:document", b"?>" + LAUGHS + b"<w:document")
            + para("&l10;") + DOCX_TAIL),
     [Member("word/_rels/document.xml.rels",
             b'<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
             b'<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/header" '
             b'Target="header1.xml"/></Relationships>'),
      Member("word/header1.xml", ('<?xml version="1.0" encoding="UTF-8"?><w:hdr %s>' % W).encode() + para("omega")
             + b"</w:hdr>")])

with open(os.path.join(out, "cases.tsv"), "w") as table:
    for row in rows:
        table.write("\t".join(row) + "\n")
