#!/bin/busybox sh
# The virtual machine's init: load the disk drivers, find each emulated disk
# through sysfs, run drevix and the reference tools on it, send the results
# out on the second serial port and power off.
. /lib/vm_init_lib.sh
vm_init_start
mkdir -p /etc
echo 'root:x:0:0::/:/bin/sh' >/etc/passwd
echo 'user:x:1000:1000::/:/bin/sh' >>/etc/passwd
printf 'root:x:0:\nuser:x:1000:\n' >/etc/group

# Seven disks: SATA, IDE, two USB (one write-protected), scsi_debug's SCSI
# disk and two NVMe. The NVMe namespaces are no SCSI disks and are waited
# for on their own.
vm_wait_for_disks 5
vm_wait_for_block nvme0n1
vm_wait_for_block nvme1n1

# The NVMe controller QEMU was given SERIAL, whichever number the kernel
# gave it, and the drive number of its namespace 1 as drevix counts drives.
nvme_of_serial() {  # SERIAL
  for ctrl in /sys/class/nvme/nvme*; do
    read -r serial <"$ctrl/serial"
    [ "$serial" = "$1" ] && echo "${ctrl##*/}"
  done
}
number_of_disk() {  # NAME
  vm_probe disks | sed -n "s/^\([0-9]*\) $1\$/\1/p"
}
# The run of a disk by its path, by a link to it under /dev/disk/by-id and
# by its bare name ("sdb", "nvme1n1"), beside the run by its number: all
# four must print and write the same; with --json the bare name's document
# is the number's.
path_runs() {  # OUT NUMBER DEVICE
  link=/dev/disk/by-id/drevix-test-${3##*/}
  mkdir -p /dev/disk/by-id "$1/by-number" "$1/by-path" "$1/by-link" "$1/by-name"
  ln -sf "$3" "$link"
  (cd "$1/by-number" && drevix "${2}y" >drevix.out 2>drevix.err; echo "exit=$?" >>drevix.out)
  (cd "$1/by-path" && drevix "$3" y >drevix.out 2>drevix.err; echo "exit=$?" >>drevix.out)
  (cd "$1/by-link" && drevix "$link" y >drevix.out 2>drevix.err; echo "exit=$?" >>drevix.out)
  (cd "$1/by-name" && drevix "${3##*/}" y >drevix.out 2>drevix.err; echo "exit=$?" >>drevix.out)
  (cd "$1/by-number" && drevix --json "$2" >drevix.json 2>drevix-json.err)
  (cd "$1/by-name" && drevix --json "${3##*/}" >drevix.json 2>drevix-json.err)
}
nvme=$(nvme_of_serial DRVXNVME0004)
nvme_warning=$(nvme_of_serial DRVXNVME0005)

mkdir -p /out
for block in /sys/block/sd*; do
  name=${block##*/}
  number=$(drive_number "$name")
  path=$(readlink -f "$block/device")
  model=$(cat "$block/device/model")
  case "$model" in
    "DRVX SATA"*) role=sata ;;
    "DRVX IDE"*) role=ide ;;
    scsi_debug*) role=scsi ;;
    *) case "$path" in *usb*) role=usb ;; *) role=other-$name ;; esac ;;
  esac
  # QEMU's readonly=on makes the kernel see the medium write-protected.
  [ "$role" = usb ] && [ "$(cat "$block/ro")" = 1 ] && role=usb-readonly
  out=/out/$role
  mkdir -p "$out"
  echo "$name $number" >"$out/disk.txt"
  echo "$path" >"$out/sysfs-path.txt"
  cat "$block/device/vendor" >"$out/sysfs-vendor.txt"
  cat "$block/device/model" >"$out/sysfs-model.txt"
  sg_inq "/dev/$name" >"$out/sg-inq.txt" 2>&1
  vm_probe bus "$number" >"$out/bus.txt" 2>&1
  cat "$block/size" >"$out/sysfs-size.txt"
  # How smartctl names the way to the disk when told to use SAT.
  smartctl -j -d sat -i "/dev/$name" >"$out/smartctl-j-sat-i.json" 2>&1
