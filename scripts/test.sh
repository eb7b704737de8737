#!/usr/bin/env bash
# Builds every configuration and runs every test: the Linux program and its
# tests, the Windows programs (32-bit and 64-bit, cross-built with mingw-w64),
# and the Linux build's ctest, which also runs the Windows builds under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${DREVIX_JOBS:-$(nproc)}  # DREVIX_JOBS=N: N jobs at once

cmake -S . -B build/linux -DCMAKE_BUILD_TYPE=Release -DDREVIX_TESTS=ON -DDREVIX_SANITIZE=OFF
cmake --build build/linux -j "$jobs"
# The 32-bit build also makes the test program that runs under Wine.
cmake -S . -B build/win32 -DCMAKE_BUILD_TYPE=Release -DDREVIX_TESTS=ON \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
cmake --build build/win32 -j "$jobs"
cmake -S . -B build/win64 -DCMAKE_BUILD_TYPE=Release -DDREVIX_TESTS=OFF \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
cmake --build build/win64 -j "$jobs"

# The same tests built by clang with AddressSanitizer, UndefinedBehaviorSanitizer
# and LeakSanitizer, plus a short run of each fuzz target.
sanitize=false
if command -v clang++ >/dev/null; then
  sanitize=true
  cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DDREVIX_SANITIZE=ON -DDREVIX_TESTS=ON
  cmake --build build/sanitize -j "$jobs"
else
  echo "clang++ not found: the sanitizer build and the fuzz runs are skipped"
fi

# No test found is a failure, and a test that hangs fails at its timeout
# (tests without one of their own get ten minutes).
ctest_flags=(--output-on-failure --no-tests=error --timeout 600 -j "$jobs")
status=0
(cd build/linux && ctest "${ctest_flags[@]}") || status=1
if $sanitize; then
  (cd build/sanitize && UBSAN_OPTIONS=print_stacktrace=1 \
    ctest "${ctest_flags[@]}") || status=1
fi
exit $status
