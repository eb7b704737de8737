#!/bin/busybox sh
# The virtual machine's init for scripts/symbol_order.sh: each run of drevix
# once under step_trace (the instructions it executes, as "I ADDRESS") and
# once under valgrind's lackey (the addresses it reads or writes, as
# "D ADDRESS"), each address kept once in the order first touched, sent out
# as touched-RUN.txt. Valgrind's simulated processor would pick other string
# functions and give the program no vDSO, so the code comes from the real
# run.
. /lib/vm_init_lib.sh
vm_init_start
vm_wait_for_disks 1
vm_wait_for_block nvme0n1
mkdir -p /out /scratch
sata=$(drive_number "$(basename "$(ls -d /sys/block/sd* | head -n 1)")")
nvme=$(ls -d /sys/block/sd* | wc -l)

traced() {  # RUN FOLDER ARGUMENT...
  run=$1
  folder=$2
  shift 2
  (cd "$folder" && drevix "$@" >/dev/null 2>&1)  # the files the run writes exist
  (cd "$folder" && step_trace "/out/touched-$run.txt" drevix "$@" >/dev/null 2>&1)
  (cd "$folder" && valgrind.bin --tool=lackey --trace-mem=yes --log-file=/scratch/trace.txt \
    drevix "$@" >/dev/null 2>&1)
  awk '$1 == "L" || $1 == "S" || $1 == "M" {
         split($2, at, ",")
         if (!seen[at[1]]++) print "D", at[1]
       }' /scratch/trace.txt >>"/out/touched-$run.txt"
  rm -f /scratch/trace.txt
}
traced nvme /scratch "${nvme}ny"
traced sata /scratch "${sata}ny"
traced file /sample fy
traced json /scratch --json
vm_send_results
