#!/usr/bin/env python3
"""The JSON document's checks, with Debian's python3-jsonschema:

- the writer's sample documents (json_sample) are strict JSON (pure ASCII, no
  member name twice, integers only, no number written as a fraction) that
  the fuzz harness's checker accepts, and valid against the schema;
- the schema is no formality: documents broken in the ways a writer slips
  are refused;
- the peer's documents from the emulated disks (smartctl -j -a, nvme-cli
  -o json; tests/data/peers) are valid against the schema's shared fields
  and have the names, nesting, types and values the field mapping gives.

    check_json.py JSON_SAMPLE SCHEMA PEERS_FOLDER
"""
import copy
import json
import subprocess
import sys
from pathlib import Path

import jsonschema

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from tally import check, finish  # noqa: E402

sample_program, schema_path, peers = sys.argv[1], Path(sys.argv[2]), Path(sys.argv[3])



def refuse_fraction(text):
    raise ValueError(f"number {text} is not an integer")


def unique_members(pairs):
    names = [name for name, _ in pairs]
    if len(names) != len(set(names)):
        raise ValueError(f"member name twice in {names}")
    return dict(pairs)


def strict_load(text):
    return json.loads(text, object_pairs_hook=unique_members, parse_float=refuse_fraction,
                      parse_constant=refuse_fraction)


schema = json.loads(schema_path.read_text())
jsonschema.Draft202012Validator.check_schema(schema)
validator = jsonschema.Draft202012Validator(schema)


def sub_validator(definition):
    """A validator for one of the schema's definitions, its references kept."""
    return jsonschema.Draft202012Validator({"$schema": schema["$schema"], "$defs": schema["$defs"],
                                            "$ref": f"#/$defs/{definition}"})


def errors(document, against=validator):
    return [f"{'/'.join(map(str, e.absolute_path))}: {e.message}" for e in against.iter_errors(document)]


def harness_check(data):
    run = subprocess.run([sample_program, "check"], input=data, capture_output=True)
    return run.stdout.decode().strip()


# The writer's samples.
samples = {}
for kind in ("ata", "nvme", "failed", "file", "drives"):
    run = subprocess.run([sample_program, kind], capture_output=True)
    check(run.returncode == 0 and run.stderr == b"", f"sample {kind}: written without complaint")
    data = run.stdout
    check(data.endswith(b"\n") and all(0x20 <= b < 0x7F for b in data[:-1].replace(b"\n", b" ")),
          f"sample {kind}: pure printable ASCII, one line end after the document")
    check(harness_check(data) == "valid", f"sample {kind}: the fuzz harness's checker accepts it")
    try:
        document = strict_load(data.decode("ascii"))
    except ValueError as error:
        check(False, f"sample {kind}: strict JSON ({error})")
        continue
    samples[kind] = document
    found = errors(document)
    check(not found, f"sample {kind}: valid against the schema {found}")

ata = samples["ata"]
check(ata["model_name"] == "DRVX \x01\x7f\x80\xc3\xa9\xff DISK",
      "sample ata: the model's bytes read back one character each, 80h-FFh as U+0080-U+00FF")
check(ata["ata_smart_attributes"]["table"][1]["raw"]["value"] == 2**48 - 1, "sample ata: 48-bit raw value exact")
check(samples["nvme"]["nvme_smart_health_information_log"]["data_units_read"] == 2**128 - 1,
      "sample nvme: 128-bit counter exact")
check([d["drevix"]["drive_number"] for d in samples["drives"]["drives"]] == [0, 2, 3],
      "sample drives: one object per drive in drive order")
check(samples["failed"]["drevix"]["messages"] == ["IOCtl: Identify failed 0x45d!", "IOCtl: SmartEnable failed 0x45d!"],
      "sample failed: the failure messages as the console prints them")


# Broken documents the schema must refuse: (what, change to the ATA sample).
def broken(change):
    document = copy.deepcopy(ata)
    change(document)
    return document


