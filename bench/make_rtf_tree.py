#!/usr/bin/python3
"""Writes the deterministic tree of rich-text files that bench/text.sh searches
beside the text tree: about 1,500 .rtf files (~260 MB) marked up as a word
processor writes them (a font, colour and style table, document information,
revision ids, a paragraph's and each run's formatting words, bold and italic
runs, escaped and Unicode characters, bookmarks and fields, lines broken
between words), sizes from 2 KB to 1 MB. About 1 % of the files hold one of
the benchmark keywords in a run of plain text; a few more hold one that a
bold run cuts in two, which only the text the file shows holds. The same seed
always gives the same tree; a finished tree is marked and reused.
"""
import math
import os
import random
import sys

VERSION = "rtf-tree-1"
KEYWORDS = ["Zanzibar42", "quetzalcoatl"]
FILES = 1500

WORDS = (
    "the of and to in is was for on that with as by at from this be are it an or have "
    "not which but had were one all their has been would more will there can if about "
    "report budget invoice meeting project quarter revenue customer delivery schedule "
    "account balance payment summary figures north south east west office supplier "
    "contract review draft final notes minutes agenda approval request statement total"
).split()
ESCAPED = ["caf\\'e9", "na\\'efve", "Gr\\'fc\\'dfe", "\\u8217\\'92s", "\\ldblquote quoted\\rdblquote",
           "\\u8212\\'97", "fa\\'e7ade", "Z\\'fcrich"]

HEADER = (
    "{\\rtf1\\adeflang1025\\ansi\\ansicpg1252\\uc1\\adeff31507\\deff0\\stshfdbch31505\\stshfloch31506"
    "\\stshfhich31506\\stshfbi31507\\deflang1033\\deflangfe1033\\themelang1033\\themelangfe0\\themelangcs0"
    "{\\fonttbl{\\f0\\fbidi \\froman\\fcharset0\\fprq2{\\*\\panose 02020603050405020304}Times New Roman;}"
    "{\\f34\\fbidi \\froman\\fcharset0\\fprq2{\\*\\panose 02040503050406030204}Cambria Math;}"
    "{\\f37\\fbidi \\fswiss\\fcharset0\\fprq2{\\*\\panose 020f0502020204030204}Calibri;}}\r\n"
    "{\\colortbl;\\red0\\green0\\blue0;\\red0\\green0\\blue255;\\red0\\green255\\blue255;}\r\n"
    "{\\*\\defchp \\fs22\\loch\\af31506\\hich\\af31506\\dbch\\af31505 }{\\*\\defpap \\ql \\li0\\ri0\\sa160"
    "\\sl259\\slmult1\\widctlpar\\wrapdefault\\aspalpha\\aspnum\\faauto\\adjustright\\rin0\\lin0\\itap0 }\r\n"
    "{\\stylesheet{\\ql \\li0\\ri0\\sa160\\sl259\\slmult1\\widctlpar\\wrapdefault\\aspalpha\\aspnum\\faauto"
    "\\adjustright\\rin0\\lin0\\itap0 \\rtlch\\fcs1 \\af31507\\afs22\\alang1025 \\ltrch\\fcs0 \\fs22\\lang1033"
    "\\langfe1033\\loch\\f31506\\hich\\af31506\\dbch\\af31505\\cgrid\\langnp1033\\langfenp1033 \\snext0 "
    "\\sqformat \\spriority0 Normal;}{\\*\\cs10 \\additive \\ssemihidden \\sunhideused \\spriority1 "
    "Default Paragraph Font;}}\r\n"
    "{\\*\\rsidtbl \\rsid1winner\\rsid4479311\\rsid6ironing\\rsid9861517}{\\mmathPr\\mmathFont34\\mbrkBin0"
    "\\mbrkBinSub0\\msmallFrac0\\mdispDef1\\mlMargin0\\mrMargin0\\mdefJc1\\mwrapIndent1440\\mintLim0"
    "\\mnaryLim1}{\\info{\\author A. Writer}{\\operator A. Writer}{\\creatim\\yr2024\\mo5\\dy17\\hr9\\min30}"
    "{\\revtim\\yr2024\\mo5\\dy17\\hr9\\min42}{\\version2}{\\edmins12}{\\nofpages1}{\\nofwords%d}"
    "{\\nofchars%d}}\r\n"
    "\\paperw12240\\paperh15840\\margl1440\\margr1440\\margt1440\\margb1440\\gutter0\\ltrsect \r\n"
)
PARAGRAPH = (
    "\\pard\\plain \\ltrpar\\ql \\li0\\ri0\\sa160\\sl259\\slmult1\\widctlpar\\wrapdefault\\aspalpha"
    "\\aspnum\\faauto\\adjustright\\rin0\\lin0\\itap0\\pararsid%d \\rtlch\\fcs1 \\af31507\\afs22"
    "\\alang1025 \\ltrch\\fcs0 \\fs22\\lang1033\\langfe1033\\loch\\af31506\\hich\\af31506\\dbch\\af31505"
    "\\cgrid\\langnp1033\\langfenp1033 "
)
RUN = "{\\rtlch\\fcs1 \\af31507 \\ltrch\\fcs0 %s\\insrsid%d %s}"


