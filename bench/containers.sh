#!/bin/bash
# Archive benchmark of dorvale-search.
#
#   bench/containers.sh [TREE]
#
# Over the files of bench/make_container_tree.py (TREE, default
# /tmp/dorvale-container-bench; made when missing), hyperfine times, in
# pairs:
# 1. 2,000 .docx files (about 100 MB) searched unpacked and as one zip, with
#    one job and with the default jobs, and prints the zip's rate as a share
#    of the unpacked files' rate (goal: 80 %; a zip's members are inflated
#    in turn by one reader, and searched by it and by helpers as many as the
#    other jobs);
# 2. a tar.gz of 200 MB of text searched, against gzip -dc of the same file
#    (goal: no slower than its decompression);
# 3. the same text zipped by 7-Zip, deflated (libarchive, zlib) and in
#    Deflate64 (our own inflater), with one job.
# The matches found are checked to be the same both ways first.
#
# Environment: DORVALE_SEARCH (the program; default build/cli/dorvale-search).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
program=${DORVALE_SEARCH:-$repo/build/cli/dorvale-search}
tree=${1:-/tmp/dorvale-container-bench}
[ -x "$program" ] || { echo "containers.sh: $program: not built (set DORVALE_SEARCH)" >&2; exit 2; }
command -v hyperfine >/dev/null || { echo "containers.sh: hyperfine is not installed" >&2; exit 2; }
/usr/bin/python3 "$here/make_container_tree.py" "$tree"
cd "$tree"
work=$(mktemp -d /tmp/containers-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
calc() { /usr/bin/python3 -c "print($1)"; }
keyword=quetzalkoatl

# The same documents must be found both ways.
"$program" -t word -e "$keyword" unpacked | sed 's|^unpacked/||; s|\t.*||' | sort >"$work/loose"
"$program" -t archive -e "$keyword" docs.zip | sed 's|^docs.zip//||; s|\t.*||' | sort >"$work/zipped"
cmp -s "$work/loose" "$work/zipped" || { echo "containers.sh: the zip and the files give different matches" >&2; exit 1; }
"$program" -t archive -e "$keyword" logs.tar.gz | sed 's|^logs.tar.gz//||; s|\t.*||' | sort >"$work/tarred"
"$program" -t text -e "$keyword" logs | sed 's|^logs/||; s|\t.*||' | sort >"$work/logs"
cmp -s "$work/tarred" "$work/logs" || { echo "containers.sh: the tar.gz and the files give different matches" >&2; exit 1; }
"$program" -t archive -e "$keyword" logs-deflate64.zip | sed 's|^logs-deflate64.zip//||; s|\t.*||' | sort >"$work/zipped64"
cmp -s "$work/zipped64" "$work/logs" || { echo "containers.sh: the Deflate64 zip and the files give different matches" >&2; exit 1; }

mean() { /usr/bin/python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['results'][int(sys.argv[2])]['mean'])" "$@"; }

for jobs in 1 default; do
  option=()
  [ "$jobs" = default ] || option=(-j "$jobs")
  echo "== 2,000 .docx, unpacked and in one zip ($(du -m docs.zip | cut -f1) MB), jobs: $jobs"
  hyperfine -N -w 1 -r 5 --export-json "$work/docx.json" \
    "$program ${option[*]} -t word -e $keyword unpacked" \
    "$program ${option[*]} -t archive -e $keyword docs.zip" | grep -E 'Benchmark|Time'
  loose=$(mean "$work/docx.json" 0)
  zipped=$(mean "$work/docx.json" 1)
  printf '  the zip is searched at %.0f %% of the rate of the unpacked files\n' "$(calc "100 * $loose / $zipped")"
done

echo "== a tar.gz of 200 MB of text ($(du -m logs.tar.gz | cut -f1) MB), against its decompression"
hyperfine -N -w 1 -r 5 --export-json "$work/tar.json" \
  "gzip -dc logs.tar.gz" "$program -t archive -e $keyword logs.tar.gz" | grep -E 'Benchmark|Time'
printf '  searched in %.2f of the time gzip -dc takes\n' "$(calc "$(mean "$work/tar.json" 1) / $(mean "$work/tar.json" 0)")"

echo "== 200 MB of text zipped, deflated ($(du -m logs-deflate.zip | cut -f1) MB) and in Deflate64 ($(du -m logs-deflate64.zip | cut -f1) MB), jobs: 1"
hyperfine -N -w 1 -r 5 --export-json "$work/deflate64.json" \
  "$program -j 1 -t archive -e $keyword logs-deflate.zip" \
  "$program -j 1 -t archive -e $keyword logs-deflate64.zip" | grep -E 'Benchmark|Time'
printf '  the Deflate64 zip is searched in %.2f of the time of the deflated one\n' \
  "$(calc "$(mean "$work/deflate64.json" 1) / $(mean "$work/deflate64.json" 0)")"
