#!/usr/bin/python3
"""Helpers of bench/office.sh: makes the benchmark tree of office documents and
runs the peer tools over it.

  office.py generate TREE        make TREE (kept when it is already complete)
  office.py sample TREE FORMAT N  list up to N files of FORMAT for the peer tools:
                                  every keyword file, then an even spread of the rest
  office.py peer TOOL LISTFILE    run TOOL on every file of LISTFILE, print the
                                  matching files and the time taken
  office.py libreoffice PROFILE text|sheets LISTFILE OUTDIR [one-by-one]
                                  convert with LibreOffice, print the matches
  office.py rg LISTFILE           ripgrep over the files of LISTFILE
  office.py compare EXPECTED FOUND [SCOPE]   compare two lists of matches
  office.py inflate LISTFILE [text]   inflate every member (or the text members)
                                  of every zip package

The peer commands print "FILES SECONDS FAILURES" on standard error.

Templates come from python-docx, openpyxl and LibreOffice; every file is then
made by rewriting the templates' text members with Python's zipfile, so that
the tree takes minutes to make. Everything is drawn from seeded generators:
the same tree comes out on every machine.
"""

import csv
import io
import os
import random
import re
import shutil
import subprocess
import sys
import time
import zipfile
from xml.sax.saxutils import escape

GENERATOR_VERSION = "3"
KEYWORDS = ["quetzalkoatl", "xylographia"]
COUNTS = {"docx": 2000, "xlsx": 2000, "odt": 2000, "csv": 2000, "doc": 200, "xls": 200}
# OFFICE_BENCH_SCALE=0.05 makes a small tree of the same shape, to try the script.
SCALE = float(os.environ.get("OFFICE_BENCH_SCALE", "1"))
COUNTS = {family: max(4, int(count * SCALE)) for family, count in COUNTS.items()}
KEYWORD_SHARE = 0.01
FILES_PER_FOLDER = 100
BIG_DOC_PARAGRAPHS = 50_000
BIG_BOOK_ROWS, BIG_BOOK_COLUMNS = 50_000, 20  # 1,000,000 cells

# Pseudo-words of letters that the keywords need (q, x, y are left out), so
# that no generated text holds a keyword by chance.
_SYLLABLES = [c + v for c in "bcdfghjklmnprstvwz" for v in "aeiou"]


def make_vocabulary(rng, size=3000):
    words = set()
    while len(words) < size:
        words.add("".join(rng.choice(_SYLLABLES) for _ in range(rng.randint(1, 4))))
    return sorted(words)


VOCABULARY = make_vocabulary(random.Random(20240601))


def sentence(rng, low=6, high=16):
    words = [rng.choice(VOCABULARY) for _ in range(rng.randint(low, high))]
    words[0] = words[0].capitalize()
    return " ".join(words) + rng.choice([".", ".", ".", "?", "!", ";"])


def chosen_keywords(rng):
    draw = rng.random()
    if draw < 0.45:
        return [KEYWORDS[0]]
    if draw < 0.9:
        return [KEYWORDS[1]]
    return list(KEYWORDS)


def with_keyword(rng, text, keyword):
    """Puts the keyword into text, inside a word now and then, in any case."""
    words = text.split(" ")
    position = rng.randrange(len(words))
    shown = rng.choice([keyword, keyword.upper(), keyword.capitalize()])
    if rng.random() < 0.3:
        words[position] = words[position] + shown
    else:
        words.insert(position, shown)
    return " ".join(words)


def plan_keywords(rng, units):
    """Which units (paragraphs, cells) get which keyword; keys are unit indexes."""
    placed = {}
    for keyword in chosen_keywords(rng):
        placed.setdefault(rng.randrange(units), []).append(keyword)
    return placed


# ----------------------------------------------------------------- templates

