#!/bin/bash
# Makes the OOXML spreadsheet and csv fixtures under tests/data/xlsx and
# tests/data/csv with tools that no one here wrote:
#   - python3-openpyxl writes openpyxl-mixed.xlsx (inline strings, numbers,
#     dates, booleans, an error, a chart sheet, a used range away from A1, a
#     cell in the third worksheet), openpyxl-1904.xlsx (1904 date system) and
#     openpyxl-empty-sheets.xlsx (two worksheets without a cell);
#   - LibreOffice headless converts a flat OpenDocument sheet written here
#     (rich-text runs, formulas with their cached results, embedded commas,
#     quotes and line breaks) to .xlsx, .xlsm and .xltx, and exports its first
#     sheet as csv: LibreOffice writes shared strings and cached formula
#     values, which openpyxl does not;
#   - LibreOffice, driven through python3-uno, stores an encrypted .xlsx (an
#     OLE2 compound file holding EncryptionInfo and EncryptedPackage), since
#     --convert-to takes no password;
#   - python's csv module writes the quoted csv files, python's codecs the
#     UTF-8/UTF-16 byte-order marks and Windows-1252 bytes.
# A few copies are patched here with python's zipfile, each named for what it
# shows: a phonetic run in a shared string, cells without references, the
# .xltm and .xlam content types, and broken files (truncated, a damaged
# central directory, a damaged sheet stream, bad sheet XML in the first or the
# second sheet, an oversized part).
# The script prints every fixture's cells as python reads them back, for the
# expected values in tests/formats/xlsx/tst_xlsxworkbook.cpp and tests/formats/csv/tst_csvworkbook.cpp.
#
# Usage: scripts/make-spreadsheet-fixtures.sh             (fixtures)
#        scripts/make-spreadsheet-fixtures.sh bench DIR N  (N small .xlsx of
#        some 20 KB and one 1,000,000-cell workbook in DIR, for benchmarks)
# Needs: python3-openpyxl, python3-uno, libreoffice-calc-nogui.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
PY=/usr/bin/python3
# shellcheck source=fixture-common.sh
. "$ROOT/scripts/fixture-common.sh"
fixture_workspace spreadsheet-fixtures

make_bench() { # dir count
    local dir=$1 count=$2
    mkdir -p "$dir"
    "$PY" - "$dir" "$count" <<'PYEOF'
import datetime, os, random, sys
import openpyxl
from openpyxl.workbook.workbook import Workbook

out, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(4)
words = ["ledger", "invoice", "quarter", "region", "total", "north", "south",
         "margin", "budget", "forecast", "supplier", "freight", "customs"]
for i in range(count):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    for r in range(1, 231):
        ws.cell(r, 1, f"{rng.choice(words)} {rng.choice(words)} {i}-{r}")
        ws.cell(r, 2, rng.randint(0, 100000))
        ws.cell(r, 3, rng.random() * 1000)
        ws.cell(r, 4, datetime.date(2020, 1, 1) + datetime.timedelta(days=rng.randint(0, 900)))
        ws.cell(r, 5, rng.choice(words))
        ws.cell(r, 6, r % 3 == 0)
    wb.create_sheet("Notes").cell(2, 2, f"note {rng.choice(words)} {i}")
    wb.save(os.path.join(out, f"small-{i:05d}.xlsx"))

# The large workbook: 1,000,000 cells in one sheet, written in write-only mode.
wb = Workbook(write_only=True)
ws = wb.create_sheet("Large")
for r in range(1, 100001):
    ws.append([f"{words[r % len(words)]} {r}", r, r * 0.25, words[(r * 7) % len(words)], r % 2 == 0,
               r * 3, f"row{r}", -r, r / 7, "tail"])
wb.save(os.path.join(out, "large-1000000-cells.xlsx"))
PYEOF
}

if [ "${1:-}" = bench ]; then
    make_bench "${2:?directory}" "${3:-2000}"
    exit 0
fi

XLSX="$ROOT/tests/data/xlsx"
CSV="$ROOT/tests/data/csv"
mkdir -p "$XLSX" "$CSV"

