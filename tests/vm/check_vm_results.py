#!/usr/bin/env python3
"""Checks what the virtual machine brought back: drevix against smartctl and
sg_raw on the emulated SATA and IDE disks, the SAT path on the same disks,
the USB disk that refuses ATA PASS-THROUGH, scsi_debug's SCSI disk (its
lines, --json and its failure prediction against smartctl's), the stand-in's NVMe queries
and drevix's runs (drive and file mode) against nvme-cli and smartctl on
the emulated NVMe disk, the drive list
(against sg_inq and sysfs: each disk by its /dev name and size) and
numbers, the write-protected USB disk, the non-administrator runs (text
and --json), device.name and device.type against smartctl's, and the
collector's labels.

    check_vm_results.py RESULTS_FOLDER SCHEMA
"""
import json
import re
import subprocess
import sys
from decimal import ROUND_HALF_UP, Decimal
from pathlib import Path

import jsonschema  # Debian's python3-jsonschema

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from tally import check, finish  # noqa: E402

results = Path(sys.argv[1])
schema = jsonschema.Draft202012Validator(json.loads(Path(sys.argv[2]).read_text()))

# What QEMU was told to emulate (run_vm_test.sh).
EMULATED = {
    "sata": {"model": "DRVX SATA DISK", "serial": "DRVXSATA0001", "firmware": "S1.0", "bus": 11},
    "ide": {"model": "DRVX IDE DISK", "serial": "DRVXIDE0002", "firmware": "I2.0", "bus": 3},
}



def text(path):
    return path.read_text(errors="replace") if path.exists() else ""


def field(report, label):
    match = re.search(r"^" + re.escape(label) + r":\s*(.*?)\s*$", report, re.M)
    return match.group(1) if match else None


def hex_block(report, name):
    """The 512 bytes smartctl -r ioctl,2 shows between DATA START and END."""
    match = re.search(r"===== \[" + re.escape(name) + r"\] DATA START \(BASE-16\) =====\n(.*?)\n===== \["
                      + re.escape(name) + r"\] DATA END", report, re.S)
    if not match:
        return None
    data = bytearray()
    for line in match.group(1).splitlines():
        data += bytes.fromhex(line.split(":", 1)[1].split("|", 1)[0])
    return bytes(data)


def drevix_rows(output):
    return [tuple(int(v) for v in m) for m in re.findall(r"^(\d{3}) +(\d+) +(\d+)$", output, re.M)]


def smartctl_rows(report):
    """ID, VALUE and the 48-bit raw value (asked for with -v ID,raw48)."""
    rows = []
    for line in report.splitlines():
        columns = line.split()
        if len(columns) >= 10 and columns[0].isdigit() and columns[2].startswith("0x"):
            rows.append((int(columns[0]), int(columns[3]), int(columns[-1])))
    return rows


def disk(role):
    name, number = text(results / role / "disk.txt").split()
    return name, int(number)


def drive_mode_lines(output):
    return {label: field(output, label) for label in ("Model", "Fw   ", "Size ")}


def check_ata_disk(role):
    folder = results / role
    emulated = EMULATED[role]
    name, number = disk(role)
    output = text(folder / "drevix.out")
    info = text(folder / "smartctl-i.txt")
    where = f"{role} disk ({name})"

    check(f"Drive: {number}(ATA)\n" in output, f"{where}: drevix shows Drive: {number}(ATA)")
    check("exit=0" in output, f"{where}: drevix ran to the end")
    model, firmware, size = re.search(r"^Model: (.*)\nFw   : (.*)\nSize : (\d+) MB$", output, re.M).groups()
    check(model.rstrip() == field(info, "Device Model") == emulated["model"],
          f"{where}: model {model!r} equals smartctl's and QEMU's")
    check(firmware.rstrip() == field(info, "Firmware Version") == emulated["firmware"],
          f"{where}: firmware {firmware!r} equals smartctl's and QEMU's")
    capacity = int(field(info, "User Capacity").split()[0].replace(",", ""))
    check(int(size) == capacity >> 20, f"{where}: size {size} MB equals smartctl's {capacity} bytes")

    rows = drevix_rows(output)
    check(rows and rows == smartctl_rows(text(folder / "smartctl-A.txt")),
          f"{where}: attribute rows (id, value, raw48) equal smartctl's")

    identify = (folder / "id.bin").read_bytes()
    smart = (folder / "smart.bin").read_bytes()
    ioctl = text(folder / "smartctl-ioctl.txt")
    check(identify == hex_block(ioctl, "IDENTIFY DEVICE"), f"{where}: id.bin equals smartctl's IDENTIFY DEVICE block")
    check(smart == hex_block(ioctl, "SMART READ ATTRIBUTE VALUES"),
          f"{where}: smart.bin equals smartctl's SMART READ DATA block")
    check(identify == (folder / "sg-id.bin").read_bytes(), f"{where}: id.bin equals sg_raw's block")
    check(smart == (folder / "sg-smart.bin").read_bytes(), f"{where}: smart.bin equals sg_raw's block")

    console_expected = ("Drevix v0.6a by Halvorsk\n" f"Drive: {number}(ATA)\n" "Identify - ok!\n"
                        f"Model: {model}\nFw   : {firmware}\nSize : {size} MB\n" "Smart - ok!\n"
                        "\nSmart:\n id val            raw\n"
                        + "".join("%03d %3d %14d\n" % row for row in rows) + "exit=0\n")
    check(output == console_expected, f"{where}: console output as laid down")
    report = (folder / "drevix.txt").read_bytes().decode()
    report_expected = ("v0.6a\n" f"Drive: {number}(ATA)\n" f"Model: {model}\nFw   : {firmware}\nSize : {size} MB\n"
                       f"S/N  : {emulated['serial'].ljust(20)}\n" "\nSmart:\n id val            raw\n"
                       + "".join("%03d %3d %14d\n" % row for row in rows)).replace("\n", "\r\n")
    check(report == report_expected, f"{where}: report block as laid down (with serial, CR LF)")
    check(field(text(folder / "smartctl-i.txt"), "Serial Number") == emulated["serial"],
          f"{where}: smartctl sees the serial the report shows")

    # The SAT transport on the same disk, through the kernel's own SAT layer.
    forced = folder / "usb-forced"
    forced_output = text(forced / "drevix.out")
    check(forced_output == console_expected.replace(f"Drive: {number}(ATA)", f"Drive: {number}(USB)"),
        f"{where}: a run forced onto the SAT transport prints the same results")
    check((forced / "id.bin").read_bytes() == identify and (forced / "smart.bin").read_bytes() == smart,
          f"{where}: the SAT transport reads the same blocks")

    # A command the drive aborts (SMART without its signature): the native
    # request is carried out and the drive's status comes back with ERR; over
    # SAT the CHECK CONDITION fails the request.
    for probe in ("probe-ata-abort.txt", "probe-ata-abort-nodata.txt"):
        check(text(folder / probe).strip() == "result=1 error=0x0 status=0x41",
              f"{where}: aborted command reads back status 41h ({probe})")
    check(text(folder / "probe-sat-abort.txt").strip() == "result=0 error=0x45d status=0x00",
          f"{where}: aborted command over SAT fails with 0x45d")

    # SMART RETURN STATUS: no threshold exceeded (4Fh/C2h) on both paths, as
    # smartctl's verdict says in the same boot.
    check("PASSED" in text(folder / "smartctl-H.txt"), f"{where}: smartctl -H says PASSED")
    for probe in ("probe-ata-status.txt", "probe-sat-status.txt"):
        check(text(folder / probe).strip() ==
              "result=1 error=0x0 status=0x50 registers=1 lba-mid=0x4f lba-high=0xc2",
              f"{where}: RETURN STATUS reads back 4Fh/C2h ({probe})")

    check(text(folder / "bus.txt").strip() == f"bus={emulated['bus']}",
          f"{where}: storage query answers bus type {emulated['bus']}")

    user = text(folder / "user" / "drevix.out")
    check("IOCtl: Identify failed 0x5!\n" in user and "IOCtl: SmartEnable failed 0x5!\n" in user,
          f"{where}: a non-root run prints access denied (0x5)")