def soffice(profile, *arguments):
    command = ["soffice", f"-env:UserInstallation=file://{profile}", "--headless", *arguments]
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class Templates:
    def __init__(self, work, profile):
        import docx
        import openpyxl

        os.makedirs(work, exist_ok=True)
        docx_path = os.path.join(work, "template.docx")
        document = docx.Document()
        document.add_paragraph("@@BODY@@")
        document.save(docx_path)
        self.docx = self._read_zip(docx_path)

        xlsx_path = os.path.join(work, "template.xlsx")
        book = openpyxl.Workbook()
        book.active.title = "Data"
        book.active["A1"] = "@@SHEET@@"
        book.create_sheet("Notes")["A1"] = "@@SHEET@@"
        book.save(xlsx_path)
        self.xlsx = self._read_zip(xlsx_path)

        soffice(profile, "--convert-to", "odt", "--outdir", work, docx_path)
        self.odt = self._read_zip(os.path.join(work, "template.odt"))

        body = self.docx["members"]["word/document.xml"][1].decode()
        match = re.search(r"<w:p>(?:(?!</w:p>).)*@@BODY@@.*?</w:p>", body, re.S)
        self.docx_head, self.docx_tail = body[: match.start()], body[match.end():]

        content = self.odt["members"]["content.xml"][1].decode()
        match = re.search(r'<text:p text:style-name="([^"]+)"[^>]*>@@BODY@@</text:p>', content)
        if not match:
            match = re.search(r"<text:p[^>]*>@@BODY@@</text:p>", content)
        self.odt_style = match.group(1) if match.groups() else "Standard"
        self.odt_head, self.odt_tail = content[: match.start()], content[match.end():]

        sheet = self.xlsx["members"]["xl/worksheets/sheet1.xml"][1].decode()
        start, end = sheet.index("<sheetData>"), sheet.index("</sheetData>") + len("</sheetData>")
        self.sheet_head, self.sheet_tail = sheet[:start], sheet[end:]

    @staticmethod
    def _read_zip(path):
        with zipfile.ZipFile(path) as package:
            members = {info.filename: (info, package.read(info)) for info in package.infolist()}
            order = [info.filename for info in package.infolist()]
        return {"members": members, "order": order}


def write_package(path, template, replaced, added=()):
    """The template's members in their order, some replaced, some added at the end."""
    with zipfile.ZipFile(path, "w") as package:
        for name in template["order"]:
            info, data = template["members"][name]
            data = replaced.get(name, data)
            if isinstance(data, str):
                data = data.encode()
            # The OpenDocument mimetype stays first and stored.
            compression = zipfile.ZIP_STORED if name == "mimetype" else zipfile.ZIP_DEFLATED
            package.writestr(zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0)), data,
                             compress_type=compression)
        for name, data in added:
            package.writestr(zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0)),
                             data.encode() if isinstance(data, str) else data,
                             compress_type=zipfile.ZIP_DEFLATED)


# ----------------------------------------------------------- documents (body)

def document_units(rng, paragraphs, keyword_plan):
    """Paragraph texts with the planned keywords in them."""
    texts = []
    for index in range(paragraphs):
        text = " ".join(sentence(rng) for _ in range(rng.randint(1, 3)))
        for keyword in keyword_plan.get(index, []):
            text = with_keyword(rng, text, keyword)
        texts.append(text)
    return texts


