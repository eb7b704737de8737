#!/usr/bin/env python3
"""Reads saved drive blocks with drevix --json in file mode and with
smartctl -j -a (its ATA requests answered from the same blocks by
fake_ata_disk.so) and checks that both say the same: every attribute's
name, raw.value and raw.string, model_family, power_on_time,
power_cycle_count and temperature.

  1. every real drive with Debian's drive database (both read the same file);
  2. every real drive with none: drevix --no-drivedb against smartctl with
     a database holding drevix's built-in unit exceptions;
  3. every raw format and a few byte orders, over a block of varied raw
     values, through a database fixture giving "-v N,FORMAT".

usage: check_against_smartctl.py DREVIX FAKE_ATA_DISK_SO REALDATA EXCEPTIONS_DB
"""
import json
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

DEBIAN_DB = "/usr/share/smartmontools/drivedb.h"
FORMATS = ["raw8", "raw16", "raw48", "hex48", "raw56", "hex56", "raw64", "hex64",
           "raw16(raw16)", "raw16(avg16)", "raw24(raw8)", "raw24/raw24", "raw24/raw32",
           "sec2hour", "min2hour", "halfmin2hour", "msec24hour32", "tempminmax", "temp10x",
           "raw48:012345", "raw24/raw32:04321", "raw24/raw24:z54z10", "hex64:w012345r",
           "raw16(raw16):543210", "raw24/raw32:zvzzzw"]
FIGURES = ("model_family", "power_on_time", "power_cycle_count", "temperature")


def smartctl(shim, folder, database):
    out = subprocess.run(
        ["smartctl", "-d", "ata", "-j", "-a", "-B", str(database), str(folder / "id.bin")],
        env=dict(os.environ, FAKE_ATA_DIR=str(folder), LD_PRELOAD=str(shim)),
        capture_output=True, timeout=60).stdout
    return json.loads(out)


def drevix(program, folder, database_options):
    out = subprocess.run([program, "fy", "--json"] + database_options, cwd=folder,
                         capture_output=True, timeout=60).stdout
    return json.loads(out)


def attribute_facts(document):
    table = document.get("ata_smart_attributes", {}).get("table", [])
    return {row["id"]: (row["name"], row["raw"]["value"], row["raw"]["string"],
                        row.get("value"), row.get("worst")) for row in table}


def compare(label, ours, peer, with_family):
    failures = []
    mine, theirs = attribute_facts(ours), attribute_facts(peer)
    if mine != theirs:
        for id_ in sorted(set(mine) | set(theirs)):
            if mine.get(id_) != theirs.get(id_):
                failures.append("%s: attribute %d: drevix %s, smartctl %s"
                                % (label, id_, mine.get(id_), theirs.get(id_)))
    for figure in FIGURES:
        if figure == "model_family" and not with_family:
            continue
        if ours.get(figure) != peer.get(figure):
            failures.append("%s: %s: drevix %s, smartctl %s"
                            % (label, figure, ours.get(figure), peer.get(figure)))
    return failures


def smart_block(slots):
    block = bytearray(512)
    block[0] = 0x10
    for i, (id_, value, worst, raw, reserved) in enumerate(slots):
        at = 2 + 12 * i
        block[at] = id_
        block[at + 1:at + 3] = struct.pack("<H", 0x0032)
        block[at + 3], block[at + 4] = value, worst
        block[at + 5:at + 11] = raw.to_bytes(6, "little")
        block[at + 11] = reserved
    block[511] = -sum(block[:511]) & 0xFF
    return bytes(block)


def varied_slots(seed):
    """30 entries: ids 9, 12, 190 and 194 among them, raw values of every
    kind of byte a drive puts there (zeros, 0xff, small counts, plausible
    temperatures with their lowest and highest in each layout)."""
    rnd = random.Random(seed)
    ids = [9, 12, 190, 194] + [i for i in range(1, 40) if i not in (9, 12)][:26]
    slots = []
    for id_ in ids:
        t = rnd.randrange(15, 70)
        lo, hi = rnd.randrange(0, t + 3), rnd.randrange(t - 3, 125)
        layouts = [
            [rnd.choice([0, 0, 1, 20, 0x80, 0xff, rnd.randrange(256)]) for _ in range(6)],
            [t, 0, lo, 0, hi, 0], [t, 0, hi, 0, lo, 0], [t, 0, lo, hi, 0, 0],
            [t, lo, hi, 0, 0, 0], [t, 0, lo, hi, rnd.choice([0, 1, 0xff]), rnd.choice([0, 1])],
            [rnd.randrange(256), rnd.randrange(256), rnd.randrange(4), 0, 0, 0],
            [rnd.randrange(8), 0, 0, 0, 0, 0]]
        raw = int.from_bytes(bytes(rnd.choice(layouts)), "little")
        # Small values and worst values too: the 64-bit formats take them in.
        slots.append((id_, rnd.choice([1, 2, rnd.randrange(1, 254)]),
                      rnd.choice([1, 2, rnd.randrange(1, 254)]), raw, rnd.choice([0, 0, 0x77])))
    return slots


def main():
    program, shim, realdata, exceptions = sys.argv[1:5]
    if not shutil.which("smartctl"):
        print("SKIP: smartctl not installed (Debian package smartmontools)")
        return 77
    failures = []
    with tempfile.TemporaryDirectory() as work:
        folder = Path(work)
        drives = sorted(p for p in Path(realdata).iterdir() if (p / "smart.bin").exists())
        for drive in drives:
            for name in ("id.bin", "smart.bin"):
                shutil.copy(drive / name, folder / name)
            if Path(DEBIAN_DB).exists():
                failures += compare(drive.name + " with Debian's database",
                                    drevix(program, folder, ["--drivedb", DEBIAN_DB]),
                                    smartctl(shim, folder, DEBIAN_DB), True)
            failures += compare(drive.name + " without a database",
                                drevix(program, folder, ["--no-drivedb"]),
                                smartctl(shim, folder, exceptions), False)
        shutil.copy(Path(realdata) / "Maxtor_6Y120P0" / "id.bin", folder / "id.bin")
        for seed in range(8):
            (folder / "smart.bin").write_bytes(smart_block(varied_slots(seed)))
            for raw_format in FORMATS:
                database = folder / "formats.h"
                database.write_text('{ "Format test", "Maxtor 6Y120P0", "", "",\n'
                                    '  "-v N,%s" },\n' % raw_format)
                failures += compare("%s on block %d" % (raw_format, seed),
                                    drevix(program, folder, ["--drivedb", str(database)]),
                                    smartctl(shim, folder, database), True)
    return report(failures)


def report(failures):
    """Prints each difference and their count; the exit status."""
    for failure in failures:
        print(failure)
    print("%d differences" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
