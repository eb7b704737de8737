#!/usr/bin/env bash
# Boots Debian's generic kernel in QEMU with six emulated disks (SATA on
# AHCI, IDE on the PIIX controller, USB storage on xHCI and a second,
# write-protected one beside it, NVMe on QEMU's NVMe controller, and a
# second NVMe controller that reports a critical warning) and the SCSI disk
# of Linux's scsi_debug module,
# runs the Linux drevix and the reference tools on them inside,
# and checks that they agree.
#   run_vm_test.sh DREVIX VM_PROBE WORK_FOLDER
# The kernel package is fetched once with apt-get download into
# WORK_FOLDER/cache; the boot tries KVM, then TCG (vm_lib.sh).
set -euo pipefail
drevix=$(readlink -f "$1")
probe=$(readlink -f "$2")
work=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/vm_lib.sh"

# The initramfs: busybox, the two programs, smartctl, sg_raw, sg_inq and
# nvme (nvme-cli) with their libraries, and the disk drivers in load order.
vm_start "$work"
cp "$probe" "$vm_root/bin/vm_probe"
# The host's packaged drive database, read by both programs inside.
if [ -f /usr/share/smartmontools/drivedb.h ]; then
  cp /usr/share/smartmontools/drivedb.h "$vm_root/drivedb.h"
fi
vm_add_programs "$drevix" "$(command -v smartctl)" "$(command -v sg_raw)" "$(command -v sg_inq)" \
  "$(command -v nvme)"
vm_add_disk_drivers sd_mod ahci ata_piix xhci_pci usb_storage nvme_core nvme scsi_debug
vm_pack_initramfs "$here/vm_init.sh"

vm_disks=()
vm_add_sata_disk "$vm_run/sata.img" 1G
truncate -s 512M "$vm_run/ide.img"
# One primary partition from sector 2048 to the end, in an MBR the kernel
# reads: the IDE disk then has a partition, which is no drive.
python3 - "$vm_run/ide.img" <<'PY'
import struct, sys
with open(sys.argv[1], "r+b") as image:
    sectors = image.seek(0, 2) // 512
    image.seek(446)
    image.write(struct.pack("<B3sB3sII", 0, bytes(3), 0x83, bytes(3), 2048, sectors - 2048)
                + bytes(48) + b"\x55\xaa")
PY
truncate -s 256M "$vm_run/usb.img"
truncate -s 128M "$vm_run/usb-readonly.img"
vm_add_nvme_disk "$vm_run/nvme.img" 256M
truncate -s 64M "$vm_run/nvme-warning.img"
vm_boot "${vm_disks[@]}" \
  -drive if=none,id=ide,file="$vm_run/ide.img",format=raw \
  -device ide-hd,drive=ide,bus=ide.0,unit=0,model="DRVX IDE DISK",serial=DRVXIDE0002,ver=I2.0 \
  -drive if=none,id=usb,file="$vm_run/usb.img",format=raw \
  -device qemu-xhci,id=xhci -device usb-storage,bus=xhci.0,drive=usb \
  -drive if=none,id=usb-readonly,file="$vm_run/usb-readonly.img",format=raw,readonly=on \
  -device usb-storage,bus=xhci.0,drive=usb-readonly \
  -drive if=none,id=nvme-warning,file="$vm_run/nvme-warning.img",format=raw \
  -device nvme,drive=nvme-warning,serial=DRVXNVME0005,smart_critical_warning=5

"${DREVIX_PYTHON3:-python3}" "$here/check_vm_results.py" "$vm_run/out" "$here/../../resources/drevix.schema.json"
