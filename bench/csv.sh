#!/bin/bash
# CSV benchmark: dorvale-search against `rg -i` over the same folder.
#
#   bench/csv.sh [TREE]
#
# Makes (or reuses) the 2,000 .csv files of the office benchmark (22 MB, the
# two keywords in about 1 % of them; bench/make_csv_tree.py; TREE defaults to
# /tmp/dorvale-csv-bench). Then, warm cache:
#   - checks that dorvale-search and rg -i list exactly the files that hold a
#     keyword;
#   - times in one hyperfine run dorvale-search (-j1 and all cores), rg -i
#     (-j1 and all cores) and the window's worker (dorvale-worker-bench: the
#     form's search, one file at a time through the automation adapter), and
#     prints each one's ratio to its peer: ours -j1 / rg -i -j1, ours / rg -i
#     at all cores, the worker / ours -j1.
#
# Environment: DORVALE_SEARCH (default build/cli/dorvale-search),
# DORVALE_WORKER_BENCH (default bench/worker/dorvale-worker-bench of the same
# build), DORVALE_SEARCH_BEFORE (another build's dorvale-search, timed -j1 in
# the same run, "before"), RUNS (timed runs of each, default 10).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
tree=${1:-/tmp/dorvale-csv-bench}
program=${DORVALE_SEARCH:-$repo/build/cli/dorvale-search}
worker_bench=${DORVALE_WORKER_BENCH:-$(dirname "$program")/../bench/worker/dorvale-worker-bench}
runs=${RUNS:-10}
python=/usr/bin/python3
keywords="quetzalkoatl,xylographia"

[ -x "$program" ] || { echo "csv.sh: $program: not built (set DORVALE_SEARCH)" >&2; exit 2; }
for tool in hyperfine rg; do
  command -v "$tool" >/dev/null || { echo "csv.sh: $tool is not installed" >&2; exit 2; }
done

work=$(mktemp -d /tmp/csv-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

"$python" "$here/make_csv_tree.py" "$tree"
tree=$(cd "$tree" && pwd)
dir="$tree/csv"
find "$dir" -type f -print0 | xargs -0 cat > /dev/null
printf 'tree: %d files, %s\n' "$(find "$dir" -type f | wc -l)" "$(du -sh "$dir" | cut -f1)"

rg_command=(rg -i -F -l -e quetzalkoatl -e xylographia "$dir")
expected_files() { cut -f1 "$tree/expected.tsv" | sort; }

"$program" --types excel "$dir" "$keywords" > "$work/ours.tsv" 2> "$work/ours.err" || true
if "$python" "$here/office.py" compare "$tree/expected.tsv" "$work/ours.tsv" > "$work/verdict" 2>&1; then
  echo "dorvale-search: the expected files ($(cat "$work/verdict"))"
else
  echo "dorvale-search: DIFFERENT: $(cat "$work/verdict")"
fi
[ -s "$work/ours.err" ] && { echo "  named on standard error:"; head -3 "$work/ours.err" | sed 's/^/    /'; }
"${rg_command[@]}" | sort > "$work/rg.txt" || true
if diff -q <(expected_files) "$work/rg.txt" > /dev/null; then
  echo "rg -i: the expected files ($(wc -l < "$work/rg.txt"))"
else
  echo "rg -i: DIFFERENT files ($(wc -l < "$work/rg.txt") listed)"
fi

commands=(
  -n "ours -j1" "'$program' -j1 --types excel '$dir' '$keywords'"
  -n "rg -i -j1" "rg -i -F -l -j1 -e quetzalkoatl -e xylographia '$dir'"
  -n "ours" "'$program' --types excel '$dir' '$keywords'"
  -n "rg -i" "rg -i -F -l -e quetzalkoatl -e xylographia '$dir'"
)
[ -x "$worker_bench" ] && commands+=(-n "window" "'$worker_bench' .csv '$dir' '$keywords'")
before=${DORVALE_SEARCH_BEFORE:-}
[ -n "$before" ] && commands+=(-n "before -j1" "'$before' -j1 --types excel '$dir' '$keywords'")
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
hyperfine -N -i --warmup 2 --runs "$runs" --style none --export-json "$work/times.json" \
  "${commands[@]}" > /dev/null 2>&1
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"
"$python" - "$work/times.json" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
for name, r in results.items():
    print(f"  {name:10s} {r['mean'] * 1000:8.1f} ms ± {r['stddev'] * 1000:5.1f}  (median {r['median'] * 1000:.1f} ms)")
def ratio(a, b, goal=None):
    if a in results and b in results:
        value = results[a]["mean"] / results[b]["mean"]
        verdict = "" if goal is None else (f"  goal <= {goal}: " + ("met" if value <= goal else "NOT met"))
        print(f"  {a} / {b}: {value:.2f}x{verdict}")
ratio("ours -j1", "rg -i -j1", 1.5)
ratio("ours", "rg -i")
ratio("window", "ours -j1", 1.3)
ratio("before -j1", "ours -j1")
ratio("before -j1", "rg -i -j1")
PY
