#!/usr/bin/env bash
# Makes the release folder (build/release, or the folder given): the 32-bit
# program users get as drevix.exe, the 64-bit one as drevix64.exe, the user's
# README.txt and the LICENSE with CR LF line ends, SHA256SUMS over those
# four, and one zip of the five with the two bundled sample pairs beside
# them, each in a folder of its own (sample-sata/ and sample-nvme/), for
# file mode to read at once. The programs come from build/win32 and
# build/win64 (configured here when they are not yet); their bytes do not
# depend on the build folder or the time, so anyone building the same
# commit gets the same sums.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mkdir -p "${1:-build/release}" && cd "${1:-build/release}" && pwd)
jobs=${DREVIX_JOBS:-$(nproc)}

for target in win32:i686 win64:x86_64; do
  folder=build/${target%%:*}
  if [ ! -f "$folder/CMakeCache.txt" ]; then
    cmake -S . -B "$folder" -DCMAKE_BUILD_TYPE=Release -DDREVIX_TESTS=OFF \
      -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-w64-${target#*:}.cmake" >/dev/null
  fi
  cmake --build "$folder" --target drevix -j "$jobs" >/dev/null
done

version=$(sed -n 's/^ *VALUE "ProductVersion", "\(.*\)"$/\1/p' resources/drevix.rc)
[ -n "$version" ] || { echo "no ProductVersion in resources/drevix.rc" >&2; exit 1; }
files=(drevix.exe drevix64.exe README.txt LICENSE)
zip=drevix-$version.zip
# The sample pairs, as NAME_IN_ZIP=FILE: the SATA disk's and the NVMe disk's,
# and the SATA disk's thresholds for a run with --details.
samples=()
for pair in sample-sata=sample sample-nvme=sample/nvme; do
  for name in id.bin smart.bin; do
    samples+=("${pair%%=*}/$name=$PWD/${pair#*=}/$name")
  done
done
samples+=("sample-sata/thresh.bin=$PWD/sample/thresh.bin")

rm -f "$out"/drevix*.exe "$out"/README.txt "$out"/LICENSE "$out"/SHA256SUMS "$out"/drevix-*.zip
cp build/win32/drevix.exe "$out/drevix.exe"
cp build/win64/drevix.exe "$out/drevix64.exe"
# The texts, as NAME=FILE: stored with LF, every line gets its CR LF here.
for text in README.txt=resources/README.txt LICENSE=LICENSE; do
  sed 's/\r$//; s/$/\r/' "${text#*=}" >"$out/${text%%=*}"
done
chmod 644 "$out"/drevix.exe "$out"/drevix64.exe "$out"/README.txt "$out"/LICENSE
# The zip's time stamps are the commit's, so it too comes out the same.
stamp=$(git log -1 --format=%ct 2>/dev/null || echo 946684800)
cd "$out"
sha256sum "${files[@]}" >SHA256SUMS
chmod 644 SHA256SUMS
python3 - "$zip" "$stamp" "${files[@]}" SHA256SUMS "${samples[@]}" <<'PY'
import sys, time, zipfile
zip_name, stamp, members = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
# A zip holds no time before 1980.
when = time.gmtime(max(stamp, 315532800))[:6]
with zipfile.ZipFile(zip_name, "w") as archive:
    for member in members:
        # NAME, a file of the release folder, or NAME_IN_ZIP=FILE.
        name, _, path = member.partition("=")
        entry = zipfile.ZipInfo(name, when)
        entry.compress_type = zipfile.ZIP_DEFLATED
        entry.external_attr = 0o100644 << 16
        with open(path or name, "rb") as data:
            archive.writestr(entry, data.read(), compresslevel=9)
PY
echo "Release $version in $out:"
cat SHA256SUMS
sha256sum "$zip"
