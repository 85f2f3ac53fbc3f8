#!/bin/bash
# Throughput and memory of the text reader, against ripgrep and grep.
#
#   bench/text.sh [PARENT_DIR]
#
# Makes (or reuses) a deterministic tree of about 1 GB of text files under
# PARENT_DIR (default /tmp), warms the page cache, and times with hyperfine,
# side by side, one thread each:
#   dorvale-search --types text DIR KEYWORDS
#   rg -F -l -j1 --hidden --no-ignore   (restricted to .txt and .rtf)
#   grep -rlF                            (restricted to .txt and .rtf)
# after checking that all three list the same files; then prints the ratios
# to rg. Last, searches one 2 GB text file under /usr/bin/time -v and prints
# the peak resident memory.
#
# DORVALE_SEARCH=/path/to/dorvale-search uses that binary instead of building
# one (Release) in BENCH_BUILD_DIR (default /tmp/dorvale-build-bench). Needs ripgrep, hyperfine,
# time and python3 (Debian's packages of the same names).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
parent=${1:-/tmp}
tree="$parent/dorvale-bench-tree"
bigdir="$parent/dorvale-bench-big"
keywords="Zanzibar42,quetzalcoatl"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for tool in rg hyperfine grep /usr/bin/time /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done

search=${DORVALE_SEARCH:-}
if [ -z "$search" ]; then
    echo "== building dorvale-search (Release)"
    build=${BENCH_BUILD_DIR:-/tmp/dorvale-build-bench}
    cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" --target dorvale-search -j"$(nproc)" >/dev/null
    search="$build/cli/dorvale-search"
fi

echo "== tree"
/usr/bin/python3 "$here/make_text_tree.py" "$tree"

dorvale_cmd="'$search' --types text '$tree' '$keywords'"
rg_cmd="rg -F -l -j1 --hidden --no-ignore -g '*.txt' -g '*.rtf' -e Zanzibar42 -e quetzalcoatl '$tree'"
grep_cmd="grep -rlF --include='*.txt' --include='*.rtf' -e Zanzibar42 -e quetzalcoatl '$tree'"

echo "== warming the cache"
find "$tree" -type f -print0 | xargs -0 cat >/dev/null

echo "== same files listed by all three"
eval "$dorvale_cmd" | cut -f1 | sort >"$work/dorvale.txt" || true
eval "$rg_cmd" | sort >"$work/rg.txt" || true
eval "$grep_cmd" | sort >"$work/grep.txt" || true
if ! cmp -s "$work/dorvale.txt" "$work/rg.txt" || ! cmp -s "$work/rg.txt" "$work/grep.txt"; then
    echo "the lists differ:" >&2
    diff "$work/rg.txt" "$work/dorvale.txt" | head -20 >&2 || true
    diff "$work/rg.txt" "$work/grep.txt" | head -20 >&2 || true
    exit 1
fi
echo "$(wc -l <"$work/rg.txt") files each"

echo "== timing (warm cache, one thread each)"
# The tools exit 1 when nothing matches; -i keeps hyperfine from failing then.
hyperfine -N --warmup 2 --runs 10 -i --export-json "$work/times.json" \
    -n dorvale-search "$dorvale_cmd" -n "rg -j1" "$rg_cmd" -n "grep" "$grep_cmd" \
    2>&1 | sed -n '/Benchmark\|Time\|Range/p'

/usr/bin/python3 - "$work/times.json" <<'EOF'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
base = results["rg -j1"]["mean"]
print("\n%-16s %10s %12s" % ("command", "mean (s)", "ratio to rg"))
for name in ("dorvale-search", "rg -j1", "grep"):
    mean = results[name]["mean"]
    print("%-16s %10.3f %11.2fx" % (name, mean, mean / base))
d, g = results["dorvale-search"]["mean"], results["grep"]["mean"]
print("\ngoal: dorvale-search <= 1.0x rg and faster than grep: %s"
      % ("met" if d <= base and d < g else "NOT met"))
EOF

echo "== memory: one 2 GB text file"
mkdir -p "$bigdir"
big="$bigdir/big.txt"
if [ "$(stat -c %s "$big" 2>/dev/null || echo 0)" != 2147483658 ]; then
    # yes ends on SIGPIPE once head has enough.
    (set +o pipefail; yes "A line of plain text that repeats, with Grüße now and then." \
        | head -c 2147483648 >"$big")
    printf 'Zanzibar42' >>"$big"
fi
/usr/bin/time -v "$search" --types text "$bigdir" "$keywords" >"$work/big.out" 2>"$work/time.txt"
grep -q "big.txt" "$work/big.out" || { echo "the 2 GB file was not found" >&2; exit 1; }
rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
wall=$(sed -n 's/.*Elapsed (wall clock) time.*: //p' "$work/time.txt")
echo "peak resident memory: $((rss / 1024)) MB (limit 64 MB), wall time $wall"
[ "$rss" -lt $((64 * 1024)) ] || { echo "memory over the limit" >&2; exit 1; }
