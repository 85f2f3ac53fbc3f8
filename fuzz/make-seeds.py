#!/usr/bin/python3
"""Makes the seed corpora of the fuzz targets that take parts rather than whole
files (fuzz/corpus/<target>/), from the fixtures in tests/data. Run once when
the fixtures change; the seeds are committed. Needs python3-olefile."""

import pathlib
import sys
import zipfile
import zlib

import olefile

root = pathlib.Path(__file__).resolve().parent.parent
data = root / "tests" / "data"
corpus = root / "fuzz" / "corpus"
separator = b"@@DORVALE-PART@@"

# The members each packed target takes, in the order of its parts
# (fuzz_<target>.cpp holds the same lists).
members = {
    "docx": ["word/document.xml", "word/_rels/document.xml.rels", "_rels/.rels", "word/footnotes.xml",
             "word/endnotes.xml", "word/comments.xml", "word/header1.xml", "word/footer1.xml",
             "[Content_Types].xml"],
    "odt": ["content.xml", "styles.xml", "META-INF/manifest.xml", "mimetype"],
    "xlsx": ["xl/worksheets/sheet1.xml", "xl/sharedStrings.xml", "xl/workbook.xml",
             "xl/_rels/workbook.xml.rels", "xl/styles.xml", "_rels/.rels", "[Content_Types].xml",
             "xl/worksheets/sheet2.xml"],
    "xlsb": ["xl/worksheets/sheet1.bin", "xl/sharedStrings.bin", "xl/workbook.bin",
             "xl/_rels/workbook.bin.rels", "xl/styles.bin", "_rels/.rels", "[Content_Types].xml"],
    "ods": ["content.xml", "META-INF/manifest.xml"],
    "pptx": ["_rels/.rels", "ppt/presentation.xml", "ppt/_rels/presentation.xml.rels", "ppt/slides/slide1.xml",
             "ppt/slides/_rels/slide1.xml.rels", "ppt/notesSlides/notesSlide1.xml", "ppt/comments/comment1.xml"],
}
fixtures = {"docx": ["docx"], "odt": ["odt"], "xlsx": ["xlsx"], "xlsb": ["xlsb"], "ods": ["ods"], "pptx": ["pptx"]}


# Larger seeds (the zip bomb fixtures) only slow the fuzzer down.
max_seed_size = 256 * 1024


def write(target, name, content):
    if len(content) > max_seed_size:
        return
    folder = corpus / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(content)


def packages(folder):
    for path in sorted((data / folder).iterdir()):
        try:
            yield path, zipfile.ZipFile(path)
        except (zipfile.BadZipFile, OSError):
            continue


def member_bytes(package, name):
    try:
        return package.read(name)
    except (KeyError, zipfile.BadZipFile, RuntimeError, NotImplementedError, OSError, zlib.error):
        return None


def packed_seeds():
    for target, names in members.items():
        for folder in fixtures[target]:
            for path, package in packages(folder):
                parts = [member_bytes(package, name) for name in names]
                while parts and parts[-1] is None:
                    parts.pop()
                if not parts:
                    continue
                write(target, path.name, separator.join(p or b"" for p in parts))


def sheet_seeds():
    for path, package in packages("xlsx"):
        for name in package.namelist():
            if name.startswith("xl/worksheets/") and name.endswith(".xml"):
                content = member_bytes(package, name)
                if content is not None:
                    write("xlsxsheetscanner", path.name + "-" + name.rsplit("/", 1)[1], content)


def compound_files(folder):
    for path in sorted((data / folder).iterdir()):
        if path.is_file() and olefile.isOleFile(str(path)):
            try:
                yield path, olefile.OleFileIO(str(path))
            except OSError:
                continue


def compound_seeds():
    for path, ole in compound_files("xls"):
        for name in ("Workbook", "Book"):
            if ole.exists(name):
                write("biff", path.name, ole.openstream(name).read())
                break
    for path, ole in compound_files("ppt"):
        if ole.exists("PowerPoint Document"):
            write("ppt", path.name, ole.openstream("PowerPoint Document").read())
    for path, ole in compound_files("doc"):
        if not ole.exists("WordDocument"):
            continue
        document = ole.openstream("WordDocument").read()
        table = next((ole.openstream(t).read() for t in ("1Table", "0Table") if ole.exists(t)), b"")
        write("doc", path.name, document + separator + table)


def text_seeds():
    # The first byte picks the keyword list (fuzz_textscanner.cpp).
    texts = [p for folder in ("csv", "text", "rtf") for p in sorted((data / folder).iterdir())
             if p.name != "SOURCES.md"]
    for index, path in enumerate(texts):
        write("textscanner", path.name, bytes([index % 8]) + path.read_bytes()[:16384])
    write("textscanner", "utf16le-keywords", bytes([3]) + "\ufeff€uro naïve x".encode("utf-16-le"))
    write("textscanner", "utf16be-keywords", bytes([5]) + "\ufeff日本語 abc".encode("utf-16-be"))
    write("textscanner", "windows-1252", bytes([2]) + "Zürich zurich".encode("cp1252"))
    write("textscanner", "many-keywords", bytes([8]) + b"{\\rtf1 {\\b ab}c jkl} rqa\xff\xfe" + "mno".encode("utf-16-le"))


def main():
    packed_seeds()
    sheet_seeds()
    compound_seeds()
    text_seeds()
    return 0


if __name__ == "__main__":
    sys.exit(main())