def check_usb_disk():
    folder = results / "usb"
    name, number = disk("usb")
    where = f"usb disk ({name})"
    output = text(folder / "drevix.out")
    check(output == ("Drevix v0.6a by Halvorsk\n" f"Drive: {number}(USB)\n" "IOCtl: Identify failed 0x45d!\n"
                     "IOCtl: SmartEnable failed 0x45d!\n" "exit=1\n"),
          f"{where}: labelled USB, both stages fail with 0x45d, run reaches the end with status 1")
    check(not (folder / "id.bin").exists() and not (folder / "smart.bin").exists(), f"{where}: no dump files")
    check(text(folder / "bus.txt").strip() == "bus=7", f"{where}: storage query answers bus type 7")
    check(text(folder / "probe-ata-identify.txt").startswith("result=0 error=0x32 "),
          f"{where}: native ATA pass-through refused as not supported (0x32)")


def size_text(size):
    """A byte count in three significant figures of decimal units, rounded
    half up ("1.07 GB", "537 MB"), worked out with exact decimals."""
    units = ["B", "kB", "MB", "GB", "TB", "PB", "EB"]
    unit = 0
    while unit + 1 < len(units) and size >= 1000 ** (unit + 1):
        unit += 1
    while True:
        value = Decimal(size) / Decimal(1000) ** unit
        places = 0 if unit == 0 or value >= 100 else 1 if value >= 10 else 2
        rounded = value.quantize(Decimal(1).scaleb(-places), rounding=ROUND_HALF_UP)
        if rounded < 1000 or unit + 1 == len(units):
            return f"{rounded} {units[unit]}"
        unit += 1


def listed_line(role, texts):
    """The drive list's line of a disk: its /dev name and size from sysfs,
    then the vendor and product texts."""
    name, number = disk(role)
    size = int(text(results / role / "sysfs-size.txt")) * 512
    return f"\n{number:2d}: {'/dev/' + name:<12} {size_text(size):>7}  {texts}\n"


def check_listing():
    listing = text(results / "list" / "drevix.out")
    for role in ("sata", "ide", "usb", "usb-readonly"):
        folder = results / role
        name, number = disk(role)
        vendor = text(folder / "sysfs-vendor.txt").rstrip("\n")
        product = text(folder / "sysfs-model.txt").rstrip("\n")
        line = listed_line(role, vendor + product)
        check(line in listing, f"list shows drive {number} by its name and size: {line.strip()!r}")
        inquiry = text(folder / "sg-inq.txt")
        check((vendor.strip(), product.strip()) ==
              (field(inquiry, " Vendor identification"), field(inquiry, " Product identification")),
              f"list texts of drive {number} equal the INQUIRY data sg_inq reads")


# Every emulated disk by its role (the folder its results are in).
ALL_ROLES = ("sata", "ide", "usb", "usb-readonly", "scsi", "nvme", "nvme-warning")


# QEMU's NVMe controller as run_vm_test.sh sets it up (vm_lib.sh).
NVME = {"model": "QEMU NVMe Ctrl", "serial": "DRVXNVME0004", "firmware": "7.2.22"}
NVME_IMAGE_BYTES = 256 << 20

# Fields of the SMART / Health Information log that may change between two
# reads of a running controller: the composite temperature and the sensors
# (kelvin, 16 bits each), and the 128-bit counters of data units, commands,
# busy time and power-on hours. Counters can only grow from the stand-in's
# read to nvme-cli's, made right after it; every other byte is compared
# exactly.
HEALTH_TEMPERATURES = [1] + list(range(200, 216, 2))
HEALTH_COUNTERS = range(32, 144, 16)


def health_fields_differ(first, second):
    """The ticking fields where second is not a plausible later read of first."""
    odd = [at for at in HEALTH_TEMPERATURES
           if abs(int.from_bytes(first[at:at + 2], "little") - int.from_bytes(second[at:at + 2], "little")) > 5]
    odd += [at for at in HEALTH_COUNTERS
            if int.from_bytes(first[at:at + 16], "little") > int.from_bytes(second[at:at + 16], "little")]
    return odd


def health_stable_bytes(log):
    ticking = {at + i for at in HEALTH_TEMPERATURES for i in range(2)}
    ticking |= {at + i for at in HEALTH_COUNTERS for i in range(16)}
    return bytes(b for at, b in enumerate(log) if at not in ticking)


def ata_text(block, start, end):
    return block[start:end].decode("ascii", "replace").strip()


