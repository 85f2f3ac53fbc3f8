#!/usr/bin/python3
"""Writes the deterministic tree of 200,000 small text files that bench/text.sh
searches besides its large tree: where the walk and the cost per file (open,
read, close) count, not the bytes.

500 folders, two levels deep, some hidden; 400 files each; sizes from 200
bytes to 16 KB (log-uniform, about 4 KB on average); nine in ten .txt, the rest
.rtf and other extensions; about 1 % of the files hold one of the benchmark
keywords. The same seed always gives the same tree; a finished tree is marked
and reused.
"""
import math
import os
import random
import sys

VERSION = "small-tree-1"
KEYWORDS = ["Zanzibar42", "quetzalcoatl"]
FOLDERS = 500
FILES_PER_FOLDER = 400
EXTENSIONS = [".txt"] * 18 + [".rtf", ".log"]
WORDS = (
    "the of and to in is was for on that with as by at from this be are it an or "
    "report budget invoice meeting project quarter revenue customer delivery schedule "
    "account balance payment summary figures office supplier contract review draft"
).split()


def main():
    root = sys.argv[1]
    marker = os.path.join(root, ".bench-tree-complete")
    if os.path.exists(marker) and open(marker).read().strip() == VERSION:
        print("reusing", root)
        return
    rng = random.Random(20251218)
    corpus = " ".join(rng.choice(WORDS) for _ in range(400000)).encode()
    holding = 0
    total = 0
    for f in range(FOLDERS):
        hidden = "." if f % 37 == 0 else ""
        folder = os.path.join(root, "g%02d" % (f % 25), "%sf%03d" % (hidden, f))
        os.makedirs(folder, exist_ok=True)
        for i in range(FILES_PER_FOLDER):
            size = int(math.exp(rng.uniform(math.log(200), math.log(16 * 1024))))
            start = rng.randrange(len(corpus) - size)
            data = bytearray(corpus[start:start + size])
            if rng.random() < 0.01:
                keyword = rng.choice(KEYWORDS).encode()
                where = rng.randrange(max(1, size - len(keyword)))
                data[where:where + len(keyword)] = keyword
                holding += 1
            name = "n%05d%s" % (f * FILES_PER_FOLDER + i, rng.choice(EXTENSIONS))
            with open(os.path.join(folder, name), "wb") as out:
                out.write(data)
            total += len(data)
    with open(marker, "w") as out:
        out.write(VERSION + "\n")
    print("wrote %d files (%.0f MB), %d holding a keyword"
          % (FOLDERS * FILES_PER_FOLDER, total / 1e6, holding))


if __name__ == "__main__":
    main()