REFUSED = [
    ("no drevix object", lambda d: d.pop("drevix")),
    ("a member of the peer the tool does not write", lambda d: d.update(smartctl={"exit_status": 0})),
    ("a misspelt top-level name", lambda d: d.update(model=d["model_name"])),
    ("serial number as a number", lambda d: d.update(serial_number=1234)),
    ("capacity without bytes", lambda d: d["user_capacity"].pop("bytes")),
    ("capacity as text", lambda d: d["user_capacity"].update(blocks="2097152")),
    ("raw value past 64 bits", lambda d: d["ata_smart_attributes"]["table"][0]["raw"].update(value=2**64)),
    ("attribute id 0", lambda d: d["ata_smart_attributes"]["table"][0].update(id=0)),
    ("attribute without thresh", lambda d: d["ata_smart_attributes"]["table"][0].pop("thresh")),
    ("prefailure as 1", lambda d: d["ata_smart_attributes"]["table"][0]["flags"].update(prefailure=1)),
    ("protocol unknown", lambda d: d["device"].update(protocol="sat")),
    ("exit status 5", lambda d: d["drevix"].update(exit_status=5)),
    ("verdict OK", lambda d: d["drevix"]["verdict"].update(health="OK")),
    ("reason kind fatal", lambda d: d["drevix"]["verdict"]["reasons"][0].update(kind="fatal")),
    ("a misspelt drevix member", lambda d: d["drevix"].update(exitstatus=0)),
    ("messages as one text", lambda d: d["drevix"].update(messages="IOCtl: Identify failed 0x45d!")),
    ("counter past 128 bits",
     lambda d: d.update(nvme_smart_health_information_log={"media_errors": 2**128})),
    ("a counter as text as nvme-cli writes it",
     lambda d: d.update(nvme_smart_health_information_log={"data_units_read": "1"})),
    ("a device type the tool has no way for", lambda d: d["device"].update(type="sntjmicron")),
    ("a drive read from the device without its name", lambda d: d["device"].pop("name")),
    ("a drive read from the device without its type", lambda d: d["device"].pop("type")),
    ("a drive read from the device without device", lambda d: d.pop("device")),
]
for what, change in REFUSED:
    check(errors(broken(change)), f"schema refuses {what}")
check(errors({"drives": [ata], "count": 1}), "schema refuses a member beside drives")
check(errors({"drives": [broken(lambda d: d.pop("drevix"))]}), "schema refuses a drive in drives without drevix")
check(errors([ata]), "schema refuses a bare array")
file_drive = copy.deepcopy(samples["file"])
file_drive.pop("device")
check(not errors(file_drive), "schema takes a file-mode drive with no device (nothing was opened)")

# The peer's documents of the emulated disks, one boot (tests/vm).
PEER_DOCUMENTS = ["qemu_sata_smartctl.json", "qemu_ide_smartctl.json", "qemu_usb_smartctl.json",
                  "qemu_nvme0_smartctl.json", "qemu_nvme0n1_smartctl.json"]
shared = sub_validator("shared_fields")
peer = {}
for name in PEER_DOCUMENTS + ["qemu_nvme0_nvme_smart_log.json", "qemu_nvme0_nvme_id_ctrl.json"]:
    data = (peers / name).read_bytes()
    check(harness_check(data) == "valid", f"{name}: the fuzz harness's checker accepts it")
    peer[name] = json.loads(data, object_pairs_hook=unique_members)
for name in PEER_DOCUMENTS:
    found = errors(peer[name], shared)
    check(not found, f"{name}: valid against the schema's shared fields {found}")

