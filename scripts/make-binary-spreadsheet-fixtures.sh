#!/bin/bash
# Makes the binary spreadsheet fixtures under tests/data/xls and tests/data/xlsb
# with tools that no one here wrote:
#   - python3-openpyxl writes the source workbook (sample.xlsx);
#   - LibreOffice headless converts it to .xls, .xlt, a LibreOffice-recalculated
#     .xlsx and an encrypted .xls (through python3-uno, since --convert-to takes
#     no password); LibreOffice writes no BIFF5, so 8-bit text comes from the
#     Excel-written files listed in tests/data/xls/SOURCES.md;
#   - SheetJS (npm package "xlsx", which writes .xlsb; LibreOffice only reads it)
#     converts the recalculated .xlsx to .xlsb;
#   - officecrypto-tool (npm) encrypts the .xlsb with a password into the
#     compound file (EncryptionInfo, EncryptedPackage) that Excel writes for a
#     password-protected workbook;
#   - LibreOffice's csv export of every sheet records the expected values.
# Truncated and corrupt copies are cut or patched from those files here.
#
# Usage: scripts/make-binary-spreadsheet-fixtures.sh            (fixtures)
#        scripts/make-binary-spreadsheet-fixtures.sh bench DIR  (about 200
#        .xls files of some 40 KB in DIR, for the reading benchmark)
# Needs: apt-get download (the Excel-written samples), libreoffice-calc-nogui,
#        python3-olefile, python3-openpyxl, python3-uno,
#        nodejs with npm (fetches xlsx@0.18.5 into a
#        temporary directory, with officecrypto-tool@0.0.19).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
PY=/usr/bin/python3
# shellcheck source=fixture-common.sh
. "$ROOT/scripts/fixture-common.sh"
fixture_workspace binary-spreadsheet-fixtures

make_sample_xlsx() { # path
    "$PY" - "$1" <<'PYEOF'
import datetime, sys
from openpyxl import Workbook

wb = Workbook()
prices = wb.active
prices.title = "Prices"
rows = [
    ("Item", "Amount"),
    ("Café crème", 12.5),
    ("Euro sign €", 3),
    ("Delivered", datetime.date(2021, 3, 4)),
    ("Paid", True),
    ("Total", "=B2*2"),
    ("Ratio", "=1/0"),
    ("Label", '=CONCATENATE("marsh","mallow")'),
    ("Big", 123456789012),
    ("Fraction", 0.1),
    ("Negative", -7.25),
]
for row in rows:
    prices.append(row)
prices["B4"].number_format = "yyyy-mm-dd"

wb.create_sheet("Empty")

words = wb.create_sheet("Words")
words["C3"] = "quartermaster"
words["E7"] = "zeppelin"
words["B12"] = "Gazpacho soup"
wb.save(sys.argv[1])
PYEOF
}

# Stores a document under a password through the UNO API: --convert-to has no
# way to pass one.
store_encrypted() { # source target filter password
    local pipe="xlsbinary-fixtures-$$"
    soffice -env:UserInstallation="$PROFILE" --headless --invisible --norestore \
        --accept="pipe,name=$pipe;urp;" >/dev/null 2>&1 &
    local office=$!
    "$PY" - "$pipe" "$@" <<'PYEOF'
import os, sys, time
import uno
from com.sun.star.beans import PropertyValue

pipe, source, target, filt, password = sys.argv[1:]
def prop(name, value):
    p = PropertyValue(); p.Name = name; p.Value = value; return p
resolver = uno.getComponentContext().ServiceManager.createInstanceWithContext(
    "com.sun.star.bridge.UnoUrlResolver", uno.getComponentContext())
for attempt in range(100):
    try:
        ctx = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
        break
    except Exception:
        time.sleep(0.2)
else:
    sys.exit("LibreOffice did not answer")
desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(os.path.abspath(source)), "_blank", 0,
                                   (prop("Hidden", True),))
doc.storeToURL(uno.systemPathToFileUrl(os.path.abspath(target)),
               (prop("FilterName", filt), prop("Password", password)))
doc.close(True)
try:
    desktop.terminate()
except Exception:
    pass
PYEOF
    wait "$office" || true
}