# --- openpyxl --------------------------------------------------------------
"$PY" - "$XLSX" <<'PYEOF'
import datetime, os, sys
import openpyxl
from openpyxl.chart import BarChart, Reference
from openpyxl.utils.datetime import CALENDAR_MAC_1904

out = sys.argv[1]
wb = openpyxl.Workbook()
first = wb.active
first.title = "First"
first["A1"] = "alpha inline"
first["B1"] = 42
first["C1"] = 0.1
first["D1"] = 3.0
first["E1"] = -1.5e-7
first["F1"] = 123456789012345
first["G1"] = 2.5e20
first["A2"] = True
first["B2"] = False
first["C2"] = "#DIV/0!"
first["D2"] = datetime.date(2021, 3, 4)
first["D2"].number_format = "yyyy-mm-dd"
first["E2"] = datetime.datetime(2021, 3, 4, 5, 6, 7)
first["E2"].number_format = "yyyy-mm-dd h:mm:ss"
first["F2"] = datetime.time(12, 30)
first["F2"].number_format = "h:mm"
first["G2"] = datetime.date(1999, 12, 31)
first["G2"].number_format = "[$-409]d\\-mmm\\-yy;@"
first["H2"] = 0.256
first["H2"].number_format = "0.00%"
first["I2"] = 5
first["I2"].number_format = '"mm "0'
first["A3"] = "=B1*2"          # openpyxl writes no cached result: an empty cell
first["B3"] = "beta  spaced "

chart = wb.create_chartsheet("Chart")
bars = BarChart()
bars.add_data(Reference(first, min_col=2, min_row=1, max_col=3, max_row=1))
chart.add_chart(bars)

second = wb.create_sheet("Second")
second["C4"] = "offset start"
second["D6"] = 7
second["F9"] = "offset end"

third = wb.create_sheet("Third")
third["B3"] = "thirdsheet keyword"
wb.save(os.path.join(out, "openpyxl-mixed.xlsx"))

wb = openpyxl.Workbook()
wb.epoch = CALENDAR_MAC_1904
ws = wb.active
ws["A1"] = datetime.date(2021, 3, 4)
ws["A1"].number_format = "yyyy-mm-dd"
ws["A2"] = datetime.datetime(1999, 12, 31, 23, 59, 59)
ws["A2"].number_format = "yyyy-mm-dd hh:mm:ss"
ws["A3"] = 1.5
wb.save(os.path.join(out, "openpyxl-1904.xlsx"))

wb = openpyxl.Workbook()
wb.active.title = "Blank"
wb.create_sheet("Also blank")
wb.save(os.path.join(out, "openpyxl-empty-sheets.xlsx"))
PYEOF

