#!/bin/bash
# Makes the word-processor fixtures under tests/data/docx and tests/data/odt
# with tools that are not ours: LibreOffice headless (documents written by
# LibreOffice, and password-protected ones through its UNO interface),
# python3-docx (documents written by python-docx, with the parts it cannot
# make - notes, comments, a text box, revisions, a field - added by this
# script), and python's zipfile for the damaged packages. Each good document
# also gets the text export of a tool that is not ours (docx2txt for OOXML,
# LibreOffice's text filter for OpenDocument) beside it, named <file>.<tool>.txt.
#
# Known words and where they sit (all fixtures made from sample.fodt or by
# python-docx carry them):
#   bodyplover     heading          harbourlight   page header
#   lanternkeel    page footer      tablecellrook  table cell
#   footnotemoss   footnote         endnotefern    endnote
#   commentwren    comment          textboxheron   text box (once)
#   splitfinch     spl|itfi|nch in three differently formatted runs
#   insertedtern   inserted revision (found)
#   deletedgull    deleted revision (must not be found)
# python-docx documents also carry fieldresultauk (a field's result, found),
# fieldcodeskua (its field code, not found) and separatorhake (in a footnote
# separator, not found).
#
# Needs: /usr/bin/python3 with python3-docx and python3-uno, soffice
# (libreoffice-writer-nogui), docx2txt; python3-msoffcrypto-tool, if present,
# checks that the protected OOXML file opens with its password. Run from
# anywhere; it rewrites the files.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
DOCX_OUT=$ROOT/tests/data/docx
ODT_OUT=$ROOT/tests/data/odt
PY=/usr/bin/python3
PROFILE=/tmp/lo-docxodt-fixtures
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$DOCX_OUT" "$ODT_OUT"

convert() { # convert <target[:filter]> <outdir> <file>
    soffice -env:UserInstallation=file://$PROFILE --headless --convert-to "$1" --outdir "$2" "$3" >/dev/null 2>&1
    local produced="$2/$(basename "${3%.*}").${1%%:*}"
    [ -s "$produced" ] || { echo "LibreOffice made no $produced" >&2; exit 1; }
}

# --- A document described in OpenDocument XML, written out by LibreOffice ---
cat >"$WORK/lowriter.fodt" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:dc="http://purl.org/dc/elements/1.1/"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:automatic-styles>
  <style:style style:name="T1" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>
  <style:style style:name="T2" style:family="text"><style:text-properties fo:font-style="italic"/></style:style>
  <style:style style:name="T3" style:family="text"><style:text-properties fo:color="#c00000"/></style:style>
  <style:page-layout style:name="pm1">
   <style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" fo:margin-top="2cm" fo:margin-bottom="2cm" fo:margin-left="2cm" fo:margin-right="2cm"/>
   <style:header-style/>
   <style:footer-style/>
  </style:page-layout>
 </office:automatic-styles>
 <office:master-styles>
  <style:master-page style:name="Standard" style:page-layout-name="pm1">
   <style:header><text:p>Page header harbourlight</text:p></style:header>
   <style:footer><text:p>Page footer lanternkeel</text:p></style:footer>
  </style:master-page>
 </office:master-styles>
 <office:body>
  <office:text>
   <text:tracked-changes>
    <text:changed-region text:id="ct1">
     <text:deletion>
      <office:change-info><dc:creator>Editor</dc:creator><dc:date>2024-01-02T10:00:00</dc:date></office:change-info>
      <text:p>deletedgull </text:p>
     </text:deletion>
    </text:changed-region>
    <text:changed-region text:id="ct2">
     <text:insertion>
      <office:change-info><dc:creator>Editor</dc:creator><dc:date>2024-01-02T10:05:00</dc:date></office:change-info>
     </text:insertion>
    </text:changed-region>
   </text:tracked-changes>
   <text:h text:outline-level="1">Sample heading bodyplover</text:h>
   <text:p>Revised sentence: <text:change text:change-id="ct1"/>kept text and <text:change-start text:change-id="ct2"/>insertedtern<text:change-end text:change-id="ct2"/> words.</text:p>
   <text:p>A word in three runs: <text:span text:style-name="T1">spl</text:span><text:span text:style-name="T2">itfi</text:span><text:span text:style-name="T3">nch</text:span> ends here.</text:p>
   <text:p>Footnote anchor <text:note text:id="ftn1" text:note-class="footnote"><text:note-citation>1</text:note-citation><text:note-body><text:p>Footnote text footnotemoss</text:p></text:note-body></text:note> and an endnote anchor <text:note text:id="edn1" text:note-class="endnote"><text:note-citation>i</text:note-citation><text:note-body><text:p>Endnote text endnotefern</text:p></text:note-body></text:note> here.</text:p>
   <text:p>Commented phrase<office:annotation><dc:creator>Reviewer</dc:creator><dc:date>2024-01-03T09:00:00</dc:date><text:p>Comment text commentwren</text:p></office:annotation> in the body.</text:p>
   <text:p>Text box anchor paragraph<draw:frame draw:name="Frame1" text:anchor-type="paragraph" svg:width="6cm" svg:height="2cm" svg:x="1cm" svg:y="0.5cm"><draw:text-box><text:p>Text box words textboxheron</text:p></draw:text-box></draw:frame> after the box.</text:p>
   <table:table table:name="Table1">
    <table:table-column table:number-columns-repeated="2"/>
    <table:table-row>
     <table:table-cell office:value-type="string"><text:p>first cell</text:p></table:table-cell>
     <table:table-cell office:value-type="string"><text:p>tablecellrook</text:p></table:table-cell>
    </table:table-row>
   </table:table>
   <text:p>Tabbed<text:tab/>column and a<text:line-break/>broken line, wide<text:s text:c="3"/>gap.</text:p>
  </office:text>
 </office:body>
