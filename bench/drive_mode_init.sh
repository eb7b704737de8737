#!/bin/busybox sh
# The benchmark machine's init: on its one SATA disk, run drevix in drive
# mode and each reference tool once under strace (which device nodes they
# open and which requests they send there), then time drevix and
# smartctl -i -A in turns, and send it all out.
. /lib/vm_init_lib.sh
vm_init_start
vm_wait_for_disks 1

block=$(ls -d /sys/block/sd* | head -n 1)
name=${block##*/}
number=$(drive_number "$name")
dev=/dev/$name
runs=$(cat /etc/bench-runs)
mkdir -p /out /scratch
cd /scratch
echo "$name $number" >/out/disk.txt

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

# One run of each to start from the same state, then the timed runs, the
# order swapped every round.
timed drevix "${number}ny" >/dev/null
timed smartctl -i -A "$dev" >/dev/null
round=0
while [ $round -lt "$runs" ]; do
  if [ $((round % 2)) -eq 0 ]; then
    timed drevix "${number}ny" >>/out/times-drevix.txt
    timed smartctl -i -A "$dev" >>/out/times-smartctl.txt
  else
    timed smartctl -i -A "$dev" >>/out/times-smartctl.txt
    timed drevix "${number}ny" >>/out/times-drevix.txt
  fi
  round=$((round + 1))
done

vm_send_results
