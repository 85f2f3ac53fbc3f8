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

def case(name, args, stdout=(), stderr=(), absent=(), ordered=False):
    cases.append({"name": name, "args": args, "stdout": list(stdout),
                  "stderr": list(stderr), "absent": list(absent), "ordered": ordered})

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

# Deflate64 (read by our own inflater, not libarchive): a member damaged
# beside a good one, one under a password, and a bomb.
with open(f"{src}/long.txt", "w") as f:
    f.write("".join(f"line {i * 7919 % 1000} of the long zirconium text\n" for i in range(4000)))
run("7z", "a", "-bd", "-tzip", "-mm=Deflate64", "../damaged64.zip", "long.txt", "notes.txt", cwd=src)
raw = bytearray(open("damaged64.zip", "rb").read())
start = 30 + len("long.txt")
for i in range(start + 200, start + 260):
    raw[i] ^= 0x55
open("damaged64.zip", "wb").write(raw)
case("damaged Deflate64 member", ["-t", "archive", "-e", "zirconium", "damaged64.zip"],
     ["damaged64.zip//notes.txt\tzirconium"], ["damaged64.zip//long.txt: the Deflate64 data is damaged"],
     ["damaged64.zip//long.txt\tzirconium"])
run("7z", "a", "-bd", "-tzip", "-mm=Deflate64", "-psecret", "../locked64.zip", "long.txt", cwd=src)
case("encrypted Deflate64 member", ["-t", "archive", "-e", "zirconium", "locked64.zip"], [],
     ["locked64.zip//long.txt: encrypted"])
os.remove(f"{src}/long.txt")
os.makedirs("zeros")
with open("zeros/zeros.txt", "wb") as f:
    f.truncate(64 << 20)
run("7z", "a", "-bd", "-tzip", "-mm=Deflate64", "../bomb64.zip", "zeros.txt", cwd="zeros")
shutil.rmtree("zeros")
case("Deflate64 bomb", ["-t", "archive", "-e", "zirconium", "bomb64.zip"], [],
     ["bomb64.zip//zeros.txt: the container inflates past its budget (inflation-ratio)"])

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
case("container bytes budget", ["-t", "archive", "--limit", "container-bytes=12K", *kinds, "plain.zip"],
     ["plain.zip//notes.txt\tzirconium"], ["the container inflates past its budget (container-bytes)"],
     ["plain.zip//book.xlsx\tinside"])
case("search bytes budget", ["-j", "1", "-t", "archive", "--limit", "search-container-bytes=20K", *kinds,
                             "plain.zip", "stored.zip"],
     ["plain.zip//notes.txt\tzirconium"],
     ["stored.zip//contracts/2019/supply.docx: the search has inflated as much from containers as its budget allows"])
case("not selected", ["-t", "excel", "-e", "inside", "nest"], [], [], ["nest/inner.7z//book.xlsx\tinside"])
case("all selects archives", ["-t", "all", "-e", "inside", "nest"], ["nest/inner.7z//book.xlsx\tinside"])

# Many members, searched by helpers beside the reader: every match is
# printed, in the archive's order.
with zipfile.ZipFile("many.zip", "w", zipfile.ZIP_DEFLATED) as z:
    for i in range(60):
        z.writestr("part%02d.txt" % i, ("zirconium %d\n" % i) if i % 7 == 3 else "nothing\n")
        if i % 10 == 5:
            z.write(f"{src}/book.xlsx", "sheet%02d.xlsx" % i)
case("many members in order", ["-j", "4", "-t", "archive", "-e", "zirconium", "-e", "inside", "many.zip"],
     ["many.zip//part03.txt\tzirconium", "many.zip//sheet05.xlsx\tinside", "many.zip//part10.txt\tzirconium",
      "many.zip//sheet15.xlsx\tinside", "many.zip//part17.txt\tzirconium", "many.zip//part24.txt\tzirconium",
      "many.zip//sheet25.xlsx\tinside", "many.zip//part31.txt\tzirconium", "many.zip//sheet35.xlsx\tinside",
      "many.zip//part38.txt\tzirconium", "many.zip//part45.txt\tzirconium", "many.zip//sheet45.xlsx\tinside",
      "many.zip//part52.txt\tzirconium", "many.zip//sheet55.xlsx\tinside", "many.zip//part59.txt\tzirconium"],
     ordered=True)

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
# A cabinet whose data block is damaged: libarchive's reader once crashed
# skipping past it (the fuzz target's regression input).
shutil.copy(os.path.join(data, "..", "..", "fuzz", "regressions", "archive", "cab-skip-after-damaged-data"),
            "damaged.cab")
