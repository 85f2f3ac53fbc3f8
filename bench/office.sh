#!/bin/bash
# Office-document benchmark of dorvale-search.
#
#   bench/office.sh [TREE]
#
# Makes (or reuses) a deterministic tree of docx, xlsx, odt and csv files
# (2,000 each), 200 .doc and 200 .xls files, a 50,000-paragraph document and
# a 1,000,000-cell workbook, with known keywords in about 1 % of the files
# (TREE defaults to /tmp/dorvale-office-bench). Then, warm cache, one process
# at a time:
#   - runs `dorvale-search --types excel,word` over each format's folder,
#     checks that it lists exactly the files that hold a keyword, and times
#     it in paired runs with -j1 and with its default number of jobs, and
#     the window's worker (dorvale-worker-bench: one file at a time through
#     the automation adapter) beside them;
#   - runs the usual tools for the same job on a sample of each format (every
#     keyword file and an even spread of the others), checks what they find,
#     and prints files per second and our ratio to each of them;
#   - the floor for zip packages: inflating every member with Python's zlib;
#   - peak resident memory and time for the two big files;
#   - how long a Ctrl-C takes to end the search inside each big file.
#
# Environment: DORVALE_SEARCH (the program; default build/cli/dorvale-search),
# DORVALE_WORKER_BENCH (default: bench/worker/dorvale-worker-bench of the same
# build), RUNS (timed runs of each of ours, default 3),
# PEER_SAMPLE (files per peer tool, default 300), LO_SAMPLE (files for
# LibreOffice, default 20), FULL_MODEL=0 to skip loading the big workbook
# whole with openpyxl (the reference for memory).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
tree=${1:-/tmp/dorvale-office-bench}
program=${DORVALE_SEARCH:-$repo/build/cli/dorvale-search}
peer_sample=${PEER_SAMPLE:-300}
lo_sample=${LO_SAMPLE:-20}
full_model=${FULL_MODEL:-1}
runs=${RUNS:-3}
worker_bench=${DORVALE_WORKER_BENCH:-$(dirname "$program")/../bench/worker/dorvale-worker-bench}
python=/usr/bin/python3
helper="$here/office.py"
keywords="quetzalkoatl,xylographia"

[ -x "$program" ] || { echo "office.sh: $program: not built (set DORVALE_SEARCH)" >&2; exit 2; }
for tool in hyperfine docx2txt odt2txt xlsx2csv antiword catdoc xls2csv soffice rg; do
  command -v "$tool" >/dev/null || { echo "office.sh: $tool is not installed" >&2; exit 2; }
done

# -j1 where the program has -j (one job is then what the one-thread goals mean).
single_job=""
"$program" --help 2>&1 | grep -q -- '--jobs' && single_job="-j1"

