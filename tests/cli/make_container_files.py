#!/usr/bin/env python3
"""Makes archives for the container tests with Debian's own tools, and
cases.json: per case the arguments of dorvale-search (run in the folder),
the lines its standard output must hold and must not hold, and what its
standard error must say."""
import gzip, io, json, os, shutil, subprocess, sys, zipfile

out = sys.argv[1]
data = sys.argv[2]  # the tests' data folder, for a .docx and an .xlsx
os.makedirs(out, exist_ok=True)
os.chdir(out)
cases = []

def case(name, args, stdout=(), stderr=(), absent=()):
    cases.append({"name": name, "args": args, "stdout": list(stdout),
                  "stderr": list(stderr), "absent": list(absent)})

def run(*command, cwd=None):
    subprocess.run(command, check=True, cwd=cwd, stdout=subprocess.DEVNULL)

# The members: a text, a document and a workbook, in a folder.
src = "src"
os.makedirs(f"{src}/contracts/2019")
with open(f"{src}/notes.txt", "w") as f:
    f.write("first line\nalpha zirconium beta\n")
shutil.copy(f"{data}/docx/lowriter.docx", f"{src}/contracts/2019/supply.docx")
shutil.copy(f"{data}/xlsx/libreoffice-saved.xlsx", f"{src}/book.xlsx")
members = ["notes.txt", "contracts/2019/supply.docx", "book.xlsx"]
kinds = ["-e", "zirconium", "-e", "splitfinch", "-e", "inside"]

def every_member(archive):
    return [f"{archive}//notes.txt\tzirconium", f"{archive}//contracts/2019/supply.docx\tsplitfinch",
            f"{archive}//book.xlsx\tinside"]

run("zip", "-qr", "../plain.zip", *members, cwd=src)
run("zip", "-qr0", "../stored.zip", *members, cwd=src)
run("zip", "-qrfz", "../zip64.zip", *members, cwd=src)
run("7z", "a", "-bd", "-tzip", "-mm=Deflate64", "../deflate64.zip", *members, cwd=src)
# Data descriptors: written by a zip that cannot seek back (to a pipe).
with open("descriptors.zip", "wb") as f:
    subprocess.run(["zip", "-qr", "-", *members], cwd=src, stdout=f, check=True)
run("7z", "a", "-bd", "../seven.7z", *members, cwd=src)
run("tar", "cf", "plain.tar", "-C", src, *members)
run("tar", "czf", "gz.tar.gz", "-C", src, *members)
run("tar", "czf", "short.tgz", "-C", src, *members)
run("tar", "cjf", "bz.tar.bz2", "-C", src, *members)
run("tar", "cJf", "xz.tar.xz", "-C", src, *members)
run("tar", "--zstd", "-cf", "zst.tar.zst", "-C", src, *members)
run("genisoimage", "-quiet", "-R", "-o", "disc.iso", src)
run("gcab", "-c", "cabinet.cab", "notes.txt", "book.xlsx", cwd=src)
shutil.move(f"{src}/cabinet.cab", "cabinet.cab")
for archive in ["plain.zip", "stored.zip", "zip64.zip", "deflate64.zip", "descriptors.zip", "seven.7z",
                "plain.tar", "gz.tar.gz", "short.tgz", "bz.tar.bz2", "xz.tar.xz", "zst.tar.zst", "disc.iso"]:
    if archive == "deflate64.zip":
        # libarchive 3.6 reads no Deflate64: the members say so, the stored one is found.
        case(archive, ["-t", "archive", *kinds, archive], [f"{archive}//notes.txt\tzirconium"],
             [f"{archive}//book.xlsx: Unsupported ZIP compression method (9: deflation-64-bit)"])
        continue
    case(archive, ["-t", "archive", *kinds, archive], every_member(archive))
case("cabinet.cab", ["-t", "archive", *kinds, "cabinet.cab"],
     ["cabinet.cab//notes.txt\tzirconium", "cabinet.cab//book.xlsx\tinside"])

# Compressed single files: the member is named by the name without the ending.
for tool, ending in [("gzip", ".gz"), ("bzip2", ".bz2"), ("xz", ".xz"), ("zstd", ".zst")]:
    name = "single.txt" + ending
    with open(name, "wb") as f:
        subprocess.run([tool, "-c", f"{src}/notes.txt"], stdout=f, stderr=subprocess.DEVNULL, check=True)
    case(name, ["-t", "archive", "-e", "zirconium", name], [f"{name}//single.txt\tzirconium"])
with open("plain-text.gz", "w") as f:
    f.write("zirconium, but not compressed\n")