# The field mapping: (document, path, type, value on QEMU's disk). Types are
# Python's reading of the JSON: int an integer, str a string, bool true/false.
SATA, IDE, USB, NVME, NVME_N1 = PEER_DOCUMENTS
CLI_LOG, CLI_CTRL = "qemu_nvme0_nvme_smart_log.json", "qemu_nvme0_nvme_id_ctrl.json"
MAPPING = [
    (SATA, "device.protocol", str, "ATA"),
    (SATA, "device.type", str, "sat"),
    (SATA, "device.name", str, "/dev/sda"),
    (SATA, "model_name", str, "DRVX SATA DISK"),
    (SATA, "serial_number", str, "DRVXSATA0001"),
    (SATA, "firmware_version", str, "S1.0"),
    (SATA, "user_capacity.blocks", int, 2097152),
    (SATA, "user_capacity.bytes", int, 1073741824),
    (SATA, "logical_block_size", int, 512),
    (SATA, "physical_block_size", int, 512),
    (SATA, "smart_support.available", bool, True),
    (SATA, "smart_support.enabled", bool, True),
    (SATA, "smart_status.passed", bool, True),
    (SATA, "ata_smart_data.self_test.status.value", int, 0),
    (SATA, "ata_smart_data.self_test.status.string", str, "completed without error"),
    (SATA, "ata_smart_data.self_test.status.passed", bool, True),
    (SATA, "ata_smart_attributes.revision", int, 1),
    (SATA, "ata_smart_attributes.table.0.id", int, 1),
    (SATA, "ata_smart_attributes.table.0.name", str, "Raw_Read_Error_Rate"),
    (SATA, "ata_smart_attributes.table.0.value", int, 100),
    (SATA, "ata_smart_attributes.table.0.worst", int, 100),
    (SATA, "ata_smart_attributes.table.0.thresh", int, 6),
    (SATA, "ata_smart_attributes.table.0.when_failed", str, ""),
    (SATA, "ata_smart_attributes.table.0.flags.value", int, 3),
    (SATA, "ata_smart_attributes.table.0.flags.string", str, "PO---- "),
    (SATA, "ata_smart_attributes.table.0.flags.prefailure", bool, True),
    (SATA, "ata_smart_attributes.table.0.flags.updated_online", bool, True),
    (SATA, "ata_smart_attributes.table.2.flags.prefailure", bool, False),
    (SATA, "ata_smart_attributes.table.6.id", int, 190),
    (SATA, "ata_smart_attributes.table.6.raw.value", int, 522125343),
    (SATA, "ata_smart_attributes.table.6.raw.string", str, "31 (Min/Max 31/31)"),
    (SATA, "power_on_time.hours", int, 1),
    (SATA, "power_cycle_count", int, 0),
    (SATA, "temperature.current", int, 31),
    (SATA, "smartctl.exit_status", int, 0),
    (IDE, "device.protocol", str, "ATA"),
    (IDE, "device.type", str, "sat"),
    (IDE, "model_name", str, "DRVX IDE DISK"),
    (IDE, "serial_number", str, "DRVXIDE0002"),
    (IDE, "firmware_version", str, "I2.0"),
    (IDE, "user_capacity.blocks", int, 1048576),
    (IDE, "user_capacity.bytes", int, 536870912),
    (USB, "smartctl.exit_status", int, 1),
    (USB, "smartctl.messages.0.severity", str, "error"),
    (USB, "smartctl.messages.0.string", str, "/dev/sdc: Unknown USB bridge [0x46f4:0x0001 (0x000)]"),
    (NVME, "device.protocol", str, "NVMe"),
    (NVME, "device.type", str, "nvme"),
    (NVME, "model_name", str, "QEMU NVMe Ctrl"),
    (NVME, "serial_number", str, "DRVXNVME0004"),
    (NVME, "firmware_version", str, "7.2.22"),
    (NVME, "nvme_pci_vendor.id", int, 6966),
    (NVME, "nvme_pci_vendor.subsystem_id", int, 6900),
    (NVME, "nvme_ieee_oui_identifier", int, 5395456),
    (NVME, "nvme_controller_id", int, 0),
    (NVME, "nvme_version.string", str, "1.4"),
    (NVME, "nvme_version.value", int, 66560),
    (NVME, "nvme_number_of_namespaces", int, 256),
    (NVME, "smart_status.passed", bool, True),
    (NVME, "smart_status.nvme.value", int, 0),
    (NVME, "nvme_smart_health_information_log.critical_warning", int, 0),
    (NVME, "nvme_smart_health_information_log.temperature", int, 50),
    (NVME, "nvme_smart_health_information_log.available_spare", int, 0),
    (NVME, "nvme_smart_health_information_log.available_spare_threshold", int, 0),
    (NVME, "nvme_smart_health_information_log.percentage_used", int, 0),
    (NVME, "nvme_smart_health_information_log.data_units_read", int, 1),
    (NVME, "nvme_smart_health_information_log.data_units_written", int, 0),
    (NVME, "nvme_smart_health_information_log.host_reads", int, 4),
    (NVME, "nvme_smart_health_information_log.host_writes", int, 0),
    (NVME, "nvme_smart_health_information_log.controller_busy_time", int, 0),
    (NVME, "nvme_smart_health_information_log.power_cycles", int, 0),
    (NVME, "nvme_smart_health_information_log.power_on_hours", int, 0),
    (NVME, "nvme_smart_health_information_log.unsafe_shutdowns", int, 0),
    (NVME, "nvme_smart_health_information_log.media_errors", int, 0),
    (NVME, "nvme_smart_health_information_log.num_err_log_entries", int, 0),
    (NVME, "nvme_smart_health_information_log.warning_temp_time", int, 0),
    (NVME, "nvme_smart_health_information_log.critical_comp_time", int, 0),
    (NVME, "temperature.current", int, 50),
    (NVME, "power_cycle_count", int, 0),
    (NVME, "power_on_time.hours", int, 0),
    (NVME_N1, "device.name", str, "/dev/nvme0n1"),
    (NVME_N1, "user_capacity.blocks", int, 524288),
    (NVME_N1, "user_capacity.bytes", int, 268435456),
    (NVME_N1, "logical_block_size", int, 512),
    (NVME_N1, "nvme_namespaces.0.id", int, 1),
    (NVME_N1, "nvme_namespaces.0.size.blocks", int, 524288),
    (NVME_N1, "nvme_namespaces.0.size.bytes", int, 268435456),
    (NVME_N1, "nvme_namespaces.0.formatted_lba_size", int, 512),
    (CLI_LOG, "critical_warning", int, 0),
    (CLI_LOG, "temperature", int, 323),
    (CLI_LOG, "avail_spare", int, 0),
    (CLI_LOG, "spare_thresh", int, 0),
    (CLI_LOG, "percent_used", int, 0),
    (CLI_LOG, "data_units_read", str, "1"),
    (CLI_LOG, "host_read_commands", str, "4"),
    (CLI_LOG, "power_on_hours", str, "0"),
    (CLI_LOG, "num_err_log_entries", str, "0"),
    (CLI_LOG, "warning_temp_time", int, 0),
    (CLI_CTRL, "mn", str, "QEMU NVMe Ctrl" + " " * 26),
    (CLI_CTRL, "sn", str, "DRVXNVME0004" + " " * 8),
    (CLI_CTRL, "fr", str, "7.2.22  "),
    (CLI_CTRL, "vid", int, 6966),
    (CLI_CTRL, "ver", int, 66560),
    (CLI_CTRL, "tnvmcap", str, "0"),
]
MISSING = object()


