#!/usr/bin/env python3
"""Reads crafted self-test and summary error logs with drevix --json in file
mode and with smartctl -j -l selftest -l error (its SMART READ LOG requests
answered from the same selftest.bin and errorlog.bin by fake_ata_disk.so),
and checks that ata_smart_self_test_log and ata_smart_error_log say the
same, member for member: every member either writes is in the other's
document with the same value, but for the error rows' words and previous
commands, which drevix leaves out (listed once, as a note). The detailed
view's self-test table has the rows of smartctl's text table: the same
numbers, type and status words, remaining percentages, hours and LBAs.

The self-test logs: every status nibble with a remaining percentage, failing
LBAs (none, 0, FFFFFFFFh), each test type, the ring full with its index at
several positions, failures outdated by a newer passed extended test, an
empty log. The error logs: none, a few entries, more errors than the five
structures hold with the index at each position.

usage: check_logs_against_smartctl.py DREVIX FAKE_ATA_DISK_SO DRIVE_FOLDER
"""
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

from check_against_smartctl import report

MEMBERS = ("ata_smart_self_test_log", "ata_smart_error_log")
SELF_TEST_SLOTS = 21
ERROR_SLOTS = 5


def smartctl(shim, folder):
    out = subprocess.run(
        ["smartctl", "-d", "ata", "-j", "-l", "selftest", "-l", "error", str(folder / "id.bin")],
        env=dict(os.environ, FAKE_ATA_DIR=str(folder), LD_PRELOAD=str(shim)),
        capture_output=True, timeout=60).stdout
    return json.loads(out)


def drevix(program, folder, view="--json"):
    out = subprocess.run([program, "fy", view, "--no-drivedb"], cwd=folder,
                         capture_output=True, timeout=60).stdout
    return json.loads(out) if view == "--json" else out.decode()


def smartctl_text(shim, folder):
    return subprocess.run(
        ["smartctl", "-d", "ata", "-l", "selftest", str(folder / "id.bin")],
        env=dict(os.environ, FAKE_ATA_DIR=str(folder), LD_PRELOAD=str(shim)),
        capture_output=True, timeout=60).stdout.decode()


# A self-test row as (number, type, status, remaining %, hours, LBA): in
# smartctl's text table, and in the detailed view's (fixed columns).
PEER_ROW = re.compile(r"^#\s*(\d+)\s+(.+?)\s{2,}(.+?)\s+(\d+)%\s+(\d+)\s+(\S+)$")
VIEW_ROW = re.compile(r"^\s*(\d+) (.{18}) (.{29}) +(\d+) % +(\d+) (\S+)$")


def self_test_rows(text, pattern):
    rows = []
    for line in text.splitlines():
        found = pattern.match(line)
        if found:
            number, type_, status, left, hours, lba = found.groups()
            rows.append((int(number), type_.rstrip(), status.rstrip(), int(left), int(hours), lba))
    return rows


def with_checksum(block):
    block[511] = -sum(block[:511]) & 0xFF
    return bytes(block)


def self_test_log(entries, index):
    """entries: {slot (0-20): (type, status, hours, failing LBA)}."""
    block = bytearray(512)
    block[0] = 1
    for slot, (type_, status, hours, lba) in entries.items():
        at = 2 + 24 * slot
        block[at], block[at + 1] = type_, status
        block[at + 2:at + 4] = struct.pack("<H", hours)
        block[at + 5:at + 9] = struct.pack("<I", lba)
    block[508] = index
    return with_checksum(block)


def error_log(errors, index, count):
    """errors: {slot (0-4): (hours, error, count, LBA, device, status)}."""
    block = bytearray(512)
    block[0] = 1
    block[1] = index
    for slot, (hours, error, sectors, lba, device, status) in errors.items():
        at = 2 + 90 * slot + 60
        block[at + 1], block[at + 2] = error, sectors
        block[at + 3:at + 6] = lba.to_bytes(3, "little")
        block[at + 6], block[at + 7] = device, status
        block[at + 28:at + 30] = struct.pack("<H", hours)
        # The command that failed: READ DMA at the same LBA.
        block[at - 12 + 7] = 0xC8
    struct.pack_into("<H", block, 452, count)
    return with_checksum(block)


