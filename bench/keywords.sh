#!/bin/bash
# Cost of a long keyword list (-f, 10,000 keywords) to dorvale-search, one
# build against another.
#
#   bench/keywords.sh NEW_PROGRAM [OLD_PROGRAM]
#
# Makes, in a temporary folder, a list of 10,000 keywords (two words, then
# pseudo-words of 6 to 12 letters), a folder holding one small .txt file, and
# a folder of 200 docx and one of 200 xlsx, copies of the test fixtures.
# Checks that both programs list the same thing for each command, then times
# with hyperfine:
#   --types text over the .txt folder      (start-up, and one text file)
#   --types text over the office folders   (start-up alone: nothing to read)
#   the docx and the xlsx folders, as by family and with --case-sensitive.
# RUNS (default 20) timed runs of each. Needs hyperfine and python3.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
new=${1:?usage: bench/keywords.sh NEW_PROGRAM [OLD_PROGRAM]}
old=${2:-}
runs=${RUNS:-20}
data="$repo/tests/data"

work=$(mktemp -d /tmp/keywords-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

python3 - "$work/keywords.txt" <<'EOF'
import random, sys
rng = random.Random(10000)
words = ["Zanzibar42", "quetzalcoatl"]
seen = set(words)
while len(words) < 10000:
    word = "".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(6, 12)))
    if word not in seen:
        seen.add(word)
        words.append(word)
open(sys.argv[1], "w").write("\n".join(words) + "\n")
EOF
mkdir -p "$work/text" "$work/office/docx" "$work/office/xlsx"
echo hi > "$work/text/a.txt"
for i in $(seq -w 0 99); do
  cp "$data/docx/lowriter.docx" "$work/office/docx/a$i.docx"
  cp "$data/docx/pydocx.docx" "$work/office/docx/b$i.docx"
  cp "$data/xlsx/openpyxl-mixed.xlsx" "$work/office/xlsx/a$i.xlsx"
  cp "$data/xlsx/libreoffice-saved.xlsx" "$work/office/xlsx/b$i.xlsx"
done

commands=(
  "--types text -f $work/keywords.txt $work/text"
  "--types text -f $work/keywords.txt $work/office"
  "-f $work/keywords.txt $work/office/docx"
  "--case-sensitive -f $work/keywords.txt $work/office/docx"
  "-f $work/keywords.txt $work/office/xlsx"
  "--case-sensitive -f $work/keywords.txt $work/office/xlsx"
)
for arguments in "${commands[@]}"; do
  echo "== dorvale-search ${arguments//$work/\$tree}"
  if [ -n "$old" ]; then
    # Exit status 1 (nothing listed) is an answer here, not a failure.
    cmp <("$old" $arguments 2>&1 || true) <("$new" $arguments 2>&1 || true) \
      || { echo "keywords.sh: the two programs list different things" >&2; exit 1; }
    hyperfine -N -i -w 3 -r "$runs" -n old "$old $arguments" -n new "$new $arguments" 2>&1 \
      | grep -E 'Benchmark|Time|faster'
  else
    hyperfine -N -i -w 3 -r "$runs" -n new "$new $arguments" 2>&1 | grep -E 'Benchmark|Time'
  fi
done
