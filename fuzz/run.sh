#!/usr/bin/env bash
# Fuzzes one target of a DORVALE_FUZZ build for a while:
#   fuzz/run.sh BUILD_DIR TARGET SECONDS [RUNS] [extra libFuzzer options]
# e.g. fuzz/run.sh build-fuzz csv 1800 10000000. It starts from the target's
# seeds and regressions and keeps what it finds in BUILD_DIR/fuzz-work/TARGET
# (corpus/ and any crash-*, leak-*, timeout-* or oom-* inputs); the log ends
# with libFuzzer's final figures.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "$1" && pwd)"
target="$2"
seconds="$3"
runs="${4:--1}"
shift $(( $# < 4 ? $# : 4 ))
data="$here/../tests/data"

case "$target" in
  zippackage) seeds=("$data/docx" "$data/odt" "$data/xlsx" "$data/xlsb") ;;
  olecompound) seeds=("$data/doc" "$data/xls") ;;
  csv) seeds=("$data/csv") ;;
  rtf|rtfskip) seeds=("$data/rtf") ;;
  *) seeds=() ;;
esac
for folder in "$here/corpus/$target" "$here/regressions/$target"; do
  [ -d "$folder" ] && seeds+=("$folder")
done
# The suppressed libgsf leak (lsan.supp) shows only in full stacks, which cost
# the fuzzer most of its speed: the targets over compound files fuzz without
# the leak check, also at exit (their replay tests keep it).
leaks=()
case "$target" in
  olecompound|biff|doc|ppt)
    leaks=(-detect_leaks=0)
    export ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}" ;;
esac
dict=()
[ -f "$here/dict/$target.dict" ] && dict=(-dict="$here/dict/$target.dict")
# The rich-text targets share the rich-text tokens, the csv ones the csv tokens.
case "$target" in
  rtf|rtfshowntext|rtfskip) dict=(-dict="$here/dict/rtf.dict") ;;
  csvprefilter) dict=(-dict="$here/dict/csv.dict") ;;
esac

export LSAN_OPTIONS="suppressions=$here/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
work="$build/fuzz-work/$target"
mkdir -p "$work/corpus"
cd "$work"
exec "$build/fuzz/fuzz_$target" "${dict[@]}" "${leaks[@]}" -max_total_time="$seconds" -runs="$runs" \
  -timeout=10 -rss_limit_mb=2048 -max_len=262144 -print_final_stats=1 \
  -artifact_prefix="$work/" "$@" "$work/corpus" "${seeds[@]}"