case("damaged cabinet", ["-t", "archive", "-e", "zirconium", "damaged.cab"], [],
     ["damaged.cab//notes.txt: Invalid CFDATA", "damaged.cab: the archive cannot be read past a damaged member"])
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

# Mail, made by Python's email package and mailbox module.
from email.message import EmailMessage
import mailbox

def message(subject, body, html=None, sender="Ann Example <ann@example.com>", cc=None):
    m = EmailMessage()
    m["From"] = sender
    m["To"] = "Bob Example <bob@example.com>"
    if cc:
        m["Cc"] = cc
    m["Subject"] = subject
    m["Date"] = "Tue, 02 Jan 2024 10:00:00 +0000"
    m.set_content(body)
    if html:
        m.add_alternative(html, subtype="html")
    return m

def attach_file(m, path, name, maintype="application", subtype="octet-stream"):
    m.add_attachment(open(path, "rb").read(), maintype=maintype, subtype=subtype, filename=name)

mail = message("Prix trimestriels, z\u00e9ro d\u00e9faut", "Please find the price list attached: heliotrope.\n",
               "<p>Please find <b>the price list</b> attached: heliotrope.</p>", cc="Carol Quill <carol@example.com>")
attach_file(mail, f"{src}/book.xlsx", "prices.xlsx")
attach_file(mail, "plain.zip", "bundle.zip", "application", "zip")
open("mail.eml", "wb").write(bytes(mail))
case("mail body and headers", ["-t", "mail", "--count", "-e", "heliotrope", "-e", "Quill", "-e", "d\u00e9faut", "mail.eml"],
     ["mail.eml\theliotrope=1,Quill=1,d\u00e9faut=1"])
case("mail header location", ["-t", "mail", "--locations", "-e", "Quill", "mail.eml"],
     ["mail.eml\tQuill", "\tQuill\tcc, paragraph 1\tCarol Quill <carol@example.com>"])
case("mail attachment budget", ["-t", "mail", "--limit", "container-member-bytes=4K", "-e", "inside", "mail.eml"], [],
     ["mail.eml: prices.xlsx: the member is larger than its budget (container-member-bytes)"])
case("mail attachments", ["-t", "mail", "-e", "inside", "-e", "zirconium", "mail.eml"],
     ["mail.eml//prices.xlsx\tinside", "mail.eml//bundle.zip//notes.txt\tzirconium"])

html = EmailMessage()
html["From"] = "ann@example.com"
html["Subject"] = "Web page"
html.set_content("<html><head><title>t</title><script>var scriptword = 1;</script></head>"
                 "<body><p>only in <i>html</i>: marigold</p></body></html>", subtype="html")
open("html-only.eml", "wb").write(bytes(html))
case("html body by its text", ["-t", "mail", "-e", "marigold", "-e", "scriptword", "html-only.eml"],
     ["html-only.eml\tmarigold\n"[:-1]], [], ["html-only.eml\tmarigold,scriptword", "html-only.eml\tscriptword"])

original = message("Original note", "The lapwing report.\n")
forward = message("Fwd: note", "See below.\n")
forward.add_attachment(original)
open("forward.eml", "wb").write(bytes(forward))
case("attached message", ["-t", "mail", "-e", "lapwing", "forward.eml"], ["forward.eml//Original note.eml\tlapwing"])

box = mailbox.mbox("box.mbox")
box.add(message("Hello", "Nothing to see.\n", sender="Dora Wren <dora@example.com>"))
second = message("Re: prices", "The zip is attached.\n")
attach_file(second, "nested.zip", "nested.zip", "application", "zip")
box.add(second)
box.flush()
box.close()
case("mailbox", ["-t", "mail", "-e", "Dora", "-e", "splitfinch", "box.mbox"],
     ["box.mbox//#1 Hello\tDora", "box.mbox//#2 Re: prices//nested.zip//inner.7z//contracts/2019/supply.docx\tsplitfinch"])
case("mailbox json", ["-t", "mail", "--json", "-e", "splitfinch", "box.mbox"],
     ['{"path":"box.mbox","member":["#2 Re: prices","nested.zip","inner.7z","contracts/2019/supply.docx"],'])
run("zip", "-q", "mailed.zip", "box.mbox")
case("mailbox in an archive", ["-t", "archive", "-e", "Wren", "mailed.zip"], ["mailed.zip//box.mbox//#1 Hello\tWren"])

# An Outlook message, laid out as the .msg format describes it (a stream per
# property, "__substg1.0_" and the property's tag; recipients and
# attachments in storages of their own; an attached message as a storage in
# its attachment) and written as a compound file by libgsf's gsf tool.
import struct

def msg_text(folder, prop, value):
    with open(os.path.join(folder, "__substg1.0_%04X001F" % prop), "wb") as f:
        f.write(value.encode("utf-16-le"))

