#!/usr/bin/env python3
"""Checks what the virtual machine brought back: drevix against smartctl and
sg_raw on the emulated SATA and IDE disks, the SAT path on the same disks,
the USB disk that refuses ATA PASS-THROUGH, the drive list (against sg_inq) and the
non-administrator run.

    check_vm_results.py RESULTS_FOLDER
"""
import re
import sys
from pathlib import Path

results = Path(sys.argv[1])
failures = []
passed = 0

# What QEMU was told to emulate (run_vm_test.sh).
EMULATED = {
    "sata": {"model": "DRVX SATA DISK", "serial": "DRVXSATA0001", "firmware": "S1.0", "bus": 11},
    "ide": {"model": "DRVX IDE DISK", "serial": "DRVXIDE0002", "firmware": "I2.0", "bus": 3},
}


def check(condition, what):
    global passed
    if condition:
        passed += 1
    else:
        failures.append(what)
        print("FAILED:", what)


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


def check_listing():
    listing = text(results / "list" / "drevix.out")
    for role in ("sata", "ide", "usb"):
        folder = results / role
        name, number = disk(role)
        vendor = text(folder / "sysfs-vendor.txt").rstrip("\n")
        product = text(folder / "sysfs-model.txt").rstrip("\n")
        check(f"\n{number:2d}: {vendor}{product}\n" in listing,
              f"list shows drive {number} as {vendor + product!r}")
        inquiry = text(folder / "sg-inq.txt")
        check((vendor.strip(), product.strip()) ==
              (field(inquiry, " Vendor identification"), field(inquiry, " Product identification")),
              f"list texts of drive {number} equal the INQUIRY data sg_inq reads")


# A missing file or line ends that group of checks as one failure.
for name, group in [(role, lambda role=role: check_ata_disk(role)) for role in EMULATED] + [
        ("usb", check_usb_disk), ("list", check_listing)]:
    try:
        group()
    except (OSError, ValueError, AttributeError) as error:
        check(False, f"{name}: results incomplete ({error!r})")
print(f"{passed} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
