#!/usr/bin/env python3
"""Turns the JSON document of `drevix --json` into the text format of
Prometheus's textfile collectors (node_exporter on Linux, windows_exporter on
Windows): one sample a line, every label value escaped.

    drevix --json | drevix_prometheus.py [--label NAME=VALUE ...] OUTPUT.prom

Each sample carries the labels drive (the drive number, "file" in file
mode), device (the name the system gives the drive: "/dev/sda" on Linux,
"\\\\.\\PhysicalDrive0" on Windows; empty in file mode), model and protocol,
and every --label given (a host name, say, or
what tells two documents of one machine apart). The file is written beside OUTPUT.prom first and then renamed over it, so a
collector never reads half of it. Standard library only; the same script on
both systems.
"""
import argparse
import json
import os
import sys

# The verdict as a number, so an alert can be "drevix_health >= 2".
HEALTH = {"PASSED": 0, "WARNING": 1, "FAILING": 2}

# The metrics, with their help texts, in the order they are written.
METRICS = [
    ("drevix_health", "Health verdict: 0 PASSED, 1 WARNING, 2 FAILING."),
    ("drevix_smart_status_passed", "1 when the drive's own verdict passed, 0 when it failed."),
    ("drevix_temperature_celsius", "Current temperature."),
    ("drevix_power_on_hours", "Power-on hours."),
    ("drevix_power_cycles", "Power cycles."),
    ("drevix_ata_attribute_value", "Normalized value of an ATA SMART attribute."),
    ("drevix_ata_attribute_worst", "Worst value of an ATA SMART attribute."),
    ("drevix_ata_attribute_threshold", "Threshold of an ATA SMART attribute."),
    ("drevix_ata_attribute_raw", "Raw value of an ATA SMART attribute."),
    ("drevix_nvme_health", "A field of the NVMe SMART / Health Information log."),
    ("drevix_self_test_failures", "Failed self-tests in the drive's log that no newer passed extended test outdates."),
    ("drevix_error_log_count", "Errors the ATA drive's SMART error log counts."),
    ("drevix_scsi_grown_defects", "Entries in a SCSI disk's grown defect list."),
    ("drevix_scsi_uncorrected_errors", "A SCSI disk's total uncorrected errors, by counter."),
    ("drevix_scsi_health_unknown", "1 when a SCSI disk reports no informational exceptions, so no verdict is known."),
    ("drevix_exit_status", "Exit status of the drive's run: 0 good, 1 a failure, 3 FAILING, 4 WARNING."),
]


def label_value(value):
    """A label value as the text format wants it: backslash, double quote
    and line feed escaped."""
    return str(value).replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n")


def labels(pairs):
    return "{" + ",".join(f'{name}="{label_value(value)}"' for name, value in pairs) + "}"


def drive_samples(drive, extra):
    """The samples of one drive object, as (metric, labels, value)."""
    own = drive.get("drevix", {})
    device = drive.get("device", {})
    where = [("drive", own.get("drive_number", "file")), ("device", device.get("name", "")),
             ("model", drive.get("model_name", drive.get("scsi_model_name", ""))), ("protocol", device.get("protocol", ""))] + extra
    samples = []
    verdict = own.get("verdict")
    if verdict and verdict["health"] == "unknown":
        samples.append(("drevix_scsi_health_unknown", where, 1))
    elif verdict:
        samples.append(("drevix_health", where, HEALTH[verdict["health"]]))
    status = drive.get("smart_status", {})
    if "passed" in status:
        samples.append(("drevix_smart_status_passed", where, int(status["passed"])))
    for metric, value in (("drevix_temperature_celsius", drive.get("temperature", {}).get("current")),
                          ("drevix_power_on_hours", drive.get("power_on_time", {}).get("hours")),
                          ("drevix_power_cycles", drive.get("power_cycle_count"))):
        if value is not None:
            samples.append((metric, where, value))
    for attribute in drive.get("ata_smart_attributes", {}).get("table", []):
        named = where + [("id", attribute["id"]), ("name", attribute.get("name", ""))]
        for metric, key in (("drevix_ata_attribute_value", "value"), ("drevix_ata_attribute_worst", "worst"),
                            ("drevix_ata_attribute_threshold", "thresh")):
            if key in attribute:
                samples.append((metric, named, attribute[key]))
        samples.append(("drevix_ata_attribute_raw", named, attribute["raw"]["value"]))
    for field, value in drive.get("nvme_smart_health_information_log", {}).items():
        if isinstance(value, int):
            samples.append(("drevix_nvme_health", where + [("field", field)], value))
    failures = self_test_failures(drive)
    if failures is not None:
        samples.append(("drevix_self_test_failures", where, failures))
    errors = drive.get("ata_smart_error_log", {}).get("summary", {}).get("count")
    if errors is not None:
        samples.append(("drevix_error_log_count", where, errors))
    if "scsi_grown_defect_list" in drive:
        samples.append(("drevix_scsi_grown_defects", where, drive["scsi_grown_defect_list"]))
    for counter, values in drive.get("scsi_error_counter_log", {}).items():
        if "total_uncorrected_errors" in values:
            samples.append(("drevix_scsi_uncorrected_errors", where + [("counter", counter)],
                            values["total_uncorrected_errors"]))
    if "exit_status" in own:
        samples.append(("drevix_exit_status", where, own["exit_status"]))
    return samples


