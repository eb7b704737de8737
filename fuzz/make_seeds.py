#!/usr/bin/env python3
"""Writes the seed inputs of one fuzz target into a folder, from the bundled
sample dump files and, where present, the real drive blocks (read where they
lie, never copied into the project).

Usage: make_seeds.py file_mode|drive_mode|json_run|command_line|sense_data|drive_database FOLDER [REALDATA]"""
import struct
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

# drive_mode: the all-zero header (a healthy SATA drive on version 10.0):
# choices, files, 3 x 4 answer bytes, 3 bridge bytes, query failure,
# bytes-returned count (4), descriptor length (2), vendor length, product
# length.
DRIVE_HEADER = bytes(1 + 1 + 12 + 3 + 1 + 4 + 2 + 1 + 1)


# drive_mode, after the two blocks of an NVMe drive: three answers of a
# failure code, flags and five 4-byte values.
NVME_ANSWERS = bytes(3 * (1 + 1 + 5 * 4))


def nvme_blocks():
    """Identify Controller, Identify Namespace (4,096-byte blocks in format 1)
    and a health log, as a 1 TB NVMe disk might answer."""
    controller = bytearray(4096)
    controller[4:24] = b"S4EWNX0R123456A".ljust(20)
    controller[24:64] = b"Samsung SSD 970 EVO Plus 1TB".ljust(40)
    controller[64:72] = b"2B2QEXM7"
    controller[516:520] = struct.pack("<I", 1)
    namespace = bytearray(4096)
    namespace[0:8] = struct.pack("<Q", 244190646)
    namespace[25], namespace[26] = 1, 1
    namespace[130], namespace[134] = 9, 12
    log = bytearray(512)
    log[1:3] = struct.pack("<H", 310)
    log[3], log[4], log[5] = 100, 10, 3
    log[32:48] = (2**64 + 5).to_bytes(16, "little")
    log[176:192] = (2**128 - 1).to_bytes(16, "little")
    return bytes(controller), bytes(namespace), bytes(log)


def block_pairs(realdata):
    pairs = [("sample", (ROOT / "sample/id.bin").read_bytes(),
              (ROOT / "sample/smart.bin").read_bytes())]
    if realdata and realdata.is_dir():
        for folder in sorted(realdata.iterdir()):
            if (folder / "id.bin").is_file() and (folder / "smart.bin").is_file():
                pairs.append((folder.name, (folder / "id.bin").read_bytes(),
                              (folder / "smart.bin").read_bytes()))
    return pairs


def file_mode_seeds(pairs):
    for name, identify, smart in pairs:
        yield name, b"\x00" + struct.pack("<H", len(identify)) + identify + smart
    yield "short-id", b"\x01" + struct.pack("<H", 100) + pairs[0][1][:100] + pairs[0][2][:300]
    yield "no-files", b"\x06"
    yield "folders", b"\x16"
    controller, namespace, log = nvme_blocks()
    yield "nvme-pair", b"\x20" + struct.pack("<H", 8192) + controller + namespace + log
    yield "nvme-short-log", b"\x20" + struct.pack("<H", 8192) + controller + namespace + log[:6]
    scsi = ROOT / "tests/data/scsi"
    for folder in ("sas_disk", "sas_disk_exception"):
        disk = {name: (scsi / folder / name).read_bytes() for name in
                ("inquiry.bin", "capacity.bin", "mode1c.bin", "defects.bin", "serial.bin",
                 "logs.bin")}
        rest = b"".join(disk[name] for name in ("capacity.bin", "mode1c.bin", "defects.bin",
                                                 "serial.bin", "logs.bin"))
        yield "scsi-" + folder, b"\xC0" + struct.pack("<H", 96) + disk["inquiry.bin"] + rest


