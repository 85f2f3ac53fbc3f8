#!/usr/bin/python3
"""Copies three committed OOXML fixtures with their relationship targets
spelled in the other ways the packaging standard allows: another letter case
than the stored part name, percent-escapes, "." and ".." segments, absolute
and relative forms. Each copy must read exactly as its original.

Usage: scripts/make-relationship-fixtures.py   (from anywhere)
"""
import os
import zipfile

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data")

RESPELLINGS = {
    "xlsx/openpyxl-mixed.xlsx": ("xlsx/respelled-targets.xlsx", {
        "xl/_rels/workbook.xml.rels": [
            ('Target="/xl/worksheets/sheet1.xml"', 'Target="Worksheets/Sheet1.xml"'),
            ('Target="/xl/worksheets/sheet2.xml"', 'Target="/xl/worksheets/sheet%32.xml"'),
            ('Target="/xl/worksheets/sheet3.xml"', 'Target="./worksheets/../worksheets/sheet3.xml"'),
            ('Target="styles.xml"', 'Target="STYLES.XML"'),
        ],
    }),
    "xlsb/sample.xlsb": ("xlsb/respelled-targets.xlsb", {
        "_rels/.rels": [('Target="xl/workbook.bin"', 'Target="/XL/Workbook.bin"')],
        "xl/_rels/workbook.bin.rels": [
            ('Target="worksheets/sheet1.bin"', 'Target="Worksheets/Sheet1.bin"'),
            ('Target="worksheets/sheet2.bin"', 'Target="worksheets/sheet%32.bin"'),
            ('Target="sharedStrings.bin"', 'Target="/xl/SharedStrings.bin"'),
        ],
    }),
    "docx/lowriter.docx": ("docx/respelled-targets.docx", {
        "_rels/.rels": [('Target="word/document.xml"', 'Target="/Word/Document.xml"')],
        "word/_rels/document.xml.rels": [
            ('Target="header1.xml"', 'Target="Header1.xml"'),
            ('Target="footnotes.xml"', 'Target="foot%6Eotes.xml"'),
            ('Target="comments.xml"', 'Target="../word/./comments.xml"'),
        ],
    }),
}

for source, (target, members) in RESPELLINGS.items():
    with zipfile.ZipFile(os.path.join(DATA, source)) as zin, \
            zipfile.ZipFile(os.path.join(DATA, target), "w", zipfile.ZIP_DEFLATED) as zout:
        for item in zin.infolist():
            data = zin.read(item.filename)
            for old, new in members.get(item.filename, []):
                text = data.decode("utf-8")
                if old not in text:
                    raise SystemExit(f"{source}: {item.filename} has no {old}")
                data = text.replace(old, new).encode("utf-8")
            zout.writestr(item.filename, data)
    print("wrote", target)