</office:document>
EOF
convert odt "$WORK" "$WORK/lowriter.fodt"
convert "docx:MS Word 2007 XML" "$WORK" "$WORK/lowriter.fodt"
convert "dotx:MS Word 2007 XML Template" "$WORK" "$WORK/lowriter.fodt"
convert "docm:MS Word 2007 XML VBA" "$WORK" "$WORK/lowriter.fodt"
cp "$WORK/lowriter.odt" "$ODT_OUT/"
cp "$WORK/lowriter.docx" "$WORK/lowriter.dotx" "$WORK/lowriter.docm" "$DOCX_OUT/"

# --- A document written by python-docx, completed by hand-written parts ---
"$PY" - "$WORK/pydocx.docx" <<'EOF'
import io, re, sys, zipfile
import docx
from docx.enum.text import WD_BREAK

out = sys.argv[1]
d = docx.Document()
d.add_heading("Sample heading bodyplover", level=1)
p = d.add_paragraph("A word in three runs: ")
p.add_run("spl").bold = True
p.add_run("itfi").italic = True
p.add_run("nch").underline = True
p.add_run(" ends here.")
p = d.add_paragraph()
r = p.add_run("Tabbed")
r.add_tab()
r.add_text("column and a")
r.add_break(WD_BREAK.LINE)
r.add_text("broken line.")
table = d.add_table(rows=2, cols=2)
table.cell(0, 0).text = "first cell"
table.cell(1, 1).text = "tablecellrook"
section = d.sections[0]
section.header.paragraphs[0].text = "Page header harbourlight"
section.footer.paragraphs[0].text = "Page footer lanternkeel"
buffer = io.BytesIO()
d.save(buffer)

W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
R = 'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
def run(text):
    return '<w:r><w:t xml:space="preserve">%s</w:t></w:r>' % text

