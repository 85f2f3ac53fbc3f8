#!/bin/bash
# Makes the fixtures of the formats that only the command line reads, with
# tools that are not ours:
#   tests/data/pdf   LibreOffice's PDF export (from a python-docx document),
#                    groff's gropdf, a pdfTeX document from Debian's
#                    shared-mime-info package, qpdf's encryption
#   tests/data/pptx  pptxgenjs (npm, fetched into a temporary folder) and
#                    LibreOffice's OOXML presentation filters
#   tests/data/ppt   LibreOffice's PowerPoint 97 filters
#   tests/data/odp   LibreOffice's OpenDocument presentation filters
#   tests/data/ods   LibreOffice's OpenDocument spreadsheet filters (from an
#                    openpyxl workbook)
#   tests/data/odt   LibreOffice's text template and flat XML filters
# and python's zipfile or head for the damaged files.
#
# Known words: pdfalpha (page 1), pdfbravo (page 2), pdfcharlie (page 3) in
# the LibreOffice PDF; groffkestrel in the groff PDF; "freedesktop" in the
# pdfTeX one. Slides: slidetitleotter (slide 1 title), slidebodybadger
# (slide 1 body), slidetwoheron (slide 2), notesmarten (notes of slide 2),
# slidethreevole (slide 3). Spreadsheet: odsstringowl (Prices!A1), 12.5
# (Prices!B2), 2024-03-05 (Prices!C3), TRUE (Prices!D4), odsnotesheron
# (Notes!A1), "first line\nsecond line" (Notes!B2).
#
# Needs: soffice (libreoffice-writer/calc/impress-nogui), /usr/bin/python3
# with python3-docx and python3-openpyxl, groff, qpdf, nodejs with npm,
# shared-mime-info. Run from anywhere; it rewrites the files.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
DATA=$ROOT/tests/data
. "$ROOT/scripts/fixture-common.sh"
fixture_workspace more-format-fixtures
PY=/usr/bin/python3
mkdir -p "$DATA/pdf" "$DATA/pptx" "$DATA/ppt" "$DATA/odp" "$DATA/ods" "$DATA/odt"

# --- PDF ---
"$PY" - "$WORK/pages.docx" <<'EOF'
import sys
from docx import Document
from docx.enum.text import WD_BREAK
doc = Document()
for word in ("pdfalpha", "pdfbravo", "pdfcharlie"):
    doc.add_paragraph("This page holds the word %s in its text." % word)
    if word != "pdfcharlie":
        doc.add_paragraph().add_run().add_break(WD_BREAK.PAGE)
