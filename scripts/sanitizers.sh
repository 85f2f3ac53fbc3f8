#!/usr/bin/env bash
# Builds the tree twice more and runs tests there, headless:
#   build-asan/  AddressSanitizer + UndefinedBehaviorSanitizer, every test;
#   build-tsan/  ThreadSanitizer, the tests that run the worker thread, the
#                search form, the command line (its parallel readers, its
#                interrupts on hostile files, the keyword matchers they
#                share), the logger and the PDF reader on many threads.
# Any sanitizer report fails its test. Built with the project's own compiler
# (g++), so that the log lines carry the function names they always do.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"
export QT_QPA_PLATFORM=offscreen

build() {
  local dir="$1" sanitizers="$2"
  cmake -S "$root" -B "$root/$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDORVALE_SANITIZE="$sanitizers"
  cmake --build "$root/$dir" -j"$jobs"
}

# Leaks inside the system's libraries are theirs (scripts/sanitizers/lsan.supp).
export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$root/scripts/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
build build-asan address,undefined
(cd "$root/build-asan" && ctest --output-on-failure -j"$jobs")

# Qt's own locking is not instrumented: the programs and tests link a small
# library that shows ThreadSanitizer QMutex and QThread::wait() (tests/support/
# tsanqtsync.cpp), and scripts/sanitizers/tsan.supp says what else of Qt's is
# left alone. A report makes the test exit with 66 and fail.
export TSAN_OPTIONS="suppressions=$root/scripts/sanitizers/tsan.supp:second_deadlock_stack=1"
build build-tsan thread
(cd "$root/build-tsan" && ctest --output-on-failure -j"$jobs" \
  -R '^(tst_walk|tst_textreader|tst_excelreader|tst_wordreader|tst_docfinder|tst_mainwindow|tst_cli|tst_hostilefiles|tst_filesearcher|tst_keywordsearch|tst_parallelsearch|tst_logger|tst_pdfthreads|tst_index|tst_containers)$')