work=$(mktemp -d /tmp/office-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
profile="$work/lo-profile"

"$python" "$helper" generate "$tree"
tree=$(cd "$tree" && pwd)
sed "s|^|$tree/|" "$tree/expected.tsv" > "$work/expected.tsv"

# Warm cache: every file read once.
find "$tree" -type f -print0 | xargs -0 cat > /dev/null

now() { date +%s.%N; }
calc() { "$python" -c "print($1)"; }
rate() { calc "f'{$1 / max($2, 1e-9):.1f}'"; }

# Ours: dorvale-search over one folder, its list checked, then timed in
# paired runs (hyperfine: a warm-up, then RUNS runs each) with -j1 and with
# its default number of jobs, and the window's worker (one file at a time,
# through the automation adapter) when dorvale-worker-bench is built.
declare -A ours_rate ours_jobs_rate ours_correct
declare -a summary
run_ours() {
  local format=$1 dir="$tree/$1"
  local files rc=0
  files=$(find "$dir" -type f | wc -l)
  find "$dir" -type f | sort > "$work/scope-$format.txt"
  "$program" --types excel,word "$dir" "$keywords" > "$work/ours-$format.tsv" \
    2> "$work/ours-$format.err" || rc=$?
  local unreadable verdict
  unreadable=$(wc -l < "$work/ours-$format.err")
  ours_correct[$format]=no
  if verdict=$("$python" "$helper" compare "$work/expected.tsv" "$work/ours-$format.tsv" \
                 "$work/scope-$format.txt" 2>"$work/diff-$format.txt"); then
    verdict="same files: $verdict"
    [ "$unreadable" -eq 0 ] && ours_correct[$format]=yes
  else
    verdict="DIFFERENT: $verdict"
  fi
  local commands=(-n "one job" "'$program' $single_job --types excel,word '$dir' '$keywords'")
  [ -n "$single_job" ] && commands+=(-n "all jobs" "'$program' --types excel,word '$dir' '$keywords'")
  [ -x "$worker_bench" ] && commands+=(-n "window" "'$worker_bench' '.$format' '$dir' '$keywords'")
  hyperfine -N --warmup 1 --runs "$runs" -i --style none --export-json "$work/ours-$format.json" \
    "${commands[@]}" > /dev/null 2>&1
  local name mean
  while IFS=$'\t' read -r name mean; do
    printf '  %-22s %6d files %8.3f s %9s files/s\n' "dorvale $name" "$files" "$mean" \
      "$(rate "$files" "$mean")"
    case "$name" in
      "one job") ours_rate[$format]=$(rate "$files" "$mean") ;;
      "all jobs") ours_jobs_rate[$format]=$(rate "$files" "$mean") ;;
    esac
  done < <("$python" -c '
import json, sys
for r in json.load(open(sys.argv[1]))["results"]:
    print("%s\t%s" % (r["command"], r["mean"]))' "$work/ours-$format.json")
  printf '  %-22s exit %d, %d unreadable; %s\n' "" "$rc" "$unreadable" "$verdict"
  sed 's/^/    /' "$work/diff-$format.txt" | head -5
  if [ "$unreadable" -gt 0 ]; then head -3 "$work/ours-$format.err" | sed 's/^/    /'; fi
}

# A peer tool over the format's sample.
declare -A fastest_peer fastest_name
run_peer() {
  local format=$1 tool=$2 label=${3:-$2} list=${4:-"$work/sample-$format.txt"}
  local stats files elapsed failures peer verdict
  case "$tool" in
    lo-text|lo-sheets)
      "$python" "$helper" libreoffice "$profile" "${tool#lo-}" "$list" "$work/lo-$format-$label" \
        ${5:-} > "$work/peer.tsv" 2> "$work/peer.stats" ;;
    rg)
      "$python" "$helper" rg "$list" > "$work/peer.tsv" 2> "$work/peer.stats" ;;
    *)
      "$python" "$helper" peer "$tool" "$list" > "$work/peer.tsv" 2> "$work/peer.stats" ;;
  esac
  read -r files elapsed failures < <(tail -1 "$work/peer.stats")
  peer=$(rate "$files" "$elapsed")
  if verdict=$("$python" "$helper" compare "$work/expected.tsv" "$work/peer.tsv" "$list" \
                 2>/dev/null); then
    verdict="same files: $verdict"
  else
    verdict="DIFFERENT: $verdict"
  fi
  printf '  %-22s %6d files %8.3f s %9s files/s  ours %sx; %d failed; %s\n' \
    "$label" "$files" "$elapsed" "$peer" "$(calc "f'{${ours_rate[$format]} / max($peer, 1e-9):.1f}'")" \
    "$failures" "$verdict"
  if [ "${label#LibreOffice}" = "$label" ] || [ "${5:-}" = one-by-one ]; then
    if [ -z "${fastest_peer[$format]:-}" ] || [ "$(calc "$peer > ${fastest_peer[$format]}")" = True ]; then
      fastest_peer[$format]=$peer
      fastest_name[$format]=$label
    fi
  fi
}

# The floor: inflating the packages, every member and the text members only.
run_floor() {
  local format=$1 files elapsed bytes floor mode label
  for mode in all text; do
    label="inflate every member"
    [ "$mode" = text ] && label="inflate text members"
    "$python" "$helper" inflate "$work/scope-$format.txt" "$mode" 2> "$work/floor.stats"
    read -r files elapsed bytes < "$work/floor.stats"
    floor=$(rate "$files" "$elapsed")
    printf '  %-22s %6d files %8.3f s %9s files/s  ours %sx of it (%d MB inflated)\n' \
      "$label" "$files" "$elapsed" "$floor" \
      "$(calc "f'{${ours_rate[$format]} / $floor:.2f}'")" "$((bytes / 1000000))"
  done
}

