#!/usr/bin/env python3
"""Measures what a run of drevix costs, beside the tools a user would pick
instead and beside the floor for the work, and prints one table (also
written as CSV).

usage: bench/run.py [--csv FILE] [--quick] [--no-vm]

Needs the builds of scripts/test.sh (build/linux, build/win32, build/win64)
and Debian's hyperfine, time (for peak memory), wine (for the Windows
program's prompt) and, for the drive-mode rows, the emulated-drive rig of
tests/vm (qemu-system-x86, busybox-static, cpio, kmod) with strace,
smartmontools, libatasmart-bin and hdparm to put into the machine, whose
disks are one SATA and one NVMe disk, and scsi_debug's SCSI disk loaded after
their rows are measured.
"""
import argparse
import csv
import json
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILD = ROOT / "build"
DREVIX = BUILD / "linux" / "drevix"
PROMPT = b"Spacetoopenfulltextreport"  # as wine_checks.visible_text shows it
VM_WORK = BUILD / "bench" / "vm"
WINE_WORK = BUILD / "bench" / "wine"
# The tools run on the VM's SATA disk beside drevix, by the label of their
# results (bench/drive_mode_init.sh); on its NVMe disk, smartctl -i -A.
REFERENCE_TOOLS = (("smartctl-i-A", "smartctl -i -A"), ("smartctl-a", "smartctl -a"),
                   ("skdump", "skdump"), ("hdparm-I", "hdparm -I"))
MOST_OPENS = MOST_REQUESTS = 4
NVME_TOOL = ("nvme-smartctl-i-A", "smartctl -i -A")
# The ATA commands of a drive-mode run, in order; the storage query besides
# them is answered from sysfs on Linux and sends nothing to the disk.
DRIVE_MODE_COMMANDS = ["IDENTIFY", "SMART ENABLE", "SMART READ DATA"]

sys.path.insert(0, str(ROOT / "tests" / "wine"))
import wine_checks  # noqa: E402  (the Wine prefix and console helpers)

rows = []


def row(measure, drevix, other, other_name, target, passed):
    rows.append({"measure": measure, "drevix": drevix, "compared with": other_name,
                 "other": other, "target": target,
                 "result": "" if passed is None else ("met" if passed else "MISSED")})


def sample_folder():
    folder = Path(tempfile.mkdtemp(prefix="drevix-bench-"))
    for name in ("id.bin", "smart.bin"):
        shutil.copy(ROOT / "sample" / name, folder)
    return folder


def build_floor(folder):
    floor = folder / "floor"
    subprocess.run(["gcc", "-O2", "-static", "-o", floor, ROOT / "bench" / "floor.c"], check=True)
    return floor


