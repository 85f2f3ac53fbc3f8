#!/usr/bin/python3
"""Writes the deterministic tree of text files that bench/text.sh searches.

About 20,000 files (16,000 of them .txt/.rtf, ~840 MB of those) in nested and
hidden folders, sizes from 1 KB to 50 MB, some UTF-8 beyond ASCII, and about
1 % of the files holding one of the benchmark keywords. The same seed always
gives the same tree; a finished tree is marked and reused.
"""
import math
import os
import random
import sys

VERSION = "text-tree-1"
KEYWORDS = ["Zanzibar42", "quetzalcoatl"]
SELECTED_FILES = 16000
OTHER_FILES = 4000
TEXT_EXTENSIONS = [".txt"] * 9 + [".rtf"]
OTHER_EXTENSIONS = [".log", ".md", ".csv", ".xml", ".dat", ".html"]
LARGE_SIZES_MB = [50, 40, 30, 20, 12, 8, 6, 5]  # selected files beyond the usual range

ASCII_WORDS = (
    "the of and to in is was for on that with as by at from this be are it an or have "
    "not which but had were one all their has been would more will there can if about "
    "report budget invoice meeting project quarter revenue customer delivery schedule "
    "account balance payment summary figures north south east west office supplier "
    "contract review draft final notes minutes agenda approval request statement total"
).split()
UNICODE_WORDS = ["Grüße", "café", "naïve", "Ελλάδα", "Straße", "façade", "Zürich",
                 "déjà", "smörgåsbord", "Привет", "日本語", "€100"]


def corpus(rng, size, unicode_share):
    words = []
    length = 0
    while length < size:
        if rng.random() < unicode_share:
            word = rng.choice(UNICODE_WORDS)
        else:
            word = rng.choice(ASCII_WORDS)
        sep = "\n" if rng.random() < 0.08 else " "
        words.append(word + sep)
        length += len(word.encode()) + 1
    return "".join(words).encode()[:size]


def slice_of(text, offset, size):
    """size bytes of the corpus from offset, wrapping around."""
    out = bytearray()
    while len(out) < size:
        take = min(size - len(out), len(text) - offset)
        out += text[offset:offset + take]
        offset = 0
    return out


def small_size(rng):
    # Log-uniform between 1 KB and 230 KB.
    return int(math.exp(rng.uniform(math.log(1024), math.log(230 * 1024))))


def folder_names(rng, count):
    names = []
    for i in range(count):
        depth = rng.randint(0, 4)
        parts = []
        for d in range(depth):
            name = "d%d_%d" % (d, rng.randint(0, 9))
            if rng.random() < 0.1:
                name = "." + name  # hidden folder
            parts.append(name)
        names.append(os.path.join(*parts) if parts else "")
    return sorted(set(names))


def main():
    root = sys.argv[1]
    marker = os.path.join(root, ".bench-tree-complete")
    if os.path.exists(marker) and open(marker).read().strip() == VERSION:
        print("reusing", root)
        return
    rng = random.Random(20240517)
    ascii_text = corpus(rng, 8 << 20, 0.0)
    mixed_text = corpus(rng, 8 << 20, 0.05)
    folders = folder_names(rng, 600)

    entries = []  # (relative path, size, selected)
    for i in range(SELECTED_FILES):
        size = small_size(rng)
        if i < len(LARGE_SIZES_MB):
            size = LARGE_SIZES_MB[i] << 20
        entries.append((i, True, size))
    for i in range(OTHER_FILES):
        entries.append((SELECTED_FILES + i, False, small_size(rng)))

    selected_bytes = 0
    holding = 0
    for index, selected, size in entries:
        folder = rng.choice(folders)
        hidden = "." if rng.random() < 0.03 else ""
        ext = rng.choice(TEXT_EXTENSIONS if selected else OTHER_EXTENSIONS)
        name = "%sf%05d%s" % (hidden, index, ext)
        directory = os.path.join(root, folder)
        os.makedirs(directory, exist_ok=True)
        text = mixed_text if rng.random() < 0.2 else ascii_text
        data = slice_of(text, rng.randrange(len(text)), size)
        if ext == ".rtf":
            data[0:min(len(data), 26)] = b"{\\rtf1\\ansi\\deff0 {\\b x}  "[:min(len(data), 26)]
        if rng.random() < 0.01:
            keyword = rng.choice(KEYWORDS).encode()
            where = rng.randrange(max(1, size - len(keyword)))
            data[where:where + len(keyword)] = keyword
            data = data[:size]
            holding += 1
        with open(os.path.join(directory, name), "wb") as out:
            out.write(data)
        if selected:
            selected_bytes += len(data)
    with open(marker, "w") as out:
        out.write(VERSION + "\n")
    print("wrote %d files, %d selected (%.0f MB), %d holding a keyword" %
          (len(entries), SELECTED_FILES, selected_bytes / 1e6, holding))


if __name__ == "__main__":
    main()