# NVMe self-test results that found a fault: fatal, a segment failed.
NVME_FAILED_RESULTS = {5, 6, 7}


def self_test_failures(drive):
    """The failed self-tests that count, from the ATA log's counts or the
    NVMe log's table (newest first: a passed extended test outdates the
    failures before it); None without a self-test log."""
    standard = drive.get("ata_smart_self_test_log", {}).get("standard")
    if standard is not None:
        return standard.get("error_count_total", 0) - standard.get("error_count_outdated", 0)
    log = drive.get("nvme_self_test_log")
    if log is None:
        return None
    failures = 0
    for row in log.get("table", []):
        code, result = row["self_test_code"]["value"], row["self_test_result"]["value"]
        if code == 2 and result == 0:
            break
        failures += result in NVME_FAILED_RESULTS
    return failures


def exposition(document, extra=()):
    """The whole text: every drive of the document ({"drives": [...]} or one
    drive), each metric's HELP and TYPE once, before its samples."""
    drives = document["drives"] if "drives" in document else [document]
    samples = [sample for drive in drives for sample in drive_samples(drive, list(extra))]
    lines = []
    for metric, help_text in METRICS:
        mine = [s for s in samples if s[0] == metric]
        if not mine:
            continue
        lines += [f"# HELP {metric} {help_text}", f"# TYPE {metric} gauge"]
        lines += [f"{metric}{labels(where)} {value}" for _, where, value in mine]
    return "\n".join(lines) + "\n"


def label_pair(text):
    """A --label argument, NAME=VALUE, as (NAME, VALUE)."""
    name, sep, value = text.partition("=")
    if not sep or not name:
        raise argparse.ArgumentTypeError(f"{text!r} is not NAME=VALUE")
    return name, value


def arguments():
    parser = argparse.ArgumentParser(
        prog="drevix_prometheus.py",
        usage="drevix --json | %(prog)s [--label NAME=VALUE ...] OUTPUT.prom",
        description="Reads the JSON document of drevix --json (one drive or every drive; "
                    "smartctl -j documents too) from standard input and writes its "
                    "samples in Prometheus's text format to OUTPUT.prom, for "
                    "node_exporter's or windows_exporter's textfile collector.",
        epilog="Each sample is labelled with drive (the drive number, \"file\" in file "
               "mode), device (the drive's device.name, \"/dev/sda\" say; empty in file "
               "mode), model and protocol. The file is written as OUTPUT.prom.partial "
               "first and then renamed over OUTPUT.prom, so a collector never reads "
               "half of it.")
    parser.add_argument("--label", action="append", default=[], type=label_pair,
                        metavar="NAME=VALUE",
                        help="one more label on every sample (a host name, say); may be repeated")
    parser.add_argument("output", metavar="OUTPUT.prom", help="the file the collector reads")
    return parser.parse_args()


def main():
    options = arguments()
    # A run that wrote nothing (drevix not found, say) or another document
    # is said so in one line, and the collector's file is left as it was.
    try:
        text = exposition(json.load(sys.stdin), options.label)
    except (ValueError, LookupError, TypeError, AttributeError) as error:
        sys.exit(f"drevix_prometheus.py: standard input holds no drevix --json document ({error})")
    partial = options.output + ".partial"
    with open(partial, "w", encoding="utf-8", newline="\n") as out:
        out.write(text)
    os.replace(partial, options.output)


if __name__ == "__main__":
    main()