def hyperfine(commands, folder, runs, options=()):
    out = folder / "hyperfine.json"
    subprocess.run(["hyperfine", "-N", "--warmup", "5", "--runs", str(runs), "--export-json", out,
                    *options, *commands], cwd=folder, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return json.loads(out.read_text())["results"]


def swapped_rounds(commands, folder, rounds, runs, options=()):
    """Hyperfine rounds of two commands whose order swaps each time, so that
    a change in the machine's load falls on both: each round's results by
    the command's index."""
    measured = []
    for number in range(rounds):
        order = (0, 1) if number % 2 == 0 else (1, 0)
        results = hyperfine([commands[i] for i in order], folder, runs, options)
        measured.append({i: r for i, r in zip(order, results)})
    return measured


def file_mode_time(quick):
    """drevix fy beside the floor, in short hyperfine rounds whose order
    swaps each time, so that a change in the machine's load falls on both:
    the ratio is the median of the rounds' ratios."""
    folder = sample_folder()
    floor = build_floor(folder)
    commands = [f"{DREVIX} fy", str(floor)]
    rounds, runs = (4, 12) if quick else (20, 25)
    walls, cpus, ratios = ([], []), ([], []), []
    for by_command in swapped_rounds(commands, folder, rounds, runs):
        for i in (0, 1):
            walls[i].extend(by_command[i]["times"])
            cpus[i].append(by_command[i]["user"] + by_command[i]["system"])
        ratios.append(by_command[0]["median"] / by_command[1]["median"])
    ratio = median(ratios)
    row(f"file-mode run, median wall ms ({rounds} x {runs} runs)", f"{median(walls[0]) * 1e3:.3f}",
        f"{median(walls[1]) * 1e3:.3f}", "minimal static C program", "", None)
    row("file-mode run, ratio to the floor (median of rounds)", f"{ratio:.2f}x", "1.00x",
        "minimal static C program", "<= 1.5x", ratio <= 1.5)
    row("file-mode run, mean CPU ms", f"{sum(cpus[0]) / rounds * 1e3:.3f}",
        f"{sum(cpus[1]) / rounds * 1e3:.3f}", "minimal static C program", "", None)
    shutil.rmtree(folder)


DEBIAN_DRIVEDB = Path("/usr/share/smartmontools/drivedb.h")


def drive_database_cost(quick):
    """What the drive database adds to a --details run: the Maxtor drive's
    dump pair in file mode with Debian's database and with none, in
    hyperfine rounds whose order swaps each time; the cost is the median of
    the rounds' differences of medians."""
    if not DEBIAN_DRIVEDB.exists():
        row("--details run, drive database cost, ms", "no database", "", "", "", None)
        return
    folder = Path(tempfile.mkdtemp(prefix="drevix-bench-"))
    for name in ("id.bin", "smart.bin"):
        shutil.copy(ROOT / "tests" / "data" / "realdata" / "Maxtor_6Y120P0" / name, folder)
    commands = [f"{DREVIX} fy --details --drivedb {DEBIAN_DRIVEDB}", f"{DREVIX} fy --details --no-drivedb"]
    rounds, runs = (4, 12) if quick else (10, 25)
    walls, costs = ([], []), []
    # The Maxtor drive's verdict is WARNING: both runs end with status 4.
    for by_command in swapped_rounds(commands, folder, rounds, runs, ["--ignore-failure"]):
        for i in (0, 1):
            walls[i].extend(by_command[i]["times"])
        costs.append(by_command[0]["median"] - by_command[1]["median"])
    cost = median(costs) * 1e3
    row(f"--details run, median wall ms ({rounds} x {runs} runs)", f"{median(walls[0]) * 1e3:.3f}",
        f"{median(walls[1]) * 1e3:.3f}", "the same run with --no-drivedb", "", None)
    row("--details run, drive database cost, ms (median of rounds)", f"{cost:.3f}", "0",
        "the same run with --no-drivedb", "<= 2 ms", cost <= 2.0)
    shutil.rmtree(folder)


def peak_memory():
    folder = sample_folder()
    peaks = []
    for _ in range(5):
        result = subprocess.run(["/usr/bin/time", "-f", "%M", DREVIX, "fy"], cwd=folder,
                                capture_output=True, text=True, check=True)
        peaks.append(int(result.stderr.strip().splitlines()[-1]))
    row("file-mode run, peak resident KiB (median of 5)", str(median(peaks)), "", "", "", None)
    shutil.rmtree(folder)


def sizes():
    for name, program, strip in (("win32/drevix.exe", BUILD / "win32" / "drevix.exe", "i686-w64-mingw32-strip"),
                                 ("win64/drevix.exe", BUILD / "win64" / "drevix.exe", "x86_64-w64-mingw32-strip"),
                                 ("linux/drevix (static)", DREVIX, "strip")):
        if not program.exists() or not shutil.which(strip):
            row(f"stripped size of {name}, bytes", "not built", "", "", "", None)
            continue
        with tempfile.TemporaryDirectory() as work:
            stripped = Path(work) / "stripped"
            subprocess.run([strip, "-o", stripped, program], check=True)
            size = stripped.stat().st_size
        # wine_checks.SIZE_BUDGET_WIN32: std::regex brought libstdc++'s locale in.
        budget = wine_checks.SIZE_BUDGET_WIN32
        target = f"< {budget // 1024} KB" if name.startswith("win32") else ""
        row(f"stripped size of {name}, bytes", str(size), "", "", target,
            size < budget if target else None)


def thread_cpu_ns(pids):
    """Processor time used so far by each thread of the processes, in
    nanoseconds (the scheduler's own count, finer than clock ticks), by
    thread id."""
    used = {}
    for pid in pids:
        for stat in Path(f"/proc/{pid}/task").glob("*/schedstat"):
            try:
                used[stat.parent.name] = int(stat.read_text().split()[0])
            except (OSError, IndexError, ValueError):
                pass  # a thread that ended meanwhile
    return used


def cpu_ms_between(before, after):
    """What the threads used from one count to the next; a thread that
    started meanwhile counts whole, one that ended is left out."""
    return sum(ns - before.get(thread, 0) for thread, ns in after.items()) / 1e6


def wait_for_prompt(terminal, seconds):
    seen = b""
    deadline = time.monotonic() + seconds
    while PROMPT not in wine_checks.visible_text(seen) and time.monotonic() < deadline:
        if select.select([terminal], [], [], 0.1)[0]:
            try:
                seen += os.read(terminal, 65536)
            except OSError:
                break
    return PROMPT in wine_checks.visible_text(seen)


def drain(terminal, seconds):
    """Reads what the terminal shows for `seconds`, so that no writer blocks."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if select.select([terminal], [], [], 0.1)[0]:
            try:
                os.read(terminal, 65536)
            except OSError:
                return


def prompt_on_terminal(argv, env, seconds, processes):
    """Runs a file-mode run on a pseudo-terminal up to its closing prompt,
    lets the prompt wait `seconds` and presses a key. Returns the processor
    time of `processes(pid)` over the waiting in ms, the rusage of the whole
    run, and whether the prompt showed at all."""
    folder = sample_folder()
    pid, terminal = pty.fork()
    if pid == 0:
        os.chdir(folder)
        os.execvpe(argv[0], argv, env)
    shown = wait_for_prompt(terminal, 60)
    drain(terminal, 0.5)
    before = thread_cpu_ns(processes(pid))
    drain(terminal, seconds)
    waiting_ms = cpu_ms_between(before, thread_cpu_ns(processes(pid)))
    os.write(terminal, b"x")
    drain(terminal, 0.5)
    _, _, usage = os.wait4(pid, 0)
    os.close(terminal)
    shutil.rmtree(folder)
    return waiting_ms, usage, shown


def idle_prompt_cpu(seconds):
    """The Linux program's closing prompt on a terminal: the processor time
    over the waiting alone, and of the whole run."""
    waiting_ms, usage, shown = prompt_on_terminal([str(DREVIX), "f"], dict(os.environ), seconds,
                                                  lambda pid: [pid])
    whole_ms = (usage.ru_utime + usage.ru_stime) * 1e3
    row(f"closing prompt waiting {seconds:g} s, CPU ms (the waiting)",
        f"{waiting_ms:.2f}" if shown else "no prompt", "", "", "< 10 ms", shown and waiting_ms < 10)
    row(f"closing prompt waiting {seconds:g} s, CPU ms (whole run)", f"{whole_ms:.2f}", "", "",
        "< 10 ms", shown and whole_ms < 10)


def wine_processes(prefix, program=b""):
    """The processes of one Wine prefix (the program, its console host, the
    server and Wine's system processes), by their environment; only those
    whose command line holds `program` when it is given."""
    marker = f"WINEPREFIX={prefix}".encode() + b"\0"
    found = []
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                if (marker in (entry / "environ").read_bytes()
                        and program in (entry / "cmdline").read_bytes()):
                    found.append(int(entry.name))
            except OSError:
                pass
    return found


def wine_idle_prompt_cpu(seconds):
    """The 32-bit Windows program's closing prompt under Wine on a terminal:
    the processor time of every process of the prefix over the waiting."""
    exe = BUILD / "win32" / "drevix.exe"
    measure = f"closing prompt under Wine waiting {seconds:g} s"
    if not exe.exists() or not shutil.which("wine"):
        row(f"{measure}, CPU ms", "not built" if not exe.exists() else "no wine", "", "", "", None)
        return
    settings = argparse.Namespace(work=WINE_WORK)
    env = wine_checks.wine_environment(WINE_WORK)
    try:
        wine_checks.check_prefix(settings)
        # The same span with no program running: what Wine's own processes
        # use anyway, beside what the waiting program adds.
        before = thread_cpu_ns(wine_processes(env["WINEPREFIX"]))
        time.sleep(seconds)
        idle_ms = cpu_ms_between(before, thread_cpu_ns(wine_processes(env["WINEPREFIX"])))
        program_ms, _, shown = prompt_on_terminal(
            ["wine", str(exe), "f"], env, seconds,
            lambda pid: wine_processes(env["WINEPREFIX"], b"drevix.exe"))
        all_ms, _, _ = prompt_on_terminal(["wine", str(exe), "f"], env, seconds,
                                          lambda pid: wine_processes(env["WINEPREFIX"]))
    finally:
        wine_checks.check_shutdown(settings)
    row(f"{measure}, CPU ms (the program's process)", f"{program_ms:.2f}" if shown else "no prompt",
        "", "", "< 10 ms", shown and program_ms < 10)
    row(f"{measure}, CPU ms (every Wine process)", f"{all_ms:.2f}" if shown else "no prompt",
        f"{idle_ms:.2f}", "the same span, no program running", "", None)


DEVICE_NODE = re.compile(r"^/dev/(sd[a-z]+\d*|sg\d+|bsg/.*|nvme\d+(n\d+(p\d+)?)?)$")
OPENED = re.compile(r"\bopen(?:at)?\(.*\) = \d+<([^>]*)>$")
IOCTL = re.compile(r"\bioctl\(\d+<([^>]*)>, (\w+)(.*)$")
CDB = re.compile(r'cmdp="([^"]*)"')
ATA_COMMANDS = {0xEC: "IDENTIFY", 0xA1: "IDENTIFY PACKET", 0x2F: "READ LOG EXT", 0xE5: "CHECK POWER MODE"}
SCSI_COMMANDS = {0x12: "INQUIRY", 0x00: "TEST UNIT READY", 0x03: "REQUEST SENSE",
                 0x1A: "MODE SENSE (6)", 0x5A: "MODE SENSE (10)", 0x25: "READ CAPACITY (10)",
                 0x9E: "READ CAPACITY (16)", 0x4D: "LOG SENSE", 0x37: "READ DEFECT DATA (10)",
                 0xB7: "READ DEFECT DATA (12)"}
SMART_FEATURES = {0xD0: "SMART READ DATA", 0xD1: "SMART READ THRESHOLDS", 0xD5: "SMART READ LOG",
                  0xD8: "SMART ENABLE", 0xDA: "SMART RETURN STATUS"}


def request_name(name, rest):
    """What one ioctl on the disk asked for: the SCSI or ATA command of an
    SG_IO request, the request's own name otherwise."""
    cdb = CDB.search(rest)
    if name != "SG_IO" or not cdb:
        return name
    cdb = bytes(int(code, 16) if code else ord(plain)
                for code, plain in re.findall(r"\\x([0-9a-f]{2})|(.)", cdb.group(1)))
    if cdb[0] in (0x85, 0xA1):  # ATA PASS-THROUGH (16) or (12)
        command, features = (cdb[14], cdb[4]) if cdb[0] == 0x85 else (cdb[9], cdb[3])
        if command == 0xB0:
            return SMART_FEATURES.get(features, "SMART %02Xh" % features)
        return ATA_COMMANDS.get(command, "ATA %02Xh" % command)
    return SCSI_COMMANDS.get(cdb[0], "SCSI %02Xh" % cdb[0])


def is_ata_command(name):
    return (name in ATA_COMMANDS.values() or name in SMART_FEATURES.values()
            or name.startswith(("ATA ", "SMART ")))


def disk_requests(trace):
    """The opens of the disk's device nodes and the requests (ioctls) sent
    on them, from one strace -y log."""
    opens, requests = 0, []
    for line in trace.splitlines():
        opened = OPENED.search(line)
        if opened and DEVICE_NODE.match(opened.group(1)):
            opens += 1
        ioctl = IOCTL.search(line)
        if ioctl and DEVICE_NODE.match(ioctl.group(1)):
            requests.append(request_name(ioctl.group(2), ioctl.group(3)))
    return opens, requests


def median(values):
    values = sorted(values)
    middle = len(values) // 2
    return values[middle] if len(values) % 2 else (values[middle - 1] + values[middle]) / 2


def timed_runs(path, statuses=(0,)):
    """Wall and CPU milliseconds of each timed run (bench/timed.c lines);
    None when a run failed (ended with a status not in statuses; any
    status counts when statuses is None)."""
    runs = [tuple(int(v) for v in line.split()) for line in path.read_text().splitlines()]
    if not runs or any(statuses is not None and status not in statuses for _, _, status in runs):
        return None
    return [wall / 1e3 for wall, _, _ in runs], [cpu / 1e3 for _, cpu, _ in runs]


def request_rows(out):
    drevix_opens, drevix_requests = disk_requests((out / "trace-drevix.txt").read_text())
    drevix_output = (out / "output-drevix.txt").read_text(errors="replace")
    whole = "failed" not in drevix_output and "exit=0" in drevix_output
    commands = [r for r in drevix_requests if is_ata_command(r)]
    row("drive-mode run, ATA commands sent", str(len(commands)), "", "",
        "ECh, B0h/D8h, B0h/D0h once", whole and commands == DRIVE_MODE_COMMANDS)
    requests_seen = {"drevix": drevix_requests}
    for label, tool in REFERENCE_TOOLS:
        opens, requests = disk_requests((out / f"trace-{label}.txt").read_text())
        requests_seen[tool] = requests
        if "SMART READ DATA" not in requests:
            tool += " (read no SMART data)"
        row("drive-mode run, opens of the disk", str(drevix_opens), str(opens), tool,
            f"<= {MOST_OPENS}", whole and drevix_opens <= MOST_OPENS)
        smartctl = tool.startswith("smartctl")
        fewer = len(drevix_requests) < len(requests)
        row("drive-mode run, requests (ioctls) on the disk", str(len(drevix_requests)),
            str(len(requests)), tool, f"<= {MOST_REQUESTS}" + (" and fewer" if smartctl else ""),
            whole and len(drevix_requests) <= MOST_REQUESTS and (fewer or not smartctl))
    return requests_seen


def nvme_request_rows(out):
    """drevix and smartctl -i -A on the NVMe disk: opens and requests, no more
    requests than smartctl sends."""
    drevix_opens, drevix_requests = disk_requests((out / "trace-nvme-drevix.txt").read_text())
    drevix_output = (out / "output-nvme-drevix.txt").read_text(errors="replace")
    whole = "failed" not in drevix_output and "exit=0" in drevix_output and "(NVMe)" in drevix_output
    label, tool = NVME_TOOL
    opens, requests = disk_requests((out / f"trace-{label}.txt").read_text())
    row("drive-mode run on the NVMe disk, opens of the disk", str(drevix_opens), str(opens), tool,
        f"<= {MOST_OPENS}", whole and drevix_opens <= MOST_OPENS)
    row("drive-mode run on the NVMe disk, requests (ioctls) on the disk", str(len(drevix_requests)),
        str(len(requests)), tool, f"<= {tool}'s", whole and len(drevix_requests) <= len(requests))
    return {"drevix": drevix_requests, tool: requests}


def round_ratios(mine, theirs):
    """The ratio of each round: the two runs of one round were timed one
    after the other, so a stretch of load on the machine falls on both."""
    return [a / b for a, b in zip(mine, theirs)]


def time_rows(out, runs, accel, prefix="", disk="", wall_target=("<= 1.00x", lambda ratio: ratio <= 1.0),
              run="drive-mode run", other="smartctl -i -A", other_statuses=(0,)):
    """Times of drevix, the other tool and, where it was timed, the floor
    from times-PREFIX*.txt (one line per round each): the medians, and the
    median of the per-round ratios; the rows' measures name the RUN and the
    DISK. The other tool's runs count with the exit statuses
    other_statuses (None: any)."""
    drevix = timed_runs(out / f"times-{prefix}drevix.txt")
    smartctl = timed_runs(out / f"times-{prefix}smartctl.txt", other_statuses)
    floor_times = out / f"times-{prefix}floor.txt"
    floor = timed_runs(floor_times) if floor_times.exists() else None
    if drevix is None or smartctl is None or (floor_times.exists() and floor is None):
        row(f"{run}{disk}, time", "a timed run failed", "", other, "", False)
        return
    for index, what in ((0, "wall"), (1, "CPU")):
        row(f"{run}{disk}, median {what} ms ({runs} rounds, one {accel} boot)",
            f"{median(drevix[index]):.1f}", f"{median(smartctl[index]):.1f}", other, "", None)
        ratio = median(round_ratios(drevix[index], smartctl[index]))
        row(f"{run}{disk}, {what} time ratio (median of rounds)", f"{ratio:.3f}x", "1.00x",
            other, wall_target[0] if what == "wall" else "",
            wall_target[1](ratio) if what == "wall" else None)
    if floor is None:
        return
    row(f"{run}{disk}, floor's median wall ms", f"{median(floor[0]):.1f}", f"{median(smartctl[0]):.1f}",
        other, "", None)
    row(f"{run}{disk}, floor's wall time ratio (median of rounds)",
        f"{median(round_ratios(floor[0], smartctl[0])):.3f}x", "1.00x", other, "", None)
    row(f"{run}{disk}, wall time ratio to the floor (median of rounds)",
        f"{median(round_ratios(drevix[0], floor[0])):.2f}x", "1.00x", FLOOR, "", None)
    calls = timed_runs(out / f"times-{prefix}calls.txt") if (out / f"times-{prefix}calls.txt").exists() else None
    if calls is None:
        return
    row(f"{run}{disk}, its system calls alone: median wall ms", f"{median(calls[0]):.1f}",
        f"{median(smartctl[0]):.1f}", other, "", None)
    row(f"{run}{disk}, its system calls alone: wall time ratio (median of rounds)",
        f"{median(round_ratios(calls[0], smartctl[0])):.3f}x", "1.00x", other, "", None)
    row(f"{run}{disk}, wall time ratio to its system calls alone (median of rounds)",
        f"{median(round_ratios(drevix[0], calls[0])):.2f}x", "1.00x", CALLS, "", None)


FLOOR = "drive_floor.c (the same commands alone)"
CALLS = "nvme_calls.c (drevix's system calls alone)"


def syscalls(path):
    """The calls in strace -c's total line, or None when there is none."""
    for line in path.read_text().splitlines():
        fields = line.split()
        if fields and fields[-1] == "total":
            return int(fields[3])
    return None


def syscall_rows(out, prefix, run, other, most):
    """System calls of one run of drevix, the other tool and the floor
    (strace -f -c in the machine)."""
    mine, theirs, floor = (syscalls(out / f"syscalls-{prefix}{label}.txt")
                           for label in ("drevix", "smartctl", "floor"))
    if mine is None:
        row(f"{run}, system calls (strace -c)", "not counted", "", other, "", False)
        return
    row(f"{run}, system calls (strace -c)", str(mine), str(theirs), other,
        f"<= {most}" if most else "", mine <= most if most else None)
    row(f"{run}, system calls (strace -c)", str(mine), str(floor), FLOOR, "", None)
    if (out / f"syscalls-{prefix}calls.txt").exists():
        row(f"{run}, system calls (strace -c)", str(mine),
            str(syscalls(out / f"syscalls-{prefix}calls.txt")), CALLS, "", None)


def scsi_request_rows(out):
    """drevix and smartctl -a on scsi_debug's SCSI disk: opens and requests."""
    drevix_opens, drevix_requests = disk_requests((out / "trace-scsi-drevix.txt").read_text())
    drevix_output = (out / "output-scsi-drevix.txt").read_text(errors="replace")
    whole = "failed" not in drevix_output and "exit=0" in drevix_output and "(SCSI)" in drevix_output
    tool = "smartctl -a"
    opens, requests = disk_requests((out / "trace-scsi-smartctl-a.txt").read_text())
    row("drive-mode run on the SCSI disk, opens of the disk", str(drevix_opens), str(opens), tool,
        "", whole)
    row("drive-mode run on the SCSI disk, requests (ioctls) on the disk", str(len(drevix_requests)),
        str(len(requests)), tool, "", whole)
    return {"drevix": drevix_requests, tool: requests}


JSON_PEER = "smartctl --scan, then smartctl -j -a per disk"


def json_request_rows(out):
    """drevix --json over every disk against smartctl's scan and one
    smartctl -j -a per disk: opens and requests on the disks, the document
    whole and listing both disks."""
    drevix_opens, drevix_requests = disk_requests((out / "trace-json-drevix.txt").read_text())
    output = (out / "output-json-drevix.txt").read_text(errors="replace")
    document = json.loads(output[:output.rindex("exit=")])
    whole = output.endswith("exit=0\n") and len(document.get("drives", [])) == 2
    opens, requests = disk_requests((out / "trace-json-smartctl.txt").read_text())
    row("--json over every disk, opens of the disks", str(drevix_opens), str(opens), JSON_PEER, "", whole)
    row("--json over every disk, requests (ioctls) on the disks", str(len(drevix_requests)),
        str(len(requests)), JSON_PEER, "fewer", whole and len(drevix_requests) < len(requests))
    return {"drevix --json": drevix_requests, JSON_PEER: requests}


def details_request_rows(out):
    """drevix --details, which reads the drive's logs, against smartctl -x on
    the SATA disk: requests on the disk, no more than smartctl's."""
    drevix_opens, drevix_requests = disk_requests((out / "trace-details-drevix.txt").read_text())
    output = (out / "output-details-drevix.txt").read_text(errors="replace")
    whole = "Self-test log" in output and "Health: PASSED" in output and "exit=0" in output
    opens, requests = disk_requests((out / "trace-details-smartctl.txt").read_text())
    row("--details with the logs, requests (ioctls) on the disk", str(len(drevix_requests)),
        str(len(requests)), "smartctl -x", "fewer", whole and len(drevix_requests) < len(requests))
    return {"drevix --details": drevix_requests, "smartctl -x": requests}


def drive_mode_rows(quick):
    """Boots the machine of the emulated SATA and NVMe disks once; returns the
    requests each tool sent, by disk and tool."""
    runs = 5 if quick else 21
    rig = ROOT / "bench" / "drive_mode.sh"
    done = subprocess.run(["bash", rig, DREVIX, VM_WORK, str(runs)], capture_output=True,
                          text=True, timeout=1800)
    out = VM_WORK / "run" / "out"
    if done.returncode != 0:
        row("drive-mode rows", f"rig failed ({done.returncode})", "", "", "", False)
        sys.stderr.write(done.stdout[-2000:] + done.stderr[-4000:])
        return {}
    accel = re.search(r"VM run under (\w+)", done.stdout)
    accel = accel.group(1).upper() if accel else "QEMU"
    requests_seen = {"SATA": request_rows(out)}
    time_rows(out, runs, accel)
    syscall_rows(out, "", "drive-mode run", "smartctl -i -A", None)
    requests_seen["NVMe"] = nvme_request_rows(out)
    time_rows(out, runs, accel, "nvme-", " on the NVMe disk", ("<= 0.13x", lambda ratio: ratio <= 0.13))
    syscall_rows(out, "nvme-", "drive-mode run on the NVMe disk", "smartctl -i -A", 80)
    requests_seen["SATA and NVMe"] = json_request_rows(out)
    time_rows(out, runs, accel, "json-", "", ("<= 0.05x", lambda ratio: ratio <= 0.05),
              run="--json over every disk", other=JSON_PEER)
    syscall_rows(out, "json-", "--json over every disk", JSON_PEER, 400)
    requests_seen["SATA, --details"] = details_request_rows(out)
    # smartctl -x ends with bit 2 set there: QEMU's disk refuses the
    # general-purpose logs it also asks for.
    time_rows(out, runs, accel, "details-", "", ("< 1.00x", lambda ratio: ratio < 1.0),
              run="--details with the logs", other="smartctl -x", other_statuses=(0, 4))
    if (out / "trace-scsi-drevix.txt").exists():
        requests_seen["SCSI"] = scsi_request_rows(out)
        # smartctl -a ends with bit 2 set on a disk that refuses some of its
        # commands, as scsi_debug does: its time counts all the same.
        time_rows(out, runs, accel, "scsi-", " on the SCSI disk", ("", lambda ratio: None),
                  other="smartctl -a", other_statuses=None)
    else:
        row("drive-mode run on the SCSI disk", "scsi_debug not loaded", "", "smartctl -a", "", False)
    return requests_seen


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--csv", default=str(BUILD / "bench.csv"))
    parser.add_argument("--quick", action="store_true", help="fewer repetitions")
    parser.add_argument("--no-vm", action="store_true", help="leave out the drive-mode rows")
    args = parser.parse_args()
    if not DREVIX.exists():
        sys.exit("build the program first: bash scripts/test.sh")
    requests_seen = {} if args.no_vm else drive_mode_rows(args.quick)
    file_mode_time(args.quick)
    drive_database_cost(args.quick)
    peak_memory()
    sizes()
    idle_prompt_cpu(2 if args.quick else 10)
    wine_idle_prompt_cpu(2 if args.quick else 10)

    columns = ["measure", "drevix", "compared with", "other", "target", "result"]
    widths = {c: max(len(c), *(len(r[c]) for r in rows)) for c in columns}
    print("  ".join(c.ljust(widths[c]) for c in columns))
    for r in rows:
        print("  ".join(r[c].ljust(widths[c]) for c in columns))
    with open(args.csv, "w", newline="") as out:
        writer = csv.DictWriter(out, fieldnames=columns)
        writer.writeheader()
        writer.writerows(rows)
    for disk, by_tool in requests_seen.items():
        print(f"\nrequests on the {disk} {'disks' if ' and ' in disk else 'disk'}, in order:")
        for tool, requests in by_tool.items():
            print(f"  {tool}: {', '.join(requests) or 'none'}")
    print(f"\nwritten to {args.csv}")
    return 0 if all(r["result"] != "MISSED" for r in rows) else 1


if __name__ == "__main__":
    sys.exit(main())