textbox_paragraph = '<w:p><w:r><w:t>Text box words textboxheron</w:t></w:r></w:p>'
extra_body = "".join([
    '<w:p>', run("Footnote anchor "), '<w:r><w:footnoteReference w:id="1"/></w:r>',
    run(" and an endnote anchor "), '<w:r><w:endnoteReference w:id="1"/></w:r>', run(" here."), '</w:p>',
    '<w:p><w:commentRangeStart w:id="0"/>', run("Commented phrase"), '<w:commentRangeEnd w:id="0"/>',
    '<w:r><w:commentReference w:id="0"/></w:r>', run(" in the body."), '</w:p>',
    '<w:p>', run("Revised sentence: "),
    '<w:del w:id="11" w:author="Editor" w:date="2024-01-02T10:00:00Z"><w:r><w:delText xml:space="preserve">deletedgull </w:delText></w:r></w:del>',
    run("kept text and "),
    '<w:ins w:id="12" w:author="Editor" w:date="2024-01-02T10:05:00Z">', run("insertedtern"), '</w:ins>',
    run(" words."), '</w:p>',
    '<w:p>', run("Field: "), '<w:r><w:fldChar w:fldCharType="begin"/></w:r>',
    '<w:r><w:instrText xml:space="preserve"> DOCPROPERTY fieldcodeskua </w:instrText></w:r>',
    '<w:r><w:fldChar w:fldCharType="separate"/></w:r>', run("fieldresultauk"),
    '<w:r><w:fldChar w:fldCharType="end"/></w:r>', run(" and a non"), '<w:r><w:noBreakHyphen/></w:r>',
    run("breaking hyphen."), '</w:p>',
    '<w:p>', run("Text box anchor paragraph"),
    '<w:r><mc:AlternateContent><mc:Choice Requires="wps"><w:drawing>'
    '<wp:inline distT="0" distB="0" distL="0" distR="0"><wp:extent cx="1828800" cy="457200"/>'
    '<wp:docPr id="10" name="Text Box 10"/>'
    '<a:graphic xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">'
    '<a:graphicData uri="http://schemas.microsoft.com/office/word/2010/wordprocessingShape">'
    '<wps:wsp><wps:cNvSpPr txBox="1"/><wps:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="1828800" cy="457200"/></a:xfrm>'
    '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></wps:spPr>'
    '<wps:txbx><w:txbxContent>' + textbox_paragraph + '</w:txbxContent></wps:txbx><wps:bodyPr/></wps:wsp>'
    '</a:graphicData></a:graphic></wp:inline></w:drawing></mc:Choice>'
    '<mc:Fallback><w:pict><v:shape id="tb10" type="#_x0000_t202" style="width:144pt;height:36pt">'
    '<v:textbox><w:txbxContent>' + textbox_paragraph + '</w:txbxContent></v:textbox></v:shape></w:pict></mc:Fallback>'
    '</mc:AlternateContent></w:r>', run(" after the box."), '</w:p>',
])

footnotes = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:footnotes %s %s>'
    '<w:footnote w:type="separator" w:id="-1"><w:p><w:r><w:separator/></w:r><w:r><w:t>separatorhake</w:t></w:r></w:p></w:footnote>'
    '<w:footnote w:type="continuationSeparator" w:id="0"><w:p><w:r><w:continuationSeparator/></w:r></w:p></w:footnote>'
    '<w:footnote w:id="1"><w:p><w:r><w:footnoteRef/></w:r><w:r><w:t xml:space="preserve"> Footnote text footnotemoss</w:t></w:r></w:p></w:footnote>'
    '</w:footnotes>') % (W, R)
endnotes = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:endnotes %s %s>'
    '<w:endnote w:type="separator" w:id="-1"><w:p><w:r><w:separator/></w:r></w:p></w:endnote>'
    '<w:endnote w:type="continuationSeparator" w:id="0"><w:p><w:r><w:continuationSeparator/></w:r></w:p></w:endnote>'
    '<w:endnote w:id="1"><w:p><w:r><w:endnoteRef/></w:r><w:r><w:t xml:space="preserve"> Endnote text endnotefern</w:t></w:r></w:p></w:endnote>'
    '</w:endnotes>') % (W, R)
comments = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:comments %s>'
    '<w:comment w:id="0" w:author="Reviewer" w:date="2024-01-03T09:00:00Z" w:initials="R">'
    '<w:p><w:r><w:annotationRef/></w:r><w:r><w:t>Comment text commentwren</w:t></w:r></w:p></w:comment>'
    '</w:comments>') % W

REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
CT = "application/vnd.openxmlformats-officedocument.wordprocessingml."
parts = {"footnotes": footnotes, "endnotes": endnotes, "comments": comments}
source = zipfile.ZipFile(buffer)
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as target:
    for item in source.infolist():
        data = source.read(item.filename)
        if item.filename == "word/document.xml":
            text = data.decode("utf-8")
            body_end = text.rindex("<w:sectPr")
            data = (text[:body_end] + extra_body + text[body_end:]).encode("utf-8")
        elif item.filename == "word/_rels/document.xml.rels":
            text = data.decode("utf-8")
            rels = "".join('<Relationship Id="rIdX%s" Type="%s%s" Target="%s.xml"/>' % (n, REL, n, n) for n in parts)
            data = text.replace("</Relationships>", rels + "</Relationships>").encode("utf-8")
        elif item.filename == "[Content_Types].xml":
            text = data.decode("utf-8")
            overrides = "".join('<Override PartName="/word/%s.xml" ContentType="%s%s+xml"/>' % (n, CT, n) for n in parts)
            data = text.replace("</Types>", overrides + "</Types>").encode("utf-8")
        target.writestr(item, data)
    for name, xml in parts.items():
        target.writestr("word/%s.xml" % name, xml.encode("utf-8"))
