#!/usr/bin/env bash
# Builds every configuration and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

cmake -S . -B build/linux -DCMAKE_BUILD_TYPE=Release
cmake --build build/linux -j "$jobs"

# The same tests built by clang with AddressSanitizer, UndefinedBehaviorSanitizer
# and LeakSanitizer, plus a short run of each fuzz target.
sanitize=false
if command -v clang++ >/dev/null; then
  sanitize=true
  cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DDREVIX_SANITIZE=ON
  cmake --build build/sanitize -j "$jobs"
else
  echo "clang++ not found: the sanitizer build and the fuzz runs are skipped"
fi

status=0
(cd build/linux && ctest --output-on-failure -j "$jobs") || status=1
if $sanitize; then
  (cd build/sanitize && UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --output-on-failure -j "$jobs") || status=1
fi
exit $status