def docx_body(rng, texts, table_every):
    parts = []
    for index, text in enumerate(texts):
        if table_every and index % table_every == table_every - 1:
            # Put this paragraph in a 2x2 table: the document's table cells are text too.
            cells = [text] + [sentence(rng, 1, 3) for _ in range(3)]
            rows = []
            for row in range(2):
                row_cells = "".join(
                    '<w:tc><w:tcPr><w:tcW w:w="4000" w:type="dxa"/></w:tcPr><w:p><w:r>'
                    f'<w:t xml:space="preserve">{escape(cells[row * 2 + column])}</w:t></w:r></w:p></w:tc>'
                    for column in range(2))
                rows.append(f"<w:tr>{row_cells}</w:tr>")
            parts.append('<w:tbl><w:tblPr><w:tblW w:w="0" w:type="auto"/></w:tblPr>'
                         '<w:tblGrid><w:gridCol w:w="4000"/><w:gridCol w:w="4000"/></w:tblGrid>'
                         + "".join(rows) + "</w:tbl><w:p/>")
        else:
            # Two runs per paragraph, as word processors split text at formatting.
            cut = text.find(" ", len(text) // 2)
            cut = len(text) if cut < 0 else cut
            parts.append(f'<w:p><w:r><w:t xml:space="preserve">{escape(text[:cut])}</w:t></w:r>'
                         f'<w:r><w:rPr><w:b/></w:rPr><w:t xml:space="preserve">{escape(text[cut:])}'
                         "</w:t></w:r></w:p>")
    return "".join(parts)


def odt_body(rng, texts, style, table_every):
    parts = []
    for index, text in enumerate(texts):
        if table_every and index % table_every == table_every - 1:
            cells = [text] + [sentence(rng, 1, 3) for _ in range(3)]
            rows = "".join(
                "<table:table-row>" + "".join(
                    f'<table:table-cell office:value-type="string"><text:p>{escape(cells[r * 2 + c])}'
                    "</text:p></table:table-cell>" for c in range(2)) + "</table:table-row>"
                for r in range(2))
            parts.append(f'<table:table table:name="Table{index}">'
                         '<table:table-column table:number-columns-repeated="2"/>'
                         f"{rows}</table:table>")
        else:
            cut = text.find(" ", len(text) // 2)
            cut = len(text) if cut < 0 else cut
            parts.append(f'<text:p text:style-name="{style}">{escape(text[:cut])}'
                         f'<text:span>{escape(text[cut:])}</text:span></text:p>')
    return "".join(parts)


# -------------------------------------------------------- spreadsheets (cells)

def column_name(number):
    name = ""
    while number:
        number, rest = divmod(number - 1, 26)
        name = chr(65 + rest) + name
    return name


def cell_values(rng, rows, columns, keyword_plan):
    """Rows of values (str, int or float) with the planned keywords in some cells."""
    table = []
    for row in range(rows):
        values = []
        for column in range(columns):
            index = row * columns + column
            if index in keyword_plan:
                text = sentence(rng, 1, 4)
                for keyword in keyword_plan[index]:
                    text = with_keyword(rng, text, keyword)
                values.append(text)
            elif column == 0 or rng.random() < 0.4:
                values.append(sentence(rng, 1, 4) if rng.random() < 0.5 else rng.choice(VOCABULARY))
            elif rng.random() < 0.5:
                values.append(rng.randint(-100000, 1000000))
            else:
                values.append(round(rng.uniform(-1e5, 1e6), rng.randint(0, 4)))
        table.append(values)
    return table


class SharedStrings:
    def __init__(self):
        self.index = {}
        self.strings = []
        self.count = 0

    def add(self, text):
        self.count += 1
        if text not in self.index:
            self.index[text] = len(self.strings)
            self.strings.append(text)
        return self.index[text]

    def xml(self):
        items = "".join(f'<si><t xml:space="preserve">{escape(s)}</t></si>' for s in self.strings)
        return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
                f'count="{self.count}" uniqueCount="{len(self.strings)}">{items}</sst>')


def sheet_rows(table, shared, first_row=1):
    """The sheetData rows of one sheet, strings shared or inline."""
    for row_number, values in enumerate(table, first_row):
        cells = []
        for column_number, value in enumerate(values, 1):
            reference = f"{column_name(column_number)}{row_number}"
            if isinstance(value, str):
                if shared is not None:
                    cells.append(f'<c r="{reference}" t="s"><v>{shared.add(value)}</v></c>')
                else:
                    cells.append(f'<c r="{reference}" t="inlineStr"><is><t xml:space="preserve">'
                                 f"{escape(value)}</t></is></c>")
            else:
                cells.append(f'<c r="{reference}"><v>{value!r}</v></c>')
        yield f'<row r="{row_number}">{"".join(cells)}</row>'


def sheet_xml(templates, table):
    rows = len(table)
    columns = max((len(r) for r in table), default=1)
    head = re.sub(r'<dimension ref="[^"]*"/>',
                  f'<dimension ref="A1:{column_name(columns)}{max(rows, 1)}"/>', templates.sheet_head)
    return head, templates.sheet_tail


def shared_strings_parts(templates):
    """What the template needs to carry a shared-string table."""
    types = templates.xlsx["members"]["[Content_Types].xml"][1].decode()
    types = types.replace(
        "</Types>",
        '<Override PartName="/xl/sharedStrings.xml" ContentType="application/'
        'vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>')
    rels = templates.xlsx["members"]["xl/_rels/workbook.xml.rels"][1].decode()
    rels = rels.replace(
        "</Relationships>",
        '<Relationship Id="rIdShared" Type="http://schemas.openxmlformats.org/officeDocument/'
        '2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>')
    return {"[Content_Types].xml": types, "xl/_rels/workbook.xml.rels": rels}


# ------------------------------------------------------------------- writers

def folder_of(root, family, index):
    return os.path.join(root, family, f"part{index // FILES_PER_FOLDER:02d}")


def make_docx(templates, path, rng, paragraphs, keyword_plan):
    texts = document_units(rng, paragraphs, keyword_plan)
    table_every = rng.choice([0, 0, 0, 7])
    body = templates.docx_head + docx_body(rng, texts, table_every) + templates.docx_tail
    write_package(path, templates.docx, {"word/document.xml": body})


def make_odt(templates, path, rng, paragraphs, keyword_plan):
    texts = document_units(rng, paragraphs, keyword_plan)
    table_every = rng.choice([0, 0, 0, 7])
    body = (templates.odt_head + odt_body(rng, texts, templates.odt_style, table_every)
            + templates.odt_tail)
    write_package(path, templates.odt, {"content.xml": body})


def make_xlsx(templates, path, rng, sheets, keyword_plan_for_sheet, shared_table):
    shared = SharedStrings() if shared_table else None
    replaced = shared_strings_parts(templates) if shared_table else {}
    for sheet_number, (rows, columns) in enumerate(sheets, 1):
        table = cell_values(rng, rows, columns, keyword_plan_for_sheet.get(sheet_number, {}))
        head, tail = sheet_xml(templates, table)
        replaced[f"xl/worksheets/sheet{sheet_number}.xml"] = head + "<sheetData>" + "".join(
            sheet_rows(table, shared)) + "</sheetData>" + tail
    added = [("xl/sharedStrings.xml", shared.xml())] if shared_table else []
    write_package(path, templates.xlsx, replaced, added)


def make_csv(path, rng, rows, columns, keyword_plan):
    table = cell_values(rng, rows, columns, keyword_plan)
    buffer = io.StringIO(newline="")
    writer = csv.writer(buffer)
    for values in table:
        # Now and then a field with a comma, a quote or a line break in it.
        if rng.random() < 0.05:
            values.append(f'{rng.choice(VOCABULARY)}, "{rng.choice(VOCABULARY)}"\n{rng.choice(VOCABULARY)}')
        writer.writerow(values)
    text = buffer.getvalue()
    draw = rng.random()
    if draw < 0.1:
        data = "\ufeff".encode() + text.encode()
    elif draw < 0.15:
        data = (text + "Caf\u00e9,M\u00fcller,\u00e0 la carte\r\n").encode("cp1252")
    else:
        data = text.encode()
    with open(path, "wb") as stream:
        stream.write(data)


def generate(root):
    stamp = os.path.join(root, ".complete")
    version = f"{GENERATOR_VERSION} scale {SCALE}"
    if os.path.exists(stamp) and open(stamp).read().strip() == version:
        print(f"tree {root}: already made", file=sys.stderr)
        return
    if os.path.exists(root):
        shutil.rmtree(root)
    os.makedirs(root)
    work = os.path.join(root, ".work")
    profile = os.path.join(root, ".work", "lo-profile")
    began = time.monotonic()
    templates = Templates(work, profile)
    expected = []

    keyword_files = {
        family: set(random.Random(f"{family}-keyword-files").sample(
            range(count), max(2, round(count * KEYWORD_SHARE))))
        for family, count in COUNTS.items()}

    def plan(family, index, units):
        if index not in keyword_files[family]:
            return {}
        return plan_keywords(random.Random(f"{family}-{index}-keywords"), units)

    def record(path, keyword_plan):
        found = sorted({k for ks in keyword_plan.values() for k in ks}, key=KEYWORDS.index)
        if found:
            expected.append((os.path.relpath(path, root), found))

    # Word-processor documents: mostly short, some long.
    for family in ("docx", "odt"):
        maker = make_docx if family == "docx" else make_odt
        for index in range(COUNTS[family]):
            rng = random.Random(f"{family}-{index}")
            paragraphs = int(min(400, rng.lognormvariate(3.0, 0.8))) + 1
            keyword_plan = plan(family, index, paragraphs)
            folder = folder_of(root, family, index)
            os.makedirs(folder, exist_ok=True)
            path = os.path.join(folder, f"{family}{index:04d}.{family}")
            maker(templates, path, rng, paragraphs, keyword_plan)
            record(path, keyword_plan)
        print(f"{family}: {COUNTS[family]} files, {time.monotonic() - began:.0f} s", file=sys.stderr)

    for index in range(COUNTS["xlsx"]):
        rng = random.Random(f"xlsx-{index}")
        sheets = [(rng.randint(20, 260), rng.randint(3, 9))]
        if rng.random() < 0.5:
            sheets.append((rng.randint(5, 60), rng.randint(2, 6)))
        keyword_plan_for_sheet = {}
        flat = plan("xlsx", index, sum(r * c for r, c in sheets))
        for unit, keywords in flat.items():
            sheet = 1
            for sheet_number, (rows, columns) in enumerate(sheets, 1):
                if unit < rows * columns:
                    sheet = sheet_number
                    break
                unit -= rows * columns
            keyword_plan_for_sheet.setdefault(sheet, {})[unit] = keywords
        folder = folder_of(root, "xlsx", index)
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, f"xlsx{index:04d}.xlsx")
        make_xlsx(templates, path, rng, sheets, keyword_plan_for_sheet, rng.random() < 0.8)
        record(path, flat)
    print(f"xlsx: {COUNTS['xlsx']} files, {time.monotonic() - began:.0f} s", file=sys.stderr)

    for index in range(COUNTS["csv"]):
        rng = random.Random(f"csv-{index}")
        rows, columns = rng.randint(20, 260), rng.randint(3, 9)
        keyword_plan = plan("csv", index, rows * columns)
        folder = folder_of(root, "csv", index)
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, f"csv{index:04d}.csv")
        make_csv(path, rng, rows, columns, keyword_plan)
        record(path, keyword_plan)
    print(f"csv: {COUNTS['csv']} files, {time.monotonic() - began:.0f} s", file=sys.stderr)

    # Binary formats: OOXML sources of about 40 KB once converted, all
    # converted in one LibreOffice batch per format.
    for family, source in (("doc", "docx"), ("xls", "xlsx")):
        staging = os.path.join(work, f"{family}-sources")
        os.makedirs(staging, exist_ok=True)
        sources = []
        for index in range(COUNTS[family]):
            rng = random.Random(f"{family}-{index}")
            path = os.path.join(staging, f"{family}{index:04d}.{source}")
            if family == "doc":
                paragraphs = rng.randint(10, 110)
                keyword_plan = plan(family, index, paragraphs)
                make_docx(templates, path, rng, paragraphs, keyword_plan)
            else:
                rows, columns = rng.randint(60, 500), rng.randint(3, 8)
                keyword_plan = plan(family, index, rows * columns)
                make_xlsx(templates, path, rng, [(rows, columns)], {1: keyword_plan}, True)
            sources.append(path)
            folder = folder_of(root, family, index)
            record(os.path.join(folder, f"{family}{index:04d}.{family}"), keyword_plan)
        converted = os.path.join(work, f"{family}-converted")
        soffice(profile, "--convert-to", family, "--outdir", converted, *sources)
        for index in range(COUNTS[family]):
            folder = folder_of(root, family, index)
            os.makedirs(folder, exist_ok=True)
            name = f"{family}{index:04d}.{family}"
            os.replace(os.path.join(converted, name), os.path.join(folder, name))
        print(f"{family}: {COUNTS[family]} files, {time.monotonic() - began:.0f} s", file=sys.stderr)

    # The two big files, each in a folder of its own, the keyword at the very end.
    big = os.path.join(root, "big-docx")
    os.makedirs(big)
    rng = random.Random("big-docx")
    path = os.path.join(big, "big-50000-paragraphs.docx")
    paragraphs = max(100, int(BIG_DOC_PARAGRAPHS * SCALE))
    make_docx(templates, path, rng, paragraphs, {paragraphs - 1: [KEYWORDS[0]]})
    record(path, {0: [KEYWORDS[0]]})

    big = os.path.join(root, "big-xlsx")
    os.makedirs(big)
    rng = random.Random("big-xlsx")
    path = os.path.join(big, "big-1000000-cells.xlsx")
    make_big_workbook(templates, path, rng, max(100, int(BIG_BOOK_ROWS * SCALE)))
    record(path, {0: [KEYWORDS[1]]})
    print(f"big files: {time.monotonic() - began:.0f} s", file=sys.stderr)

    with open(os.path.join(root, "expected.tsv"), "w") as stream:
        for relative, keywords in sorted(expected):
            stream.write(f"{relative}\t{','.join(keywords)}\n")
    shutil.rmtree(work)
    with open(stamp, "w") as stream:
        stream.write(version + "\n")
    print(f"tree {root}: made in {time.monotonic() - began:.0f} s", file=sys.stderr)


