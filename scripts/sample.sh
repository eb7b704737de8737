#!/usr/bin/env bash
# Builds the Linux program and runs it in file mode over the bundled sample,
# in a scratch folder so the sample itself stays as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/linux -DCMAKE_BUILD_TYPE=Release -DDREVIX_TESTS=OFF >/dev/null
cmake --build build/linux --target drevix -j "$(nproc)" >/dev/null
mkdir -p build/sample-run
cp sample/id.bin sample/smart.bin build/sample-run/
cd build/sample-run
../linux/drevix fn
echo
echo "Report appended to build/sample-run/drevix.txt"