def msg_properties(folder, header, entries):
    with open(os.path.join(folder, "__properties_version1.0"), "wb") as f:
        f.write(b"\0" * header)
        for tag, value in entries:
            f.write(struct.pack("<IIQ", tag, 6, value))

top = "msg"
os.makedirs(top)
# Submitted 2024-01-02 10:00 UTC, in 100 ns since 1601.
submitted = (1704189600 + 11644473600) * 10000000
msg_properties(top, 32, [(0x00390040, submitted)])
msg_text(top, 0x0037, "Tender documents")
msg_text(top, 0x0C1A, "Erin Sender")
msg_text(top, 0x5D01, "erin@example.com")
msg_text(top, 0x1000, "The tender closes on Friday: kestrel.")
for number, (shown, address, kind) in enumerate([("Frank To", "frank@example.com", 1),
                                                 ("Gina Copy", "gina@example.com", 2)]):
    folder = os.path.join(top, "__recip_version1.0_#%08X" % number)
    os.makedirs(folder)
    msg_properties(folder, 8, [(0x0C150003, kind)])
    msg_text(folder, 0x3001, shown)
    msg_text(folder, 0x39FE, address)
folder = os.path.join(top, "__attach_version1.0_#00000000")
os.makedirs(folder)
msg_properties(folder, 8, [])
msg_text(folder, 0x3707, "tender.xlsx")
shutil.copy(f"{src}/book.xlsx", os.path.join(folder, "__substg1.0_37010102"))
folder = os.path.join(top, "__attach_version1.0_#00000001")
embedded = os.path.join(folder, "__substg1.0_3701000D")
os.makedirs(embedded)
msg_properties(folder, 8, [])
msg_properties(embedded, 24, [])
msg_text(embedded, 0x0037, "Earlier note")
msg_text(embedded, 0x1000, "Mind the osprey clause.")
run("gsf", "createole", "tender.msg", *sorted(os.path.join(top, name) for name in os.listdir(top)))
case("outlook message", ["-t", "mail", "--locations", "-e", "kestrel", "-e", "Gina", "-e", "erin@", "-e", "2024",
                         "-e", "inside", "-e", "osprey", "tender.msg"],
     ["\tkestrel\tbody, paragraph 1\tThe tender closes on Friday: kestrel.",
      "\tGina\tcc, paragraph 1\tGina Copy <gina@example.com>",
      "\terin@\tfrom, paragraph 1\tErin Sender <erin@example.com>",
      "\t2024\tdate, paragraph 1\t02 Jan 2024 10:00:00 +0000",
      "tender.msg//tender.xlsx\tinside", "tender.msg//Earlier note.msg\tosprey"])

# Outlook messages whose body is only compressed rich text: compressed here
# as the format describes it (greedy matches into a 4096-byte ring that
# begins with a fixed text; a reference to the write position ends it).
import zlib

RING_TEXT = (b"{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss \\fmodern "
             b"\\fscript \\fdecor MS Sans SerifSymbolArialTimes New RomanCourier{\\colortbl\\red0\\green0"
             b"\\blue0\r\n\\par \\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx")
assert len(RING_TEXT) == 207

def compress_rtf(rtf):
    history = bytearray(RING_TEXT)  # byte i sits at ring position i % 4096
    tokens = []
    at = 0
    while at < len(rtf):
        # Only bytes still in the ring, never the one at the write position.
        low = max(0, len(history) - 4095)
        for length in range(min(17, len(rtf) - at), 1, -1):
            found = history.rfind(rtf[at:at + length], low, len(history))
            if found >= 0:
                tokens.append(((found % 4096) << 4 | (length - 2)).to_bytes(2, "big"))
                break
        else:
            length = 1
            tokens.append(rtf[at:at + 1])
        history += rtf[at:at + length]
        at += length
    tokens.append(((len(history) % 4096) << 4).to_bytes(2, "big"))
    contents = bytearray()
    for run in range(0, len(tokens), 8):
        group = tokens[run:run + 8]
        contents.append(sum(1 << bit for bit, token in enumerate(group) if len(token) == 2))
        contents += b"".join(group)
    crc = zlib.crc32(bytes(contents), 0xFFFFFFFF) ^ 0xFFFFFFFF  # from 0, not inverted
    return struct.pack("<III", len(contents) + 12, len(rtf), 0x75465A4C) + struct.pack("<I", crc) + contents