# goal FORMAT ONE_JOB_TARGET ALL_JOBS_TARGET (files/s; "none" for no goal)
goal() {
  local format=$1 target=$2 jobs_target=${3:-none} ours=${ours_rate[$1]} peer=${fastest_peer[$1]:-0}
  local jobs=${ours_jobs_rate[$1]:-}
  local status=met jobs_status=met
  if [ "$target" = none ]; then
    status="no goal set"
  elif [ "$(calc "$ours >= $target")" != True ]; then
    status="NOT met"
  fi
  if [ "$jobs_target" = none ]; then
    jobs_status="no goal set"
  elif [ -z "$jobs" ]; then
    jobs_status="not measured (no -j)"
  elif [ "$(calc "$jobs >= $jobs_target")" != True ]; then
    jobs_status="NOT met"
  fi
  local tenfold="met"
  [ "$(calc "$ours >= 10 * $peer")" = True ] || tenfold="NOT met"
  if [ "${ours_correct[$format]}" != yes ]; then
    status="NOT met: wrong files or unreadable files"
    jobs_status=$status
    tenfold=$status
  fi
  summary+=("$(printf '%-5s -j1 %9s files/s, all jobs %9s files/s; fastest peer %s %s files/s (ours -j1 %sx)\n        goal -j1 %s files/s: %s; goal all jobs %s files/s: %s; ten times the fastest peer: %s' \
    "$format" "$ours" "${jobs:-n/a}" "${fastest_name[$format]:-none}" "$peer" \
    "$(calc "f'{$ours / max($peer, 1e-9):.1f}'")" "$target" "$status" "$jobs_target" "$jobs_status" "$tenfold")")
}

# LibreOffice's samples: the keyword files first, then others.
lo_samples() {
  local format=$1
  cut -f1 "$work/expected.tsv" > "$work/expected-paths.txt"
  { grep -Fx -f "$work/expected-paths.txt" "$work/sample-$format.txt" || true
    grep -vFx -f "$work/expected-paths.txt" "$work/sample-$format.txt" || true
  } > "$work/lo-order-$format.txt"
  head -n "$lo_sample" "$work/lo-order-$format.txt" > "$work/lo-sample-$format.txt"
  head -n 3 "$work/lo-order-$format.txt" > "$work/lo-single-$format.txt"
}

echo "dorvale-search: $program"
echo "tree: $tree ($(du -sh "$tree" | cut -f1)), keywords $keywords"
echo "peer tools on $peer_sample files of each format, LibreOffice on $lo_sample (batch) and 3 (one process each)"
echo

# Soffice starts slowly the first time with a new profile: start it once.
soffice "-env:UserInstallation=file://$profile" --headless --terminate_after_init >/dev/null 2>&1 || true

for format in docx odt xlsx csv doc xls; do
  echo "== $format"
  "$python" "$helper" sample "$tree" "$format" "$peer_sample" > "$work/sample-$format.txt"
  lo_samples "$format"
  run_ours "$format"
  case "$format" in
    docx)
      run_peer docx docx2txt
      run_peer docx python-docx
      run_peer docx lo-text "LibreOffice batch" "$work/lo-sample-docx.txt"
      run_peer docx lo-text "LibreOffice per file" "$work/lo-single-docx.txt" one-by-one
      run_floor docx
      goal docx 3000 15000 ;;
    odt)
      run_peer odt odt2txt
      run_peer odt lo-text "LibreOffice batch" "$work/lo-sample-odt.txt"
      run_peer odt lo-text "LibreOffice per file" "$work/lo-single-odt.txt" one-by-one
      run_floor odt
      goal odt 2500 12000 ;;
    xlsx)
      run_peer xlsx xlsx2csv
      run_peer xlsx openpyxl "openpyxl read-only"
      run_peer xlsx lo-sheets "LibreOffice batch" "$work/lo-sample-xlsx.txt"
      run_peer xlsx lo-sheets "LibreOffice per file" "$work/lo-single-xlsx.txt" one-by-one
      run_floor xlsx
      goal xlsx 1500 8000 ;;
    csv)
      run_peer csv python-csv "python csv module"
      run_peer csv rg "rg -i, one process"
      goal csv none 20000 ;;
    doc)
      run_peer doc antiword
      run_peer doc catdoc
      run_peer doc lo-text "LibreOffice batch" "$work/lo-sample-doc.txt"
      run_peer doc lo-text "LibreOffice per file" "$work/lo-single-doc.txt" one-by-one
      goal doc 6000 ;;
    xls)
      run_peer xls xls2csv
      run_peer xls lo-sheets "LibreOffice batch" "$work/lo-sample-xls.txt"
      run_peer xls lo-sheets "LibreOffice per file" "$work/lo-single-xls.txt" one-by-one
      goal xls 3000 ;;
  esac
  echo
