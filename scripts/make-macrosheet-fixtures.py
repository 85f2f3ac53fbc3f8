#!/usr/bin/python3
"""Makes the Excel 4.0 macro sheet fixtures from workbooks that real tools
wrote: no tool in Debian writes a macro sheet, so one worksheet of each is
turned into one, as Excel stores it.

  - tests/data/xlsx/macrosheet.xlsm: LibreOffice's libreoffice-saved.xlsm
    whose third worksheet becomes xl/macrosheets/sheet1.xml (root element
    xm:macrosheet, content type application/vnd.ms-excel.macrosheet+xml,
    relationship type .../2006/relationships/xlMacrosheet);
  - tests/data/xlsb/macrosheet.xlsb: SheetJS's sample.xlsb whose third
    worksheet becomes xl/macrosheets/sheet1.bin (content type
    application/vnd.ms-excel.macrosheet);
  - tests/data/xls/macrosheet.xls: LibreOffice's sample.xls whose third
    sheet is marked a macro sheet (BOUNDSHEET type 1, BOF type 0x0040).

Usage: scripts/make-macrosheet-fixtures.py   Needs: python3-olefile.
"""
import os
import struct
import zipfile

import olefile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA = os.path.join(ROOT, "tests", "data")
MACRO_REL = "http://schemas.microsoft.com/office/2006/relationships/xlMacrosheet"
WORKSHEET_REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet"


def rewrite(source, target, renames, edits):
    """Copies a zip package, renaming members and editing their bytes."""
    with zipfile.ZipFile(source) as zin, zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as zout:
        for item in zin.infolist():
            data = zin.read(item.filename)
            for old, new in edits.get(item.filename, []):
                assert old in data, (item.filename, old)
                data = data.replace(old, new)
            zout.writestr(renames.get(item.filename, item.filename), data)


def ooxml():
    main = b'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
    rewrite(os.path.join(DATA, "xlsx", "libreoffice-saved.xlsm"), os.path.join(DATA, "xlsx", "macrosheet.xlsm"),
            {"xl/worksheets/sheet3.xml": "xl/macrosheets/sheet1.xml"},
            {"xl/worksheets/sheet3.xml": [
                (b"<worksheet " + main,
                 b'<xm:macrosheet xmlns:xm="http://schemas.microsoft.com/office/excel/2006/main" ' + main),
                (b"</worksheet>", b"</xm:macrosheet>")],
             "xl/_rels/workbook.xml.rels": [
                (('Type="%s" Target="worksheets/sheet3.xml"' % WORKSHEET_REL).encode(),
                 ('Type="%s" Target="macrosheets/sheet1.xml"' % MACRO_REL).encode())],
             "[Content_Types].xml": [
                (b'"/xl/worksheets/sheet3.xml" ContentType="application/vnd.openxmlformats-officedocument.'
                 b'spreadsheetml.worksheet+xml"',
                 b'"/xl/macrosheets/sheet1.xml" ContentType="application/vnd.ms-excel.macrosheet+xml"')]})
    rewrite(os.path.join(DATA, "xlsb", "sample.xlsb"), os.path.join(DATA, "xlsb", "macrosheet.xlsb"),
            {"xl/worksheets/sheet3.bin": "xl/macrosheets/sheet1.bin"},
            {"xl/_rels/workbook.bin.rels": [
                (('Type="%s" Target="worksheets/sheet3.bin"' % WORKSHEET_REL).encode(),
                 ('Type="%s" Target="macrosheets/sheet1.bin"' % MACRO_REL).encode())],
             "[Content_Types].xml": [
                (b'"/xl/worksheets/sheet3.bin" ContentType="application/vnd.ms-excel.worksheet"',
                 b'"/xl/macrosheets/sheet1.bin" ContentType="application/vnd.ms-excel.macrosheet"')]})


def biff():
    target = os.path.join(DATA, "xls", "macrosheet.xls")
    with open(os.path.join(DATA, "xls", "sample.xls"), "rb") as source, open(target, "wb") as out:
        out.write(source.read())
    ole = olefile.OleFileIO(target, write_mode=True)
    stream = bytearray(ole.openstream("Workbook").read())
    at, sheets = 0, []
    while at + 4 <= len(stream):
        kind, size = struct.unpack_from("<HH", stream, at)
        if kind == 0x0085:
            sheets.append(at)
        if kind == 0x000A:
            break
        at += 4 + size
    third = sheets[2]
    stream[third + 4 + 5] = 1  # BOUNDSHEET: sheet type 1, a macro sheet
    bof = struct.unpack_from("<I", stream, third + 4)[0]
    assert struct.unpack_from("<HH", stream, bof + 4 + 2)[0] == 0x0010
    struct.pack_into("<H", stream, bof + 4 + 2, 0x0040)  # BOF: a macro sheet substream
    ole.write_stream("Workbook", bytes(stream))
    ole.close()


ooxml()
biff()
