#!/bin/bash
# Hostile-file benchmark of dorvale-search.
#
#   bench/hostile.sh [OFFICE_TREE]
#
# 1. Interrupt latency: for each zip bomb of tests/cli/make_hostile_files.py,
#    read with the inflation budget lifted (so that the reading runs long),
#    and a 1 GB CSV file, a SIGINT is sent 0.5 s into the search; prints the time from the signal
#    to the end of the process (goal: 0.5 s in Release, 1.5 s under
#    AddressSanitizer) and the exit status (130 when interrupted); the same
#    for a PDF page of 1 GiB of drawing and one of nested forms, with the
#    page budget lifted.
# 1b. The whole read, at the default budget, of the hostile files that the
#    budget cuts (goal: 2 s each).
# 2. Keyword scaling: over each format folder of the office benchmark tree
#    (bench/office.py generate; OFFICE_TREE, default /tmp/dorvale-office-bench),
#    hyperfine times the search for the benchmark's two keywords and for
#    10,000 keywords (the two among them) and prints the ratio (goal: at
#    most 3).
#
# Environment: DORVALE_SEARCH (the program; default build/cli/dorvale-search).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
program=${DORVALE_SEARCH:-$repo/build/cli/dorvale-search}
tree=${1:-/tmp/dorvale-office-bench}
[ -x "$program" ] || { echo "hostile.sh: $program: not built (set DORVALE_SEARCH)" >&2; exit 2; }
command -v hyperfine >/dev/null || { echo "hostile.sh: hyperfine is not installed" >&2; exit 2; }

work=$(mktemp -d /tmp/hostile-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
calc() { /usr/bin/python3 -c "print($1)"; }

echo "== interrupt latency (SIGINT 0.5 s into the reading, budget lifted)"
/usr/bin/python3 "$repo/tests/cli/make_hostile_files.py" "$work/hostile" >/dev/null
lifted=(--limit member-bytes=1T --limit package-bytes=1T --limit inflation-ratio=1000000
        --limit xml-text-bytes=1T --limit pdf-page-ms=100000000 --limit pdf-page-chars=1T)
# And a 1 GB CSV file, whose used-range pass reads the whole file. Its first
# cell holds one keyword, so the raw-byte check cannot settle it unread and
# every cell is read while the other keyword is looked for.
mkdir -p "$work/hostile/csv-1gb"
/usr/bin/python3 -c "
import sys
row = ','.join('cell%d' % i for i in range(20)) + '\n'
with open(sys.argv[1], 'w') as f:
    f.write('alpha\n')
    f.write(row * 8000000)" "$work/hostile/csv-1gb/big.csv"
for name in docx-element-bomb xlsx-row-bomb xlsx-huge-text csv-1gb pdf-content-1gib pdf-nested-forms; do
  "$program" --types all "${lifted[@]}" "$work/hostile/$name" alpha,omega >/dev/null 2>&1 &
  pid=$!
  sleep 0.5
  sent=$(date +%s.%N)
  kill -INT "$pid" 2>/dev/null || true
  rc=0
  wait "$pid" || rc=$?
  ended=$(date +%s.%N)
  printf '  %-22s exit %3d, %.3f s from the signal to the end\n' "$name" "$rc" "$(calc "$ended - $sent")"
done

echo
echo "== the whole read of a hostile file at the default budget (mean of 3 runs; goal: 2 s)"
for name in docx-fast-bomb odt-fast-bomb docx-600000-paragraphs docx-element-bomb xlsx-row-bomb \
            xlsx-shared-string-count-bomb xlsb-shared-string-count-bomb \
            pdf-giant-page pdf-content-1gib pdf-nested-forms pdf-kids-one-page-100000-times; do
  hyperfine -N --runs 3 --export-json "$work/default.json" -i \
    "$program --types all $work/hostile/$name alpha,omega" >/dev/null 2>&1 || {
      echo "  $name: hyperfine failed"; continue; }
  printf '  %-32s %.3f s\n' "$name" "$(/usr/bin/python3 -c "
import json,sys
print(json.load(open(sys.argv[1]))['results'][0]['mean'])" "$work/default.json")"
done

# The window's worker: Cancel and Skip pressed 0.5 s into the same files
# (default budget; dorvale-worker-bench, built beside the program).
worker_bench=${DORVALE_WORKER_BENCH:-$(dirname "$program")/../bench/worker/dorvale-worker-bench}
if [ -x "$worker_bench" ]; then
  echo
  echo "== the window's worker: Cancel and Skip 0.5 s into the reading (default budget)"
  for name in docx-element-bomb csv-1gb; do
    for button in CANCEL SKIP; do
      acted=$(env "${button}_AFTER_MS=500" "$worker_bench" .docx,.xlsx,.csv "$work/hostile/$name" alpha,omega \
                2>&1 >/dev/null | grep 'acted after' || echo "did not act (the search had ended)")
      printf '  %-22s %-6s %s\n' "$name" "$(echo "$button" | tr A-Z a-z)" "$acted"
    done
  done
fi

echo
echo "== keyword scaling: 2 keywords against 10,000 (tree $tree)"
if [ ! -d "$tree" ]; then
  echo "  no tree: make it with bench/office.py generate $tree"
  exit 0
fi
keywords="quetzalkoatl,xylographia"
many=$(/usr/bin/python3 -c "print(','.join(['quetzalkoatl', 'xylographia'] + ['kw%05dzq' % i for i in range(9998)]))")
for format in docx xlsx odt csv doc xls; do
  [ -d "$tree/$format" ] || continue
  hyperfine -N --warmup 1 --runs 5 --export-json "$work/$format.json" \
    -n two "$program --types excel,word $tree/$format $keywords" \
    -n many "$program --types excel,word $tree/$format $many" >/dev/null 2>&1 || {
      echo "  $format: hyperfine failed"; continue; }
  read -r two manyt < <(/usr/bin/python3 -c "
import json,sys
r=json.load(open(sys.argv[1]))['results']
print(r[0]['mean'], r[1]['mean'])" "$work/$format.json")
  printf '  %-5s two keywords %7.3f s, 10,000 keywords %7.3f s: %.2fx\n' "$format" "$two" "$manyt" \
    "$(calc "$manyt / $two")"
done