doc.save(sys.argv[1])
EOF
soffice_convert pdf "$WORK" "$WORK/pages.docx"
cp "$WORK/pages.pdf" "$DATA/pdf/lowriter.pdf"
printf '.TL\nA groff page\n.PP\nThe word groffkestrel stands here.\n' >"$WORK/groff.ms"
groff -ms -Tpdf "$WORK/groff.ms" >"$DATA/pdf/groff.pdf"
# The one PDF that Debian's shared-mime-info package ships (made by pdfTeX).
cp /usr/share/doc/shared-mime-info/*.pdf "$DATA/pdf/pdftex-shared-mime-info.pdf"
qpdf --encrypt "" ownersecret 256 -- "$DATA/pdf/lowriter.pdf" "$DATA/pdf/owner-password-only.pdf"
qpdf --encrypt usersecret ownersecret 256 -- "$DATA/pdf/lowriter.pdf" "$DATA/pdf/user-password.pdf"
head -c 3000 "$DATA/pdf/lowriter.pdf" >"$DATA/pdf/truncated.pdf"
printf 'plain text, not a PDF\n' >"$DATA/pdf/notapdf.pdf"

# --- Presentations ---
(cd "$WORK" && npm install --silent --no-audit --no-fund pptxgenjs@3.12.0 >/dev/null)
NODE_PATH="$WORK/node_modules" node - "$WORK/pptxgenjs.pptx" <<'EOF'
const PptxGenJS = require("pptxgenjs");
const pptx = new PptxGenJS();
let slide = pptx.addSlide();
slide.addText("slidetitleotter", { x: 0.5, y: 0.3, w: 9, h: 1, fontSize: 32 });
slide.addText("The body holds slidebodybadger.", { x: 0.5, y: 1.5, w: 9, h: 1 });
slide = pptx.addSlide();
slide.addText("Second slide: slidetwoheron", { x: 0.5, y: 0.5, w: 9, h: 1 });
slide.addNotes("Speaker notes with notesmarten.");
slide = pptx.addSlide();
slide.addText("slidethreevole", { x: 0.5, y: 0.5, w: 9, h: 1 });
pptx.writeFile({ fileName: process.argv[2] }).catch((e) => { console.error(e); process.exit(1); });
EOF
cp "$WORK/pptxgenjs.pptx" "$DATA/pptx/pptxgenjs.pptx"
soffice_convert odp "$WORK" "$WORK/pptxgenjs.pptx"
cp "$WORK/pptxgenjs.odp" "$DATA/odp/lowriter.odp"
soffice_convert "otp:impress8_template" "$WORK" "$WORK/pptxgenjs.odp"
cp "$WORK/pptxgenjs.otp" "$DATA/odp/lowriter.otp"
mkdir -p "$WORK/lo"
soffice_convert "pptx:Impress MS PowerPoint 2007 XML" "$WORK/lo" "$WORK/pptxgenjs.odp"
cp "$WORK/lo/pptxgenjs.pptx" "$DATA/pptx/libreoffice.pptx"
soffice_convert "pptm:Impress MS PowerPoint 2007 XML VBA" "$WORK/lo" "$WORK/pptxgenjs.odp"
cp "$WORK/lo/pptxgenjs.pptm" "$DATA/pptx/libreoffice.pptm"
soffice_convert "ppsx:Impress MS PowerPoint 2007 XML AutoPlay" "$WORK/lo" "$WORK/pptxgenjs.odp"
cp "$WORK/lo/pptxgenjs.ppsx" "$DATA/pptx/libreoffice.ppsx"
soffice_convert "potx:Impress MS PowerPoint 2007 XML Template" "$WORK/lo" "$WORK/pptxgenjs.odp"
cp "$WORK/lo/pptxgenjs.potx" "$DATA/pptx/libreoffice.potx"
soffice_convert "ppt:MS PowerPoint 97" "$WORK/lo" "$WORK/pptxgenjs.odp"
cp "$WORK/lo/pptxgenjs.ppt" "$DATA/ppt/libreoffice.ppt"
soffice_convert "pps:MS PowerPoint 97 AutoPlay" "$WORK/lo" "$WORK/pptxgenjs.odp"
cp "$WORK/lo/pptxgenjs.pps" "$DATA/ppt/libreoffice.pps"
soffice_convert "pot:MS PowerPoint 97 Vorlage" "$WORK/lo" "$WORK/pptxgenjs.odp"
cp "$WORK/lo/pptxgenjs.pot" "$DATA/ppt/libreoffice.pot"
head -c 2000 "$DATA/pptx/pptxgenjs.pptx" >"$DATA/pptx/truncated.pptx"
head -c 4096 "$DATA/ppt/libreoffice.ppt" >"$DATA/ppt/truncated.ppt"
printf 'not a presentation\n' >"$DATA/odp/notapackage.odp"

# --- OpenDocument spreadsheets ---
"$PY" - "$WORK/sheets.xlsx" <<'EOF'
import sys, datetime
from openpyxl import Workbook
wb = Workbook()
prices = wb.active
prices.title = "Prices"
prices["A1"] = "odsstringowl"
prices["B2"] = 12.5
prices["C3"] = datetime.date(2024, 3, 5)
prices["D4"] = True
notes = wb.create_sheet("Notes")
notes["A1"] = "odsnotesheron"
notes["B2"] = "first line\nsecond line"
wb.save(sys.argv[1])
EOF
soffice_convert ods "$WORK" "$WORK/sheets.xlsx"
cp "$WORK/sheets.ods" "$DATA/ods/libreoffice.ods"
soffice_convert "fods:OpenDocument Spreadsheet Flat XML" "$WORK" "$WORK/sheets.ods"
cp "$WORK/sheets.fods" "$DATA/ods/libreoffice.fods"
soffice_convert "ots:calc8_template" "$WORK" "$WORK/sheets.ods"
cp "$WORK/sheets.ots" "$DATA/ods/libreoffice.ots"
head -c 1500 "$DATA/ods/libreoffice.ods" >"$DATA/ods/truncated.ods"
printf '<?xml version="1.0"?><office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"><office:body>' \
    >"$DATA/ods/unclosed.fods"

# --- OpenDocument text templates and flat files ---
soffice_convert "ott:writer8_template" "$WORK" "$DATA/odt/lowriter.odt"
cp "$WORK/lowriter.ott" "$DATA/odt/lowriter.ott"
soffice_convert "fodt:OpenDocument Text Flat XML" "$WORK" "$DATA/odt/lowriter.odt"
cp "$WORK/lowriter.fodt" "$DATA/odt/lowriter.fodt"
echo "fixtures written under $DATA"
