#!/bin/busybox sh
# The benchmark machine's init: on its SATA disk and on its NVMe disk, run
# drevix in drive mode and each reference tool once under strace (which
# device nodes they open and which requests they send there), the same for
# drevix --json over every disk and smartctl's scan with smartctl -j -a on
# each disk, count the system calls of each of those runs and of the floor
# (drive_floor.c: the same commands and nothing else), then time drevix,
# smartctl -i -A and the floor on each disk, and the two JSON readings of the
# whole machine and the floor of all disks, in turns, and send it all out.
. /lib/vm_init_lib.sh
vm_init_start
vm_wait_for_disks 1
vm_wait_for_block nvme0n1

block=$(ls -d /sys/block/sd* | head -n 1)
name=${block##*/}
number=$(drive_number "$name")
dev=/dev/$name
# The NVMe namespace is numbered after the SCSI disks.
nvme_number=$(ls -d /sys/block/sd* | wc -l)
nvme_dev=/dev/nvme0
runs=$(cat /etc/bench-runs)
mkdir -p /out /scratch
cd /scratch
echo "$name $number" >/out/disk.txt
echo "nvme0n1 $nvme_number" >/out/nvme-disk.txt

traced() {  # LABEL PROGRAM [ARG...]
  label=$1
  shift
  strace -f -y -qq -e trace=open,openat,close,ioctl -o "/out/trace-$label.txt" \
    "$@" >"/out/output-$label.txt" 2>&1
  echo "exit=$?" >>"/out/output-$label.txt"
}
traced drevix drevix "${number}ny"
traced smartctl-i-A smartctl -i -A "$dev"
traced smartctl-a smartctl -a "$dev"
traced skdump skdump "$dev"
traced hdparm-I hdparm -I "$dev"
traced nvme-drevix drevix "${nvme_number}ny"
traced nvme-smartctl-i-A smartctl -i -A "$nvme_dev"
# --json over every disk, against smartctl's own scan followed by one
# smartctl -j -a per disk the scan finds, each left to find the disk's type
# itself (the scan calls a SATA disk behind libata "scsi", which would read
# no ATA data).
cat >/scratch/peer-json.sh <<'EOS'
smartctl --scan | while read -r dev _; do smartctl -j -a "$dev"; done
EOS
traced json-drevix drevix --json
traced json-smartctl sh /scratch/peer-json.sh
# The detailed view with the drive's logs, against smartctl -x.
traced details-drevix drevix "${number}ny" --details
traced details-smartctl smartctl -x "$dev"

disks=$(ls -d /sys/block/sd* /sys/block/nvme*n* | sed 's|/sys/block/|/dev/|')
# The system calls of one run, its children's included: strace -c's table.
counted() {  # LABEL PROGRAM [ARG...]
  label=$1
  shift
  strace -f -c -o "/out/syscalls-$label.txt" "$@" >/dev/null 2>&1
}
counted drevix drevix "${number}ny"
counted smartctl smartctl -i -A "$dev"
counted floor drive_floor "$dev"
counted nvme-drevix drevix "${nvme_number}ny"
counted nvme-smartctl smartctl -i -A "$nvme_dev"
counted nvme-floor drive_floor /dev/nvme0n1
counted nvme-calls nvme_calls /dev/nvme0n1
counted json-drevix drevix --json
counted json-smartctl sh /scratch/peer-json.sh
counted json-floor drive_floor --details $disks

# Times of the drevix command DREVIX, the other command OTHER, the floor
# FLOOR and drevix's system calls alone CALLS (each split into its words)
# into times-PREFIXdrevix.txt, times-PREFIXsmartctl.txt,
# times-PREFIXfloor.txt and times-PREFIXcalls.txt: one run of each to start
# from the same state, then the timed rounds, one line per round in each
# file, the order reversed every round. Without FLOOR or CALLS, the others.
timed_turns() {  # PREFIX DREVIX OTHER [FLOOR [CALLS]]
  timed $2 >/dev/null
  timed $3 >/dev/null
  [ -z "$4" ] || timed $4 >/dev/null
  [ -z "$5" ] || timed $5 >/dev/null
  round=0
  while [ $round -lt "$runs" ]; do
    if [ $((round % 2)) -eq 0 ]; then
      timed $2 >>"/out/times-$1drevix.txt"
      timed $3 >>"/out/times-$1smartctl.txt"
      [ -z "$4" ] || timed $4 >>"/out/times-$1floor.txt"
      [ -z "$5" ] || timed $5 >>"/out/times-$1calls.txt"
    else
      [ -z "$5" ] || timed $5 >>"/out/times-$1calls.txt"
      [ -z "$4" ] || timed $4 >>"/out/times-$1floor.txt"
      timed $3 >>"/out/times-$1smartctl.txt"
      timed $2 >>"/out/times-$1drevix.txt"
    fi
    round=$((round + 1))
  done
}
timed_turns "" "drevix ${number}ny" "smartctl -i -A $dev" "drive_floor $dev"
timed_turns nvme- "drevix ${nvme_number}ny" "smartctl -i -A $nvme_dev" "drive_floor /dev/nvme0n1" \
  "nvme_calls /dev/nvme0n1"
timed_turns json- "drevix --json" "sh /scratch/peer-json.sh" "drive_floor --details $disks"
timed_turns details- "drevix ${number}ny --details" "smartctl -x $dev"

# The SCSI disk of scsi_debug, loaded now so that the rows above read the
# machine as they always have: drevix beside smartctl -a.
while read -r module options; do
  insmod "/lib/modules/$module" $options 2>/dev/null
done </lib/modules/late.list
vm_wait_for_disks 2
for block in /sys/block/sd*; do
  case "$(cat "$block/device/model")" in scsi_debug*) scsi_name=${block##*/} ;; esac
done
if [ -n "${scsi_name:-}" ]; then
  scsi_number=$(drive_number "$scsi_name")
  echo "$scsi_name $scsi_number" >/out/scsi-disk.txt
  traced scsi-drevix drevix "${scsi_number}ny"
  traced scsi-smartctl-a smartctl -a "/dev/$scsi_name"
  timed_turns scsi- "drevix ${scsi_number}ny" "smartctl -a /dev/$scsi_name"
fi

vm_send_results
