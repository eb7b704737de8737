#!/usr/bin/env bash
# Builds every configuration and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

cmake -S . -B build/linux -DCMAKE_BUILD_TYPE=Release
cmake --build build/linux -j "$jobs"

status=0
(cd build/linux && ctest --output-on-failure -j "$jobs") || status=1
exit $status
