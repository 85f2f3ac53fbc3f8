#!/usr/bin/python3
"""Trees and peers for bench/moreformats.sh: PDF, .pptx and .ods files.

  moreformats.py generate ROOT       makes ROOT/{pdf,pptx,ods}, ROOT/big/ and
                                     ROOT/expected.tsv (path TAB keywords)
  moreformats.py pdftotext LIST      one pdftotext process per file
  moreformats.py libreoffice PROFILE KIND LIST OUT
                                     one LibreOffice batch over the list
  moreformats.py compare EXPECTED FOUND SCOPE

The PDFs are LibreOffice's exports of generated flat OpenDocument files (ten
pages each); the .pptx files are the pptxgenjs fixture with generated slide
text; the .ods files LibreOffice's fixture with a generated sheet. About 1 %
of the files hold a keyword.
"""
import os
import random
import re
import shutil
import subprocess
import sys
import time
import zipfile
from xml.sax.saxutils import escape

KEYWORDS = ["quetzalkoatl", "xylographia"]
VERSION = "2"  # of the tree's content; a tree of another version is made anew
COUNT = int(os.environ.get("FILES_PER_FORMAT", "500"))
HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(os.path.dirname(HERE), "tests", "data")


def vocabulary(rng, size=3000):
    letters = "abcdefghijklmnopqrstuvwxyz"
    return ["".join(rng.choice(letters) for _ in range(rng.randint(3, 10))) for _ in range(size)]


def sentence(rng, words, low=6, high=16):
    return " ".join(rng.choice(words) for _ in range(rng.randint(low, high))).capitalize() + "."


def soffice(profile, *arguments):
    subprocess.run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless", *arguments],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