def check_nvme_disk():
    folder = results / "nvme"
    name, number = disk("nvme")
    where = f"nvme disk ({name})"
    check(text(folder / "bus.txt").strip() == "bus=17", f"{where}: storage query answers bus type 17")

    probe = {line.split()[0]: dict(item.split("=") for item in line.split()[1:])
             for line in text(folder / "probe-nvme.txt").splitlines() if line.strip()}
    for block, length in (("nvme-id-ctrl.bin", 4096), ("nvme-id-ns.bin", 4096), ("nvme-smart-log.bin", 512)):
        answer = probe.get(block, {})
        check(answer == {"result": "1", "error": "0x0", "returned": str(48 + length), "version": "48",
                         "size": "48", "offset": "40", "length": str(length)},
              f"{where}: {block}: answered with descriptor 48/48, data at 40 from the record, "
              f"{length} bytes, {48 + length} returned ({answer})")

    controller = (folder / "nvme-id-ctrl.bin").read_bytes()
    namespace = (folder / "nvme-id-ns.bin").read_bytes()
    health = (folder / "nvme-smart-log.bin").read_bytes()
    check(controller == (folder / "cli-id-ctrl.bin").read_bytes(),
          f"{where}: Identify Controller equals nvme-cli's id-ctrl -b block")
    check(namespace == (folder / "cli-id-ns.bin").read_bytes(),
          f"{where}: Identify Namespace equals nvme-cli's id-ns -b block")
    cli_health = (folder / "cli-smart-log.bin").read_bytes()
    check(len(health) == len(cli_health) == 512 and health_stable_bytes(health) == health_stable_bytes(cli_health),
          f"{where}: health log equals nvme-cli's smart-log -b block outside the ticking fields")
    check(len(health) == len(cli_health) and not health_fields_differ(health, cli_health),
          f"{where}: health log's temperatures and counters agree with nvme-cli's later read")

    # What the blocks say, against QEMU's set-up, sysfs and smartctl.
    check((ata_text(controller, 24, 64), ata_text(controller, 4, 24), ata_text(controller, 64, 72))
          == (NVME["model"], NVME["serial"], NVME["firmware"]),
          f"{where}: Identify Controller names QEMU's model, serial and firmware")
    check(text(folder / "sysfs-model.txt").strip() == NVME["model"] and
          text(folder / "sysfs-serial.txt").strip() == NVME["serial"] and
          text(folder / "sysfs-firmware.txt").strip() == NVME["firmware"],
          f"{where}: sysfs names the same controller")
    report = text(folder / "smartctl-a.txt")
    check((field(report, "Model Number"), field(report, "Serial Number"), field(report, "Firmware Version"))
          == (NVME["model"], NVME["serial"], NVME["firmware"]),
          f"{where}: smartctl reads the same model, serial and firmware")
    spare = field(report, "Available Spare")
    celsius = field(report, "Temperature")
    check(spare == f"{health[3]}%" and celsius == f"{int.from_bytes(health[1:3], 'little') - 273} Celsius",
          f"{where}: health log's spare {health[3]}% and temperature agree with smartctl's ({spare}, {celsius})")
    nsze = int.from_bytes(namespace[0:8], "little")
    block_size = 1 << namespace[128 + 4 * (namespace[26] & 0x0F) + 2]
    check(block_size == 512 and nsze * block_size == NVME_IMAGE_BYTES,
          f"{where}: namespace of {nsze} blocks of {block_size} bytes, the image's {NVME_IMAGE_BYTES} bytes")


# The health log's lines as drevix shows them: label, place in the log, the
# field's name in nvme-cli's smart-log JSON, and how the value is written.
HEALTH_LINES = [("Critical warning", 0, "critical_warning", "hex"), ("Temperature", 1, "temperature", "kelvin"),
                ("Available spare", 3, "avail_spare", "percent"), ("Spare threshold", 4, "spare_thresh", "percent"),
                ("Percentage used", 5, "percent_used", "percent")] + [
    (label, at, key, "counter") for label, at, key in (
        ("Data units read", 32, "data_units_read"), ("Data units written", 48, "data_units_written"),
        ("Host read commands", 64, "host_read_commands"), ("Host write commands", 80, "host_write_commands"),
        ("Controller busy time", 96, "controller_busy_time"), ("Power cycles", 112, "power_cycles"),
        ("Power on hours", 128, "power_on_hours"), ("Unsafe shutdowns", 144, "unsafe_shutdowns"),
        ("Media errors", 160, "media_errors"), ("Error log entries", 176, "num_err_log_entries"))]


def health_value(kind, value):
    if kind == "hex":
        return "0x%02x" % value
    if kind == "kelvin":
        return "-" if value == 0 else f"{value - 273} C"
    return f"{value} %" if kind == "percent" else str(value)


def health_lines(values):
    """The fifteen lines of the health log whose values (by label) are given."""
    return "".join("%-20s : %s\n" % (label, health_value(kind, values[label])) for label, _, _, kind in HEALTH_LINES)


def health_log_values(log):
    """The values of the lines, read from the 512-byte block."""
    widths = {"hex": 1, "kelvin": 2, "percent": 1, "counter": 16}
    return {label: int.from_bytes(log[at:at + widths[kind]], "little") for label, at, _, kind in HEALTH_LINES}


def shown_health_values(output):
    """The values drevix printed on its health lines, by label."""
    values = {}
    for label, _, _, kind in HEALTH_LINES:
        shown = field(output, "%-20s " % label)
        if kind == "hex":
            values[label] = int(shown, 16)
        elif kind == "kelvin":
            values[label] = 0 if shown == "-" else int(shown.split()[0]) + 273
        else:
            values[label] = int(shown.split()[0])
    return values


