#!/bin/bash
# The index against the live search, on bench/office.sh's tree.
#
#   bench/index.sh [TREE]
#
# Makes (or reuses) the office tree (bench/office.py; TREE defaults to
# /tmp/dorvale-office-bench), then, warm cache, in paired hyperfine runs:
#   - the live search of the 2,000 .docx files (default jobs), beside the
#     indexed search with nothing changed, and with 1 % of the files touched
#     before each run (they are read again);
#   - building the index from nothing, against the live search of the same
#     files (the rate);
#   - a query over the 1,000,000-cell workbook's stored cells, for a keyword
#     that is in none of them and for one that is in the last cell;
#   - the index's size against the content it stores;
# each for an SQLite file and for a PostgreSQL server started in a scratch
# folder (skipped where the server is not installed). Every indexed search's
# output is checked against the live one first.
#
# Environment: DORVALE_SEARCH (default build/cli/dorvale-search), RUNS
# (default 10).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
tree=${1:-/tmp/dorvale-office-bench}
program=${DORVALE_SEARCH:-$repo/build/cli/dorvale-search}
runs=${RUNS:-10}
keywords="quetzalkoatl,xylographia"

[ -x "$program" ] || { echo "index.sh: $program: not built (set DORVALE_SEARCH)" >&2; exit 2; }
command -v hyperfine >/dev/null || { echo "index.sh: hyperfine is not installed" >&2; exit 2; }

/usr/bin/python3 "$here/office.py" generate "$tree"
tree=$(cd "$tree" && pwd)
work=$(mktemp -d /tmp/index-bench.XXXXXX)
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then
    runuser -u postgres -- "$pg_bin/pg_ctl" -D "$work/pg/data" -m fast -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

docx="$tree/docx"
big="$tree/big-xlsx"
touched=$(find "$docx" -name '*.docx' | sort | awk 'NR % 100 == 0')

# Outputs of the live and indexed searches must be the same, byte for byte.
check_same() {
  local index=$1 folder=$2 words=$3
  "$program" -t all "$folder" "$words" > "$work/live.txt" 2> /dev/null || true
  "$program" -t all --index="$index" "$folder" "$words" > "$work/indexed.txt" 2> /dev/null || true
  cmp -s "$work/live.txt" "$work/indexed.txt" \
    || { echo "index.sh: the indexed search of $folder differs from the live one" >&2; exit 1; }
}

bench_store() {
  local name=$1 index=$2
  echo "== $name"
  "$program" -t all --index="$index" --rebuild --index-only "$docx" "$big" 2> /dev/null || true
  check_same "$index" "$docx" "$keywords"
  check_same "$index" "$big" "$keywords"
  hyperfine -N --warmup 2 --runs "$runs" --export-json "$work/$name-unchanged.json" \
    -n live "$program -t all $docx $keywords" \
    -n "indexed, nothing changed" "$program -t all --index=$index $docx $keywords" \
    -n "indexed, 1 % touched" --prepare "touch $(echo $touched)" \
      "$program -t all --index=$index $docx $keywords" 2>&1 | grep -v '^ *$'
  hyperfine -N --warmup 1 --runs 3 \
    -n "live, read everything" "$program -t all $docx $keywords" \
    -n "building the index" --prepare "true" \
      "$program -t all --index=$index --rebuild --index-only $docx" 2>&1 | grep -v '^ *$'
  # The build above kept only the .docx files: the big workbook goes back in.
  "$program" -t all --index="$index" --index-only "$docx" "$big" 2> /dev/null
  hyperfine -N --warmup 1 --runs "$runs" \
    -i -n "1,000,000 cells stored, keyword absent" "$program -t all --index=$index --no-update -s $big absentword" \
    -n "1,000,000 cells stored, keyword in the last cell" \
      "$program -t all --index=$index --no-update -s $big xylographia" \
    -n "1,000,000 cells live" "$program -t all -s $big xylographia" 2>&1 | grep -v '^ *$'
  "$program" -t all --index="$index" --stats "$docx" "$big" "$keywords" 2>&1 >/dev/null | grep '^index'
}

bench_store sqlite "$work/index.sqlite"

pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | tail -1 || true)
if [ -n "$pg_bin" ] && [ -x "$pg_bin/initdb" ] && [ "$(id -u)" = 0 ]; then
  mkdir -p "$work/pg" && chmod 711 "$work" && chown postgres "$work/pg"
  runuser -u postgres -- "$pg_bin/initdb" -D "$work/pg/data" -U postgres --auth=trust --encoding=UTF8 \
    --locale=C > /dev/null
  port=$((30000 + $$ % 20000))
  runuser -u postgres -- "$pg_bin/pg_ctl" -D "$work/pg/data" -l "$work/pg/log" -w \
    -o "-p $port -k $work/pg -c listen_addresses=127.0.0.1" start > /dev/null
  server_pid=1
  runuser -u postgres -- "$pg_bin/createdb" -h 127.0.0.1 -p "$port" -U postgres dorvale
  bench_store postgresql "postgresql://postgres@127.0.0.1:$port/dorvale"
else
  echo "index.sh: no PostgreSQL server to start (as root, with Debian's postgresql): its figures are skipped"
fi