done

# The raw formats (and byte orders) the drive database runs give every
# attribute.
RAW_FORMATS="raw8 raw16 raw48 hex48 raw56 hex56 raw64 hex64 raw16(raw16) raw16(avg16)
  raw24(raw8) raw24/raw24 raw24/raw32 sec2hour min2hour halfmin2hour msec24hour32
  tempminmax temp10x raw48:012345 raw24/raw32:04321 hex64:w012345r"

for role in sata ide; do
  out=/out/$role
  [ -f "$out/disk.txt" ] || continue
  read -r name number <"$out/disk.txt"
  dev=/dev/$name
  (cd "$out" && drevix "${number}ny" >drevix.out 2>drevix.err; echo "exit=$?" >>drevix.out)
  mkdir -p "$out/usb-forced"
  (cd "$out/usb-forced" && vm_probe usb "${number}y" >drevix.out 2>drevix.err; echo "exit=$?" >>drevix.out)
  smartctl -i "$dev" >"$out/smartctl-i.txt" 2>&1
  # smartctl's JSON of the whole drive: the field names collectors read.
  smartctl -j -a "$dev" >"$out/smartctl-j-a.json" 2>"$out/smartctl-j-a.err"
  path_runs "$out" "$number" "$dev"
  # The detailed view right after smartctl's reading of the same attributes,
  # with the thresholds and RETURN STATUS it sends too.
  mkdir -p "$out/details"
  (cd "$out/details" && drevix "${number}y" --details >drevix.out 2>drevix.err; echo "exit=$?" >>drevix.out)
  (cd "$out/details" && drevix "${number}n" --json >drevix.json 2>drevix-json.err; echo "$?" >drevix-json.exit)
  ids=$(sed -n 's/^\([0-9][0-9][0-9]\) .*/\1/p' "$out/drevix.out")
  raw48=""
  for id in $ids; do raw48="$raw48 -v $(echo "$id" | sed "s/^0*//"),raw48"; done
  smartctl -A $raw48 "$dev" >"$out/smartctl-A.txt" 2>&1
  smartctl -r ioctl,2 -i -A "$dev" >"$out/smartctl-ioctl.txt" 2>&1
  # The same two blocks through sg3-utils: ATA PASS-THROUGH (16), PIO data-in.
  sg_raw -r 512 -o "$out/sg-id.bin" "$dev" 85 08 0e 00 00 00 01 00 00 00 00 00 00 00 ec 00 >"$out/sg-id.txt" 2>&1
  sg_raw -r 512 -o "$out/sg-smart.bin" "$dev" 85 08 0e 00 d0 00 01 00 00 00 4f 00 c2 40 b0 00 >"$out/sg-smart.txt" 2>&1
  # A command the drive aborts: SMART READ DATA without the 4Fh/C2h signature.
  (cd "$out" && vm_probe ata "$number" d0 01 00 00 00 40 b0 512 >probe-ata-abort.txt 2>&1)
  (cd "$out" && vm_probe sat "$number" d0 01 00 00 00 40 b0 512 >probe-sat-abort.txt 2>&1)
  (cd "$out" && vm_probe ata "$number" d8 00 00 00 00 40 b0 >probe-ata-abort-nodata.txt 2>&1)
  sg_raw -vvv -r 512 "$dev" 85 08 0e 00 d0 00 01 00 00 00 00 00 00 40 b0 00 >"$out/sg-abort.txt" 2>&1
  sg_raw -vvv "$dev" 85 06 2c 00 d8 00 00 00 00 00 00 00 00 40 b0 00 >"$out/sg-abort-ckcond.txt" 2>&1
  # SMART RETURN STATUS with its output registers read back, through the
  # native request (the stand-in asks them back with CK_COND) and over SAT,
  # beside smartctl's verdict in the same boot.
  (cd "$out" && vm_probe ata-status "$number" >probe-ata-status.txt 2>&1)
  (cd "$out" && vm_probe sat-status "$number" >probe-sat-status.txt 2>&1)
  smartctl -H "$dev" >"$out/smartctl-H.txt" 2>&1
  # With a drive database: Debian's (copied in as /drivedb.h, when the host
  # has it) read by both, then one of our own per raw format, every
  # attribute given that format ("-v N,FORMAT"), with a family and a warning.
  if [ -f /drivedb.h ]; then
    mkdir -p "$out/drivedb/debian"
    (cd "$out/drivedb/debian" && drevix "${number}n" --json --drivedb /drivedb.h >drevix.json 2>drevix.err)
    smartctl -j -a -B /drivedb.h "$dev" >"$out/drivedb/debian/smartctl.json" 2>&1
  fi
  model=$(cat "/sys/block/$name/device/model" | sed 's/ *$//')
  for format in $RAW_FORMATS; do
    folder=$out/drivedb/$(echo "$format" | tr -c 'a-z0-9\n' '_')
    mkdir -p "$folder"
    printf '{ "VM format test", "%s", "", "a warning", "-v N,%s" },\n' "$model" "$format" >"$folder/drivedb.h"
    (cd "$folder" && drevix "${number}n" --json --drivedb drivedb.h >drevix.json 2>drevix.err)
    smartctl -j -a -B "$folder/drivedb.h" "$dev" >"$folder/smartctl.json" 2>&1
  done
  # The non-administrator run.
  mkdir -p "$out/user"
  chmod 777 "$out/user"
  (cd "$out/user" && su -s /bin/sh -c "drevix ${number}y" user >drevix.out 2>drevix.err)
