#!/usr/bin/env python3
"""Writes small Excel 2.x to 4.0 files (BIFF2, BIFF3, BIFF4 and an Excel 4.0
workbook), record by record as the BIFF format documents them. No tool in
Debian writes these versions; when python3-xlrd is installed, every file is
read back with it and its cells compared with what the script wrote.

    scripts/make-old-excel-fixtures.py [OUTDIR]   (tests/data/xls/)

    biff2-numbers.xls   a BIFF2 worksheet of numbers only: INTEGER, NUMBER
                        (one under a date format named by the cell's
                        attributes), a number formula
    biff2-text.xls      a BIFF2 worksheet: LABEL, BOOLERR, NUMBER
    biff3.xls           a BIFF3 worksheet whose text is in code page 850
                        (CODEPAGE record): LABEL, NUMBER, RK, XF formats
    biff4.xls           a BIFF4 worksheet: LABEL, a date by its XF, a formula
                        with a string result (FORMULA then STRING)
    biff4-workbook.xls  an Excel 4.0 workbook of two worksheets, each after
                        a SHEETHDR record that names it
"""
import os
import struct
import sys

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "tests", "data", "xls")


def record(kind, data=b""):
    return struct.pack("<HH", kind, len(data)) + data


def byte_string(text, codec="cp1252", length="<B"):
    encoded = text.encode(codec)
    return struct.pack(length, len(encoded)) + encoded


def eof():
    return record(0x000A)


# --- BIFF2: cells carry three attribute bytes; the second one's low six
# bits index the FORMAT records in their order.
def biff2_cell(kind, row, column, format_index, body):
    return record(kind, struct.pack("<HH", row, column) + bytes([0, format_index & 0x3F, 0]) + body)


def biff2_head():
    return (record(0x0009, struct.pack("<HH", 0x0002, 0x0010))
            + record(0x0042, struct.pack("<H", 1252))
            + record(0x001E, byte_string("General"))
            + record(0x001E, byte_string("0.00"))
            + record(0x001E, byte_string("yyyy\\-mm\\-dd")))


def biff2_numbers():
    formula = struct.pack("<dBB", 42.0, 0, 3) + bytes([0x1E]) + struct.pack("<H", 42)  # =42
    return (biff2_head()
            + record(0x0000, struct.pack("<HHHH", 0, 3, 0, 2))
            + biff2_cell(0x0002, 0, 0, 0, struct.pack("<H", 12345))
            + biff2_cell(0x0003, 0, 1, 1, struct.pack("<d", 2.5))
            + biff2_cell(0x0003, 1, 0, 2, struct.pack("<d", 44259.0))  # 2021-03-04
            + biff2_cell(0x0006, 2, 1, 0, formula)
            + eof())


def biff2_text():
    return (biff2_head()
            + record(0x0000, struct.pack("<HHHH", 0, 2, 0, 2))
            + biff2_cell(0x0004, 0, 0, 0, byte_string("excelsior caf\u00e9"))
            + biff2_cell(0x0005, 0, 1, 0, bytes([1, 0]))
            + biff2_cell(0x0003, 1, 1, 0, struct.pack("<d", -7.25))
            + eof())


# --- BIFF3 and BIFF4: cells carry an XF index; XF records name their
# FORMAT record by its order.
def cell(kind, row, column, xf, body):
    return record(kind, struct.pack("<HHH", row, column, xf) + body)


def xf3(format_index):
    return record(0x0243, struct.pack("<BBBBHHI", 0, format_index, 0, 0, 0, 0, 0))


def xf4(format_index):
    return record(0x0443, struct.pack("<BBHBBHI", 0, format_index, 0, 0, 0, 0, 0))