def at_path(document, path):
    for step in path.split("."):
        if isinstance(document, list):
            document = document[int(step)] if step.isdigit() and int(step) < len(document) else MISSING
        elif isinstance(document, dict):
            document = document.get(step, MISSING)
        else:
            return MISSING
    return document


for name, path, kind, value in MAPPING:
    got = at_path(peer[name], path)
    check(type(got) is kind and got == value, f"{name}: {path} is {kind.__name__} {value!r} (got {got!r})")

# Each attribute row of the ATA disks has every member the mapping names.
ROW = {"id": int, "name": str, "value": int, "worst": int, "thresh": int, "when_failed": str}
for name in (SATA, IDE):
    rows = peer[name]["ata_smart_attributes"]["table"]
    check(rows and all(all(type(row[k]) is t for k, t in ROW.items()) and type(row["flags"]["value"]) is int
                       and type(row["flags"]["prefailure"]) is bool and type(row["raw"]["value"]) is int
                       and type(row["raw"]["string"]) is str for row in rows),
          f"{name}: every attribute row has id/name/value/worst/thresh/when_failed/flags/raw with their types")
# What the ATA disks say only in text: no user_capacity and no temperature
# with the USB disk, whose bridge smartctl does not know; NVMe on the
# controller node has no capacity (the namespace node has).
check(set(peer[USB]) == {"json_format_version", "smartctl", "local_time"},
      f"{USB}: only smartctl's own members when it cannot talk to the drive")
check("user_capacity" not in peer[NVME] and "logical_block_size" not in peer[NVME],
      f"{NVME}: no capacity on the controller node")

# The README describes the document and points at the schema file, which
# it no longer copies.
readme = (schema_path.parent.parent / "README.md").read_text()
check("(resources/drevix.schema.json)" in readme and '"$schema"' not in readme,
      "README.md points at resources/drevix.schema.json and holds no copy of it")

finish()