done

# Self-tests on the SATA disk, which QEMU runs at once: a short and an
# extended test followed to their end, an abort (refused: no test runs),
# then 21 more short tests, so the log's ring of 21 entries wraps; then
# --json and smartctl's reading of the same logs in the same boot.
out=/out/sata/selftest
if [ -f /out/sata/disk.txt ]; then
  read -r name number </out/sata/disk.txt
  mkdir -p "$out"
  (cd "$out" && drevix --test short --wait "$number" >short.out 2>short.err; echo "exit=$?" >>short.out)
  (cd "$out" && drevix --test=long --wait "$number" >long.out 2>long.err; echo "exit=$?" >>long.out)
  (cd "$out" && drevix --test abort "$number" >abort.out 2>abort.err; echo "exit=$?" >>abort.out)
  i=0
  while [ $i -lt 21 ]; do
    (cd "$out" && drevix --test short "$number" >>more.out 2>&1; echo "exit=$?" >>more.out)
    i=$((i + 1))
  done
  (cd "$out" && drevix "${number}n" --json >drevix.json 2>drevix-json.err)
  smartctl -j -a "/dev/$name" >"$out/smartctl-j-a.json" 2>"$out/smartctl-j-a.err"
fi

# The write-protected USB disk refuses to open for writing (EROFS): it is
# opened for reading only, said once on standard error, and read as any USB
# disk (its bridge passes no ATA commands).
out=/out/usb-readonly
if [ -f "$out/disk.txt" ]; then
  read -r name number <"$out/disk.txt"
  cat "/sys/block/$name/ro" >"$out/sysfs-ro.txt"
  (cd "$out" && drevix "${number}y" >drevix.out 2>drevix.err; echo "exit=$?" >>drevix.out)
  (cd "$out" && drevix "${number}" --json >drevix.json 2>drevix-json.err; echo "$?" >drevix-json.exit)
fi

out=/out/usb
if [ -f "$out/disk.txt" ]; then
  read -r name number <"$out/disk.txt"
  (cd "$out" && drevix "${number}y" >drevix.out 2>drevix.err; echo "exit=$?" >>drevix.out)
  (cd "$out" && vm_probe ata "$number" 00 01 00 00 00 00 ec 512 >probe-ata-identify.txt 2>&1)
  smartctl -j -a "/dev/$name" >"$out/smartctl-j-a.json" 2>"$out/smartctl-j-a.err"
  path_runs "$out" "$number" "/dev/$name"
fi