case("not-compressed", ["-t", "archive", "-e", "zirconium", "plain-text.gz"], [],
     ["plain-text.gz: not a compressed file"], ["plain-text.gz//plain-text\tzirconium"])

# Nested two deep, and a location inside a workbook inside the nest.
os.makedirs("nest")
shutil.copy("seven.7z", "nest/inner.7z")
run("zip", "-q", "../nested.zip", "inner.7z", cwd="nest")
case("nested", ["-t", "archive", "--locations", "-e", "splitfinch", "-e", "inside", "nested.zip"],
     ["nested.zip//inner.7z//contracts/2019/supply.docx\tsplitfinch",
      "\tinside\tRich!A2\tcomma, inside"])
case("json member", ["-t", "archive", "--json", "-e", "splitfinch", "nested.zip"],
     ['{"path":"nested.zip","member":["inner.7z","contracts/2019/supply.docx"],"keywords":["splitfinch"]'])
case("depth budget", ["-t", "archive", "--limit", "container-depth=1", "-e", "splitfinch", "nested.zip"], [],
     ["nested.zip//inner.7z: containers nest deeper than their budget (container-depth)"])
case("members budget", ["-t", "archive", "--limit", "container-members=1", *kinds, "plain.zip"],
     ["plain.zip//notes.txt\tzirconium"],
     ["plain.zip: the container holds more members than its budget"],
     ["plain.zip//book.xlsx\tinside"])
case("not selected", ["-t", "excel", "-e", "inside", "nest"], [], [], ["nest/inner.7z//book.xlsx\tinside"])
case("all selects archives", ["-t", "all", "-e", "inside", "nest"], ["nest/inner.7z//book.xlsx\tinside"])

# A damaged member beside a good one: the good one is found, the bad one named.
with zipfile.ZipFile("damaged.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("bad.txt", "zirconium " * 2000)
    z.writestr("good.txt", "zirconium here")
raw = bytearray(open("damaged.zip", "rb").read())
start = 30 + len("bad.txt")
for i in range(start + 4, start + 40):
    raw[i] ^= 0x55
open("damaged.zip", "wb").write(raw)
case("damaged member", ["-t", "archive", "-e", "zirconium", "damaged.zip"], ["damaged.zip//good.txt\tzirconium"],
     ["damaged.zip//bad.txt: "])
with open("truncated.tar.gz", "wb") as f:
    f.write(open("gz.tar.gz", "rb").read()[:600])
case("truncated archive", ["-t", "archive", "-e", "zirconium", "truncated.tar.gz"], [], ["truncated.tar.gz"])

# Encrypted: a member under a password, and a 7z whose names are encrypted too.
run("zip", "-q", "-P", "secret", "../locked.zip", "notes.txt", cwd=src)
case("encrypted member", ["-t", "archive", "-e", "zirconium", "locked.zip"], [], ["locked.zip//notes.txt: encrypted"])
run("7z", "a", "-bd", "-psecret", "-mhe=on", "../locked.7z", "notes.txt", cwd=src)
case("encrypted archive", ["-t", "archive", "-e", "zirconium", "locked.7z"], [], ["locked.7z: encrypted"])

# Names that would leave the folder if extracted: shown, never written.
os.makedirs("traversal")
with zipfile.ZipFile("traversal/names.zip", "w") as z:
    z.writestr("../../escaped.txt", "zirconium up")
    z.writestr("/etc/absolute.txt", "zirconium absolute")
    z.writestr("dir\\back.txt", "zirconium back")
case("traversal", ["-t", "archive", "-e", "zirconium", "traversal/names.zip"],
     ["traversal/names.zip//../../escaped.txt\tzirconium", "traversal/names.zip//etc/absolute.txt\tzirconium",
      "traversal/names.zip//dir/back.txt\tzirconium"])
# (libarchive reads a zip's backslashes as the folder separators of Windows.)

# A nested bomb: 16 zips of 16 zips of 16 members of 32 MiB of zeros.
zeros = b"\0" * (32 << 20)
def bomb_level(inner, count, name):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
        for i in range(count):
            z.writestr(f"{i}{name}", inner)
    return buffer.getvalue()
level = bomb_level(zeros, 16, ".txt")
level = bomb_level(level, 16, ".zip")
level = bomb_level(level, 16, ".zip")
open("bomb.zip", "wb").write(level)
case("nested bomb", ["-t", "archive", "-e", "zirconium", "bomb.zip"], [],
     ["the container inflates past its budget (inflation-ratio)"])

json.dump(cases, open("cases.json", "w"), indent=1)