FODT_HEAD = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:automatic-styles>
<style:style style:name="Break" style:family="paragraph"><style:paragraph-properties fo:break-before="page"/></style:style>
</office:automatic-styles>
<office:body><office:text>
"""
FODT_TAIL = "</office:text></office:body></office:document>\n"


def write_fodt(path, rng, words, pages, keyword):
    keyword_page = rng.randrange(pages) if keyword else -1
    with open(path, "w") as out:
        out.write(FODT_HEAD)
        for page in range(pages):
            for paragraph in range(12):
                text = " ".join(sentence(rng, words) for _ in range(3))
                if page == keyword_page and paragraph == 5:
                    text += " " + keyword
                style = "Break" if page and paragraph == 0 else "Standard"
                out.write(f'<text:p text:style-name="{style}">{escape(text)}</text:p>\n')
        out.write(FODT_TAIL)


def read_zip(path):
    with zipfile.ZipFile(path) as package:
        return [(info.filename, package.read(info)) for info in package.infolist()]


def write_zip(path, members, replaced):
    with zipfile.ZipFile(path, "w") as package:
        for name, data in members:
            data = replaced.get(name, data)
            compression = zipfile.ZIP_STORED if name == "mimetype" else zipfile.ZIP_DEFLATED
            package.writestr(zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0)),
                             data.encode() if isinstance(data, str) else data, compress_type=compression)


def slide_texts(xml, texts):
    """The slide part with each a:t text replaced by the next of texts."""
    pieces = iter(texts)
    return re.sub(r"<a:t>[^<]*</a:t>", lambda m: f"<a:t>{escape(next(pieces, ''))}</a:t>", xml)


def ods_content(template, rng, words, keyword):
    rows = []
    keyword_at = (rng.randrange(200), 2 * rng.randrange(3)) if keyword else None  # a text column
    for row in range(200):
        cells = []
        for column in range(6):
            if column % 2:
                value = rng.randint(0, 100000) / 100
                cells.append(f'<table:table-cell office:value-type="float" office:value="{value}">'
                             f"<text:p>{value}</text:p></table:table-cell>")
            else:
                text = sentence(rng, words, 2, 6)
                if keyword_at == (row, column):
                    text += " " + keyword
                cells.append(f'<table:table-cell office:value-type="string"><text:p>{escape(text)}</text:p>'
                             "</table:table-cell>")
        rows.append("<table:table-row>" + "".join(cells) + "</table:table-row>")
    start = template.index("<table:table ")
    end = template.index("</table:table>") + len("</table:table>")
    return (template[:start] + '<table:table table:name="Data">' + "".join(rows) + "</table:table>"
            + template[end:])


def generate(root):
    # The tree is made once; its format is part of its name.
    stamp = os.path.join(root, "expected.tsv")
    version = os.path.join(root, "version")
    if os.path.exists(stamp) and os.path.exists(version) and open(version).read() == VERSION:
        return
    if os.path.exists(root):
        shutil.rmtree(root)
    rng = random.Random(20261218)
    words = vocabulary(rng)
    work = os.path.join(root, "work")
    profile = os.path.join(work, "lo-profile")
    expected = []
    for folder in ("pdf", "pptx", "ods", "big", "work/fodt"):
        os.makedirs(os.path.join(root, folder), exist_ok=True)

    def keyword_for(index):
        return KEYWORDS[index % 2] if index % 100 == 7 else None

    fodts = []
    for index in range(COUNT):
        path = os.path.join(work, "fodt", f"doc{index:04}.fodt")
        keyword = keyword_for(index)
        write_fodt(path, rng, words, 10, keyword)
        fodts.append(path)
        if keyword:
            expected.append((os.path.join(root, "pdf", f"doc{index:04}.pdf"), keyword))
    for start in range(0, len(fodts), 100):
        soffice(profile, "--convert-to", "pdf", "--outdir", os.path.join(root, "pdf"), *fodts[start:start + 100])

    big = os.path.join(work, "big.fodt")
    write_fodt(big, rng, words, 2000, KEYWORDS[0])
    soffice(profile, "--convert-to", "pdf", "--outdir", os.path.join(root, "big"), big)

    pptx = read_zip(os.path.join(DATA, "pptx", "pptxgenjs.pptx"))
    for index in range(COUNT):
        keyword = keyword_for(index)
        replaced = {}
        for name, data in pptx:
            if re.fullmatch(r"ppt/slides/slide\d+\.xml", name):
                texts = [sentence(rng, words) for _ in range(8)]
                if keyword and name.endswith("slide2.xml"):
                    texts[0] += " " + keyword
                replaced[name] = slide_texts(data.decode(), texts)
        path = os.path.join(root, "pptx", f"deck{index:04}.pptx")
        write_zip(path, pptx, replaced)
        if keyword:
            expected.append((path, keyword))

    ods = read_zip(os.path.join(DATA, "ods", "libreoffice.ods"))
    content = dict(ods)["content.xml"].decode()
    for index in range(COUNT):
        keyword = keyword_for(index)
        path = os.path.join(root, "ods", f"book{index:04}.ods")
        write_zip(path, ods, {"content.xml": ods_content(content, rng, words, keyword)})
        if keyword:
            expected.append((path, keyword))

    with open(stamp, "w") as out:
        for path, keyword in sorted(expected):
            out.write(f"{path}\t{keyword}\n")
    with open(os.path.join(root, "version"), "w") as out:
        out.write(VERSION)


def found_in(text):
    lowered = text.lower()
    return [k for k in KEYWORDS if k in lowered]


def pdftotext(list_file):
    files = [line.rstrip("\n") for line in open(list_file) if line.strip()]
    began = time.monotonic()
    for path in files:
        result = subprocess.run(["pdftotext", "-q", path, "-"], capture_output=True)
        keywords = found_in(result.stdout.decode("utf-8", "replace"))
        if keywords:
            print(f"{path}\t{','.join(keywords)}")
    print(f"{len(files)} {time.monotonic() - began:.6f}", file=sys.stderr)


TARGETS = {"pdf": "txt:Text", "pptx": "pdf", "ods": "csv"}


def libreoffice(profile, kind, list_file, out_dir):
    files = [line.rstrip("\n") for line in open(list_file) if line.strip()]
    os.makedirs(out_dir, exist_ok=True)
    began = time.monotonic()
    soffice(profile, "--convert-to", TARGETS[kind], "--outdir", out_dir, *files)
    elapsed = time.monotonic() - began
    print(f"{len(files)} {elapsed:.6f}", file=sys.stderr)


def compare(expected_file, found_file, scope_file):
    scope = {line.rstrip("\n") for line in open(scope_file)}
    expected = {line.split("\t")[0] for line in open(expected_file) if line.split("\t")[0] in scope}
    found = {line.split("\t")[0] for line in open(found_file) if line.strip()}
    if expected != found:
        print(f"missing {sorted(expected - found)[:5]} extra {sorted(found - expected)[:5]}", file=sys.stderr)
        sys.exit(1)
    print(f"{len(found)} of {len(scope)}")


if __name__ == "__main__":
    command, arguments = sys.argv[1], sys.argv[2:]
    {"generate": generate, "pdftotext": pdftotext, "libreoffice": libreoffice, "compare": compare}[command](*arguments)
