#!/usr/bin/env bash
# Builds the Linux program in a build folder of its own (build/sample, so
# the test builds are never touched) and runs it in file mode over the
# bundled sample, in a scratch folder so the sample itself stays as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/sample -DCMAKE_BUILD_TYPE=Release -DDREVIX_TESTS=OFF >/dev/null
cmake --build build/sample --target drevix -j "${DREVIX_JOBS:-$(nproc)}" >/dev/null
mkdir -p build/sample-run
cp sample/id.bin sample/smart.bin build/sample-run/
cd build/sample-run
../sample/drevix fn
echo
echo "Report appended to build/sample-run/drevix.txt"
