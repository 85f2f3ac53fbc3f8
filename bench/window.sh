#!/bin/bash
# The window at scale: rows, answers to input, memory and closing.
#
#   bench/window.sh [ROWS]      (default 100000)
#
# Builds the program and its window driver (bench/window/windowbench.cpp) as
# Release in BENCH_BUILD_DIR (default /tmp/dorvale-build-bench), makes (or
# reuses) a tree of ROWS small text files that all hold the keyword, under
# TREE_PARENT (default /tmp), and runs the real window on an X server: the
# session's DISPLAY, or an Xvfb of its own when there is none. The mouse
# pointer rests on the result table, where each new cell widget costs most.
#
#  1. search all ROWS files; report when the search ended, when the last row
#     was in the table, the largest delay of a 10 ms probe timer (how long
#     the window could not answer a click, Cancel or a close), and memory;
#     then close and time the close until the process has ended;
#  2. the same search, closed 1 s after it started;
#  3. no search: choose the directory in the directory dialog, as a user
#     does, and close the idle window.
# For reference, dorvale-search's time on the same tree (the worker alone).
#
# Needs: xvfb (Xvfb) when there is no DISPLAY, python3.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
rows=${1:-100000}
tree="${TREE_PARENT:-/tmp}/dorvale-window-bench-$rows"
build=${BENCH_BUILD_DIR:-/tmp/dorvale-build-bench}
work=$(mktemp -d)
xvfb_pid=
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

echo "== building (Release) in $build"
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target dorvale-window-bench dorvale-search -j"${BENCH_JOBS:-8}" >/dev/null
driver="$build/bench/window/dorvale-window-bench"

echo "== tree"
/usr/bin/python3 "$here/make_window_tree.py" "$tree" "$rows"

if [ -z "${DISPLAY:-}" ]; then
    command -v Xvfb >/dev/null || { echo "window.sh: no DISPLAY and no Xvfb (package xvfb)" >&2; exit 2; }
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
    xvfb_pid=$!
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
    export DISPLAY=":$(cat "$work/display")"
fi
unset QT_QPA_PLATFORM
echo "display $DISPLAY"

# Runs the driver in a scratch working directory (the window writes its log
# there), prints its report and how long the process took to end after the
# close request.
run() { # label driver-arguments...
    local label=$1
    shift
    echo "== $label"
    mkdir -p "$work/cwd"
    (cd "$work/cwd" && exec "$driver" "$@") >"$work/out" 2>"$work/err" &
    local pid=$!
    wait "$pid" || { echo "the driver failed:" >&2; cat "$work/err" >&2; exit 1; }
    local end_ms
    end_ms=$(date +%s%3N)
    grep -v '^close_request_ms\|^exec_returned_ms' "$work/out" | sed 's/^/  /'
    local request exec_returned
    request=$(sed -n 's/^close_request_ms //p' "$work/out")
    exec_returned=$(sed -n 's/^exec_returned_ms //p' "$work/out")
    echo "  close_to_event_loop_end_ms $((exec_returned - request))"
    echo "  close_to_process_end_ms $((end_ms - request))"
    echo "  log_lines $(cat "$work"/cwd/logs/*.txt | wc -l)"
    rm -rf "$work/cwd"
}

run "search of $rows matching files, closed once the rows are in" "$tree" Zanzibar42 "$rows"
run "the same search, closed 1000 ms after it started" "$tree" Zanzibar42 "$rows" --close-after-ms 1000
run "idle window, closed after the directory dialog" "$tree" Zanzibar42 "$rows" --idle --dialog

echo "== dorvale-search on the same tree (the worker alone)"
start=$(date +%s%N)
"$build/cli/dorvale-search" --types text "$tree" Zanzibar42 | wc -l | sed 's/^/  lines /'
echo "  seconds $(( ($(date +%s%N) - start) / 1000000 )) ms"