def words(rng, count):
    out = []
    for _ in range(count):
        out.append(rng.choice(ESCAPED) if rng.random() < 0.02 else rng.choice(WORDS))
    return " ".join(out)


def paragraph(rng, keyword):
    parts = [PARAGRAPH % rng.choice([4479311, 9861517])]
    for r in range(rng.randint(1, 12)):
        style = rng.choice(["", "", "", "\\b", "\\i", "\\ul", "\\cf2"])
        text = words(rng, rng.randint(2, 14)) + " "
        if keyword and r == 0:
            text = keyword + " " + text
        parts.append(RUN % (style + (" " if style else ""), rng.choice([4479311, 9861517]), text))
        if rng.random() < 0.05:
            parts.append("{\\*\\bkmkstart _Ref%d}{\\*\\bkmkend _Ref%d}" % (r, r))
        if rng.random() < 0.03:
            parts.append("{\\field{\\*\\fldinst { PAGE }}{\\fldrslt {\\lang1024 1}}}")
        parts.append("\r\n")
    parts.append("{\\rtlch\\fcs1 \\af31507 \\ltrch\\fcs0 \\insrsid4479311 \\par }\r\n")
    return "".join(parts)


def size_of(rng):
    # Log-uniform between 2 KB and 1 MB.
    return int(math.exp(rng.uniform(math.log(2 << 10), math.log(1 << 20))))


def main():
    root = sys.argv[1]
    marker = os.path.join(root, ".bench-tree-complete")
    if os.path.exists(marker) and open(marker).read().strip() == VERSION:
        print("reusing", root)
        return
    rng = random.Random(20260103)
    total = 0
    holding = split = 0
    for index in range(FILES):
        directory = os.path.join(root, "d%d" % (index % 20))
        os.makedirs(directory, exist_ok=True)
        size = size_of(rng)
        body = []
        length = 0
        keyword_at = -1
        chance = rng.random()
        if chance < 0.01:
            keyword_at = 0 if rng.random() < 0.5 else -2
            holding += 1
        cut = chance > 0.995
        paragraphs = 0
        while length < size:
            keyword = None
            if keyword_at == 0 and paragraphs == 3:
                keyword = rng.choice(KEYWORDS)
            if cut and paragraphs == 2:
                word = rng.choice(KEYWORDS)
                keyword = word[:4] + "{\\b " + word[4:] + "}"
            text = paragraph(rng, keyword)
            body.append(text)
            length += len(text)
            paragraphs += 1
        if keyword_at == -2:
            body.insert(len(body) // 2, paragraph(rng, rng.choice(KEYWORDS)))
        if cut:
            split += 1
        data = (HEADER % (length // 6, length) + "".join(body) + "}\r\n").encode("ascii")
        with open(os.path.join(directory, "r%04d.rtf" % index), "wb") as out:
            out.write(data)
        total += len(data)
    with open(marker, "w") as out:
        out.write(VERSION + "\n")
    print("wrote %d files (%.0f MB), %d holding a keyword, %d one cut by markup" %
          (FILES, total / 1e6, holding, split))


if __name__ == "__main__":
    main()