done

# The big files: time, peak memory, and how fast a Ctrl-C ends the reading.
echo "== big files"
for big in big-docx big-xlsx; do
  dir="$tree/$big"
  file=$(find "$dir" -type f | head -1)
  size=$(stat -c %s "$file")
  /usr/bin/time -f "%e %M" -o "$work/time.txt" \
    "$program" --types excel,word "$dir" "$keywords" > "$work/big.tsv" 2>/dev/null || true
  read -r elapsed rss < <(tail -1 "$work/time.txt")
  found=$(cut -f2 "$work/big.tsv")
  printf '  %-34s %6.1f MB  %6.2f s  peak RSS %7.1f MB  found: %s\n' "$(basename "$file")" \
    "$(calc "$size / 1e6")" "$elapsed" "$(calc "$rss / 1024")" "${found:-NOTHING}"

  # Ctrl-C 1 s into the reading (or halfway when it takes less than 2 s).
  delay=$(calc "min(1.0, $elapsed / 2)")
  start=$(now)
  "$program" --types excel,word "$dir" "$keywords" > /dev/null 2>&1 &
  pid=$!
  sleep "$delay"
  sent=$(now)
  kill -INT "$pid" 2>/dev/null || true
  rc=0
  wait "$pid" || rc=$?
  ended=$(now)
  printf '  %-34s Ctrl-C after %.2f s: exit %d, %.3f s from the signal to the end%s\n' "" \
    "$(calc "$sent - $start")" "$rc" "$(calc "$ended - $sent")" \
    "$( [ "$rc" = 130 ] || echo ' (the search had already ended)')"
done

# References for memory: the usual tools on the same two files.
file=$(find "$tree/big-docx" -type f | head -1)
/usr/bin/time -f "%e %M" -o "$work/time.txt" docx2txt "$file" - > /dev/null 2>&1 || true
read -r elapsed rss < <(tail -1 "$work/time.txt")
printf '  %-34s docx2txt: %6.2f s, peak RSS %7.1f MB\n' "" "$elapsed" "$(calc "$rss / 1024")"
echo "$file" > "$work/one.txt"
/usr/bin/time -f "%e %M" -o "$work/time.txt" "$python" "$helper" peer python-docx "$work/one.txt" \
  > /dev/null 2>&1 || true
read -r elapsed rss < <(tail -1 "$work/time.txt")
printf '  %-34s python-docx: %6.2f s, peak RSS %7.1f MB\n' "" "$elapsed" "$(calc "$rss / 1024")"
file=$(find "$tree/big-xlsx" -type f | head -1)
echo "$file" > "$work/one.txt"
/usr/bin/time -f "%e %M" -o "$work/time.txt" "$python" "$helper" peer openpyxl "$work/one.txt" \
  > /dev/null 2>&1 || true
read -r elapsed rss < <(tail -1 "$work/time.txt")
printf '  %-34s openpyxl read-only: %6.2f s, peak RSS %7.1f MB\n' "" "$elapsed" "$(calc "$rss / 1024")"
if [ "$full_model" = 1 ]; then
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$python" -c \
    "import openpyxl, sys; openpyxl.load_workbook(sys.argv[1])" "$file" > /dev/null 2>&1 || true
  read -r elapsed rss < <(tail -1 "$work/time.txt")
  printf '  %-34s openpyxl whole workbook in memory: %6.2f s, peak RSS %7.1f MB\n' "" "$elapsed" \
    "$(calc "$rss / 1024")"
fi

echo
echo "== summary (files per second; ratio to the fastest peer tool run one file per process or in-process)"
printf '  %s\n' "${summary[@]}"
