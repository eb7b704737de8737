#!/usr/bin/env python3
"""The README's collector example, run as far as it runs here: drevix --json
in file mode over the bundled samples (SATA with its thresholds, NVMe, and
the NVMe pair with a critical warning), each document turned into a .prom
file by collectors/drevix_prometheus.py, and Debian's node_exporter with
only its textfile collector serving them on 127.0.0.1: the metrics it
serves must carry each drive's verdict and values.

    check_textfile_collector.py DREVIX SOURCE_FOLDER
"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from tally import check, finish  # noqa: E402

drevix, source = Path(sys.argv[1]), Path(sys.argv[2])
converter = source / "collectors" / "drevix_prometheus.py"



def document(folder, files):
    """drevix --json in file mode over the files, in a folder of its own."""
    folder.mkdir()
    for name, data in files.items():
        (folder / name).write_bytes(data)
    run = subprocess.run([str(drevix), "f", "--json"], cwd=folder, capture_output=True, timeout=30)
    return run.stdout, run.returncode


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


exporter = shutil.which("prometheus-node-exporter") or "/usr/bin/prometheus-node-exporter"
if not os.path.exists(exporter):
    sys.exit("prometheus-node-exporter is not installed (Debian's package of that name)")

work = Path(tempfile.mkdtemp(prefix="drevix-collector-"))
textfiles = work / "textfile"
textfiles.mkdir()
sample = source / "sample"
warned = bytearray((sample / "nvme" / "smart.bin").read_bytes())
warned[0] = 5  # available spare below its threshold, reliability degraded
# The SATA sample's logs: a short test that failed (read, at 120 h) after
# an extended one that passed, and three errors counted.
self_tests = bytearray(512)
self_tests[0] = 1
self_tests[2:4] = bytes([2, 0x00])
self_tests[26:28] = bytes([1, 0x72])
self_tests[508] = 2
errors = bytearray(512)
errors[0] = 1
errors[1] = 3  # the newest of three structures: error 40h, status 51h
for k in range(3):
    errors[2 + 90 * k + 61], errors[2 + 90 * k + 67] = 0x40, 0x51
errors[452] = 3
for log in (self_tests, errors):
    log[511] = -sum(log[:511]) & 0xFF
runs = {
    "sata": {"id.bin": (sample / "id.bin").read_bytes(), "smart.bin": (sample / "smart.bin").read_bytes(),
             "thresh.bin": (sample / "thresh.bin").read_bytes(), "selftest.bin": bytes(self_tests),
             "errorlog.bin": bytes(errors)},
    "nvme": {"id.bin": (sample / "nvme" / "id.bin").read_bytes(),
             "smart.bin": (sample / "nvme" / "smart.bin").read_bytes()},
    "nvme-warning": {"id.bin": (sample / "nvme" / "id.bin").read_bytes(), "smart.bin": bytes(warned)},
}
# The SCSI disk's dump files, one reporting an informational exception.
for scsi in ("sas_disk", "sas_disk_exception"):
    folder = source / "tests" / "data" / "scsi" / scsi
    runs[scsi] = {path.name: path.read_bytes() for path in folder.glob("*.bin")}
FAILING_RUNS = ("nvme-warning", "sas_disk_exception")
for name, files in runs.items():
    text, status = document(work / name, files)
    wanted = 3 if name in FAILING_RUNS else 4 if name == "sata" else 0
    check(status == wanted, f"{name}: drevix --json exit status {status}")
    convert = subprocess.run([sys.executable, str(converter), "--label", f"sample={name}",
                              str(textfiles / f"drevix-{name}.prom")],
                             input=text, capture_output=True, timeout=30)
    check(convert.returncode == 0, f"{name}: the converter takes the document ({convert.stderr!r})")
    check(not (textfiles / f"drevix-{name}.prom.partial").exists(), f"{name}: no partial file left")

port = free_port()
server = subprocess.Popen([exporter, f"--web.listen-address=127.0.0.1:{port}", "--collector.disable-defaults",
                           "--collector.textfile", f"--collector.textfile.directory={textfiles}"],
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
metrics = ""
try:
    for _ in range(100):
        try:
            with urllib.request.urlopen(f"http://127.0.0.1:{port}/metrics", timeout=2) as answer:
                metrics = answer.read().decode()
            break
        except OSError:
            time.sleep(0.1)
finally:
    server.terminate()
    server.wait(timeout=10)
lines = metrics.splitlines()


def sample_lines(metric):
    return [line for line in lines if line.startswith(metric + "{")]


check("node_textfile_scrape_error 0" in metrics, "node_exporter read every .prom file without an error")
health = sample_lines("drevix_health")
check(len(health) == 5, f"five drives' verdicts served ({health})")
check(any('model="SEAGATE ST600MM0006"' in line and 'protocol="SCSI"' in line and line.endswith(" 2")
          for line in health), "the SCSI disk reporting an exception is FAILING (2)")
check(sum(line.startswith("drevix_scsi_grown_defects{") and line.endswith(" 0") for line in lines) == 2,
      "both SCSI disks' grown defect count, 0")
check(any(line.startswith("drevix_scsi_uncorrected_errors{") and 'counter="read"' in line
          for line in lines), "a SCSI disk's uncorrected read errors")
check(any(line.startswith("drevix_temperature_celsius{") and 'protocol="SCSI"' in line
          and line.endswith(" 38") for line in lines), "the SCSI disk's temperature, 38 C")
check(any('model="QEMU NVMe Ctrl"' in line and line.endswith(" 2") for line in health),
      "the warning NVMe drive is FAILING (2)")
check(any('protocol="ATA"' in line and line.endswith(" 1") for line in health),
      "the SATA drive WARNING (1): its failed self-test and logged errors")
check(any(line.startswith('drevix_ata_attribute_threshold{') and 'id="5"' in line and line.endswith(" 36")
          for line in lines), "the SATA drive's threshold of id 5, 36, as thresh.bin holds it")
check(any(line.startswith("drevix_temperature_celsius{") and 'protocol="ATA"' in line and line.endswith(" 31")
          for line in lines), "the SATA drive's temperature, 31 C")
check(any(line.startswith("drevix_nvme_health{") and 'field="critical_warning"' in line and line.endswith(" 5")
          for line in lines), "the warning NVMe drive's critical warning, 5")
check(any(line.startswith("drevix_exit_status{") and line.endswith(" 3") for line in lines),
      "the FAILING drive's exit status, 3")
check(any(line.startswith("drevix_self_test_failures{") and 'protocol="ATA"' in line and line.endswith(" 1")
          for line in lines), "the SATA drive's failed self-test, 1")
check(any(line.startswith("drevix_error_log_count{") and 'protocol="ATA"' in line and line.endswith(" 3")
          for line in lines), "the SATA drive's error log count, 3")
shutil.rmtree(work)
finish()
