#!/usr/bin/env bash
# Captures the bundled sample: the IDENTIFY DEVICE and SMART READ DATA blocks
# that the Linux drevix reads from QEMU's emulated SATA disk in the VM test
# (an ide-hd on an ICH9 AHCI controller: model "DRVX SATA DISK", serial
# DRVXSATA0001, firmware S1.0, 1 GiB), the pair that test has already checked
# against smartctl and sg_raw, copied into sample/, and the thresholds block its --details run
# read (thresh.bin), checked there against smartctl -j -a.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/linux -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/linux --target drevix drevix_vm_probe -j "$(nproc)" >/dev/null
bash tests/vm/run_vm_test.sh build/linux/drevix build/linux/tests/drevix_vm_probe build/linux/vm
cp build/linux/vm/run/out/sata/id.bin build/linux/vm/run/out/sata/smart.bin sample/
cp build/linux/vm/run/out/sata/details/thresh.bin sample/