def drive_mode_seeds(pairs):
    for name, identify, smart in pairs:
        yield name, DRIVE_HEADER + identify + smart
    identify, smart = pairs[0][1], pairs[0][2]
    usb = bytearray(DRIVE_HEADER)
    usb[0] = 0x04
    yield "usb", bytes(usb) + identify + smart
    ide = bytearray(DRIVE_HEADER)
    ide[0] = 5 << 3  # version 5.0: the older IDE pass-through request
    yield "ide", bytes(ide) + identify + smart
    error = bytearray(DRIVE_HEADER)
    error[3] = 0x51 ^ 0x50  # IDENTIFY answered with status 51h
    yield "status-51", bytes(error) + identify + smart
    for files, name in ((1, "id-folder"), (2, "smart-folder"), (3 | 8, "full-disk"), (4, "report-folder")):
        faulty = bytearray(DRIVE_HEADER)
        faulty[1] = files
        yield name, bytes(faulty) + identify + smart
    controller, namespace, log = nvme_blocks()
    nvme = bytearray(DRIVE_HEADER)
    nvme[1] = 0x10
    yield "nvme", bytes(nvme) + controller[:512] + log + NVME_ANSWERS + namespace
    malformed = bytearray(NVME_ANSWERS)
    malformed[1] = 0x01  # Identify Controller answered with descriptor version 1
    malformed[2:6] = struct.pack("<I", 1)
    yield "nvme-version-1", bytes(nvme) + controller[:512] + log + bytes(malformed) + namespace
    old_system = bytearray(nvme)
    old_system[0] = 1 << 3  # version 6.1: no NVMe queries
    yield "nvme-6.1", bytes(old_system) + controller[:512] + log + NVME_ANSWERS + namespace
    listed = bytearray(DRIVE_HEADER)
    listed[0] = 0x02
    listed[-2] = 8
    yield "listed", bytes(listed[:-1]) + b"ATA     " + b"\x09SIM DRIVE" + identify + smart
    # The SCSI disk of the fixture, each answer as it was read, with
    # --details; once more refusing LOG SENSE and READ CAPACITY (16), in
    # descriptor-format sense.
    disk = ROOT / "tests/data/scsi/sas_disk"
    logs = (disk / "logs.bin").read_bytes()
    pages = [logs[at:at + 4 + int.from_bytes(logs[at + 2:at + 4], "big")] if logs[at] or at == 0 else b""
             for at in range(0, 8 * 512, 512)]
    capacity = (disk / "capacity.bin").read_bytes()
    serial = (disk / "serial.bin").read_bytes()
    answers = [(disk / "inquiry.bin").read_bytes(), bytes([0, 0, 0, 2, 0, 0x80]),
               serial[:4 + serial[3]], capacity[:8], capacity[8:], *pages,
               (disk / "mode1c.bin").read_bytes(), (disk / "defects.bin").read_bytes(), b""]
    for flags, name in ((0x00, "scsi-disk"), (0x01 | 0x08 | 0x80, "scsi-refusing")):
        scsi = bytearray(DRIVE_HEADER)
        scsi[1] = 0x20 | 0x40
        yield name, (bytes(scsi) + identify + smart + bytes([flags])
                     + b"".join(struct.pack("<H", len(a)) + a for a in answers))


# json_run: choices, 5 x 3 answer bytes, RETURN STATUS's two registers.
JSON_HEADER = bytes(1 + 15 + 2)


def json_run_seeds(pairs):
    thresholds = bytes(512)
    for name, identify, smart in pairs:
        yield name, JSON_HEADER + identify + smart + thresholds
        yield name + "-file", b"\x03" + JSON_HEADER[1:] + identify + smart + thresholds
    identify, smart = pairs[0][1], pairs[0][2]
    exceeded = bytearray(JSON_HEADER)
    exceeded[16], exceeded[17] = 0x4F ^ 0xF4, 0xC2 ^ 0x2C
    yield "exceeded", bytes(exceeded) + identify + smart + thresholds
    refused = bytearray(JSON_HEADER)
    refused[0], refused[1] = 0x14, 0x1F  # every drive, IDENTIFY refused on USB
    yield "every-drive", bytes(refused) + identify + smart + thresholds
    controller, namespace, log = nvme_blocks()
    yield "nvme", b"\x08" + JSON_HEADER[1:] + controller[:512] + log + thresholds + namespace


def command_line_seeds(pairs):
    def line(arguments, typed):
        data = bytes([len(arguments)])
        for argument in arguments:
            data += bytes([len(argument)]) + argument
        return data + typed
    cases = {
        "drive-3": ([b"3"], b""), "drive-3ny": ([b"3ny"], b""),
        "file-mode": ([b"2f"], b""), "drive-300": ([b"300y"], b""),
        "minus-1": ([b"-1y"], b""), "two-arguments": ([b"1", b"y"], b""),
        "typed-1ny": ([], b"1ny\n"), "typed-100": ([], b"100\n"),
        "typed-minus-1": ([], b"-1\n"), "typed-abc": ([], b"abc\n"),
        "typed-5y": ([], b"5y\n"), "typed-eof": ([], b""),
        "typed-long": ([], b"1" * 300 + b"y\n"),
        "typed-nul": ([], b"0\x00y\n"), "typed-no-end": ([], b"0y"),
        "bare-name": ([b"sdb"], b""), "bare-name-letters": ([b"nvme0n1", b"ny"], b""),
        "path": ([b"./dev-sdb", b"y"], b""), "path-then-more": ([b"dev-sda/../dev-sda", b"n", b"y"], b""),
        "no-drive-path": ([b"/tmp"], b""), "file-path": ([b"./id.bin", b"y"], b""),
        "one-dash": ([b"-json"], b""), "one-dash-later": ([b"0", b"-x"], b""),
        "json-name": ([b"--json", b"sdb"], b""), "json-minus-1": ([b"--json", b"-1"], b""),
        "json-letters": ([b"--json", b"n"], b""), "json-details": ([b"--json", b"--details", b"0"], b""),
        "windows-name": ([b"PhysicalDrive1", b"y"], b""),
        "windows-path": ([b"\\\\.\\PhysicalDrive001"], b""), "volume": ([b"C:"], b""),
        "help-version": ([b"/?", b"--version"], b""),
        "typed-zeros": ([], bytes(70000)),
    }
    for name, (arguments, typed) in cases.items():
        yield name, line(arguments, typed)