def check_nvme_runs():
    """drevix Ny and Nny on the NVMe drive against nvme-cli's JSON of the same
    controller, namespace and health log (read right after the runs) and
    smartctl's, and the file-mode run fy over the pair the first run saved."""
    folder = results / "nvme"
    name, number = disk("nvme")
    controller = json.loads(text(folder / "cli-id-ctrl.json"))
    namespace = json.loads(text(folder / "cli-id-ns.json"))
    cli_health = json.loads(text(folder / "cli-smart-log.json"))
    cli_pair = (folder / "cli-id-ctrl.bin").read_bytes() + (folder / "cli-id-ns.bin").read_bytes()
    cli_log = (folder / "cli-smart-log.bin").read_bytes()
    block_size = 1 << namespace["lbafs"][namespace["flbas"] & 0x0F]["ds"]
    megabytes = namespace["nsze"] * block_size >> 20
    smartctl = text(folder / "smartctl-a.txt")
    check((controller["mn"].rstrip(), controller["fr"].rstrip(), controller["sn"].rstrip())
          == (field(smartctl, "Model Number"), field(smartctl, "Firmware Version"), field(smartctl, "Serial Number")),
          f"nvme disk ({name}): nvme-cli and smartctl name the same model, firmware and serial")
    cli_values = {label: int(cli_health[key]) for label, _, key, _ in HEALTH_LINES}
    consoles, reports = {}, {}
    for run in ("y", "ny"):
        where = f"nvme disk ({name}), drevix {number}{run}"
        runs = folder / f"drevix-{run}"
        output = text(runs / "drevix.out")
        consoles[run] = output
        pair, log = (runs / "id.bin").read_bytes(), (runs / "smart.bin").read_bytes()
        check(f"Drive: {number}(NVMe)\n" in output, f"{where}: drevix shows Drive: {number}(NVMe)")
        check(output.endswith("exit=0\n"), f"{where}: exit status 0")
        check(pair == cli_pair and len(pair) == 8192,
              f"{where}: id.bin equals nvme-cli's Identify Controller block followed by its Identify Namespace block")
        check(len(log) == 512 and health_stable_bytes(log) == health_stable_bytes(cli_log)
              and not health_fields_differ(log, cli_log),
              f"{where}: smart.bin equals nvme-cli's smart-log block (ticking fields as a later read allows)")
        # The whole console: model, firmware and size as nvme-cli reads them
        # (the texts with the spaces the drive stores), the health lines of
        # the log the run saved.
        expected = ("Drevix v0.6a by Halvorsk\n" f"Drive: {number}(NVMe)\n" "Identify - ok!\n"
                    f"Model: {controller['mn']}\nFw   : {controller['fr']}\nSize : {megabytes} MB\n"
                    "Smart - ok!\n" "\nSmart:\n" + health_lines(health_log_values(log)) + "exit=0\n")
        check(output == expected, f"{where}: console output as laid down, texts and size as nvme-cli reads them")
        # The values against nvme-cli's decoding. Its read comes after the
        # run: the temperature may have moved a few kelvin and the counters
        # grown (health_fields_differ's rule); every other value is equal.
        shown = shown_health_values(output)
        odd = [label for label, at, _, kind in HEALTH_LINES
               if not (abs(shown[label] - cli_values[label]) <= 5 if at in HEALTH_TEMPERATURES else
                       shown[label] <= cli_values[label] if at in HEALTH_COUNTERS else
                       shown[label] == cli_values[label])]
        check(not odd, f"{where}: health lines equal the values nvme-cli's smart-log decodes ({odd or 'all'})")
        # The report: the console's echoed lines in order (no banner, no
        # "- ok!" lines), the serial after the size with N, CR LF.
        report = (runs / "drevix.txt").read_bytes().decode()
        reports[run] = report
        echoed = [line for line in output.splitlines(keepends=True)[1:-1] if not line.endswith(" - ok!\n")]
        if run == "ny":
            echoed.insert(4, f"S/N  : {controller['sn']}\n")
        check(report == ("v0.6a\n" + "".join(echoed)).replace("\n", "\r\n"),
              f"{where}: report block is the console's echoed lines in order"
              + (" with the serial as nvme-cli reads it" if run == "ny" else "") + ", CR LF")
    # File mode over the saved pair: the same text after the drive line, less
    # the lines that say a dump file was saved.
    where = f"nvme disk ({name}), drevix fy over the pair of {number}y"
    output = text(folder / "drevix-fy" / "drevix.out")
    after_drive = [line for line in consoles["y"].splitlines(keepends=True)[2:] if not line.endswith(" - ok!\n")]
    check(output.splitlines(keepends=True)[2:] == after_drive,
          f"{where}: console lines after the drive line equal the drive-mode run's")
    report = (folder / "drevix-fy" / "drevix.txt").read_bytes().decode()
    check(report.split("\r\n")[2:] == reports["y"].split("\r\n")[2:] and report.startswith("v0.6a\r\nDrive: "),
          f"{where}: report lines after the drive line equal the drive-mode run's")


def check_drive_numbers():
    """SCSI disks first in the kernel's letter order, then the NVMe namespaces
    by controller number."""
    listed = [tuple(line.split()) for line in text(results / "list" / "disks.txt").splitlines()]
    roles = sorted((disk(role)[1], disk(role)[0]) for role in ALL_ROLES)
    check(listed == [(str(n), name) for n, name in roles]
          and [name for _, name in listed] == ["sda", "sdb", "sdc", "sdd", "sde", "nvme0n1", "nvme1n1"],
          f"drive numbers: sda to sde, then nvme0n1 and nvme1n1 ({listed})")
    _, number = disk("nvme")
    listing = text(results / "list" / "drevix.out")
    model = text(results / "nvme" / "sysfs-model.txt").rstrip("\n")
    line = listed_line("nvme", "NVMe    " + model)
    check(line in listing, f"list shows drive {number} by name and size, 'NVMe    ' and the controller's model "
          f"({line.strip()!r})")


def details_rows(output):
    """The attribute rows of the detailed view: id, name, type, value, worst,
    threshold (None for '-') and the raw value as its format shows it."""
    rows = {}
    for m in re.finditer(r"^ *(\d+) (.{23}) (pre-fail|old-age ) +(\d+) +(\d+) +(\d+|-) (.*)$",
                         output, re.M):
        rows[int(m[1])] = (m[2].strip(), m[3].strip() == "pre-fail", int(m[4]), int(m[5]),
                           None if m[6] == "-" else int(m[6]), m[7])
    return rows


def summary_value(output, label):
    match = re.search(r"^" + re.escape(label) + r" *: (\d+)", output, re.M)
    return int(match[1]) if match else None


def check_ata_details(role):
    """--details against smartctl -j -a in the same boot: every attribute's
    type, value, worst, threshold and raw value, the verdict against the
    overall-health result, the decoded temperature and power-on hours."""
    folder = results / role
    where = f"{role} disk --details"
    output = text(folder / "details" / "drevix.out")
    peer = json.loads(text(folder / "smartctl-j-a.json"))
    expected = {row["id"]: (row["name"], row["flags"]["prefailure"], row["value"], row["worst"],
                            row["thresh"], row["raw"]["string"])
                for row in peer["ata_smart_attributes"]["table"]}
    shown = details_rows(output)
    check(shown == expected and len(shown) > 0,
          f"{where}: name, type, value, worst, threshold and raw value of every attribute as "
          f"smartctl -j -a ({shown} against {expected})")
    verdict = "PASSED" if peer["smart_status"]["passed"] else "FAILING"
    check(f"\nHealth: {verdict}\n" in output, f"{where}: verdict {verdict}, as smartctl's overall health")
    check(summary_value(output, "Temperature") == peer["temperature"]["current"],
          f"{where}: temperature {peer['temperature']['current']} C as smartctl decodes it")
    check(summary_value(output, "Power on hours") == peer["power_on_time"]["hours"],
          f"{where}: power-on hours {peer['power_on_time']['hours']} as smartctl decodes them")
    check(summary_value(output, "Power cycles") == peer["power_cycle_count"],
          f"{where}: power cycles {peer['power_cycle_count']} as smartctl decodes them")
    check("unknown:" not in output, f"{where}: thresholds and the drive's own verdict were read")
    check(output.endswith("exit=0\n"), f"{where}: exit status 0")
    check((folder / "details" / "thresh.bin").stat().st_size == 512, f"{where}: thresh.bin of 512 bytes")
    check((folder / "details" / "smart.bin").read_bytes()[2:362:12] == (folder / "smart.bin").read_bytes()[2:362:12],
          f"{where}: the same attribute ids as the plain run's smart.bin")


def terabytes(units):
    """Data units (512,000 bytes) as TB with two decimals, rounded half up."""
    hundredths = (units * 512000 * 100 * 2 + 10**12) // (2 * 10**12)
    return f"{hundredths // 100}.{hundredths % 100:02d} TB"


