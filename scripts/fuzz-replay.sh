#!/usr/bin/env bash
# Builds the fuzz targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer)
# in build-fuzz/ and runs every seed and every regression input through them
# once: a fault the fuzzers once found fails here if it comes back. To fuzz,
# see fuzz/run.sh.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cmake -S "$root" -B "$root/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DDORVALE_FUZZ=ON -DBUILD_TESTING=OFF
cmake --build "$root/build-fuzz" -j"$(nproc)"
cd "$root/build-fuzz"
ctest --output-on-failure -j"$(nproc)" -L fuzz
