#!/usr/bin/env python3
"""Makes the zip packages of tst_zippackage with Python's zipfile.

    make_zip_packages.py OUTDIR
"""
import io
import os
import sys
import zipfile

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
text = b"<a>" + b"zipword " * 5000 + b"</a>"


def package(name, members, **options):
    with zipfile.ZipFile(os.path.join(out, name), "w", **options) as z:
        for member, data, compression in members:
            z.writestr(zipfile.ZipInfo(member) if compression is None else member, data,
                       compress_type=compression or zipfile.ZIP_STORED)


package("stored.zip", [("a.xml", text, zipfile.ZIP_STORED)])
package("deflated.zip", [("a.xml", text, zipfile.ZIP_DEFLATED), ("empty.xml", b"", zipfile.ZIP_DEFLATED)])
with zipfile.ZipFile(os.path.join(out, "zip64.zip"), "w", allowZip64=True) as z:
    with z.open("a.xml", "w", force_zip64=True) as member:
        member.write(text)
# Written to a stream that cannot seek, members carry data descriptors.
stream = io.BytesIO()


class Unseekable(io.RawIOBase):
    def writable(self):
        return True

    def write(self, data):
        return stream.write(data)


with zipfile.ZipFile(Unseekable(), "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("a.xml", text)
with open(os.path.join(out, "descriptor.zip"), "wb") as f:
    f.write(stream.getvalue())
with zipfile.ZipFile(os.path.join(out, "comment.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("a.xml", text)
    z.comment = b"PK\x05\x06 a comment that holds the end record's signature" + b"x" * 3000
import warnings
warnings.simplefilter("ignore")
with zipfile.ZipFile(os.path.join(out, "duplicate.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("a.xml", b"<a>first</a>")
    z.writestr("a.xml", text)
# One byte of the deflated data flipped.
with open(os.path.join(out, "deflated.zip"), "rb") as f:
    data = bytearray(f.read())
data[30 + len("a.xml") + 40] ^= 0x55
with open(os.path.join(out, "flipped.zip"), "wb") as f:
    f.write(data)
with open(os.path.join(out, "cut.zip"), "wb") as f:
    f.write(data[:len(data) // 3])


# The member's size as its headers give it, replaced by size: less than it
# inflates to (a reader that trusts it must not stop short or overrun), or more.
def with_declared_size(name, size):
    with open(os.path.join(out, "deflated.zip"), "rb") as f:
        data = bytearray(f.read())
    data[22:26] = size.to_bytes(4, "little")
    directory = data.index(b"PK\x01\x02")
    data[directory + 24:directory + 28] = size.to_bytes(4, "little")
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


with_declared_size("understated.zip", 100)
with_declared_size("overstated.zip", 10 * len(text))
# Twelve members of 4 MiB of zeros each (about 1,000 to 1): none past the ratio
# alone, the package past it after 32 MiB.
with zipfile.ZipFile(os.path.join(out, "small-bombs.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    for i in range(12):
        z.writestr("m%02d.xml" % i, bytes(4 * 1024 * 1024 - 64))