def check_nvme_details():
    """The NVMe detailed view: the health lines and data read and written as
    nvme-cli reads the log right after, the verdict as smartctl's; the
    controller with a critical warning of 5 FAILING with both bits named,
    exit status 3, as smartctl reports it."""
    output = text(results / "nvme" / "details" / "drevix.out")
    cli = json.loads(text(results / "nvme" / "details" / "cli-smart-log.json"))
    for label, name in (("Data read", "data_units_read"), ("Data written", "data_units_written")):
        check(f"\n{label:<20} : {terabytes(int(cli[name]))}\n" in output,
              f"nvme disk --details: {label.lower()} {terabytes(int(cli[name]))} from nvme-cli's {name}")
    check(summary_value(output, "Media errors") == int(cli["media_errors"]),
          "nvme disk --details: media errors as nvme-cli's")
    peer = json.loads(text(results / "nvme" / "smartctl-j-a.json"))
    check(peer["smart_status"]["passed"] and "\nHealth: PASSED\n" in output and output.endswith("exit=0\n"),
          "nvme disk --details: PASSED with exit status 0, as smartctl's overall health")

    warned = text(results / "nvme-warning" / "drevix.out")
    peer = json.loads(text(results / "nvme-warning" / "smartctl-j-a.json"))
    log = peer["nvme_smart_health_information_log"]
    check(log["critical_warning"] == 5 and not peer["smart_status"]["passed"],
          "warning nvme disk: smartctl reads critical warning 5 and a failed overall health")
    check("\nCritical warning     : 0x05\n" in warned, "warning nvme disk --details: critical warning 0x05")
    check("\nHealth: FAILING\n" in warned and "failing: available spare below its threshold\n" in warned
          and "failing: reliability degraded\n" in warned,
          f"warning nvme disk --details: FAILING, both bits named ({warned!r})")
    check(warned.endswith("exit=3\n"), "warning nvme disk --details: exit status 3")


# Health log lines whose values tick between two reads of a running
# controller (HEALTH_TEMPERATURES and HEALTH_COUNTERS).
TICKING_LINES = re.compile(r"^(Temperature|Data units (read|written)|Host (read|write) commands|"
                           r"Controller busy time|Power on hours) +: .*$", re.M)


def check_path_runs():
    """A disk named by its path, by a link to it under /dev/disk/by-id, or by
    its bare name, runs as its number does: the same console text, report
    and dump files (an NVMe drive's ticking health values aside), and with
    --json the same document; a partition is refused. The failing NVMe disk
    by its bare name is that disk: FAILING, exit status 3."""
    for role in ("sata", "ide", "usb", "nvme"):
        folder = results / role
        name, number = disk(role)
        runs = {how: folder / f"by-{how}" for how in ("number", "path", "link", "name")}
        outputs = {how: TICKING_LINES.sub("", text(run / "drevix.out")) for how, run in runs.items()}
        check(outputs["number"].startswith(f"Drevix v0.6a by Halvorsk\nDrive: {number}("),
              f"{role} disk by number: drive {number}")
        documents = [json.loads(text(runs[how] / "drevix.json")) for how in ("number", "name")]
        for document in documents:
            document.get("drevix", {}).pop("exit_status", None)
            document.pop("local_time", None)  # the time each run read the drive
            if role == "nvme":
                document.pop("nvme_smart_health_information_log", None)
                document.pop("temperature", None)
                document.pop("power_on_time", None)
        check(documents[0] == documents[1] and documents[0].get("drevix", {}).get("drive_number") == number,
              f"{role} disk --json by its bare name {name}: the number's document")
        for how in ("path", "link", "name"):
            check(outputs[how] == outputs["number"], f"{role} disk by {how}: the console text of the number's run")
            reports = [TICKING_LINES.sub("", (runs[h] / "drevix.txt").read_bytes().decode().replace("\r\n", "\n"))
                       for h in ("number", how)]
            check(reports[0] == reports[1], f"{role} disk by {how}: the report of the number's run")
            for dump in ("id.bin", "smart.bin"):
                mine, theirs = runs[how] / dump, runs["number"] / dump
                same = mine.exists() == theirs.exists()
                if same and mine.exists():
                    a, b = mine.read_bytes(), theirs.read_bytes()
                    same = (health_stable_bytes(a) == health_stable_bytes(b)) if role == "nvme" and dump == "smart.bin" \
                        else a == b
                check(same, f"{role} disk by {how}: {dump} as the number's run left it")
    name, _ = disk("ide")
    refused = text(results / "ide" / "partition.out")
    check(refused == f"Drevix v0.6a by Halvorsk\nError: /dev/{name}1 is not a drive\nexit=2\n",
          f"a partition is no drive, status 2 ({refused!r})")
    name, number = disk("nvme-warning")
    by_name = TICKING_LINES.sub("", text(results / "nvme-warning" / "by-name" / "drevix.out"))
    by_number = TICKING_LINES.sub("", text(results / "nvme-warning" / "drevix.out"))
    check(by_name == by_number and "\nHealth: FAILING\n" in by_name and by_name.endswith("exit=3\n"),
          f"failing nvme disk by its bare name {name}: FAILING, exit status 3, as by number ({by_name!r})")


# Facts both documents hold under the same name, which are worded by each
# tool in its own way rather than read from the drive.
OWN_WORDING = {"name", "string"}
# NVMe health values that tick between the tool's read and the peer's, made
# right after it: the later read may hold more (temperatures may move by a
# few degrees).
NVME_TICKING = {"temperature", "temperature_sensors", "data_units_read", "data_units_written",
                "host_reads", "host_writes", "controller_busy_time", "power_on_hours", "current"}


def shared_leaves(mine, theirs, path=""):
    """Every (path, mine, theirs) where both documents hold a value under the
    same name, attribute tables paired by id; the peer's own members and the
    tool's own wording left out."""
    if isinstance(mine, dict) and isinstance(theirs, dict):
        for key in mine.keys() & theirs.keys():
            # An attribute's name and raw string are the peer's own words.
            in_table = path.startswith(".ata_smart_attributes.table")
            if key not in ("drevix", "smartctl", "json_format_version", "local_time") and (
                    key not in OWN_WORDING or in_table):
                yield from shared_leaves(mine[key], theirs[key], f"{path}.{key}")
    elif isinstance(mine, list) and isinstance(theirs, list):
        if all(isinstance(row, dict) and "id" in row for row in mine + theirs):
            by_id = {row["id"]: row for row in theirs}
            for row in mine:
                yield from shared_leaves(row, by_id.get(row["id"], {}), f"{path}[id {row['id']}]")
        else:
            for index, (a, b) in enumerate(zip(mine, theirs)):
                yield from shared_leaves(a, b, f"{path}[{index}]")
    else:
        yield path, mine, theirs


