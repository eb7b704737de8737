#!/usr/bin/env bash
# Captures the bundled NVMe sample in sample/nvme/: the blocks nvme-cli reads
# raw from QEMU's emulated NVMe disk (the VM test's: model "QEMU NVMe Ctrl",
# serial DRVXNVME0004, one 256 MiB namespace of 512-byte blocks), booted on
# its own. id.bin is the 4,096-byte Identify Controller block followed by the
# 4,096-byte Identify Namespace block; smart.bin is the 512-byte SMART /
# Health Information log.
set -euo pipefail
cd "$(dirname "$0")/.."
. tests/vm/vm_lib.sh
vm_start build/linux/vm-nvme-sample
vm_add_programs "$(command -v nvme)"
vm_add_disk_drivers nvme_core nvme
cat >"$vm_run/init.sh" <<'INIT'
#!/bin/busybox sh
. /lib/vm_init_lib.sh
vm_init_start
vm_wait_for_block nvme0n1
mkdir -p /out
nvme id-ctrl /dev/nvme0 -b >/out/id-ctrl.bin 2>/out/id-ctrl.err
nvme id-ns /dev/nvme0n1 -b >/out/id-ns.bin 2>/out/id-ns.err
nvme smart-log /dev/nvme0 -b >/out/smart-log.bin 2>/out/smart-log.err
vm_send_results
INIT
vm_pack_initramfs "$vm_run/init.sh"
vm_disks=()
vm_add_nvme_disk "$vm_run/nvme.img" 256M
vm_boot "${vm_disks[@]}"
out=$vm_run/out
for block in id-ctrl:4096 id-ns:4096 smart-log:512; do
  size=$(stat -c %s "$out/${block%:*}.bin")
  if [ "$size" != "${block#*:}" ]; then
    echo "${block%:*}: $size bytes instead of ${block#*:}" >&2
    cat "$out/${block%:*}.err" >&2
    exit 1
  fi
done
mkdir -p sample/nvme
cat "$out/id-ctrl.bin" "$out/id-ns.bin" >sample/nvme/id.bin
cp "$out/smart-log.bin" sample/nvme/smart.bin
