#!/bin/bash
# Start-up of dorvale-search against ripgrep: both searching an empty folder,
# in paired rounds (hyperfine), and the shared libraries the program loads
# before it reads anything (those a format needs only when it meets its first
# file are loaded then: the PDF reader, the archive and mail readers,
# PostgreSQL's client).
#
#   bench/startup.sh
#
# DORVALE_SEARCH=/path/to/dorvale-search uses that binary instead of building
# one (Release) in BENCH_BUILD_DIR (default /tmp/dorvale-build-bench).
# ROUNDS (default 5) and RUNS per round (default 20). Needs ripgrep,
# hyperfine and python3.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
rounds=${ROUNDS:-5}
runs=${RUNS:-20}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for tool in rg hyperfine /usr/bin/python3; do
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

mkdir "$work/empty"
# The libraries mapped once the program has started: those it links and
# theirs (LD_DEBUG lists each one the loader opens).
loaded=$(LD_DEBUG=files "$search" "$work/empty" Zanzibar42 2>&1 >/dev/null | grep -c 'file=.*\[0\];  needed by' || true)
echo "== shared libraries loaded at start: $loaded (rg: $(LD_DEBUG=files rg -l Zanzibar42 "$work/empty" 2>&1 >/dev/null | grep -c 'file=.*\[0\];  needed by' || true))"

echo "== start-up on an empty folder, $rounds paired rounds of $runs runs"
for round in $(seq 1 "$rounds"); do
    hyperfine -N --warmup 3 --runs "$runs" -i --style none --export-json "$work/round-$round.json" \
        -n dorvale "'$search' '$work/empty' Zanzibar42" \
        -n rg "rg -F -l Zanzibar42 '$work/empty'" >/dev/null 2>&1
done
/usr/bin/python3 - "$work" "$rounds" <<'PY'
import json, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
rows = [{x["command"]: x["mean"] for x in json.load(open("%s/round-%d.json" % (work, r)))["results"]}
        for r in range(1, rounds + 1)]
for i, row in enumerate(rows, 1):
    print("round %d: dorvale %.1f ms, rg %.1f ms, %.2fx" % (i, row["dorvale"] * 1e3, row["rg"] * 1e3,
                                                          row["dorvale"] / row["rg"]))
print("median: dorvale %.1f ms, rg %.1f ms, %.2fx" % (
    statistics.median(r["dorvale"] for r in rows) * 1e3, statistics.median(r["rg"] for r in rows) * 1e3,
    statistics.median(r["dorvale"] / r["rg"] for r in rows)))
PY