def check_json_documents():
    """--json on the SATA, IDE and NVMe disks against smartctl -j -a of the
    same boot: every fact both name, with the same type and value (an NVMe
    drive's ticking values no lower in the later read), the health values
    against nvme-cli's log; --json with no drive argument lists every disk,
    the USB disk with its failure message in its object."""
    for role, peer_name in (("sata", "smartctl-j-a.json"), ("ide", "smartctl-j-a.json"),
                            ("nvme", "smartctl-j-a-n1.json")):
        folder = results / role
        where = f"{role} disk --json"
        mine = json.loads(text(folder / "details" / "drevix.json"))
        theirs = json.loads(text(folder / peer_name))
        check(text(folder / "details" / "drevix-json.exit").strip() == "0", f"{where}: exit status 0")
        leaves = list(shared_leaves(mine, theirs))
        odd = []
        for path, a, b in leaves:
            ticking = role == "nvme" and path.rsplit(".", 1)[-1].split("[")[0] in NVME_TICKING
            if type(a) is not type(b):
                odd.append((path, a, b))
            elif ticking and isinstance(a, int):
                if not (b >= a or abs(b - a) <= 5):
                    odd.append((path, a, b))
            elif ticking and isinstance(a, list):
                continue
            elif a != b:
                odd.append((path, a, b))
        names = {path for path, _, _ in leaves}
        needed = {".model_name", ".serial_number", ".firmware_version", ".user_capacity.blocks",
                  ".user_capacity.bytes", ".logical_block_size", ".device.protocol", ".smart_status.passed"}
        needed |= ({".temperature.current", ".power_on_time.hours", ".power_cycle_count",
                    ".ata_smart_data.self_test.status.value", ".ata_smart_data.self_test.status.passed",
                    ".ata_smart_self_test_log.standard.revision",
                    ".ata_smart_self_test_log.standard.count",
                    ".ata_smart_error_log.summary.revision", ".ata_smart_error_log.summary.count"}
                   if role != "nvme" else {".nvme_smart_health_information_log.critical_warning",
                                           ".nvme_smart_health_information_log.media_errors"})
        check(not odd and needed <= names,
              f"{where}: every fact it shares with {peer_name} equal ({len(leaves)} compared; "
              f"differing {odd}; missing {sorted(needed - names)})")
        if role == "nvme":
            cli = json.loads(text(folder / "details" / "cli-smart-log.json"))
            log = mine["nvme_smart_health_information_log"]
            for ours, cli_name in (("critical_warning", "critical_warning"), ("available_spare", "avail_spare"),
                                   ("available_spare_threshold", "spare_thresh"),
                                   ("percentage_used", "percent_used"), ("media_errors", "media_errors"),
                                   ("num_err_log_entries", "num_err_log_entries"),
                                   ("unsafe_shutdowns", "unsafe_shutdowns"), ("power_cycles", "power_cycles")):
                check(log.get(ours) == int(cli[cli_name]), f"{where}: {ours} {log.get(ours)} as nvme-cli's {cli_name}")
            for ours, cli_name in (("data_units_read", "data_units_read"), ("data_units_written", "data_units_written"),
                                   ("host_reads", "host_read_commands"), ("host_writes", "host_write_commands")):
                check(0 <= int(cli[cli_name]) - log.get(ours, -1) <= 1000,
                      f"{where}: {ours} {log.get(ours)} as nvme-cli's {cli_name} read after it")

    for document in [results / role / "details" / "drevix.json" for role in ("sata", "ide", "nvme")] + [
            results / "list" / "drevix.json", results / "list-user" / "drevix.json",
            results / "usb-readonly" / "drevix.json"]:
        errors = [f"{e.json_path}: {e.message}" for e in schema.iter_errors(json.loads(text(document)))]
        check(not errors, f"{document.relative_to(results)}: valid against the schema ({errors[:3]})")
    listed = json.loads(text(results / "list" / "drevix.json"))
    numbers = [drive["drevix"].get("drive_number") for drive in listed.get("drives", [])]
    expected = sorted(disk(role)[1] for role in ALL_ROLES)
    check(numbers == expected, f"--json with no drive: every disk in drive order ({numbers})")
    usb = [d for d in listed["drives"] if d["drevix"].get("drive_number") == disk("usb")[1]]
    check(bool(usb) and "IOCtl: Identify failed 0x45d!" in usb[0]["drevix"]["messages"]
          and usb[0]["drevix"].get("transport") == "USB",
          f"--json with no drive: the USB disk's object holds its failure message ({usb})")
    check(text(results / "list" / "drevix-json.exit").strip() == "3",
          "--json with no drive: exit status 3, the warning NVMe disk being FAILING")


def peer_device_types():
    """The device type smartctl writes for each role's disk: -j -a where it
    reaches the drive on its own, -d sat for the USB disks (whose bridge it
    does not know)."""
    types = {role: json.loads(text(results / role / "smartctl-j-a.json"))["device"]["type"]
             for role in ("sata", "ide")}
    types["nvme"] = json.loads(text(results / "nvme" / "smartctl-j-a-n1.json"))["device"]["type"]
    for role in ("usb", "usb-readonly"):
        types[role] = json.loads(text(results / role / "smartctl-j-sat-i.json"))["device"]["type"]
    types["scsi"] = json.loads(text(results / "scsi" / "smartctl-j-a.json"))["device"]["type"]
    return types


def check_device_names():
    """device.name and device.type of every disk in the every-drive
    document: the disk's /dev name, and the type smartctl writes for the way
    the tool reaches it (its --scan-open agreeing where it lists the disk)."""
    listed = {d["drevix"]["drive_number"]: d for d in json.loads(text(results / "list" / "drevix.json"))["drives"]}
    types = peer_device_types()
    types["nvme-warning"] = types["nvme"]
    check(types == {"sata": "sat", "ide": "sat", "nvme": "nvme", "usb": "sat", "usb-readonly": "sat",
                    "scsi": "scsi", "nvme-warning": "nvme"}, f"smartctl's device types of the disks ({types})")
    scanned = {d["name"]: d["type"] for d in json.loads(text(results / "list" / "smartctl-scan-open.json"))["devices"]}
    for role in ALL_ROLES:
        name, number = disk(role)
        device = listed.get(number, {}).get("device", {})
        check(device.get("name") == f"/dev/{name}" and device.get("type") == types[role],
              f"{role} disk --json: device.name /dev/{name}, device.type {types[role]!r} ({device})")
        controller = re.sub(r"n\d+$", "", name) if name.startswith("nvme") else name
        if f"/dev/{controller}" in scanned:
            check(scanned[f"/dev/{controller}"] == types[role],
                  f"{role} disk: smartctl --scan-open names /dev/{controller} {types[role]!r} too")


