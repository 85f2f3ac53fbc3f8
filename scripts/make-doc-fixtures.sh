#!/bin/bash
# Makes the Word 97-2003 fixtures under tests/data/doc with tools that no one
# here wrote: python-docx and a hand-written flat OpenDocument file give the
# sources, LibreOffice headless turns them into .doc and .dot, olefile edits
# a copy's header for the damaged and old-version cases. The files of other
# origin (see tests/data/doc/SOURCES.md) are not made here.
#
# Needs: /usr/bin/python3 with python3-docx, python3-olefile and LibreOffice's
# python3-uno; soffice (libreoffice-writer-nogui).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/tests/data/doc"
py=/usr/bin/python3
profile="file:///tmp/lo-docfixtures"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

soffice_convert() { # filter outdir files...
    local filter=$1 dir=$2
    shift 2
    soffice -env:UserInstallation="$profile" --headless --convert-to "$filter" --outdir "$dir" "$@" \
        2>&1 | grep -v javaldx || true
}

# --- Sources ---------------------------------------------------------------
# Body, table cell, header and footer words, and letters beyond ASCII.
"$py" - "$work/parts.docx" <<'EOF'
import sys
from docx import Document
d = Document()
d.add_paragraph('Body text with zephyrbody and a café in Zürich.')
t = d.add_table(rows=2, cols=2)
t.cell(0, 0).text = 'first cell'
t.cell(0, 1).text = 'quokkacell'
t.cell(1, 0).text = 'third cell'
t.cell(1, 1).text = 'fourth cell'
d.add_paragraph('After the table.')
s = d.sections[0]
s.header.paragraphs[0].text = 'Header line with marmothead'
s.footer.paragraphs[0].text = 'Footer line with ibexfoot'
d.save(sys.argv[1])
EOF

# Footnote, endnote, comment, text box and a hyperlink field, whose code
# (the address) is not text a user sees but whose result is.
cat > "$work/notes.fodt" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:dc="http://purl.org/dc/elements/1.1/"
 xmlns:xlink="http://www.w3.org/1999/xlink"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:body>
  <office:text>
   <text:p>Notes body paragraph with quillwort.<text:note text:id="ftn1" text:note-class="footnote"><text:note-citation>1</text:note-citation><text:note-body><text:p>Footnote text with narwhalnote.</text:p></text:note-body></text:note></text:p>
   <text:p>Second paragraph<text:note text:id="edn1" text:note-class="endnote"><text:note-citation>i</text:note-citation><text:note-body><text:p>Endnote text with okapiend.</text:p></text:note-body></text:note> ends here.</text:p>
   <text:p>A remark<office:annotation><dc:creator>Fixture</dc:creator><dc:date>2024-01-01T00:00:00</dc:date><text:p>Comment text with lemurremark.</text:p></office:annotation> is attached.</text:p>
   <text:p>See <text:a xlink:type="simple" xlink:href="https://example.org/hiddencodeword">linkresultword</text:a> for more.</text:p>
   <text:p><draw:frame draw:name="Box1" text:anchor-type="paragraph" svg:width="6cm" svg:height="2cm" svg:x="1cm" svg:y="0cm"><draw:text-box><text:p>Text box with tapirbox inside.</text:p></draw:text-box></draw:frame>Anchor paragraph.</text:p>
  </office:text>
 </office:body>
</office:document>
EOF

# --- Conversions -------------------------------------------------------------
soffice_convert doc "$work" "$work/parts.docx" "$work/notes.fodt"
soffice_convert 'dot:MS Word 97 Vorlage' "$work" "$work/parts.docx"
cp "$work/parts.doc" "$work/parts.dot" "$work/notes.doc" "$out/"

# The command line's filter options do not reach the Word filter's password,
# so the encrypted copy is saved through the office's own scripting bridge.
"$py" - "$work/parts.docx" "$out/encrypted.doc" "docfixtures-$$" "$profile" <<'EOF'
import subprocess, sys, time
import uno
from com.sun.star.beans import PropertyValue

def prop(name, value):
    p = PropertyValue()
    p.Name, p.Value = name, value
    return p