# Workbooks that Excel itself wrote, from Debian packages' documentation and
# data (see tests/data/xls/SOURCES.md for their licences).
copy_excel_written_fixtures() { # xls-dir
    mkdir -p "$WORK/debs" && (cd "$WORK/debs" &&
        apt-get download libspreadsheet-parseexcel-perl r-cran-readxl >/dev/null)
    for deb in "$WORK"/debs/*.deb; do dpkg -x "$deb" "$WORK/debs/root"; done
    local samples="$WORK/debs/root/usr/share/doc/libspreadsheet-parseexcel-perl/examples/sample/Excel"
    cp "$samples/Test97.xls" "$samples/Test95J.xls" "$samples/Test1904.xls" "$1/"
    cp "$WORK/debs/root/usr/lib/R/site-library/readxl/extdata/type-me.xls" "$1/"
}

# A copy cut to half its length.
truncate_copy() { # source target
    head -c $(( $(stat -c %s "$1") / 2 )) "$1" > "$2"
}

make_fixtures() {
    local xls="$ROOT/tests/data/xls" xlsb="$ROOT/tests/data/xlsb"
    mkdir -p "$xls" "$xlsb" "$WORK/out" "$WORK/recalc" "$WORK/csv"
    make_sample_xlsx "$WORK/sample.xlsx"

    soffice_convert 'xls:MS Excel 97' "$WORK/out" "$WORK/sample.xlsx"
    soffice_convert 'xlt:MS Excel 97 Vorlage/Template' "$WORK/out" "$WORK/sample.xlsx"
    soffice_convert 'xlsx:Calc MS Excel 2007 XML' "$WORK/recalc" "$WORK/sample.xlsx"
    cp "$WORK/out/sample.xls" "$xls/sample.xls"
    cp "$WORK/out/sample.xlt" "$xls/sample.xlt"

    copy_excel_written_fixtures "$xls"

    # Expected values: LibreOffice's own csv of every sheet (UTF-8, cells as
    # shown), one file per sheet.
    soffice_convert 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1' \
        "$WORK/csv" "$xls/sample.xls" "$xls/Test97.xls" "$xls/Test95J.xls" "$xls/Test1904.xls" \
        "$xls/type-me.xls"
    rm -rf "$xls/expected"
    mkdir -p "$xls/expected"
    cp "$WORK"/csv/*.csv "$xls/expected/"

    store_encrypted "$WORK/sample.xlsx" "$xls/encrypted.xls" 'MS Excel 97' secret
    truncate_copy "$xls/sample.xls" "$xls/truncated.xls"
    # Corrupt: the sector allocation table overwritten with a pattern, so the
    # compound file's chains point nowhere.
    "$PY" - "$xls/sample.xls" "$xls/corrupt.xls" <<'PYEOF'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
sector = 512 << (struct.unpack_from("<H", data, 30)[0] - 9)
first_fat = struct.unpack_from("<I", data, 76)[0]
start = (first_fat + 1) * sector
data[start:start + sector] = bytes([0x5A]) * sector
open(sys.argv[2], "wb").write(data)
PYEOF

    # A workbook stream whose last record (the last sheet's EOF) claims
    # 0xFFFF bytes, past the end of the stream; the compound file stays whole.
    cp "$xls/sample.xls" "$xls/bad-record.xls"
    "$PY" - "$xls/bad-record.xls" <<'PYEOF'
import sys, olefile
ole = olefile.OleFileIO(sys.argv[1], write_mode=True)
data = bytearray(ole.openstream("Workbook").read())
assert data[-4:] == b"\x0a\x00\x00\x00", "the stream should end in an EOF record"
data[-2:] = b"\xff\xff"
ole.write_stream("Workbook", bytes(data))
ole.close()
PYEOF
    # Damage in the workbook globals after the sheet list: sample.xls whose
    # EXTSST record (after the shared strings) claims 0xFFFF bytes, past the
    # end of the stream.
    cp "$xls/sample.xls" "$xls/bad-globals.xls"
    "$PY" - "$xls/bad-globals.xls" <<'PYEOF'
import struct, sys, olefile
ole = olefile.OleFileIO(sys.argv[1], write_mode=True)
data = bytearray(ole.openstream("Workbook").read())
offset = 0
while offset + 4 <= len(data):
    kind, size = struct.unpack_from("<HH", data, offset)
    if kind == 0x00FF:
        struct.pack_into("<H", data, offset + 2, 0xFFFF)
        break
    offset += 4 + size
else:
    sys.exit("no EXTSST record")
assert offset + 4 + 0xFFFF > len(data)
ole.write_stream("Workbook", bytes(data))
ole.close()
PYEOF
    # A malformed cell record inside a sound sheet: sample.xls whose third
    # sheet's first LABELSST (C3) is retyped as a NUMBER, 4 bytes too short.
    cp "$xls/sample.xls" "$xls/malformed-cell.xls"
    "$PY" - "$xls/malformed-cell.xls" <<'PYEOF'
import struct, sys, olefile
ole = olefile.OleFileIO(sys.argv[1], write_mode=True)
data = bytearray(ole.openstream("Workbook").read())
sheets, offset = [], 0
while offset + 4 <= len(data):
    kind, size = struct.unpack_from("<HH", data, offset)
    if kind == 0x0085:
        sheets.append(struct.unpack_from("<I", data, offset + 4)[0])
    if kind == 0x000A:
        break
    offset += 4 + size
offset = sheets[2]
while offset + 4 <= len(data):
    kind, size = struct.unpack_from("<HH", data, offset)
    if kind == 0x00FD:  # the first LABELSST of the third sheet becomes a NUMBER too short for one
        struct.pack_into("<H", data, offset, 0x0203)
        break
    offset += 4 + size
else:
    sys.exit("no LABELSST record")
ole.write_stream("Workbook", bytes(data))
ole.close()
PYEOF
    # Excel 95 text without a CODEPAGE record: Test95J.xls with that record's
    # type changed to 0x01FF, which readers pass over, so its Shift-JIS bytes
    # must be read as Windows-1252.
    cp "$xls/Test95J.xls" "$xls/no-codepage.xls"
    "$PY" - "$xls/no-codepage.xls" <<'PYEOF'
import struct, sys, olefile
ole = olefile.OleFileIO(sys.argv[1], write_mode=True)
data = bytearray(ole.openstream("Book").read())
offset = 0
while offset + 4 <= len(data):
    kind, size = struct.unpack_from("<HH", data, offset)
    if kind == 0x0042:
        struct.pack_into("<H", data, offset, 0x01FF)
        break
    offset += 4 + size
else:
    sys.exit("no CODEPAGE record")
ole.write_stream("Book", bytes(data))
ole.close()
PYEOF

    # .xlsb through SheetJS, from the LibreOffice-recalculated .xlsx so that
    # formula results are stored.
    (cd "$WORK" && npm install --silent --no-audit --no-fund xlsx@0.18.5 officecrypto-tool@0.0.19 >/dev/null)
    NODE_PATH="$WORK/node_modules" node - "$WORK/recalc/sample.xlsx" "$xlsb/sample.xlsb" <<'JSEOF'
const XLSX = require("xlsx");
const [source, target] = process.argv.slice(2);
const book = XLSX.readFile(source, { cellFormula: true, cellNF: true, cellDates: false });
XLSX.writeFile(book, target, { bookType: "xlsb", bookSST: true });
JSEOF
    truncate_copy "$xlsb/sample.xlsb" "$xlsb/truncated.xlsb"
    NODE_PATH="$WORK/node_modules" node - "$xlsb/sample.xlsb" "$xlsb/encrypted.xlsb" <<'JSEOF'
const fs = require("fs");
const officeCrypto = require("officecrypto-tool");
const [source, target] = process.argv.slice(2);
fs.writeFileSync(target, officeCrypto.encrypt(fs.readFileSync(source), { password: "secret" }));
JSEOF
    # Corrupt: a valid zip whose first worksheet keeps its first half of
    # records and then ends in a record whose size field claims 8 MiB, far
    # past the end of the part.
    "$PY" - "$xlsb/sample.xlsb" "$xlsb/corrupt.xlsb" <<'PYEOF'
import sys, zipfile

def record_ends(data):
    """Offsets where each record of a part ends."""
    ends, i = [], 0
    while i < len(data):
        i += 2 if data[i] & 0x80 else 1
        size, shift = 0, 0
        while True:
            byte = data[i]; i += 1
            size |= (byte & 0x7F) << shift; shift += 7
            if not byte & 0x80:
                break
        i += size
        ends.append(i)
    return ends

source, target = sys.argv[1:]
with zipfile.ZipFile(source) as zin, zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as zout:
    for item in zin.infolist():
        data = zin.read(item.filename)
        if item.filename == "xl/worksheets/sheet1.bin":
            ends = record_ends(data)
            data = data[: ends[len(ends) // 2]] + bytes([0x07, 0x80, 0x80, 0x80, 0x04]) + b"\x00" * 8
        zout.writestr(item, data)
PYEOF
}

make_bench_tree() { # dir
    local dir=$1 count=200
    mkdir -p "$dir" "$WORK/bench-xlsx"
    "$PY" - "$WORK/bench-xlsx" "$count" <<'PYEOF'
import random, sys
from openpyxl import Workbook
out, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(20240501)
words = ("contract price report invoice delivery order quantity total customer "
         "supplier region quarter budget forecast margin").split()
for n in range(count):
    wb = Workbook()
    for s in range(3):
        ws = wb.active if s == 0 else wb.create_sheet()
        ws.title = "Sheet%d" % (s + 1)
        for r in range(1, 120 + rng.randrange(60)):
            ws.append([" ".join(rng.choice(words) for _ in range(3)), rng.randrange(100000),
                       round(rng.random() * 1000, 2), rng.choice(words) + str(n)])
    wb.save("%s/book%03d.xlsx" % (out, n))
PYEOF
    soffice_convert 'xls:MS Excel 97' "$dir" "$WORK"/bench-xlsx/*.xlsx
    du -sh "$dir"
}

case "${1:-}" in
    bench) make_bench_tree "${2:?bench needs a directory}" ;;
    "") make_fixtures ;;
    *) echo "usage: $0 [bench DIR]" >&2; exit 2 ;;
esac
