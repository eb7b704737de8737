# The parts of a run in the virtual machine that the VM test and the
# benchmark share, sourced by both: Debian's generic kernel fetched once into
# a cache folder, a busybox initramfs with the programs and disk drivers asked
# for, and a boot that tries KVM first and falls back to TCG. The machine's
# init sources vm_init_lib.sh, which this puts beside it.
vm_lib_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# Fetches and unpacks the generic kernel (the cloud flavour lacks the AHCI
# and USB drivers) into CACHE once. Sets vm_kernel_root, vm_version and
# vm_vmlinuz.
vm_fetch_kernel() {  # CACHE
  local cache=$1 package
  mkdir -p "$cache"
  package=$(apt-cache depends linux-image-amd64 2>/dev/null |
    awk '$1 == "Depends:" && $2 ~ /^linux-image-[0-9]/ { print $2; exit }')
  if [ -z "$package" ]; then
    echo "apt knows no linux-image-amd64 (run apt-get update first)" >&2
    return 1
  fi
  vm_version=${package#linux-image-}
  vm_kernel_root=$cache/$package
  if [ ! -e "$vm_kernel_root/.unpacked" ]; then
    rm -rf "$vm_kernel_root"
    mkdir -p "$vm_kernel_root"
    if ! ls "$cache/${package}"_*.deb >/dev/null 2>&1; then
      (cd "$cache" && apt-get download -q -o APT::Sandbox::User=root "$package")
    fi
    dpkg-deb -x "$(ls "$cache/${package}"_*.deb | head -n 1)" "$vm_kernel_root"
    depmod -b "$vm_kernel_root" "$vm_version"
    touch "$vm_kernel_root/.unpacked"
  fi
  vm_vmlinuz=$vm_kernel_root/boot/vmlinuz-$vm_version
}

# Fetches the kernel into WORK/cache and starts the run folder WORK/run
# afresh with an initramfs tree holding busybox and the init's shared part.
# Sets vm_run and vm_root.
vm_start() {  # WORK
  mkdir -p "$1"
  vm_fetch_kernel "$(readlink -f "$1")/cache" || return 1
  vm_run=$(readlink -f "$1")/run
  vm_root=$vm_run/root
  rm -rf "$vm_run"
  mkdir -p "$vm_root"/{bin,dev,proc,sys,tmp,lib/modules}
  cp /bin/busybox "$vm_root/bin/"
  cp "$vm_lib_here/vm_init_lib.sh" "$vm_root/lib/"
}

# Copies each program into /bin of the tree, with the shared libraries it
# loads (none for a static one).
vm_add_programs() {  # PROGRAM...
  local program library libraries
  cp "$@" "$vm_root/bin/"
  for program in "$@"; do
    libraries=$(ldd "$program" 2>/dev/null | grep -o '/[^ ]*' || true)
    for library in $libraries; do
      cp --parents -L "$library" "$vm_root"
    done
  done
}

# The kernel modules of MODULE... and what they depend on, in load order,
# listed in /lib/modules/load.list with their options.
vm_add_disk_drivers() {  # MODULE...
  local module file name
  for module in "$@"; do
    modprobe -d "$vm_kernel_root" -S "$vm_version" --show-depends "$module" |
      awk '$1 == "insmod" { print $2 }'
  done | awk '!seen[$0]++' | while read -r file; do
    name=${file##*/}
    cp "$file" "$vm_root/lib/modules/$name"
    case "$name" in
      usb-storage.ko) echo "$name delay_use=0" ;;
      *) echo "$name" ;;
    esac
  done >"$vm_root/lib/modules/load.list"
}

# Makes SCRIPT the machine's init and packs the tree into RUN/initrd.gz.
vm_pack_initramfs() {  # SCRIPT
  cp "$1" "$vm_root/init"
  chmod +x "$vm_root/init"
  (cd "$vm_root" && find . | cpio -o -H newc --quiet | gzip -1) >"$vm_run/initrd.gz"
}