STATUSES = [0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0xA, 0xE, 0xF]
TYPES = [0x00, 0x01, 0x02, 0x03, 0x04, 0x7F, 0x81, 0x82, 0x83, 0x84, 0x40, 0x7E, 0x90, 0xFF,
         0x05, 0x3F, 0x80, 0x85, 0x8F]


def self_test_cases():
    cases = []
    # Each status, with the low nibble at 0 and at a few percentages; the
    # failures with an LBA, and the passes with bytes there too.
    for left in (0, 3, 9):
        entries = {i: (0x01 + i % 2, status << 4 | left, 100 + i, 0x0ABCDE00 + i)
                   for i, status in enumerate(STATUSES)}
        cases.append(("every status, %d0 %% left" % left, self_test_log(entries, len(entries))))
    entries = {i: (0x01, 0x70, 10 + i, lba) for i, lba in
               enumerate([0, 0xFFFFFFFF, 0x0FFFFFFF, 0xF0000001, 1])}
    cases.append(("read failures at edge LBAs", self_test_log(entries, len(entries))))
    entries = {i: (type_, 0x00, 50 + i, 0) for i, type_ in enumerate(TYPES)}
    cases.append(("every type", self_test_log(entries, len(entries))))
    for index in (1, 2, 11, 20, 21, 0, 22):
        entries = {i: (0x01 + i % 3, STATUSES[i % len(STATUSES)] << 4, 1000 + i, 4096 * i)
                   for i in range(SELF_TEST_SLOTS)}
        cases.append(("full ring, index %d" % index, self_test_log(entries, index)))
    # Newest first: a short test that passed, the extended one that passed,
    # then failures it outdates; and the same with the extended test failed.
    for extended_status in (0x00, 0x70):
        entries = {0: (0x01, 0x70, 5, 77), 1: (0x82, 0x50, 6, 78), 2: (0x02, 0x30, 7, 79),
                   3: (0x02, extended_status, 8, 80), 4: (0x01, 0x00, 9, 0)}
        cases.append(("outdated by an extended test with status %02Xh" % extended_status,
                      self_test_log(entries, 5)))
    entries = {19: (0x01, 0x40, 3, 5), 20: (0x02, 0x00, 4, 0), 0: (0x01, 0x70, 5, 6)}
    cases.append(("outdated across the wrap", self_test_log(entries, 1)))
    entries = {0: (0x01, 0x00, 3, 0), 3: (0x01, 0x70, 4, 9), 6: (0x02, 0x00, 5, 0)}
    cases.append(("empty slots between", self_test_log(entries, 7)))
    cases.append(("empty log", self_test_log({}, 0)))
    return cases


def error_log_cases():
    cases = [("no errors", error_log({}, 0, 0))]
    one = {0: (90, 0x40, 1, 0x1234, 0x40, 0x51)}
    cases.append(("one error", error_log(one, 1, 1)))
    three = {i: (100 + i, 0x40 | i, i + 1, 0x0ABCDEF - i, 0xE0 | i, 0x51) for i in range(3)}
    cases.append(("three errors", error_log(three, 3, 3)))
    full = {i: (200 + i, 0x04 << i % 3, 8, 0x123456 * (i + 1) & 0xFFFFFF, 0x40 | i, 0x41 + i)
            for i in range(ERROR_SLOTS)}
    for index in range(1, ERROR_SLOTS + 1):
        cases.append(("twelve errors, index %d" % index, error_log(full, index, 12)))
    cases.append(("count below the structures", error_log(full, 2, 2)))
    cases.append(("count above the structures in use", error_log(three, 3, 12)))
    gap = {0: three[0], 2: three[2]}
    cases.append(("a structure empty between", error_log(gap, 3, 3)))
    cases.append(("count without an index", error_log(full, 0, 4)))
    cases.append(("an index, count 0", error_log(full, 1, 0)))
    cases.append(("an index past the structures", error_log(three, 7, 3)))
    return cases


