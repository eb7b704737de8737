#!/usr/bin/env bash
# Builds the Linux program in a build folder of its own (build/sample, so
# the test builds are never touched) and runs it in file mode over the
# bundled samples, each in a scratch folder of its own so the samples
# themselves stay as they are: first the SATA disk's pair, then the NVMe
# disk's (sample/nvme). Y ends each run without the closing prompt, so
# the script does not stop to wait for a key.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/sample -DCMAKE_BUILD_TYPE=Release -DDREVIX_TESTS=OFF >/dev/null
cmake --build build/sample --target drevix -j "${DREVIX_JOBS:-$(nproc)}" >/dev/null
drevix=$PWD/build/sample/drevix

show_sample() {  # SAMPLE_FOLDER SCRATCH_FOLDER
  mkdir -p "$2"
  cp "$1/id.bin" "$1/smart.bin" "$2/"
  # The thresholds block, where the sample has one, for a run with --details.
  if [ -f "$1/thresh.bin" ]; then cp "$1/thresh.bin" "$2/"; fi
  (cd "$2" && "$drevix" fny)
  echo
  echo "Report appended to $2/drevix.txt"
}
show_sample sample build/sample-run
echo
show_sample sample/nvme build/sample-run-nvme
