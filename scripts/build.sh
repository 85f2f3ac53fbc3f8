#!/usr/bin/env bash
# Configures and builds Dorvale in build/ below the project root: every
# target, or only the TARGETs given (scripts/build.sh dorvale dorvale-search).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ $# -gt 0 ]; then
  cmake --build "$root/build" -j"$(nproc)" --target "$@"
else
  cmake --build "$root/build" -j"$(nproc)"
fi
