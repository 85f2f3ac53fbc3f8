#!/bin/bash
# Benchmark of the command-line-only formats: PDF, .pptx and .ods.
#
#   bench/moreformats.sh [TREE]
#
# Makes (or reuses) a tree of 500 ten-page PDFs (LibreOffice's exports), 500
# .pptx and 500 .ods files with known keywords in about 1 % of them, and one
# 2,000-page PDF (TREE defaults to /tmp/dorvale-moreformats-bench). Then, warm
# cache:
#   - dorvale-search over each folder, one job and (when it has -j) all cores,
#     checked against the files that hold a keyword: files per second;
#   - pdftotext, one process per file (the same library, Poppler), over the
#     PDFs, and LibreOffice headless in one batch over a sample of each
#     format: files per second and our ratio to each;
#   - time and peak resident memory on the 2,000-page PDF, and how long a
#     Ctrl-C sent 0.3 s into it takes to end the search.
#
# Environment: DORVALE_SEARCH (default build/cli/dorvale-search), LO_SAMPLE
# (files for LibreOffice, default 20), FILES_PER_FORMAT (default 500).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
tree=${1:-/tmp/dorvale-moreformats-bench}
program=${DORVALE_SEARCH:-$repo/build/cli/dorvale-search}
lo_sample=${LO_SAMPLE:-20}
python=/usr/bin/python3
helper="$here/moreformats.py"
keywords="quetzalkoatl,xylographia"

[ -x "$program" ] || { echo "moreformats.sh: $program: not built (set DORVALE_SEARCH)" >&2; exit 2; }
for tool in pdftotext soffice; do
  command -v "$tool" >/dev/null || { echo "moreformats.sh: $tool is not installed" >&2; exit 2; }
done

work=$(mktemp -d /tmp/moreformats-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

echo "making or reusing the tree in $tree ..."
"$python" "$helper" generate "$tree"
find "$tree" -type f -print0 | xargs -0 cat > /dev/null

now() { date +%s.%N; }
calc() { "$python" -c "print($1)"; }

jobs_options=("")
if "$program" --help 2>&1 | grep -q -- '--jobs'; then
  jobs_options=("-j1" "-j$(nproc)")
fi

declare -A best_rate
run_ours() { # folder family
  local folder=$1 family=$2 dir="$tree/$1" files best elapsed start jobs
  files=$(find "$dir" -type f | wc -l)
  find "$dir" -type f | sort > "$work/scope-$folder.txt"
  for jobs in "${jobs_options[@]}"; do
    best=999999
    for run in 0 1 2 3; do
      start=$(now)
      # shellcheck disable=SC2086
      "$program" $jobs --types "$family" "$dir" "$keywords" > "$work/ours-$folder.tsv" 2> "$work/ours-$folder.err" || true
      elapsed=$(calc "$(now) - $start")
      [ "$run" -gt 0 ] && best=$(calc "min($best, $elapsed)")
    done
    local verdict
    verdict=$("$python" "$helper" compare "$tree/expected.tsv" "$work/ours-$folder.tsv" "$work/scope-$folder.txt" 2>&1) \
      || verdict="WRONG: $verdict"
    local rate
    rate=$(calc "round($files / $best, 1)")
    printf '%-5s dorvale-search %-5s %8s files/s (%s files in %.3f s; found %s; %s unreadable)\n' \
      "$folder" "${jobs:--}" "$rate" "$files" "$best" "$verdict" "$(wc -l < "$work/ours-$folder.err")"
    [ "$jobs" = "-j1" ] || [ -z "$jobs" ] && best_rate[$folder]=$rate
  done
  return 0
}

peer_rate() { # folder label: reads "files seconds" from the helper's stderr
  local line
  line=$(tail -1 "$work/peer.err")
  calc "round(${line% *} / max(${line#* }, 1e-9), 1)"
}

report_peer() { # folder label rate
  printf '%-5s %-30s %8s files/s   ours (one job) / it: %sx\n' "$1" "$2" "$3" \
    "$(calc "round(${best_rate[$1]} / max($3, 1e-9), 1)")"
}

run_ours pdf pdf
run_ours pptx presentation
run_ours ods opendocument

"$python" "$helper" pdftotext "$work/scope-pdf.txt" > "$work/pdftotext.tsv" 2> "$work/peer.err"
report_peer pdf "pdftotext (a process per file)" "$(peer_rate)"

for folder in pdf pptx ods; do
  head -n "$lo_sample" "$work/scope-$folder.txt" > "$work/lo-$folder.txt"
  "$python" "$helper" libreoffice "$work/lo-profile" "$folder" "$work/lo-$folder.txt" "$work/lo-$folder" \
    2> "$work/peer.err"
  report_peer "$folder" "LibreOffice (one batch of $lo_sample)" "$(peer_rate)"
done

big=$(find "$tree/big" -name '*.pdf' | head -1)
/usr/bin/time -v "$program" --types pdf "$tree/big" "$keywords" > "$work/big.tsv" 2> "$work/big.err" || true
printf 'big   2,000-page PDF: %s s, peak RSS %s MB, found: %s\n' \
  "$(grep 'Elapsed (wall' "$work/big.err" | awk '{print $NF}')" \
  "$(calc "round($(grep 'Maximum resident' "$work/big.err" | awk '{print $NF}') / 1024, 1)")" \
  "$(cut -f2 "$work/big.tsv" | tr '\n' ' ')"
"$program" --types pdf "$tree/big" "$keywords" > /dev/null 2>&1 &
pid=$!
sleep 0.3
sent=$(now)
kill -INT "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
printf 'big   Ctrl-C 0.3 s into the 2,000-page PDF ended the search %.3f s after the signal\n' \
  "$(calc "$(now) - $sent")"
echo "(${big})"