def make_big_workbook(templates, path, rng, rows):
    """rows x 20 cells (1,000,000 at full scale), streamed into the package;
    the keyword in the last cell."""
    shared = SharedStrings()
    pool = [sentence(rng, 1, 4) for _ in range(20000)]
    replaced = shared_strings_parts(templates)
    last = (rows - 1, BIG_BOOK_COLUMNS - 1)
    head, tail = sheet_xml(templates, [[0] * BIG_BOOK_COLUMNS] * rows)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as package:
        for name in templates.xlsx["order"]:
            info, data = templates.xlsx["members"][name]
            zinfo = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
            zinfo.compress_type = zipfile.ZIP_DEFLATED
            if name == "xl/worksheets/sheet1.xml":
                with package.open(zinfo, "w", force_zip64=True) as stream:
                    stream.write((head + "<sheetData>").encode())
                    for row in range(rows):
                        values = []
                        for column in range(BIG_BOOK_COLUMNS):
                            if (row, column) == last:
                                values.append(with_keyword(rng, sentence(rng, 2, 4), KEYWORDS[1]))
                            elif column % 3 == 0:
                                values.append(rng.choice(pool))
                            else:
                                values.append(rng.randint(0, 10**6) / 100)
                        stream.write(next(sheet_rows([values], shared, row + 1)).encode())
                    stream.write(("</sheetData>" + tail).encode())
            else:
                package.writestr(zinfo, replaced.get(name, data))
        package.writestr(zipfile.ZipInfo("xl/sharedStrings.xml", date_time=(2024, 1, 1, 0, 0, 0)),
                         shared.xml(), compress_type=zipfile.ZIP_DEFLATED)


