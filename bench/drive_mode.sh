#!/usr/bin/env bash
# Boots Debian's generic kernel in QEMU with one emulated SATA disk and one
# emulated NVMe disk (the VM test's rig, tests/vm/vm_lib.sh) and has
# drive_mode_init.sh measure drevix in drive mode, the reference tools and
# the floor (drive_floor.c) on them (on the NVMe disk also nvme_calls.c,
# drevix's system calls alone), then on the SCSI disk of scsi_debug,
# loaded once those are done; the results land in WORK_FOLDER/run/out for
# bench/run.py to read.
#   drive_mode.sh DREVIX WORK_FOLDER RUNS
set -euo pipefail
drevix=$(readlink -f "$1")
work=$2
runs=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../tests/vm/vm_lib.sh"

vm_start "$work"
gcc -O2 -static -o "$work/timed" "$here/timed.c"
gcc -O2 -static -o "$work/drive_floor" "$here/drive_floor.c"
gcc -O2 -static -o "$work/nvme_calls" "$here/nvme_calls.c"
vm_add_programs "$drevix" "$work/timed" "$work/drive_floor" "$work/nvme_calls" \
  "$(command -v smartctl)" "$(command -v strace)" \
  "$(command -v skdump)" "$(command -v hdparm)"
# scsi_debug and what it needs, listed apart: the machine loads them late.
vm_add_disk_drivers scsi_debug
mv "$vm_root/lib/modules/load.list" "$vm_root/lib/modules/late.list"
vm_add_disk_drivers sd_mod ahci nvme_core nvme
mkdir -p "$vm_root/etc"
echo "$runs" >"$vm_root/etc/bench-runs"
vm_pack_initramfs "$here/drive_mode_init.sh"

vm_disks=()
vm_add_sata_disk "$vm_run/sata.img" 1G
vm_add_nvme_disk "$vm_run/nvme.img" 256M
vm_boot "${vm_disks[@]}"
