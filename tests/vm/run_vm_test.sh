#!/usr/bin/env bash
# Boots Debian's generic kernel in QEMU with three emulated disks (SATA on
# AHCI, IDE on the PIIX controller, USB storage on xHCI), runs the Linux
# drevix and the reference tools on them inside, and checks that they agree.
#   run_vm_test.sh DREVIX VM_PROBE WORK_FOLDER
# The kernel package is fetched once with apt-get download into
# WORK_FOLDER/cache. KVM is tried first: where the machine has not reached
# its init within a few seconds (the KVM device can exist and still not run
# a kernel), it runs under TCG instead.
set -euo pipefail
drevix=$(readlink -f "$1")
probe=$(readlink -f "$2")
work=$3
here=$(cd "$(dirname "$0")" && pwd)
kvm_boot_budget=${DREVIX_VM_KVM_BOOT_SECONDS:-10}
tcg_budget=${DREVIX_VM_TCG_SECONDS:-300}

mkdir -p "$work/cache"
work=$(readlink -f "$work")
cache=$work/cache

# The generic kernel: the cloud flavour lacks the AHCI and USB drivers.
package=$(apt-cache depends linux-image-amd64 2>/dev/null |
  awk '$1 == "Depends:" && $2 ~ /^linux-image-[0-9]/ { print $2; exit }')
if [ -z "$package" ]; then
  echo "apt knows no linux-image-amd64 (run apt-get update first)" >&2
  exit 1
fi
version=${package#linux-image-}
kernel_root=$cache/$package
if [ ! -e "$kernel_root/.unpacked" ]; then
  rm -rf "$kernel_root"
  mkdir -p "$kernel_root"
  if ! ls "$cache/${package}"_*.deb >/dev/null 2>&1; then
    (cd "$cache" && apt-get download -q -o APT::Sandbox::User=root "$package")
  fi
  dpkg-deb -x "$(ls "$cache/${package}"_*.deb | head -n 1)" "$kernel_root"
  depmod -b "$kernel_root" "$version"
  touch "$kernel_root/.unpacked"
fi
vmlinuz=$kernel_root/boot/vmlinuz-$version
modules=$kernel_root/lib/modules/$version
[ -d "$modules" ] || modules=$kernel_root/usr/lib/modules/$version

run=$work/run
rm -rf "$run"
mkdir -p "$run/root"/{bin,dev,proc,sys,tmp,lib/modules}
root=$run/root

# The initramfs: busybox, the two programs, smartctl, sg_raw and sg_inq with their
# libraries, and the disk drivers in load order.
cp /bin/busybox "$drevix" "$root/bin/"
cp "$probe" "$root/bin/vm_probe"
tools="$(command -v smartctl) $(command -v sg_raw) $(command -v sg_inq)"
cp $tools "$root/bin/"
for program in $tools; do
  ldd "$program" | grep -o '/[^ ]*' | while read -r library; do
    cp --parents -L "$library" "$root"
  done
done
for module in sd_mod ahci ata_piix xhci_pci usb_storage; do
  modprobe -d "$kernel_root" -S "$version" --show-depends "$module" |
    awk '$1 == "insmod" { print $2 }'
done | awk '!seen[$0]++' | while read -r file; do
  name=${file##*/}
  cp "$file" "$root/lib/modules/$name"
  case "$name" in
    usb-storage.ko) echo "$name delay_use=0" ;;
    *) echo "$name" ;;
  esac
done >"$root/lib/modules/load.list"
cp "$here/vm_init.sh" "$root/init"
chmod +x "$root/init"
(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$run/initrd.gz"

truncate -s 1G "$run/sata.img"
truncate -s 512M "$run/ide.img"
truncate -s 256M "$run/usb.img"

# Runs the machine until it powers off, or until SECONDS pass, or until
# BOOT_SECONDS pass without the init having started. True when the results
# came out.
boot() {  # ACCEL BOOT_SECONDS SECONDS
  rm -f "$run/console.log" "$run/data.log"
  timeout "$3" qemu-system-x86_64 \
    -machine pc,accel="$1" -m 512 -smp 1 \
    -nodefaults -no-user-config -display none -monitor none -no-reboot \
    -nic none \
    -kernel "$vmlinuz" -initrd "$run/initrd.gz" \
    -append "console=ttyS0 panic=-1 loglevel=4" \
    -serial "file:$run/console.log" -serial "file:$run/data.log" \
    -drive if=none,id=sata,file="$run/sata.img",format=raw \
    -device ich9-ahci,id=ahci \
    -device ide-hd,drive=sata,bus=ahci.0,model="DRVX SATA DISK",serial=DRVXSATA0001,ver=S1.0 \
    -drive if=none,id=ide,file="$run/ide.img",format=raw \
    -device ide-hd,drive=ide,bus=ide.0,unit=0,model="DRVX IDE DISK",serial=DRVXIDE0002,ver=I2.0 \
    -drive if=none,id=usb,file="$run/usb.img",format=raw \
    -device qemu-xhci,id=xhci -device usb-storage,bus=xhci.0,drive=usb \
    </dev/null >"$run/qemu.log" 2>&1 &
  local machine=$! ticks=0
  while kill -0 "$machine" 2>/dev/null; do
    if [ $ticks -ge $(($2 * 2)) ] &&
      ! grep -q 'drevix-vm: booted' "$run/console.log" 2>/dev/null; then
      kill "$machine" 2>/dev/null || true
      break
    fi
    sleep 0.5
    ticks=$((ticks + 1))
  done
  wait "$machine" || true
  grep -q '^drevix-vm-results-end' "$run/data.log" 2>/dev/null
}

started=$(date +%s)
accel=tcg
if [ -r /dev/kvm ] && [ -w /dev/kvm ] && boot kvm "$kvm_boot_budget" "$tcg_budget"; then
  accel=kvm
else
  if [ -e /dev/kvm ]; then
    echo "KVM did not boot the machine ($(($(date +%s) - started))s spent); using TCG"
  fi
  started=$(date +%s)
  if ! boot tcg "$tcg_budget" "$tcg_budget"; then
    echo "the machine gave no results within ${tcg_budget}s" >&2
    tail -n 40 "$run/console.log" >&2 || true
    cat "$run/qemu.log" >&2 || true
    exit 1
  fi
fi
echo "VM run under $accel: $(($(date +%s) - started))s"

mkdir -p "$run/out"
sed -n '/^drevix-vm-results-begin/,/^drevix-vm-results-end/p' "$run/data.log" |
  tr -d '\r' | sed '1d;$d' | base64 -d | tar -xz -C "$run/out"
python3 "$here/check_vm_results.py" "$run/out"