src, dst, pipe, profile = sys.argv[1:5]
office = subprocess.Popen(['soffice', '-env:UserInstallation=' + profile, '--headless', '--norestore',
                           '--accept=pipe,name=%s;urp;' % pipe],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
local = uno.getComponentContext()
resolver = local.ServiceManager.createInstanceWithContext('com.sun.star.bridge.UnoUrlResolver', local)
ctx = None
for _ in range(150):
    try:
        ctx = resolver.resolve('uno:pipe,name=%s;urp;StarOffice.ComponentContext' % pipe)
        break
    except Exception:
        time.sleep(0.2)
if ctx is None:
    office.kill()
    sys.exit('the office did not answer')
desktop = ctx.ServiceManager.createInstanceWithContext('com.sun.star.frame.Desktop', ctx)
doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(src), '_blank', 0, (prop('Hidden', True),))
doc.storeToURL(uno.systemPathToFileUrl(dst), (prop('FilterName', 'MS Word 97'), prop('Password', 'secret')))
doc.close(True)
try:
    desktop.terminate()
except Exception:
    pass
office.wait(timeout=60)
EOF

# --- Damaged and old-version copies ----------------------------------------
# Cut in the middle: the compound file's sectors end early.
head -c 9000 "$work/parts.doc" > "$out/truncated.doc"

"$py" - "$work/parts.doc" "$out" <<'EOF'
import os, random, shutil, struct, sys
import olefile

src, out = sys.argv[1:3]

def copy_with_fib(name, edit):
    path = os.path.join(out, name)
    shutil.copy(src, path)
    ole = olefile.OleFileIO(path, write_mode=True)
    fib = bytearray(ole.openstream('WordDocument').read())
    edit(fib)
    ole.write_stream('WordDocument', bytes(fib))
    ole.close()

# A Word 6/95 header: nFib 0x0065 (and nFibBack to match).
def word95(fib):
    struct.pack_into('<H', fib, 0x02, 0x0065)
    struct.pack_into('<H', fib, 0x0C, 0x0065)
copy_with_fib('word95-fib.doc', word95)

# The Clx length is made to run far past the end of the table stream.
def clx_past_end(fib):
    csw = struct.unpack_from('<H', fib, 0x20)[0]
    lw = 0x22 + 2 * csw
    cslw = struct.unpack_from('<H', fib, lw)[0]
    pairs = lw + 2 + 4 * cslw + 2
    struct.pack_into('<I', fib, pairs + 33 * 8 + 4, 0x7FFFFFF0)
copy_with_fib('corrupt-piecetable.doc', clx_past_end)

# The compound file's directory sector overwritten with noise.
data = bytearray(open(src, 'rb').read())
sector = 1 << struct.unpack_from('<H', data, 0x1E)[0]
first_dir = struct.unpack_from('<I', data, 0x30)[0]
at = (first_dir + 1) * sector
rng = random.Random(5)
data[at:at + sector] = bytes(rng.randrange(256) for _ in range(sector))
open(os.path.join(out, 'corrupt-directory.doc'), 'wb').write(data)
EOF

# --- Checks ------------------------------------------------------------------
# The encrypted copy must carry the FIB's fEncrypted flag; the sources' words
# must show in antiword's own export of the plain copies.
"$py" - "$out/encrypted.doc" <<'EOF'
import struct, sys
import olefile
fib = olefile.OleFileIO(sys.argv[1]).openstream('WordDocument').read(12)
if not struct.unpack_from('<H', fib, 0x0A)[0] & 0x0100:
    sys.exit('encrypted.doc is not marked encrypted')
EOF
for word in zephyrbody quokkacell; do
    antiword "$out/parts.doc" | grep -q "$word" || { echo "antiword misses $word in parts.doc" >&2; exit 1; }
done
for word in quillwort narwhalnote okapiend tapirbox linkresultword; do
    antiword "$out/notes.doc" | grep -q "$word" || { echo "antiword misses $word in notes.doc" >&2; exit 1; }
done
for word in marmothead ibexfoot; do
    catdoc "$out/parts.doc" | grep -q "$word" || { echo "catdoc misses $word in parts.doc" >&2; exit 1; }
done
catdoc "$out/notes.doc" | grep -q lemurremark || { echo "catdoc misses lemurremark in notes.doc" >&2; exit 1; }
ls -l "$out"
