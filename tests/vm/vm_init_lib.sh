# The shared part of the virtual machine's init, sourced by the VM test's
# init and the benchmark's: the system folders, the disk drivers, the wait
# for the disks, drive numbers, and the results sent out on the second
# serial port before the machine powers off.

vm_init_start() {
  /bin/busybox --install -s /bin
  export PATH=/bin
  mount -t proc proc /proc
  mount -t sysfs sysfs /sys
  mount -t devtmpfs devtmpfs /dev
  echo 1 >/proc/sys/kernel/printk
  echo "drevix-vm: booted" >/dev/console
  while read -r module options; do
    insmod "/lib/modules/$module" $options 2>/dev/null
  done </lib/modules/load.list
}

# Waits up to thirty seconds for COUNT SCSI disks to show up.
vm_wait_for_disks() {  # COUNT
  tries=0
  while [ "$(ls -d /sys/block/sd* 2>/dev/null | wc -l)" -lt "$1" ] && [ $tries -lt 300 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
}

# Waits up to thirty seconds for the block device NAME (a disk that is no
# SCSI disk, such as nvme0n1).
vm_wait_for_block() {  # NAME
  tries=0
  while [ ! -e "/sys/block/$1" ] && [ $tries -lt 300 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
}

# The drive number of a disk name: sda -> 0, sdz -> 25, sdaa -> 26
drive_number() {  # NAME
  letters=${1#sd}
  n=0
  while [ -n "$letters" ]; do
    c=${letters%"${letters#?}"}
    letters=${letters#?}
    v=$(printf '%d' "'$c")
    n=$((n * 26 + v - 96))
  done
  echo $((n - 1))
}

# Sends the folder /out to the host and powers the machine off.
vm_send_results() {
  {
    echo "drevix-vm-results-begin"
    tar -c -C /out . | gzip | base64
    echo "drevix-vm-results-end"
  } >/dev/ttyS1
  sync
  poweroff -f
}