def sense_data_seeds(pairs):
    # SCSI status, host status, driver status, then the sense bytes.
    check = b"\x02\x00\x00"
    fixed = bytearray(18)
    fixed[0], fixed[2], fixed[7], fixed[13] = 0x70, 0x01, 10, 0x1D  # ATA information available
    fixed[3:7] = b"\x04\x51\x40\x00"  # error, status, device, count
    descriptor = bytearray(8 + 14)
    descriptor[0], descriptor[1], descriptor[7] = 0x72, 0x01, 14
    descriptor[8:10] = b"\x09\x0c"  # ATA Status Return descriptor
    descriptor[21] = 0x51
    old = bytearray(18)
    old[0], old[2], old[7] = 0x70, 0x0B, 10  # ABORTED COMMAND, no ASC
    old[8:12] = b"\x04\x51\x40\x00"
    illegal = bytearray(18)
    illegal[0], illegal[2], illegal[7], illegal[12] = 0x70, 0x05, 10, 0x20
    yield "good", b"\x00\x00\x00"
    yield "fixed-ata", check + bytes(fixed)
    yield "descriptor-ata", check + bytes(descriptor)
    yield "old-libata", check + bytes(old)
    yield "illegal-request", check + bytes(illegal)
    yield "timeout", b"\x00\x03\x00"


def drive_database_seeds(pairs):
    # Model length and text, firmware length and text, medium, the file: a
    # small database of our own in the file's format.
    def seed(model, firmware, medium, text):
        return (bytes([len(model)]) + model + bytes([len(firmware)]) + firmware +
                bytes([medium]) + text)
    database = (b'/* test database */\n'
                b'{ "VERSION: 1", "-", "-", "Version", "" },\n'
                b'{ "DEFAULT", "-", "-", "Defaults",\n'
                b'  "-v 5,raw16(raw16),Reallocated_Sector_Ct -v 9,raw24(raw8),Power_On_Hours "\n'
                b'  "-v 177,raw48,Wear_Leveling_Count,SSD -v 194,tempminmax,Temperature_Celsius" },\n'
                b'{ "Family A", "TEST DISK (1|2)000", "OLD.*", "warn" "ing",\n'
                b'  "-v 9,minutes -v 1,raw24/raw32:04321,Error_Rate -F samsung" },\n'
                b'{ "Family B", "TEST DISK [0-9]+", "", "", "-v N,hex64:w012345r" }, // last\n')
    yield "matched", seed(b"TEST DISK 1000", b"OLD1", 0, database)
    yield "next-entry", seed(b"TEST DISK 7", b"NEW", 1, database)
    yield "no-entry", seed(b"OTHER", b"", 2, database)
    yield "unparsable", seed(b"TEST DISK 1000", b"OLD1", 0, database + b"garbage")
    yield "deep-pattern", seed(b"aaaa", b"", 0,
                               b'{ "F", "' + b"(" * 80 + b"a" + b")" * 80 + b'", "", "", "" }')
    yield "slow-pattern", seed(b"a" * 40, b"", 0, b'{ "F", "(a|aa)*(a*)*c", "", "", "" }')
    yield "long-pattern", seed(b"a", b"", 0, b'{ "F", "' + b"a|" * 2000 + b'b", "", "", "" }')


SEEDS = {"file_mode": file_mode_seeds, "drive_database": drive_database_seeds, "drive_mode": drive_mode_seeds,
         "json_run": json_run_seeds,
         "command_line": command_line_seeds, "sense_data": sense_data_seeds}

if __name__ == "__main__":
    target, folder = sys.argv[1], Path(sys.argv[2])
    realdata = Path(sys.argv[3]) if len(sys.argv) > 3 else ROOT / "tests/data/realdata"
    folder.mkdir(parents=True, exist_ok=True)
    for name, data in SEEDS[target](block_pairs(realdata)):
        (folder / name).write_bytes(data)