def differences(label, ours, peer, path=""):
    """Every member drevix writes whose value smartctl does not share."""
    if isinstance(ours, dict) and isinstance(peer, dict):
        failures = []
        for key, value in ours.items():
            if key not in peer:
                failures.append("%s: %s.%s: drevix %s, smartctl has none"
                                % (label, path, key, json.dumps(value)))
            else:
                failures += differences(label, value, peer[key], path + "." + key)
        return failures
    if isinstance(ours, list) and isinstance(peer, list) and len(ours) == len(peer):
        failures = []
        for i, (mine, theirs) in enumerate(zip(ours, peer)):
            failures += differences(label, mine, theirs, "%s[%d]" % (path, i))
        return failures
    if ours != peer:
        return ["%s: %s: drevix %s, smartctl %s"
                % (label, path, json.dumps(ours), json.dumps(peer))]
    return []


# What smartctl writes of the error log that drevix leaves out: its words
# for the error registers and the commands before the error.
LEFT_OUT = ("error_description", "previous_commands")


def left_out(label, ours, peer, path="", notes=None):
    """Members smartctl writes that drevix does not: a difference, but for
    those of LEFT_OUT, which go to notes."""
    failures = []
    if isinstance(peer, dict) and isinstance(ours, dict):
        for key, value in peer.items():
            if key in LEFT_OUT:
                notes.add("%s.%s" % (path.split("[")[0], key))
            elif key not in ours:
                failures.append("%s: %s.%s: smartctl %s, drevix has none"
                                % (label, path, key, json.dumps(value)))
            else:
                failures += left_out(label, ours[key], value, path + "." + key, notes)
    elif isinstance(peer, list) and isinstance(ours, list):
        for i, (mine, theirs) in enumerate(zip(ours, peer)):
            failures += left_out(label, mine, theirs, "%s[%d]" % (path, i), notes)
    return failures


def main():
    program, shim, drive = sys.argv[1:4]
    if not shutil.which("smartctl"):
        print("SKIP: smartctl not installed (Debian package smartmontools)")
        return 77
    failures, notes = [], set()
    with tempfile.TemporaryDirectory() as work:
        folder = Path(work)
        for name in ("id.bin", "smart.bin"):
            shutil.copy(Path(drive) / name, folder / name)
        self_tests, errors = self_test_cases(), error_log_cases()
        # Each self-test log beside an error log, so both are read every run.
        for k in range(max(len(self_tests), len(errors))):
            test_label, test_block = self_tests[k % len(self_tests)]
            error_label, error_block = errors[k % len(errors)]
            (folder / "selftest.bin").write_bytes(test_block)
            (folder / "errorlog.bin").write_bytes(error_block)
            label = "%s / %s" % (test_label, error_label)
            ours, peer = drevix(program, folder), smartctl(shim, folder)
            for member in MEMBERS:
                if member not in ours or member not in peer:
                    failures.append("%s: %s: drevix %s it, smartctl %s it" % (
                        label, member, "writes" if member in ours else "lacks",
                        "writes" if member in peer else "lacks"))
                    continue
                failures += differences(label, ours[member], peer[member], member)
                failures += left_out(label, ours[member], peer[member], member, notes)
            # The detailed view's table words the tests as smartctl's does.
            view = self_test_rows(drevix(program, folder, "--details"), VIEW_ROW)
            table = self_test_rows(smartctl_text(shim, folder), PEER_ROW)
            if view != table:
                failures.append("%s: the view's self-test table %s, smartctl's %s"
                                % (label, view, table))
    for path in sorted(notes):
        print("note: smartctl writes %s[].%s, drevix does not" % tuple(path.rsplit(".", 1)))
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