# The emulated SATA disk both machines have: IMAGE of SIZE on an AHCI
# controller, as QEMU arguments appended to the array vm_disks.
vm_add_sata_disk() {  # IMAGE SIZE
  truncate -s "$2" "$1"
  vm_disks+=(
    -drive if=none,id=sata,file="$1",format=raw
    -device ich9-ahci,id=ahci
    -device ide-hd,drive=sata,bus=ahci.0,model="DRVX SATA DISK",serial=DRVXSATA0001,ver=S1.0)
}

# The emulated NVMe disk: IMAGE of SIZE as namespace 1 of QEMU's NVMe
# controller (model "QEMU NVMe Ctrl", serial DRVXNVME0004), as QEMU
# arguments appended to the array vm_disks.
vm_add_nvme_disk() {  # IMAGE SIZE
  truncate -s "$2" "$1"
  vm_disks+=(
    -drive if=none,id=nvme,file="$1",format=raw
    -device nvme,drive=nvme,serial=DRVXNVME0004)
}

# Runs the machine with the disks of QEMU_ARGS... until it powers off, or
# until SECONDS pass, or until BOOT_SECONDS pass without the init having
# started. True when the results came out.
vm_boot_once() {  # ACCEL BOOT_SECONDS SECONDS QEMU_ARGS...
  local accel=$1 boot_seconds=$2 seconds=$3
  shift 3
  rm -f "$vm_run/console.log" "$vm_run/data.log"
  timeout "$seconds" qemu-system-x86_64 \
    -machine pc,accel="$accel" -m 512 -smp 1 \
    -nodefaults -no-user-config -display none -monitor none -no-reboot \
    -nic none \
    -kernel "$vm_vmlinuz" -initrd "$vm_run/initrd.gz" \
    -append "console=ttyS0 panic=-1 loglevel=4" \
    -serial "file:$vm_run/console.log" -serial "file:$vm_run/data.log" \
    "$@" </dev/null >"$vm_run/qemu.log" 2>&1 &
  local machine=$! ticks=0
  while kill -0 "$machine" 2>/dev/null; do
    if [ $ticks -ge $((boot_seconds * 2)) ] &&
      ! grep -q 'drevix-vm: booted' "$vm_run/console.log" 2>/dev/null; then
      kill "$machine" 2>/dev/null || true
      break
    fi
    sleep 0.5
    ticks=$((ticks + 1))
  done
  wait "$machine" || true
  grep -q '^drevix-vm-results-end' "$vm_run/data.log" 2>/dev/null
}

# Boots under KVM where the machine reaches its init within
# DREVIX_VM_KVM_BOOT_SECONDS (the KVM device can exist and still not run a
# kernel), else under TCG within DREVIX_VM_TCG_SECONDS, and unpacks the
# results into RUN/out. Sets vm_accel; false when no results came out.
vm_boot() {  # QEMU_ARGS...
  local kvm_boot_budget=${DREVIX_VM_KVM_BOOT_SECONDS:-10}
  local tcg_budget=${DREVIX_VM_TCG_SECONDS:-300}
  local started
  started=$(date +%s)
  vm_accel=tcg
  if [ -r /dev/kvm ] && [ -w /dev/kvm ] &&
    vm_boot_once kvm "$kvm_boot_budget" "$tcg_budget" "$@"; then
    vm_accel=kvm
  else
    if [ -e /dev/kvm ]; then
      echo "KVM did not boot the machine ($(($(date +%s) - started))s spent); using TCG"
    fi
    started=$(date +%s)
    if ! vm_boot_once tcg "$tcg_budget" "$tcg_budget" "$@"; then
      echo "the machine gave no results within ${tcg_budget}s" >&2
      tail -n 40 "$vm_run/console.log" >&2 || true
      cat "$vm_run/qemu.log" >&2 || true
      return 1
    fi
  fi
  echo "VM run under $vm_accel: $(($(date +%s) - started))s"
  mkdir -p "$vm_run/out"
  sed -n '/^drevix-vm-results-begin/,/^drevix-vm-results-end/p' "$vm_run/data.log" |
    tr -d '\r' | sed '1d;$d' | base64 -d | tar -xz -C "$vm_run/out"
}