# --- LibreOffice -------------------------------------------------------------
cat > "$WORK/libreoffice.fods" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
  xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
  xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
  xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
  xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
  xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"
  xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2"
  office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:automatic-styles>
  <number:date-style style:name="N1">
   <number:year number:style="long"/><number:text>-</number:text>
   <number:month number:style="long"/><number:text>-</number:text>
   <number:day number:style="long"/>
  </number:date-style>
  <number:date-style style:name="N2">
   <number:year number:style="long"/><number:text>-</number:text>
   <number:month number:style="long"/><number:text>-</number:text>
   <number:day number:style="long"/><number:text> </number:text>
   <number:hours number:style="long"/><number:text>:</number:text>
   <number:minutes number:style="long"/><number:text>:</number:text>
   <number:seconds number:style="long"/>
  </number:date-style>
  <style:style style:name="ce1" style:family="table-cell" style:parent-style-name="Default" style:data-style-name="N1"/>
  <style:style style:name="ce2" style:family="table-cell" style:parent-style-name="Default" style:data-style-name="N2"/>
  <style:style style:name="T1" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>
  <style:style style:name="T2" style:family="text"><style:text-properties fo:font-style="italic"/></style:style>
 </office:automatic-styles>
 <office:body>
  <office:spreadsheet>
   <table:table table:name="Rich">
    <table:table-row>
     <table:table-cell office:value-type="string"><text:p>plain <text:span text:style-name="T1">boldrun</text:span><text:span text:style-name="T2"> italictail</text:span></text:p></table:table-cell>
     <table:table-cell table:formula="of:=1+1" office:value-type="float" office:value="2"><text:p>2</text:p></table:table-cell>
     <table:table-cell table:formula="of:=CONCATENATE(&quot;for&quot;;&quot;mula&quot;)" office:value-type="string" office:string-value="formula"><text:p>formula</text:p></table:table-cell>
     <table:table-cell table:formula="of:=1/0" office:value-type="float" office:value="0"><text:p>#DIV/0!</text:p></table:table-cell>
     <table:table-cell table:style-name="ce1" office:value-type="date" office:date-value="2021-03-04"><text:p>2021-03-04</text:p></table:table-cell>
     <table:table-cell table:style-name="ce2" office:value-type="date" office:date-value="2021-03-04T05:06:07"><text:p>2021-03-04 05:06:07</text:p></table:table-cell>
    </table:table-row>
    <table:table-row>
     <table:table-cell office:value-type="string"><text:p>comma, inside</text:p></table:table-cell>
     <table:table-cell office:value-type="string"><text:p>say "hi"</text:p></table:table-cell>
     <table:table-cell office:value-type="string"><text:p>line one</text:p><text:p>line two</text:p></table:table-cell>
     <table:table-cell office:value-type="float" office:value="3.5"><text:p>3.5</text:p></table:table-cell>
     <table:table-cell office:value-type="boolean" office:boolean-value="true"><text:p>TRUE</text:p></table:table-cell>
     <table:table-cell table:formula="of:=[.D2]*2" office:value-type="float" office:value="7"><text:p>7</text:p></table:table-cell>
    </table:table-row>
   </table:table>
   <table:table table:name="Blank">
    <table:table-row><table:table-cell/></table:table-row>
   </table:table>
   <table:table table:name="Third">
    <table:table-row><table:table-cell table:number-columns-repeated="4"/></table:table-row>
    <table:table-row><table:table-cell table:number-columns-repeated="4"/></table:table-row>
    <table:table-row>
     <table:table-cell/>
     <table:table-cell office:value-type="string"><text:p>thirdsheet libre</text:p></table:table-cell>
     <table:table-cell/>
     <table:table-cell office:value-type="float" office:value="0.1"><text:p>0.1</text:p></table:table-cell>
    </table:table-row>
   </table:table>
  </office:spreadsheet>
 </office:body>
</office:document>
EOF
soffice_convert "xlsx:Calc MS Excel 2007 XML" "$WORK" "$WORK/libreoffice.fods"
soffice_convert "xlsm:Calc MS Excel 2007 VBA XML" "$WORK" "$WORK/libreoffice.fods"
soffice_convert "xltx:Calc MS Excel 2007 XML Template" "$WORK" "$WORK/libreoffice.fods"
soffice_convert "csv:Text - txt - csv (StarCalc):44,34,76,1" "$WORK" "$WORK/libreoffice.fods"
cp "$WORK/libreoffice.xlsx" "$XLSX/libreoffice-saved.xlsx"
cp "$WORK/libreoffice.xlsm" "$XLSX/libreoffice-saved.xlsm"
cp "$WORK/libreoffice.xltx" "$XLSX/libreoffice-saved.xltx"
cp "$WORK/libreoffice.csv" "$CSV/libreoffice-export.csv"

# The encrypted package: LibreOffice stores under a password through UNO.
"$PY" - "$XLSX/openpyxl-mixed.xlsx" "$XLSX/encrypted.xlsx" "$PROFILE" "lo-fixtures-$$" <<'PYEOF'
import os, subprocess, sys, time
import uno
from com.sun.star.beans import NamedValue, PropertyValue

def prop(name, value):
    p = PropertyValue()
    p.Name, p.Value = name, value
    return p