def check_readonly_disk():
    """The write-protected USB disk: listed, opened for reading only and
    said once, labelled USB from its bus, its bridge's refusal explained,
    nothing blamed on user rights."""
    folder = results / "usb-readonly"
    name, number = disk("usb-readonly")
    where = f"write-protected usb disk ({name})"
    check(text(folder / "sysfs-ro.txt").strip() == "1", f"{where}: the kernel sees it write-protected")
    output, errors = text(folder / "drevix.out"), text(folder / "drevix.err")
    check(output == ("Drevix v0.6a by Halvorsk\n" f"Drive: {number}(USB)\n" "IOCtl: Identify failed 0x45d!\n"
                     "IOCtl: SmartEnable failed 0x45d!\n" "exit=1\n"),
          f"{where}: labelled USB, its bridge's refusal as on the other USB disk ({output!r})")
    said = f"/dev/{name} is write-protected: it is opened for reading only, which is all reading its data needs as root.\n"
    check(errors.count(said) == 1, f"{where}: the read-only open said once on standard error ({errors!r})")
    check(f"The USB bridge of drive {number} passes no ATA commands" in errors and "may not be opened" not in errors,
          f"{where}: the bridge explained, user rights not blamed")
    check(text(folder / "bus.txt").strip() == "bus=7", f"{where}: storage query answers bus type 7")
    document = json.loads(text(folder / "drevix.json"))
    check(document["drevix"].get("transport") == "USB" and document["device"]["name"] == f"/dev/{name}"
          and "IOCtl: Identify failed 0x45d!" in document["drevix"]["messages"]
          and text(folder / "drevix-json.exit").strip() == "1",
          f"{where} --json: its object with the bridge's failure, status 1")


def check_user_nvme_run():
    """The NVMe disk run by a user who may not open it: labelled NVMe (its
    kind from sysfs), both NVMe stages failing with access denied."""
    name, number = disk("nvme")
    output = text(results / "nvme" / "user" / "drevix.out")
    check(output == ("Drevix v0.6a by Halvorsk\n" f"Drive: {number}(NVMe)\n" "IOCtl: Identify failed 0x5!\n"
                     "IOCtl: GetSmart failed 0x5!\n" "exit=1\n"),
          f"nvme disk ({name}), non-root run: labelled NVMe, access denied ({output!r})")
    check(f"Drive {number} may not be opened by this user" in text(results / "nvme" / "user" / "drevix.err"),
          f"nvme disk ({name}), non-root run: access denied explained")


def check_user_json():
    """drevix --json run by a user who may open no disk: every disk is in
    the document with its access-denied messages, its kind from sysfs (NVMe
    and USB disks not taken for ATA), and status 1."""
    document = json.loads(text(results / "list-user" / "drevix.json"))
    drives = {d["drevix"].get("drive_number"): d for d in document.get("drives", [])}
    check(sorted(drives) == sorted(disk(role)[1] for role in ALL_ROLES),
          f"non-root --json: every disk has its object ({sorted(drives)})")
    kinds = {"sata": ("ATA", "ATA", "SmartEnable"), "ide": ("ATA", "ATA", "SmartEnable"),
             "usb": ("USB", "ATA", "SmartEnable"), "usb-readonly": ("USB", "ATA", "SmartEnable"),
             "scsi": ("SCSI", "SCSI", "LogSense"),
             "nvme": ("NVMe", "NVMe", "GetSmart"), "nvme-warning": ("NVMe", "NVMe", "GetSmart")}
    for role in ALL_ROLES:
        name, number = disk(role)
        transport, protocol, second = kinds[role]
        first = "Inquiry" if protocol == "SCSI" else "Identify"
        drive = drives.get(number, {})
        device_type = {"NVMe": "nvme", "SCSI": "scsi"}.get(protocol, "sat")
        expected = {"device": {"name": f"/dev/{name}", "type": device_type, "protocol": protocol},
                    "drevix": {"version": "0.6a", "drive_number": number,
                               "device_path": f"\\\\.\\PhysicalDrive{number}", "transport": transport,
                               "messages": [f"IOCtl: {first} failed 0x5!", f"IOCtl: {second} failed 0x5!"],
                               "exit_status": 1}}
        check(drive == expected, f"non-root --json, {role} disk: {drive} as {expected}")
    check(text(results / "list-user" / "drevix-json.exit").strip() == "1", "non-root --json: exit status 1")
    errors = text(results / "list-user" / "drevix-json.err")
    check(all(f"Drive {disk(role)[1]} may not be opened by this user" in errors for role in ALL_ROLES),
          f"non-root --json: access denied explained for every disk ({errors!r})")


def check_collector():
    """The collector over the every-drive document: each disk's samples
    labelled with its device name."""
    converter = Path(__file__).resolve().parents[2] / "collectors" / "drevix_prometheus.py"
    target = results / "list" / "drevix.prom"
    run = subprocess.run([sys.executable, str(converter), str(target)],
                         input=(results / "list" / "drevix.json").read_bytes(), capture_output=True, timeout=60)
    check(run.returncode == 0, f"collector takes the every-drive document ({run.stderr!r})")
    lines = text(target).splitlines()
    for role in ALL_ROLES:
        name, number = disk(role)
        label = f'drevix_exit_status{{drive="{number}",device="/dev/{name}",'
        check(any(line.startswith(label) for line in lines), f"collector: {role} disk's exit status labelled {label}")


def check_self_tests():
    """--test on QEMU's SATA disk, which runs tests at once: the short and the
    extended test started and followed to a passed end, the abort refused in
    the drive's words with status 1; after 23 tests the self-test and error
    logs of --json equal smartctl -j -a's of the same boot, strings and all
    (21 entries, the ring wrapped). QEMU's NVMe controller runs none: said
    so from its Identify Controller, status 1, the rest of its view as it
    was."""
    out = results / "sata" / "selftest"
    for name, kind in (("short", "short"), ("long", "extended")):
        run = text(out / f"{name}.out")
        check(f"The {kind} self-test started: the drive says it takes " in run and "Health: PASSED\n" in run
              and "Completed without error" in run and run.endswith("exit=0\n"),
              f"sata disk --test {name} --wait: started, passed, status 0 ({run!r})")
    run = text(out / "abort.out")
    check("The drive refused the abort of the running self-test: it aborted the command" in run
          and run.endswith("exit=1\n"), f"sata disk --test abort: refused in words, status 1 ({run!r})")
    more = text(out / "more.out")
    check(more.count("exit=0\n") == 21, f"sata disk: 21 more short tests started ({more[-300:]!r})")
    mine, theirs = json.loads(text(out / "drevix.json")), json.loads(text(out / "smartctl-j-a.json"))
    for log in ("ata_smart_self_test_log", "ata_smart_error_log"):
        check(mine.get(log) == theirs.get(log) and log in theirs,
              f"sata disk after 23 tests: {log} as smartctl -j -a reads it ({mine.get(log)!r}, {theirs.get(log)!r})")
    table = mine.get("ata_smart_self_test_log", {}).get("standard", {}).get("table", [])
    check(len(table) == 21, f"sata disk: 21 entries in the self-test log after 23 tests ({len(table)})")
    run = text(results / "nvme" / "details" / "test.out")
    error = text(results / "nvme" / "details" / "test.err")
    check(run.endswith("exit=1\n") and ("The drive runs no self-tests" in run or "The drive refused" in run)
          and "started" not in run,
          f"nvme disk --test short: the drive's answer, status 1 ({run!r}, {error!r})")