EOF
cp "$WORK/pydocx.docx" "$DOCX_OUT/"

# The macro-enabled template differs from a document only by its content type.
"$PY" - "$WORK/pydocx.docx" "$DOCX_OUT/pydocx.dotm" <<'EOF'
import sys, zipfile
main = "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"
with zipfile.ZipFile(sys.argv[1]) as source, zipfile.ZipFile(sys.argv[2], "w", zipfile.ZIP_DEFLATED) as target:
    for item in source.infolist():
        data = source.read(item.filename)
        if item.filename == "[Content_Types].xml":
            data = data.replace(main.encode(), b"application/vnd.ms-word.template.macroEnabledTemplate.main+xml")
        target.writestr(item, data)
EOF

# LibreOffice's reading of the python-docx document, saved as OpenDocument.
convert odt "$WORK" "$WORK/pydocx.docx"
cp "$WORK/pydocx.odt" "$ODT_OUT/frompydocx.odt"

# An OpenDocument package written by hand, with the XML indented the way a
# generator other than LibreOffice may write it.
"$PY" - "$ODT_OUT/handwritten.odt" <<'EOF'
import sys, zipfile
content = """<?xml version="1.0" encoding="UTF-8"?>
<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
    xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
    xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
    xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
    office:version="1.2">
  <office:body>
    <office:text>
      <text:p>
        indented
        words   collapse
      </text:p>
      <text:list>
        <text:list-item>
          <text:p>listed <text:span>item</text:span> wagtail</text:p>
        </text:list-item>
      </text:list>
      <draw:frame text:anchor-type="page" svg:width="4cm" svg:height="2cm">
        <draw:text-box>
          <text:p>page frame kittiwake</text:p>
        </draw:text-box>
      </draw:frame>
      <text:p>keep<text:s text:c="2"/>two spaces</text:p>
    </office:text>
  </office:body>
</office:document-content>
"""
# Headers in styles.xml, under namespace prefixes of the generator's choosing.
styles = """<?xml version="1.0" encoding="UTF-8"?>
<o:document-styles xmlns:o="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
    xmlns:s="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
    xmlns:t="urn:oasis:names:tc:opendocument:xmlns:text:1.0" o:version="1.2">
  <o:styles><s:style s:name="Standard" s:family="paragraph"/></o:styles>
  <o:master-styles>
    <s:master-page s:name="Standard">
      <s:header><t:p>header ptarmigan</t:p></s:header>
      <s:footer s:display="false"><t:p>hidden footer shearwater</t:p></s:footer>
    </s:master-page>
  </o:master-styles>
</o:document-styles>
"""
manifest = """<?xml version="1.0" encoding="UTF-8"?>
<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">
 <manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.text"/>
 <manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>
 <manifest:file-entry manifest:full-path="styles.xml" manifest:media-type="text/xml"/>
</manifest:manifest>
"""
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.text")
    z.writestr("content.xml", content, zipfile.ZIP_DEFLATED)
    z.writestr("styles.xml", styles, zipfile.ZIP_DEFLATED)
    z.writestr("META-INF/manifest.xml", manifest, zipfile.ZIP_DEFLATED)
EOF

# --- Password-protected documents, saved by LibreOffice through UNO ---
# (soffice --convert-to ignores a password in its filter options on 7.4.)
"$PY" - "$PROFILE" "$WORK/lowriter.odt" "$DOCX_OUT/encrypted.docx" "$ODT_OUT/encrypted.odt" <<'EOF'
import os, subprocess, sys, time
import uno
from com.sun.star.beans import NamedValue, PropertyValue

