#!/usr/bin/env bash
# Writes cmake/linux_symbol_order.txt afresh: the functions and data the
# Linux program touches in its common runs, in the order they are first
# touched, which the Linux build hands the linker so that they lie together.
# Under QEMU (and on a cold machine) every 64 KB window of the program's
# code and every page of its data a run first touches costs a fault; laid
# out in link order a plain drive-mode run touched all fourteen windows.
#
# The runs are traced in the benchmark's virtual machine
# (tests/vm/vm_lib.sh: one emulated SATA disk, one emulated NVMe disk):
# drevix on the NVMe disk, on the SATA disk, over the bundled sample in file
# mode, and drevix --json over every disk, each once stepped instruction by
# instruction (scripts/step_trace.c) and once under valgrind's lackey, which
# reports every address a program reads or writes. Needs the packages of
# .ci/packages.txt and valgrind.
#   scripts/symbol_order.sh [BUILD_FOLDER]     (default build/linux)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(readlink -f "${1:-$root/build/linux}")
drevix=$build/drevix
work=$root/build/symbol-order
if [ ! -x "$drevix" ]; then
  echo "no program at $drevix: build it first (scripts/test.sh)" >&2
  exit 1
fi
for tool in valgrind.bin nm; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install valgrind binutils)" >&2; exit 1; }
done
. "$root/tests/vm/vm_lib.sh"

vm_start "$work"
gcc -O2 -static -o "$work/step_trace" "$root/scripts/step_trace.c"
vm_add_programs "$drevix" "$work/step_trace" "$(command -v valgrind.bin)"
cp --parents /usr/libexec/valgrind/lackey-amd64-linux /usr/libexec/valgrind/default.supp "$vm_root"
mkdir -p "$vm_root/sample"
cp "$root/sample/id.bin" "$root/sample/smart.bin" "$vm_root/sample/"
vm_add_disk_drivers sd_mod ahci nvme_core nvme
vm_pack_initramfs "$root/scripts/symbol_order_init.sh"
vm_disks=()
vm_add_sata_disk "$vm_run/sata.img" 1G
vm_add_nvme_disk "$vm_run/nvme.img" 256M
vm_boot "${vm_disks[@]}"

python3 "$root/scripts/symbol_order.py" "$drevix" "$root/cmake/linux_symbol_order.txt" \
  "$vm_run"/out/touched-{nvme,sata,file,json}.txt
