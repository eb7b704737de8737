#!/usr/bin/env bash
# Runs one fuzz target for a given time, over its seed inputs (made afresh from
# the bundled sample and the real drive blocks) and the corpus it has grown in
# the build folder so far. Crashing inputs land in the target's artifacts/.
#   scripts/fuzz.sh file_mode|drive_mode|json_run|command_line|sense_data|drive_database SECONDS [BUILD_DIR] [libFuzzer options...]
# BUILD_DIR is the sanitizer build made with clang (default build/sanitize).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=$1
seconds=$2
build=$(cd "${3:-$root/build/sanitize}" && pwd)
shift $(( $# < 3 ? $# : 3 ))
work=$build/fuzz-runs/$target
mkdir -p "$work/corpus" "$work/seeds" "$work/artifacts" "$work/tmp"
python3 "$root/fuzz/make_seeds.py" "$target" "$work/seeds" "$root/tests/data/realdata"
status=0
TMPDIR=$work/tmp "$build/tests/fuzz_$target" -max_total_time="$seconds" \
  -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$@" \
  "$work/corpus" "$work/seeds" || status=$?
rm -rf "$work/tmp"/drevix-fuzz-*
exit $status
