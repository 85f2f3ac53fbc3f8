#!/usr/bin/python3
"""Makes the csv tree of bench/csv.sh: the 2,000 .csv files of the office
benchmark (bench/office.py, the same seeds: the same files), with the two
keywords in about 1 % of them, and TREE/expected.tsv listing those files.

  make_csv_tree.py TREE     (kept when it is already complete)
"""

import os
import random
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import office  # noqa: E402


def generate(root):
    stamp = os.path.join(root, ".complete")
    version = f"csv {office.GENERATOR_VERSION} scale {office.SCALE}"
    if os.path.exists(stamp) and open(stamp).read().strip() == version:
        print(f"tree {root}: already made", file=sys.stderr)
        return
    if os.path.exists(root):
        shutil.rmtree(root)
    os.makedirs(root)
    count = office.COUNTS["csv"]
    keyword_files = set(random.Random("csv-keyword-files").sample(
        range(count), max(2, round(count * office.KEYWORD_SHARE))))
    expected = []
    for index in range(count):
        rng = random.Random(f"csv-{index}")
        rows, columns = rng.randint(20, 260), rng.randint(3, 9)
        plan = {}
        if index in keyword_files:
            plan = office.plan_keywords(random.Random(f"csv-{index}-keywords"), rows * columns)
        folder = office.folder_of(root, "csv", index)
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, f"csv{index:04d}.csv")
        office.make_csv(path, rng, rows, columns, plan)
        found = sorted({k for ks in plan.values() for k in ks}, key=office.KEYWORDS.index)
        if found:
            expected.append((path, found))
    with open(os.path.join(root, "expected.tsv"), "w") as out:
        for path, found in expected:
            out.write(f"{path}\t{','.join(found)}\n")
    with open(stamp, "w") as out:
        out.write(version + "\n")


if __name__ == "__main__":
    generate(sys.argv[1])
