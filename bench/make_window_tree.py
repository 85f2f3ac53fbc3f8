#!/usr/bin/python3
"""Writes the tree that bench/window.sh searches: COUNT small text files in
folders of 1,000, every one holding the keyword Zanzibar42 once, so that the
window gets one row per file. A finished tree is marked and reused.

  make_window_tree.py TREE COUNT
"""
import os
import sys

KEYWORD = "Zanzibar42"


def main():
    root, count = sys.argv[1], int(sys.argv[2])
    marker = os.path.join(root, ".window-tree-complete")
    if os.path.exists(marker) and open(marker).read().strip() == str(count):
        print("reusing", root)
        return
    for index in range(count):
        folder = os.path.join(root, "d%03d" % (index // 1000))
        if index % 1000 == 0:
            os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "report %06d.txt" % index), "w") as out:
            out.write("Quarterly figures for office %d. %s appears here once.\n" % (index, KEYWORD))
    with open(marker, "w") as out:
        out.write("%d\n" % count)
    print("wrote %d files" % count)


if __name__ == "__main__":
    main()
