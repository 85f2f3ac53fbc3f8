#!/bin/bash
# Makes the fixtures under tests/data/bycontent: files whose extension says
# one format while they hold another, as web applications and renamed copies
# leave them. LibreOffice headless writes the HTML and text exports and the
# rich text; the others are copies of fixtures made elsewhere
# (tests/data/xlsx, tests/data/xls, tests/data/docx) under another name.
#
# Needs: soffice (libreoffice-calc-nogui, libreoffice-writer-nogui), iconv.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=fixture-common.sh
. "$root/scripts/fixture-common.sh"
fixture_workspace dorvale-bycontent-fixtures
out="$root/tests/data/bycontent"
data="$root/tests/data"
mkdir -p "$out"

# A small sheet, written by Calc from a comma-separated source: two cells
# side by side ("alphacell" and "betacell") that only a search across cells
# would join.
cat >"$WORK/sheet.csv" <<'CSV'
Item,Note
alphacell,betacell
Café crème,12.5
CSV
soffice_convert 'html:HTML (StarCalc)' "$WORK" --infilter=CSV:44,34,76 "$WORK/sheet.csv"
cp "$WORK/sheet.html" "$out/calc-html-table.xls"
soffice_convert 'txt:Text - txt - csv (StarCalc):9,34,76' "$WORK" --infilter=CSV:44,34,76 "$WORK/sheet.csv"
cp "$WORK/sheet.txt" "$out/calc-tab-separated.xls"
cp "$WORK/sheet.csv" "$WORK/sheet-copy.csv"
soffice_convert 'csv:Text - txt - csv (StarCalc):44,34,76' "$WORK" --infilter=CSV:44,34,76 "$WORK/sheet-copy.csv"
cp "$WORK/sheet-copy.csv" "$out/calc-comma-separated.xls"

# Tab-separated text in Shift-JIS, as Japanese web applications export it:
# Calc's export of a sheet with Japanese cells, turned into Shift-JIS by iconv.
cat >"$WORK/japanese.csv" <<'CSV'
会議,場所
議事録,東京都
予算,大阪府
CSV
soffice_convert 'txt:Text - txt - csv (StarCalc):9,34,76' "$WORK" --infilter=CSV:44,34,76 "$WORK/japanese.csv"
iconv -f UTF-8 -t SHIFT_JIS "$WORK/japanese.txt" >"$out/calc-tab-separated-shift_jis.xls"

# A document, written by Writer as HTML, text and rich text from a Word file.
cp "$data/docx/lowriter.docx" "$WORK/document.docx"
soffice_convert 'html:HTML (StarWriter)' "$WORK" "$WORK/document.docx"
cp "$WORK/document.html" "$out/writer-html.doc"
soffice_convert 'txt:Text (encoded):UTF8' "$WORK" "$WORK/document.docx"
cp "$WORK/document.txt" "$out/writer-text.doc"
soffice_convert rtf "$WORK" "$WORK/document.docx"
cp "$WORK/document.rtf" "$out/writer-rich-text.doc"

# Renamed copies: a package under a binary name, and the other way round.
cp "$data/xlsx/libreoffice-saved.xlsx" "$out/package-named.xls"
cp "$data/xls/sample.xls" "$out/compound-named.xlsx"
cp "$data/docx/lowriter.docx" "$out/package-named.doc"
echo "fixtures written to $out"