def check_peer_json():
    """smartctl -j -a on every disk and nvme-cli's JSON of the NVMe disk: one
    JSON document each (the field names drevix's JSON follows)."""
    for role, name in (("sata", "smartctl-j-a.json"), ("ide", "smartctl-j-a.json"), ("usb", "smartctl-j-a.json"),
                       ("nvme", "smartctl-j-a.json"), ("nvme", "smartctl-j-a-n1.json")):
        document = json.loads(text(results / role / name))
        check(isinstance(document, dict) and "smartctl" in document,
              f"{role} disk: smartctl -j -a writes one JSON object ({name})")
    for name in ("cli-smart-log.json", "cli-id-ctrl.json"):
        check(isinstance(json.loads(text(results / "nvme" / name)), dict), f"nvme disk: nvme-cli's {name} is JSON")


def scsi_shared(mine, theirs, where, needed):
    """Every fact the two documents share equal, and the needed ones there."""
    leaves = list(shared_leaves(mine, theirs))
    odd = [(path, a, b) for path, a, b in leaves if type(a) is not type(b) or a != b]
    names = {path for path, _, _ in leaves}
    check(not odd and needed <= names,
          f"{where}: every fact it shares with smartctl -j -a equal ({len(leaves)} compared; "
          f"differing {odd}; missing {sorted(needed - names)})")


def check_scsi_disk():
    """scsi_debug's disk, read as a SCSI disk: its lines, the pages it
    refuses as not supported without a failure, --json against smartctl -j -a
    of the same boot; then, with the TEST bit and MRIE 6 set by MODE SELECT,
    FAILING with status 3 while smartctl -H reports the failure."""
    folder = results / "scsi"
    name, number = disk("scsi")
    where = f"scsi_debug disk ({name})"
    plain = text(folder / "drevix.out")
    for line in (f"Drive: {number}(SCSI)\n", "Model: Linux scsi_debug\n", "Temperature          : 38 C\n",
                 "Trip temperature     : 65 C\n", "Start-stop cycles    : not supported\n",
                 "Uncorrected reads    : not supported\n", "Exception            : no exception\n"):
        check(line in plain, f"{where}: plain run shows {line!r} ({plain!r})")
    check(plain.endswith("exit=0\n") and "failed" not in plain,
          f"{where}: refused pages are no failure, exit status 0 ({plain!r})")
    details = text(folder / "details" / "drevix.out")
    check("Health: unknown (informational exceptions switched off)\n" in details and details.endswith("exit=0\n"),
          f"{where}: exceptions switched off (DEXCPT): verdict unknown, exit 0 ({details!r})")
    again = text(folder / "file-mode" / "drevix.out")
    check(again.split("\nSmart:\n")[-1] == details.split("\nSmart:\n")[-1],
          f"{where}: file mode over its dump files shows the same detailed view ({again!r})")
    mine = json.loads(text(folder / "details" / "drevix.json"))
    errors = [f"{e.json_path}: {e.message}" for e in schema.iter_errors(mine)]
    check(not errors, f"{where}: --json valid against the schema ({errors[:3]})")
    scsi_shared(mine, json.loads(text(folder / "smartctl-j-a.json")), f"{where} --json",
                {".scsi_vendor", ".scsi_product", ".scsi_revision", ".scsi_model_name", ".scsi_version",
                 ".serial_number", ".user_capacity.blocks",
                 ".user_capacity.bytes", ".logical_block_size", ".device.protocol", ".device.type",
                 ".temperature.current", ".temperature.drive_trip"})
    failing = text(folder / "failing" / "drevix.out")
    check("\nHealth: FAILING\n" in failing and "failure prediction threshold exceeded" in failing
          and failing.endswith("exit=3\n"),
          f"{where}: after MODE SELECT with TEST=1, MRIE=6: FAILING, exit status 3 ({failing!r})")
    peer = text(folder / "failing" / "smartctl-H.txt")
    status = int(re.search(r"exit=(\d+)", peer).group(1))
    check("FAILURE PREDICTION THRESHOLD EXCEEDED" in peer and status & 8,
          f"{where}: smartctl -H reports the failure in the same boot, exit bit 3 ({peer!r})")
    before = text(folder / "smartctl-H.txt")
    check(int(re.search(r"exit=(\d+)", before).group(1)) & 8 == 0,
          f"{where}: smartctl -H saw no failure before the MODE SELECT ({before!r})")
    document = json.loads(text(folder / "failing" / "drevix.json"))
    check(text(folder / "failing" / "drevix-json.exit").strip() == "3"
          and document.get("smart_status", {}).get("passed") is False,
          f"{where}: --json after the MODE SELECT: smart_status.passed false, exit 3")
    scsi_shared(document, json.loads(text(folder / "failing" / "smartctl-j-a.json")),
                f"{where} failing --json", {".smart_status.passed", ".temperature.current"})


sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "peers"))
from check_against_smartctl import compare  # noqa: E402  (attributes, family, figures)


def check_drive_databases(role):
    """--json with a drive database against smartctl -B with the same file in
    the same boot: Debian's, and one of our own per raw format giving every
    attribute that format: every attribute's name, raw value and string,
    model_family, power_on_time, power_cycle_count and temperature equal;
    the entry's warning under drevix."""
    folders = sorted((results / role / "drivedb").iterdir())
    check(len(folders) >= 22, f"{role} disk: {len(folders)} drive database runs")
    for folder in folders:
        mine = json.loads(text(folder / "drevix.json"))
        theirs = json.loads(text(folder / "smartctl.json"))
        differences = compare(f"{role} disk, {folder.name}", mine, theirs, True)
        check(not differences and "ata_smart_attributes" in theirs,
              f"{role} disk with the {folder.name} database: as smartctl -B reads it ({differences})")
        if folder.name != "debian":
            check(mine.get("model_family") == "VM format test"
                  and mine["drevix"].get("drive_warning") == "a warning",
                  f"{role} disk with the {folder.name} database: family and warning")


# A missing file or line ends that group of checks as one failure.
for name, group in [(role, lambda role=role: check_ata_disk(role)) for role in EMULATED] + [
        ("usb", check_usb_disk), ("scsi", check_scsi_disk), ("nvme", check_nvme_disk),
        ("nvme runs", check_nvme_runs),
        ("numbers", check_drive_numbers), ("peer json", check_peer_json),
        ("sata details", lambda: check_ata_details("sata")), ("ide details", lambda: check_ata_details("ide")),
        ("sata databases", lambda: check_drive_databases("sata")),
        ("ide databases", lambda: check_drive_databases("ide")),
        ("nvme details", check_nvme_details),
        ("path runs", check_path_runs),
        ("json documents", check_json_documents),
        ("device names", check_device_names), ("write-protected disk", check_readonly_disk),
        ("non-root json", check_user_json), ("non-root nvme", check_user_nvme_run),
        ("collector", check_collector), ("self-tests", check_self_tests),
        ("list", check_listing)]:
    try:
        group()
    except (OSError, ValueError, AttributeError, KeyError, IndexError, TypeError) as error:
        check(False, f"{name}: results incomplete ({error!r})")
finish()