# scsi_debug's SCSI disk: drevix's plain run, the detailed view and --json
# beside smartctl's reading in the same boot; then a MODE SELECT (6) of the
# informational exceptions control page with TEST=1 and MRIE=6 makes the
# disk report a failure prediction, and both tools are asked again.
out=/out/scsi
if [ -f "$out/disk.txt" ]; then
  read -r name number <"$out/disk.txt"
  dev=/dev/$name
  (cd "$out" && drevix "${number}ny" >drevix.out 2>drevix.err; echo "exit=$?" >>drevix.out)
  mkdir -p "$out/details" "$out/file-mode"
  (cd "$out/details" && drevix "${number}y" --details >drevix.out 2>drevix.err; echo "exit=$?" >>drevix.out)
  (cd "$out/details" && drevix "${number}n" --json >drevix.json 2>drevix-json.err; echo "$?" >drevix-json.exit)
  smartctl -j -a "$dev" >"$out/smartctl-j-a.json" 2>"$out/smartctl-j-a.err"
  smartctl -H "$dev" >"$out/smartctl-H.txt" 2>&1; echo "exit=$?" >>"$out/smartctl-H.txt"
  cp "$out"/*.bin "$out/file-mode/" 2>/dev/null
  (cd "$out/file-mode" && drevix fy --details >drevix.out 2>drevix.err; echo "exit=$?" >>drevix.out)
  printf '\000\000\000\000\034\012\004\006\000\000\000\000\000\000\000\000' >/tmp/ie-test.bin
  sg_raw -s 16 -i /tmp/ie-test.bin "$dev" 15 10 00 00 10 00 >"$out/sg-mode-select.txt" 2>&1
  mkdir -p "$out/failing"
  (cd "$out/failing" && drevix "${number}y" --details >drevix.out 2>drevix.err; echo "exit=$?" >>drevix.out)
  (cd "$out/failing" && drevix "${number}" --json >drevix.json 2>drevix-json.err; echo "$?" >drevix-json.exit)
  smartctl -H "$dev" >"$out/failing/smartctl-H.txt" 2>&1; echo "exit=$?" >>"$out/failing/smartctl-H.txt"
  smartctl -j -a "$dev" >"$out/failing/smartctl-j-a.json" 2>"$out/failing/smartctl-j-a.err"
fi

# The NVMe disk: drive numbers go to the SCSI disks first, so its namespace
# is the drive after them. The stand-in's three queries first, then nvme-cli's
# raw blocks of the same controller and namespace right after them.
out=/out/nvme
if [ -n "$nvme" ] && [ -e "/sys/block/${nvme}n1" ]; then
  mkdir -p "$out"
  number=$(number_of_disk "${nvme}n1")
  echo "${nvme}n1 $number" >"$out/disk.txt"
  readlink -f /sys/block/${nvme}n1/device >"$out/sysfs-path.txt"
  cat /sys/block/${nvme}n1/size >"$out/sysfs-size.txt"
  cat /sys/block/${nvme}n1/device/model >"$out/sysfs-model.txt"
  cat /sys/block/${nvme}n1/device/serial >"$out/sysfs-serial.txt"
  cat /sys/block/${nvme}n1/device/firmware_rev >"$out/sysfs-firmware.txt"
  vm_probe bus "$number" >"$out/bus.txt" 2>&1
  (cd "$out" && vm_probe nvme "$number" >probe-nvme.txt 2>&1)
  nvme id-ctrl "/dev/$nvme" -b >"$out/cli-id-ctrl.bin" 2>"$out/cli-id-ctrl.err"
  nvme id-ns "/dev/${nvme}n1" -b >"$out/cli-id-ns.bin" 2>"$out/cli-id-ns.err"
  nvme smart-log "/dev/$nvme" -b >"$out/cli-smart-log.bin" 2>"$out/cli-smart-log.err"
  smartctl -a "/dev/$nvme" >"$out/smartctl-a.txt" 2>&1
  # Whole drevix runs on the NVMe drive, then nvme-cli's decoded view of the
  # same blocks right after them, then a file-mode run over the pair the
  # first run saved.
  for run in y ny; do
    mkdir -p "$out/drevix-$run"
    (cd "$out/drevix-$run" && drevix "${number}$run" >drevix.out 2>drevix.err; echo "exit=$?" >>drevix.out)
  done
  nvme id-ctrl "/dev/$nvme" -o json >"$out/cli-id-ctrl.json" 2>&1
  nvme id-ns "/dev/${nvme}n1" -o json >"$out/cli-id-ns.json" 2>&1
  nvme smart-log "/dev/$nvme" -o json >"$out/cli-smart-log.json" 2>&1
  smartctl -j -a "/dev/$nvme" >"$out/smartctl-j-a.json" 2>"$out/smartctl-j-a.err"
  smartctl -j -a "/dev/${nvme}n1" >"$out/smartctl-j-a-n1.json" 2>"$out/smartctl-j-a-n1.err"
  mkdir -p "$out/details"
  (cd "$out/details" && drevix "${number}y" --details >drevix.out 2>drevix.err; echo "exit=$?" >>drevix.out)
  (cd "$out/details" && drevix "${number}n" --json >drevix.json 2>drevix-json.err; echo "$?" >drevix-json.exit)
  nvme smart-log "/dev/$nvme" -o json >"$out/details/cli-smart-log.json" 2>&1
  (cd "$out/details" && drevix --test short "$number" >test.out 2>test.err; echo "exit=$?" >>test.out)
  path_runs "$out" "$number" "/dev/${nvme}n1"
  # The non-administrator run: the disk is still taken for NVMe (sysfs).
  mkdir -p "$out/user"
  chmod 777 "$out/user"
  (cd "$out/user" && su -s /bin/sh -c "drevix ${number}y" user >drevix.out 2>drevix.err; echo "exit=$?" >>drevix.out)
  mkdir -p "$out/drevix-fy"
  cp "$out/drevix-y/id.bin" "$out/drevix-y/smart.bin" "$out/drevix-fy/" 2>/dev/null
  (cd "$out/drevix-fy" && drevix fy >drevix.out 2>drevix.err; echo "exit=$?" >>drevix.out)
fi

# The second NVMe controller reports a critical warning of 5 (available spare
# below its threshold, reliability degraded): the detailed view beside
# smartctl's reading of it.
out=/out/nvme-warning
if [ -n "$nvme_warning" ] && [ -e "/sys/block/${nvme_warning}n1" ]; then
  mkdir -p "$out"
  number=$(number_of_disk "${nvme_warning}n1")
  echo "${nvme_warning}n1 $number" >"$out/disk.txt"
  cat /sys/block/${nvme_warning}n1/size >"$out/sysfs-size.txt"
  (cd "$out" && drevix "${number}y" --details >drevix.out 2>drevix.err; echo "exit=$?" >>drevix.out)
  # The same by its bare name, which once read drive 0.
  mkdir -p "$out/by-name"
  (cd "$out/by-name" && drevix "${nvme_warning}n1" y --details >drevix.out 2>drevix.err; echo "exit=$?" >>drevix.out)
  smartctl -j -a "/dev/$nvme_warning" >"$out/smartctl-j-a.json" 2>"$out/smartctl-j-a.err"
fi

# A partition is no drive: the IDE disk carries one (run_vm_test.sh).
if [ -f /out/ide/disk.txt ]; then
  read -r name number </out/ide/disk.txt
  (cd /out/ide && drevix "/dev/${name}1" y >partition.out 2>partition.err; echo "exit=$?" >>partition.out)
fi

mkdir -p /out/list
(cd /out/list && printf '99y\n' | drevix >drevix.out 2>drevix.err)
(cd /out/list && drevix --json >drevix.json 2>drevix-json.err; echo "$?" >drevix-json.exit)
vm_probe disks >/out/list/disks.txt 2>&1
smartctl --scan-open -j >/out/list/smartctl-scan-open.json 2>&1
smartctl --scan -j >/out/list/smartctl-scan.json 2>&1
# A user without the rights to open disks: every disk is still in the
# document, each with its failure.
mkdir -p /out/list-user
chmod 777 /out/list-user
(cd /out/list-user && su -s /bin/sh -c "drevix --json" user >drevix.json 2>drevix-json.err; echo "$?" >drevix-json.exit)

vm_send_results
