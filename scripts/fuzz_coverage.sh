#!/usr/bin/env bash
# Line coverage of the product code reached by the fuzz corpora grown so far
# (build/sanitize/fuzz-runs/*/corpus and the seeds): builds the fuzz targets
# once more with clang's source-based coverage, replays every corpus input and
# prints llvm-cov's totals per target, then its report per file for all
# targets together. Needs the llvm package.
#   scripts/fuzz_coverage.sh [FUZZ_RUNS_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=$(cd "${1:-$root/build/sanitize/fuzz-runs}" && pwd)
build=$root/build/fuzz-coverage
flags="-fprofile-instr-generate -fcoverage-mapping"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DDREVIX_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$build" -j "$(nproc)" --target fuzz_file_mode fuzz_drive_mode fuzz_command_line fuzz_sense_data >/dev/null
rm -rf "$build/profiles" && mkdir -p "$build/profiles" "$build/tmp"
objects=()
# Only the product's own code counts.
ignored='(googletest|/tests/|/fuzz/|/simdrives/|/usr/)'
for target in file_mode drive_mode command_line sense_data; do
  inputs=()
  for folder in "$runs/$target/corpus" "$runs/$target/seeds"; do
    [ -d "$folder" ] && inputs+=("$folder")
  done
  [ ${#inputs[@]} -gt 0 ] || continue
  LLVM_PROFILE_FILE="$build/profiles/$target.profraw" TMPDIR=$build/tmp \
    "$build/tests/fuzz_$target" -runs=0 "${inputs[@]}" 2>/dev/null
  objects+=(-object "$build/tests/fuzz_$target")
  llvm-profdata merge -sparse "$build/profiles/$target.profraw" -o "$build/profiles/$target.profdata"
  echo "$target: $(llvm-cov report -instr-profile="$build/profiles/$target.profdata" \
    "$build/tests/fuzz_$target" -ignore-filename-regex="$ignored" | tail -1)"
done
rm -rf "$build/tmp"
llvm-profdata merge -sparse "$build"/profiles/*.profraw -o "$build/profiles/all.profdata"
llvm-cov report -instr-profile="$build/profiles/all.profdata" "${objects[@]:1}" \
  -ignore-filename-regex="$ignored"