def biff3():
    return (record(0x0209, struct.pack("<HHH", 0x0000, 0x0010, 0))
            + record(0x0042, struct.pack("<H", 850))
            + record(0x001E, byte_string("General"))
            + record(0x001E, byte_string("0.00"))
            + xf3(0) + xf3(1)
            + record(0x0200, struct.pack("<HHHH", 0, 2, 0, 2))
            + cell(0x0204, 0, 0, 0, byte_string("cr\u00e8me br\u00fbl\u00e9e", "cp850", "<H"))
            + cell(0x0203, 0, 1, 1, struct.pack("<d", 12.5))
            + cell(0x027E, 1, 0, 0, struct.pack("<I", (1234 << 2) | 3))  # 12.34
            + eof())


def biff4_sheet(cells):
    return (record(0x0409, struct.pack("<HHH", 0x0000, 0x0010, 0))
            + record(0x041E, b"\0\0" + byte_string("General"))
            + record(0x041E, b"\0\0" + byte_string("yyyy\\-mm\\-dd"))
            + xf4(0) + xf4(1)
            + cells
            + eof())


def biff4():
    tokens = bytes([0x17]) + byte_string("zeppelin")  # ="zeppelin"
    formula = struct.pack("<HHH", 1, 1, 0) + bytes([0, 0, 0, 0, 0, 0, 0xFF, 0xFF]) + struct.pack("<H", 0)
    formula += struct.pack("<H", len(tokens)) + tokens
    return biff4_sheet(cell(0x0204, 0, 0, 0, byte_string("quartermaster", length="<H"))
                       + cell(0x0203, 0, 1, 1, struct.pack("<d", 44259.0))
                       + record(0x0406, formula)
                       + record(0x0207, byte_string("zeppelin", length="<H")))


def biff4_workbook():
    """The globals: their BOUNDSHEET records hold only the names, and before
    the globals' EOF each sheet follows a SHEETHDR record that gives its name
    and its length."""
    sheets = [("Prices", cell(0x0204, 0, 0, 0, byte_string("gazpacho", length="<H"))
               + cell(0x0203, 1, 0, 0, struct.pack("<d", 3.0))),
              ("Words", cell(0x0204, 2, 1, 0, byte_string("marshmallow", length="<H")))]
    head = record(0x0409, struct.pack("<HHH", 0x0000, 0x0100, 0))
    names = b"".join(record(0x0085, byte_string(name)) for name, _ in sheets)
    stream = head + record(0x008E, struct.pack("<I", len(head) + 8 + len(names))) + names
    for name, cells in sheets:
        body = biff4_sheet(cells)
        stream += record(0x008F, struct.pack("<I", len(body)) + byte_string(name)) + body
    return stream + eof()


# What xlrd must read back: (sheet, row, column, value) with 0-based cells.
EXPECTED = {
    "biff2-numbers.xls": [(0, 0, 0, 12345.0), (0, 0, 1, 2.5), (0, 1, 0, 44259.0), (0, 2, 1, 42.0)],
    "biff2-text.xls": [(0, 0, 0, "excelsior caf\u00e9"), (0, 0, 1, 1), (0, 1, 1, -7.25)],
    "biff3.xls": [(0, 0, 0, "cr\u00e8me br\u00fbl\u00e9e"), (0, 0, 1, 12.5), (0, 1, 0, 12.34)],
    "biff4.xls": [(0, 0, 0, "quartermaster"), (0, 0, 1, 44259.0), (0, 1, 1, "zeppelin")],
    "biff4-workbook.xls": [(0, 0, 0, "gazpacho"), (0, 1, 0, 3.0), (1, 2, 1, "marshmallow")],
}


def main():
    files = {"biff2-numbers.xls": biff2_numbers(), "biff2-text.xls": biff2_text(), "biff3.xls": biff3(),
             "biff4.xls": biff4(), "biff4-workbook.xls": biff4_workbook()}
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    try:
        import xlrd
    except ImportError:
        return
    for name, cells in EXPECTED.items():
        book = xlrd.open_workbook(os.path.join(out, name))
        for sheet, row, column, value in cells:
            got = book.sheet_by_index(sheet).cell_value(row, column)
            assert got == value, (name, sheet, row, column, got, value)
        print(name, "read back by xlrd", xlrd.__version__)


main()
