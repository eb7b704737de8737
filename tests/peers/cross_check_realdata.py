#!/usr/bin/env python3
"""Reads every real drive's saved blocks with drevix in file mode and checks
what it prints against two independent decoders: hdparm for the IDENTIFY
data (model, firmware, size in MiB) and libatasmart's skdump for the SMART
attribute table (id, current value, 48-bit raw value).

usage: cross_check_realdata.py DREVIX REALDATA_FOLDER
"""
import re
import shutil
import struct
import subprocess
import sys
import tempfile
from pathlib import Path


def drevix_report(drevix, folder):
    with tempfile.TemporaryDirectory() as work:
        for name in ("id.bin", "smart.bin"):
            shutil.copy(folder / name, work)
        out = subprocess.run([drevix, "fy"], cwd=work, capture_output=True,
                             check=True, timeout=30).stdout.decode("latin-1")
    model = re.search(r"^Model: (.*)$", out, re.M).group(1)
    firmware = re.search(r"^Fw   : (.*)$", out, re.M).group(1)
    size = int(re.search(r"^Size : (\d+) MB$", out, re.M).group(1))
    rows = {int(i): (int(v), int(r)) for i, v, r in
            re.findall(r"^(\d{3}) +(\d+) +(\d+)$", out, re.M)}
    return model, firmware, size, rows


def hdparm_identify(folder):
    words = struct.unpack("<256H", (folder / "id.bin").read_bytes())
    hex_words = "\n".join(" ".join("%04x" % w for w in words[i:i + 8])
                          for i in range(0, 256, 8))
    out = subprocess.run(["hdparm", "--Istdin"], input=hex_words.encode(),
                         capture_output=True, check=True,
                         timeout=30).stdout.decode("latin-1")
    model = re.search(r"Model Number:\s+(.*)$", out, re.M).group(1)
    firmware = re.search(r"Firmware Revision:\s+(.*)$", out, re.M).group(1)
    size = re.search(r"device size with M = 1024\*1024:\s+(\d+) MBytes", out)
    return model, firmware, int(size.group(1)) if size else 0


def skdump_attributes(folder):
    with tempfile.NamedTemporaryFile(suffix=".blob") as blob:
        for tag, name in ((b"IDFY", "id.bin"), (b"SMDT", "smart.bin")):
            payload = (folder / name).read_bytes()
            blob.write(tag + struct.pack(">I", len(payload)) + payload)
        blob.flush()
        out = subprocess.run(["skdump", "--load=" + blob.name],
                             capture_output=True, timeout=30).stdout.decode("latin-1")
    rows = {}
    for line in out.splitlines():
        # skdump shows a current value of 0 as "n/a".
        m = re.match(r"^\s*(\d+) \S+\s+(\d+|n/a)\s+\S+\s+\S+\s+.*?(0x[0-9a-f]{12})\s", line)
        if m:
            value = 0 if m.group(2) == "n/a" else int(m.group(2))
            raw = int.from_bytes(bytes.fromhex(m.group(3)[2:]), "little")
            rows[int(m.group(1))] = (value, raw)
    return rows


def main():
    drevix, realdata = sys.argv[1], Path(sys.argv[2])
    drives = sorted(p for p in realdata.iterdir() if (p / "id.bin").exists())
    failures = 0
    for folder in drives:
        model, firmware, size, rows = drevix_report(drevix, folder)
        peer_model, peer_firmware, peer_size = hdparm_identify(folder)
        peer_rows = skdump_attributes(folder)
        problems = []
        if model.strip() != peer_model.strip():
            problems.append("model %r, hdparm %r" % (model, peer_model))
        if firmware.strip() != peer_firmware.strip():
            problems.append("firmware %r, hdparm %r" % (firmware, peer_firmware))
        if size != peer_size:
            problems.append("size %d MB, hdparm %d MB" % (size, peer_size))
        if rows != peer_rows:
            problems.append("attributes differ: drevix %s, skdump %s" % (rows, peer_rows))
        print("%-32s %s" % (folder.name, "ok (%d attributes)" % len(rows) if not problems else "FAILED"))
        for problem in problems:
            print("    " + problem)
        failures += bool(problems)
    print("%d passed, %d failed" % (len(drives) - failures, failures))
    return 1 if failures or not drives else 0


if __name__ == "__main__":
    sys.exit(main())