src, dst, profile, pipe = sys.argv[1:5]
office = subprocess.Popen(["soffice", f"-env:UserInstallation={profile}", "--headless", "--invisible",
                           "--norestore", f"--accept=pipe,name={pipe};urp;"],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
desktop = None
try:
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    for _ in range(150):
        try:
            ctx = resolver.resolve(f"uno:pipe,name={pipe};urp;StarOffice.ComponentContext")
            break
        except Exception:
            time.sleep(0.2)
    desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
    doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(os.path.abspath(src)), "_blank", 0,
                                       (prop("Hidden", True),))
    secret = uno.Any("[]com.sun.star.beans.NamedValue",
                     (NamedValue("OOXPassword", "secret"), NamedValue("CryptoType", "Standard")))
    uno.invoke(doc, "storeToURL", (uno.systemPathToFileUrl(os.path.abspath(dst)),
               (prop("FilterName", "Calc MS Excel 2007 XML"), prop("Overwrite", True),
                prop("EncryptionData", secret))))
    doc.close(True)
finally:
    try:
        desktop.terminate()
    except Exception:
        pass
    try:
        office.wait(timeout=30)
    except subprocess.TimeoutExpired:
        office.kill()
with open(dst, "rb") as f:
    assert f.read(8) == bytes.fromhex("d0cf11e0a1b11ae1"), "LibreOffice did not encrypt"
PYEOF

# --- patched copies and broken files ------------------------------------------
"$PY" - "$XLSX" <<'PYEOF'
import os, re, sys, zipfile

out = sys.argv[1]

def rewrite(src, dst, edits):
    """Copies a zip package, passing each member through edits[name] if given."""
    with zipfile.ZipFile(src) as zin, zipfile.ZipFile(dst, "w", zipfile.ZIP_DEFLATED) as zout:
        for item in zin.infolist():
            data = zin.read(item.filename)
            if item.filename in edits:
                data = edits[item.filename](data)
            zout.writestr(item.filename, data)
        for name, maker in edits.items():
            if name not in zin.namelist():
                zout.writestr(name, maker(b""))

mixed = os.path.join(out, "openpyxl-mixed.xlsx")
libre = os.path.join(out, "libreoffice-saved.xlsx")

def content_type(kind):
    return lambda data: re.sub(rb'application/vnd\.openxmlformats-officedocument\.spreadsheetml\.sheet\.main\+xml',
                               kind, data)
rewrite(mixed, os.path.join(out, "openpyxl-mixed.xltm"),
        {"[Content_Types].xml": content_type(b"application/vnd.ms-excel.template.macroEnabled.main+xml")})
rewrite(mixed, os.path.join(out, "openpyxl-mixed.xlam"),
        {"[Content_Types].xml": content_type(b"application/vnd.ms-excel.addin.macroEnabled.main+xml")})

# A phonetic guide (as Excel writes for Japanese text) on the rich-text string.
def add_phonetic(data):
    text = data.decode("utf-8")
    text, n = re.subn(r"(<si><r>.*?)(</si>)",
                      r'\1<rPh sb="0" eb="5"><t>furigana</t></rPh><phoneticPr fontId="1"/>\2', text, count=1)
    assert n == 1
    return text.encode("utf-8")
rewrite(libre, os.path.join(out, "phonetic-run.xlsx"), {"xl/sharedStrings.xml": add_phonetic})

# Cells and rows without reference attributes follow the previous ones; a row
# out of column order is read in column order.
def strip_references(data):
    text = data.decode("utf-8")
    sheet = ('<sheetData><row><c><v>1</v></c><c t="inlineStr"><is><t>second</t></is></c></row>'
             '<row r="4"><c r="C4"><v>3</v></c><c><v>4</v></c></row>'
             '<row><c r="E5" t="inlineStr"><is><t>later</t></is></c><c r="B5" t="inlineStr"><is><t>earlier</t></is></c>'
             '<c t="inlineStr"><is><t>after earlier</t></is></c></row></sheetData>')
    text = re.sub(r"<sheetData>.*</sheetData>|<sheetData/>", sheet, text, flags=re.S)
    return re.sub(r'<dimension ref="[^"]*"/>', '<dimension ref="A1:A1"/>', text).encode("utf-8")
rewrite(mixed, os.path.join(out, "no-references.xlsx"), {"xl/worksheets/sheet1.xml": strip_references})