def rtf_only_msg(name, subject, stored_rtf, attachment=None):
    folder = name + ".parts"
    os.makedirs(folder)
    msg_properties(folder, 32, [])
    msg_text(folder, 0x0037, subject)
    with open(os.path.join(folder, "__substg1.0_10090102"), "wb") as f:
        f.write(stored_rtf)
    if attachment:
        part = os.path.join(folder, "__attach_version1.0_#00000000")
        os.makedirs(part)
        msg_properties(part, 8, [])
        msg_text(part, 0x3707, os.path.basename(attachment))
        shutil.copy(attachment, os.path.join(part, "__substg1.0_37010102"))
    run("gsf", "createole", name, *sorted(os.path.join(folder, entry) for entry in os.listdir(folder)))

rich = (b"{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Helvetica;}}"
        b"{\\colortbl;\\red255\\green0\\blue0;}\\pard\\plain\\f0\\fs20 "
        b"The survey counted {\\b ptarmigan} nests, caf\\'e9 prices and \\u8364? fees.\\par "
        b"Second paragraph: the ptarmigan again.\\par}")
compressed_rich = compress_rtf(rich)
assert len(compressed_rich) < 200 < len(rich)  # the matches were used
rtf_only_msg("rich.msg", "Survey", compressed_rich)
case("compressed rich-text body", ["-t", "mail", "--locations", "-e", "ptarmigan", "-e", "caf\u00e9", "-e", "\u20ac",
                                   "rich.msg"],
     ["\tptarmigan\tbody, paragraph 1\tThe survey counted ptarmigan nests, caf\u00e9 prices and \u20ac fees",
      "\tptarmigan\tbody, paragraph 2\tSecond paragraph: the ptarmigan again."])
case("rich-text control words are not text", ["-t", "mail", "-e", "Helvetica", "-e", "fonttbl", "rich.msg"], [], [],
     ["rich.msg"])
# HTML kept inside rich text, as Outlook stores a mail received as HTML:
# the words shown are found, not the markup of the HTML or the RTF.
from_html = (b"{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 \\deff0{\\fonttbl{\\f0\\fswiss Arial;}}"
             b"{\\*\\htmltag19 <html>}{\\*\\htmltag34 <head><style>p.hiddenstyle {color:red}</style></head>}"
             b"{\\*\\htmltag50 <body>}\\htmlrtf {\\htmlrtf0 {\\*\\htmltag64 <p>}Price list for the heron project"
             b"\\htmlrtf\\par\\htmlrtf0 {\\*\\htmltag72 </p>}}\\htmlrtf}\\htmlrtf0 {\\*\\htmltag58 </body></html>}}")
rtf_only_msg("from-html.msg", "From HTML", compress_rtf(from_html))
case("html inside compressed rich text", ["-t", "mail", "--locations", "-e", "heron", "-e", "hiddenstyle", "-e", "Arial",
                                          "from-html.msg"],
     ["from-html.msg\theron", "\theron\tbody, paragraph 1\tPrice list for the heron project"], [],
     ["from-html.msg\theron,", "from-html.msg\thiddenstyle", "from-html.msg\tArial", "\thiddenstyle", "\tArial"])
# Its size declared as 4 GiB: read all the same, nothing of that size held.
lying = bytearray(compressed_rich)
lying[4:8] = struct.pack("<I", 0xFFFFFFFF)
rtf_only_msg("lying-size.msg", "Lying", bytes(lying))
case("compressed body, size lies", ["-t", "mail", "-e", "ptarmigan", "lying-size.msg"], ["lying-size.msg\tptarmigan"])
# Stored in 185 bytes, 236 once decompressed.
case("compressed body past its budget", ["-t", "mail", "--limit", "container-member-bytes=200", "-e", "ptarmigan",
                                         "rich.msg"], [],
     ["rich.msg: body: the member is larger than its budget (container-member-bytes)"])
# A damaged byte: the body is named, the attachment still searched.
damaged_rich = bytearray(compressed_rich)
damaged_rich[40] ^= 0x20
rtf_only_msg("rtf-damaged.msg", "Damaged", bytes(damaged_rich), f"{src}/notes.txt")
case("damaged compressed body", ["-t", "mail", "-e", "ptarmigan", "-e", "zirconium", "rtf-damaged.msg"],
     ["rtf-damaged.msg//notes.txt\tzirconium"],
     ["rtf-damaged.msg: body: the compressed rich text is damaged (its check sum does not match)"],
     ["rtf-damaged.msg\tptarmigan"])

# No public Outlook data file with a known licence could be had: only a file
# that is not one is tried.
with open("not-outlook.pst", "w") as f:
    f.write("zirconium, but not an Outlook data file\n")
case("not an outlook data file", ["-t", "mail", "-e", "zirconium", "not-outlook.pst"], [],
     ["not-outlook.pst: not an Outlook data file, or a damaged one"])

json.dump(cases, open("cases.json", "w"), indent=1)