# ------------------------------------------------------------------ sampling

def sample(root, family, limit):
    expected = {line.split("\t")[0] for line in open(os.path.join(root, "expected.tsv"))}
    files = []
    for folder, _, names in os.walk(os.path.join(root, family)):
        files.extend(os.path.relpath(os.path.join(folder, n), root) for n in names)
    files.sort()
    chosen = [f for f in files if f in expected]
    rest = [f for f in files if f not in expected]
    room = max(0, limit - len(chosen))
    if rest and room:
        step = max(1, len(rest) // room)
        chosen += rest[::step][:room]
    for relative in sorted(chosen):
        print(os.path.join(root, relative))


# --------------------------------------------------------------- peer tools

def text_of_docx_python(path):
    import docx
    document = docx.Document(path)
    parts = [p.text for p in document.paragraphs]
    for table in document.tables:
        for row in table.rows:
            parts.extend(cell.text for cell in row.cells)
    return "\n".join(parts)


def text_of_xlsx_openpyxl(path):
    import openpyxl
    book = openpyxl.load_workbook(path, read_only=True, data_only=True)
    parts = []
    for sheet in book.worksheets:
        for row in sheet.iter_rows(values_only=True):
            parts.extend(str(v) for v in row if v is not None)
    book.close()
    return "\n".join(parts)


def text_of_csv_python(path):
    data = open(path, "rb").read()
    try:
        text = data.decode("utf-8-sig")
    except UnicodeDecodeError:
        text = data.decode("cp1252")
    return "\n".join("\n".join(row) for row in csv.reader(io.StringIO(text, newline="")))


IN_PROCESS = {"python-docx": text_of_docx_python, "openpyxl": text_of_xlsx_openpyxl,
              "python-csv": text_of_csv_python}
ONE_PROCESS_PER_FILE = {
    "docx2txt": lambda f: ["docx2txt", f, "-"],
    "odt2txt": lambda f: ["odt2txt", f],
    "xlsx2csv": lambda f: ["xlsx2csv", "-a", f],
    "antiword": lambda f: ["antiword", f],
    "catdoc": lambda f: ["catdoc", f],
    "xls2csv": lambda f: ["xls2csv", f],
}


def found_in(text):
    lowered = text.lower()
    return [k for k in KEYWORDS if k in lowered]


def peer(tool, list_file):
    files = [line.rstrip("\n") for line in open(list_file) if line.strip()]
    began = time.monotonic()
    failures = 0
    matches = []
    for path in files:
        try:
            if tool in IN_PROCESS:
                text = IN_PROCESS[tool](path)
            else:
                result = subprocess.run(ONE_PROCESS_PER_FILE[tool](path), capture_output=True)
                failures += result.returncode != 0
                text = result.stdout.decode("utf-8", "replace")
        except Exception:  # a file the tool cannot read counts as a failure
            failures += 1
            continue
        keywords = found_in(text)
        if keywords:
            matches.append(f"{path}\t{','.join(keywords)}")
    elapsed = time.monotonic() - began
    for line in matches:
        print(line)
    print(f"{len(files)} {elapsed:.6f} {failures}", file=sys.stderr)


# Spreadsheets go to CSV with every sheet (one file per sheet, named after
# the book and the sheet); documents to plain text.
LIBREOFFICE_TARGETS = {
    "text": "txt:Text",
    "sheets": 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1',
}


def libreoffice(profile, kind, list_file, out_dir, one_by_one=False):
    """Converts every file of the list, in one batch or one process per file;
    prints the matches."""
    files = [line.rstrip("\n") for line in open(list_file) if line.strip()]
    target = LIBREOFFICE_TARGETS[kind]
    os.makedirs(out_dir, exist_ok=True)
    began = time.monotonic()
    if one_by_one:
        for path in files:
            soffice(profile, "--convert-to", target, "--outdir", out_dir, path)
    else:
        soffice(profile, "--convert-to", target, "--outdir", out_dir, *files)
    elapsed = time.monotonic() - began
    outputs = os.listdir(out_dir)
    for path in files:
        stem = os.path.splitext(os.path.basename(path))[0]
        text = ""
        for name in outputs:
            if name.startswith(stem + ".") or name.startswith(stem + "-"):
                text += open(os.path.join(out_dir, name), "rb").read().decode("utf-8", "replace")
        keywords = found_in(text)
        if keywords:
            print(f"{path}\t{','.join(keywords)}")
    print(f"{len(files)} {elapsed:.6f} 0", file=sys.stderr)


def ripgrep(list_file):
    """rg over every file of the list in one process, case-insensitive."""
    files = [line.rstrip("\n") for line in open(list_file) if line.strip()]
    command = ["rg", "-o", "-i", "-F", "-H", "-j1", "--no-line-number"]
    for keyword in KEYWORDS:
        command += ["-e", keyword]
    began = time.monotonic()
    result = subprocess.run(command + files, capture_output=True)
    elapsed = time.monotonic() - began
    found = {}
    for line in result.stdout.decode("utf-8", "replace").splitlines():
        path, _, match = line.rpartition(":")
        found.setdefault(path, set()).add(match.lower())
    for path in sorted(found):
        print(f"{path}\t{','.join(k for k in KEYWORDS if k in found[path])}")
    print(f"{len(files)} {elapsed:.6f} {int(result.returncode > 1)}", file=sys.stderr)


# The members that hold a document's or a workbook's text.
TEXT_MEMBERS = re.compile(r"word/(document|header\d*|footer\d*|footnotes|endnotes|comments)\.xml"
                          r"|content\.xml|xl/worksheets/[^/]+\.xml|xl/sharedStrings\.xml")


def inflate(list_file, text_only=False):
    files = [line.rstrip("\n") for line in open(list_file) if line.strip()]
    began = time.monotonic()
    total = 0
    for path in files:
        with zipfile.ZipFile(path) as package:
            for info in package.infolist():
                if not text_only or TEXT_MEMBERS.fullmatch(info.filename):
                    total += len(package.read(info))
    print(f"{len(files)} {time.monotonic() - began:.6f} {total}", file=sys.stderr)


def compare(expected_file, found_file, scope_file=None):
    """Exit 0 when both list the same files with the same keywords (within scope)."""
    def read(path):
        result = {}
        for line in open(path):
            if line.strip():
                name, _, keywords = line.rstrip("\n").partition("\t")
                result[name] = set(filter(None, keywords.split(",")))
        return result

    expected, found = read(expected_file), read(found_file)
    if scope_file:
        scope = {line.rstrip("\n") for line in open(scope_file)}
        expected = {k: v for k, v in expected.items() if k in scope}
    missing = sorted(set(expected) - set(found))
    extra = sorted(set(found) - set(expected))
    differing = sorted(k for k in set(expected) & set(found) if expected[k] != found[k])
    for name in missing:
        print(f"    missing: {name}", file=sys.stderr)
    for name in extra:
        print(f"    extra:   {name}", file=sys.stderr)
    for name in differing:
        print(f"    keywords differ: {name}: {sorted(expected[name])} vs {sorted(found[name])}",
              file=sys.stderr)
    print(f"{len(expected)} expected, {len(found)} found, {len(missing)} missing, "
          f"{len(extra)} extra, {len(differing)} with other keywords")
    sys.exit(0 if not (missing or extra or differing) else 1)


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "generate":
        generate(sys.argv[2])
    elif command == "sample":
        sample(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    elif command == "peer":
        peer(sys.argv[2], sys.argv[3])
    elif command == "libreoffice":
        libreoffice(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5],
                    len(sys.argv) > 6 and sys.argv[6] == "one-by-one")
    elif command == "rg":
        ripgrep(sys.argv[2])
    elif command == "inflate":
        inflate(sys.argv[2], len(sys.argv) > 3 and sys.argv[3] == "text")
    elif command == "compare":
        compare(*sys.argv[2:5])
    else:
        sys.exit(f"unknown command {command}")