# Worksheet XML in forms that other writers use: prefixed names, a comment,
# a processing instruction, single quotes and spaces in attributes, empty
# cells, CDATA, references in text and attributes, a CRLF in text (XML reads
# it as LF); a DOCTYPE with an entity of its own; UTF-16; ISO-8859-1.
FORMS = ('<?xml version="1.0" encoding="UTF-8"?>\n<!-- written by hand -->\n<?some-instruction data?>\n'
         '<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:sheetData>\n'
         '<x:row r = \'1\'><x:c r="A1" t="inlineStr"><x:is><x:t>fish &amp; chips</x:t></x:is></x:c>'
         '<x:c r=\'B1\' t="inlineStr"><x:is><x:t><![CDATA[<cdata> & more]]></x:t></x:is></x:c><x:c r="C1"/>'
         '<x:c r="D1" t="str"><x:v>line&#10;break &#x41;</x:v></x:c></x:row>\n'
         '<x:row r="2"><x:c r="&#65;2" t="inlineStr"><x:is><x:t>crlf\r\ninside</x:t></x:is></x:c></x:row>\n'
         '</x:sheetData></x:worksheet>\n')
DOCTYPE = ('<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE worksheet [<!ENTITY word "entityword">]>\n'
           '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
           '<row r="3"><c r="C3" t="inlineStr"><is><t>&word; here</t></is></c></row></sheetData></worksheet>')
def encoded(name, declared, text):
    return ('<?xml version="1.0" encoding="%s"?>' % declared
            + '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
            + '<row r="1"><c r="B1" t="inlineStr"><is><t>%s</t></is></c></row></sheetData></worksheet>' % text).encode(name)
rewrite(mixed, os.path.join(out, "hand-written-xml.xlsx"), {
    "xl/worksheets/sheet1.xml": lambda data: FORMS.encode("utf-8"),
    "xl/worksheets/sheet2.xml": lambda data: DOCTYPE.encode("utf-8"),
    "xl/worksheets/sheet3.xml": lambda data: b"\xff\xfe" + encoded("utf-16-le", "UTF-16", "utf16 caf\u00e9"),
})
rewrite(mixed, os.path.join(out, "latin1-sheet.xlsx"), {
    "xl/worksheets/sheet1.xml": lambda data: encoded("latin-1", "ISO-8859-1", "latin caf\u00e9"),
})

# Broken sheet XML: an unclosed element in the middle of the data.
def break_xml(data):
    return data.replace(b"<v>42</v>", b"<v>42</v><c r=\"Z1\"<v>", 1)
rewrite(mixed, os.path.join(out, "bad-sheet-xml.xlsx"), {"xl/worksheets/sheet1.xml": break_xml})
# The same in the second of the three worksheets: the first and third are
# still read, the second is reported.
def break_second(data):
    return data.replace(b"<v>7</v>", b"<v>7</v><c r=\"Z6\"<v>", 1)
rewrite(mixed, os.path.join(out, "bad-second-sheet.xlsx"), {"xl/worksheets/sheet2.xml": break_second})

# A workbook part that inflates to 20 MiB (limits on small parts), and one
# whose first tag alone is 20 MiB long (limits on one XML token).
def inflate_workbook(data):
    return data.replace(b"<workbookPr", b" " * (20 * 1024 * 1024) + b"<workbookPr", 1)
rewrite(mixed, os.path.join(out, "oversized-part.xlsx"), {"xl/workbook.xml": inflate_workbook})
def inflate_tag(data):
    return data.replace(b"<workbook ", b"<workbook " + b" " * (20 * 1024 * 1024), 1)
rewrite(mixed, os.path.join(out, "oversized-tag.xlsx"), {"xl/workbook.xml": inflate_tag})

