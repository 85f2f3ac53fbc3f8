#!/usr/bin/python3
"""Makes the archive benchmark's files (bench/containers.sh):

  make_container_tree.py TREE

TREE/unpacked/   2,000 .docx files of about 50 KB, their text drawn from a
                 seeded generator (the test data's Writer document as the
                 template, its body rewritten); one in 40 holds the keyword
TREE/docs.zip    the same files in one zip
TREE/logs/       200 MB of text in 100 files, one in 10 holding the keyword
TREE/logs.tar.gz the same files as a gzip-compressed tar
TREE/logs-deflate.zip, TREE/logs-deflate64.zip
                 the same files zipped by 7-Zip at one level, deflated and
                 in Deflate64
Kept when it is already complete."""
import os, random, re, subprocess, sys, zipfile
from xml.sax.saxutils import escape

KEYWORD = "quetzalkoatl"
root = sys.argv[1]
here = os.path.dirname(os.path.abspath(__file__))
template = os.path.join(os.path.dirname(here), "tests", "data", "docx", "lowriter.docx")
done = os.path.join(root, ".complete")

def zip_logs():
    for name, method in [("logs-deflate.zip", "Deflate"), ("logs-deflate64.zip", "Deflate64")]:
        target = os.path.join(root, name)
        if not os.path.exists(target):
            subprocess.run(["7z", "a", "-bd", "-tzip", "-mm=" + method, "-mx=5", target + ".part", "."],
                           cwd=os.path.join(root, "logs"), check=True, stdout=subprocess.DEVNULL)
            os.rename(target + ".part", target)

if os.path.exists(done):
    zip_logs()
    sys.exit(0)
rng = random.Random(20240102)
words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 11)))
         for _ in range(3000)]

def sentence():
    return " ".join(rng.choice(words) for _ in range(rng.randint(6, 16))).capitalize() + "."

with zipfile.ZipFile(template) as z:
    members = [(info, z.read(info.filename)) for info in z.infolist()]
body = dict((info.filename, data) for info, data in members)["word/document.xml"].decode()
head = body[:body.index("<w:body>") + len("<w:body>")]
tail = body[body.index("<w:sectPr"):]

unpacked = os.path.join(root, "unpacked")
os.makedirs(unpacked, exist_ok=True)
for index in range(2000):
    paragraphs = []
    for p in range(400):
        text = " ".join(sentence() for _ in range(3))
        if index % 40 == 0 and p == 300:
            text += " " + KEYWORD
        paragraphs.append('<w:p><w:r><w:t xml:space="preserve">%s</w:t></w:r></w:p>' % escape(text))
    document = (head + "".join(paragraphs) + tail).encode()
    with zipfile.ZipFile(os.path.join(unpacked, "%04d.docx" % index), "w", zipfile.ZIP_DEFLATED) as out:
        for info, data in members:
            out.writestr(info.filename, document if info.filename == "word/document.xml" else data)
subprocess.run(["zip", "-qr", "../docs.zip", "."], cwd=unpacked, check=True)

logs = os.path.join(root, "logs")
os.makedirs(logs, exist_ok=True)
for index in range(100):
    lines = []
    size = 0
    while size < 2 << 20:
        line = "%06d %s\n" % (len(lines), sentence())
        lines.append(line)
        size += len(line)
    if index % 10 == 0:
        lines[len(lines) // 2] = "found " + KEYWORD + "\n"
    with open(os.path.join(logs, "%03d.txt" % index), "w") as f:
        f.write("".join(lines))
subprocess.run(["tar", "czf", "../logs.tar.gz", "."], cwd=logs, check=True)
zip_logs()
open(done, "w").close()