profile, source, docx_out, odt_out = sys.argv[1:5]
pipe = "docxodt_fixtures_%d" % os.getpid()
office = subprocess.Popen(["soffice", "-env:UserInstallation=file://" + profile, "--headless",
                           "--norestore", "--accept=pipe,name=%s;urp;" % pipe],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

def prop(name, value):
    p = PropertyValue(); p.Name = name; p.Value = value; return p

def properties(*items):
    return uno.Any("[]com.sun.star.beans.PropertyValue", items)

context = None
try:
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    for _ in range(120):
        try:
            context = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
            break
        except Exception:
            time.sleep(0.5)
    else:
        sys.exit("LibreOffice did not answer")
    # Loaded without a frame: the headless build cannot make one.
    document = context.ServiceManager.createInstanceWithContext("com.sun.star.text.TextDocument", context)
    document.load((prop("URL", uno.systemPathToFileUrl(source)), prop("FilterName", "writer8")))
    ooxml_key = uno.Any("[]com.sun.star.beans.NamedValue",
                        (NamedValue("OOXPassword", "secret"), NamedValue("CryptoType", "Standard")))
    uno.invoke(document, "storeToURL", (uno.systemPathToFileUrl(docx_out),
               properties(prop("FilterName", "MS Word 2007 XML"), prop("EncryptionData", ooxml_key))))
    uno.invoke(document, "storeToURL", (uno.systemPathToFileUrl(odt_out),
               properties(prop("FilterName", "writer8"), prop("Password", "secret"))))
    document.close(True)
finally:
    if context is not None:
        try:
            context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context).terminate()
        except Exception:
            pass  # the bridge goes down with the office
    try:
        office.wait(timeout=60)
    except subprocess.TimeoutExpired:
        office.kill()
EOF
# Check that both really are protected, and by the password given.
head -c 8 "$DOCX_OUT/encrypted.docx" | cmp -s - <(printf '\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1') \
    || { echo "encrypted.docx is not a protected (OLE2) package" >&2; exit 1; }
if "$PY" -c 'import msoffcrypto' 2>/dev/null; then # python3-msoffcrypto-tool, optional
    "$PY" - "$DOCX_OUT/encrypted.docx" <<'EOF'
import io, sys, zipfile, msoffcrypto
office = msoffcrypto.OfficeFile(open(sys.argv[1], "rb"))
office.load_key(password="secret")
plain = io.BytesIO()
office.decrypt(plain)
assert "word/document.xml" in zipfile.ZipFile(plain).namelist()
EOF
fi
unzip -p "$ODT_OUT/encrypted.odt" META-INF/manifest.xml | grep -q 'encryption-data' \
    || { echo "encrypted.odt declares no encryption" >&2; exit 1; }

# --- Damaged packages ---
"$PY" - "$DOCX_OUT/lowriter.docx" "$ODT_OUT/lowriter.odt" "$DOCX_OUT" "$ODT_OUT" <<'EOF'
import struct, sys, zipfile
docx, odt, docx_out, odt_out = sys.argv[1:5]

def truncated(source, target, fraction=0.6):
    data = open(source, "rb").read()
    open(target, "wb").write(data[:int(len(data) * fraction)])

def damaged_member(source, target, member):
    # Overwrites the middle of one member's compressed data; the central
    # directory stays intact, so only inflating or the CRC check can tell.
    data = bytearray(open(source, "rb").read())
    info = zipfile.ZipFile(source).getinfo(member)
    name_length, extra_length = struct.unpack("<HH", data[info.header_offset + 26:info.header_offset + 30])
    start = info.header_offset + 30 + name_length + extra_length
    middle = start + info.compress_size // 2
    for i in range(middle, min(middle + 48, start + info.compress_size)):
        data[i] ^= 0x5A
    open(target, "wb").write(bytes(data))

def broken_xml(source, target, member):
    with zipfile.ZipFile(source) as src, zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as dst:
        for item in src.infolist():
            data = src.read(item.filename)
            if item.filename == member:
                data = data[:len(data) // 2]
            dst.writestr(item, data)

truncated(docx, docx_out + "/truncated.docx")
damaged_member(docx, docx_out + "/corrupt.docx", "word/document.xml")
broken_xml(docx, docx_out + "/brokenxml.docx", "word/document.xml")
broken_xml(docx, docx_out + "/broken-footnotes.docx", "word/footnotes.xml")
open(docx_out + "/notapackage.docx", "w").write("This is plain text saved under a .docx name.\n")
truncated(odt, odt_out + "/truncated.odt")
damaged_member(odt, odt_out + "/corrupt.odt", "content.xml")
broken_xml(odt, odt_out + "/brokenxml.odt", "content.xml")
EOF

# --- The tools' own text exports of the good documents ---
for f in lowriter.docx lowriter.dotx lowriter.docm pydocx.docx pydocx.dotm; do
    docx2txt <"$DOCX_OUT/$f" >"$DOCX_OUT/$f.docx2txt.txt"
done
for f in lowriter frompydocx handwritten; do
    convert "txt:Text (encoded):UTF8" "$WORK" "$ODT_OUT/$f.odt"
    cp "$WORK/$f.txt" "$ODT_OUT/$f.odt.soffice.txt"
done
echo "fixtures written to $DOCX_OUT and $ODT_OUT"