# Truncated: the first 60 % of the file, so the central directory is gone.
blob = open(mixed, "rb").read()
open(os.path.join(out, "truncated.xlsx"), "wb").write(blob[: len(blob) * 6 // 10])

# A damaged central directory: its signature and entries overwritten.
cd = blob.rfind(b"PK\x01\x02")
first_cd = blob.find(b"PK\x01\x02")
damaged = bytearray(blob)
damaged[first_cd:cd + 40] = b"\xA5" * (cd + 40 - first_cd)
open(os.path.join(out, "corrupt-directory.xlsx"), "wb").write(bytes(damaged))

# A damaged sheet stream: the deflated bytes of the first sheet overwritten, so
# the package opens but that sheet cannot be inflated.
with zipfile.ZipFile(mixed) as z:
    info = z.getinfo("xl/worksheets/sheet1.xml")
header = info.header_offset
name_len = int.from_bytes(blob[header + 26:header + 28], "little")
extra_len = int.from_bytes(blob[header + 28:header + 30], "little")
start = header + 30 + name_len + extra_len
damaged = bytearray(blob)
for i in range(start + 8, start + info.compress_size - 4):
    damaged[i] = (damaged[i] * 7 + 13) & 0xFF
open(os.path.join(out, "corrupt-sheet.xlsx"), "wb").write(bytes(damaged))

open(os.path.join(out, "not-a-zip.xlsx"), "wb").write(b"This is plain text, not a zip package.\n")
open(os.path.join(out, "empty.xlsx"), "wb").write(b"")
# A zip that holds no workbook (a text member only).
with zipfile.ZipFile(os.path.join(out, "no-workbook.xlsx"), "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("readme.txt", "no workbook here")
PYEOF

# --- csv ---------------------------------------------------------------------
"$PY" - "$CSV" <<'PYEOF'
import csv, io, os, sys

out = sys.argv[1]

def write_rows(name, rows, encoding="utf-8", newline="\r\n", bom=b""):
    buf = io.StringIO(newline="")
    writer = csv.writer(buf, lineterminator=newline)
    writer.writerows(rows)
    with open(os.path.join(out, name), "wb") as f:
        f.write(bom + buf.getvalue().encode(encoding))

quoted = [
    [],                                                   # an empty first line
    ["", "plain", "comma, inside", 'say "hi"'],
    ["", "multi\nline", "", "12.50"],
    ["", "crlf\r\ninside", "last"],
]
write_rows("quoted-crlf.csv", quoted)
write_rows("quoted-lf.csv", quoted, newline="\n")
write_rows("cr-only.csv", [["mac", "line"], ["ends", "here"]], newline="\r")
write_rows("utf8-bom.csv", [["caf\u00e9", "na\u00efve"], ["\u20ac 5", "\u65e5\u672c"]], bom=b"\xef\xbb\xbf")
write_rows("utf16le-bom.csv", [["caf\u00e9", "na\u00efve"], ["\u20ac 5", "\U0001F600"]], encoding="utf-16-le", bom=b"\xff\xfe")
write_rows("utf16be-bom.csv", [["caf\u00e9", "na\u00efve"], ["\u20ac 5", "\u65e5\u672c"]], encoding="utf-16-be", bom=b"\xfe\xff")
write_rows("windows-1252.csv", [["caf\u00e9", "\u201equoted\u201c"], ["\u20ac 5", "na\u00efve"]], encoding="cp1252")
# An opening quote never closed: the field runs to the end of the file.
with open(os.path.join(out, "unterminated-quote.csv"), "wb") as f:
    f.write(b'first,"open field\nstill open,and more\n')
with open(os.path.join(out, "empty.csv"), "wb") as f:
    f.write(b"")
PYEOF

# --- what the tools wrote, as python reads it back -----------------------------
"$PY" - "$XLSX" "$CSV" <<'PYEOF'
import csv, os, sys, zipfile
import openpyxl

xlsx_dir, csv_dir = sys.argv[1:3]
for name in sorted(os.listdir(xlsx_dir)):
    path = os.path.join(xlsx_dir, name)
    try:
        wb = openpyxl.load_workbook(path, data_only=True)
    except Exception as e:
        print(f"{name}: not readable by openpyxl ({type(e).__name__})")
        continue
    for ws in wb.worksheets:
        cells = [(c.coordinate, c.value) for row in ws.iter_rows() for c in row if c.value is not None]
        print(f"{name} [{ws.title}] {ws.calculate_dimension()}: {cells}")
for name in sorted(os.listdir(csv_dir)):
    raw = open(os.path.join(csv_dir, name), "rb").read()
    print(f"{name}: {raw!r}")
PYEOF
