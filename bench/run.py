#!/usr/bin/env python3
"""Measures what a run of drevix costs, beside the tools a user would pick
instead and beside the floor for the work, and prints one table (also
written as CSV).

usage: bench/run.py [--csv FILE] [--quick]

Needs the builds of scripts/test.sh (build/linux, build/win32, build/win64)
and Debian's hyperfine, time (for peak memory) and, for the drive-mode rows,
the emulated-drive rig of tests/vm.
"""
import argparse
import csv
import json
import os
import pty
import resource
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
PROMPT = b"Space to open full text report"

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


def hyperfine(commands, folder, runs):
    out = folder / "hyperfine.json"
    subprocess.run(["hyperfine", "-N", "--warmup", "20", "--runs", str(runs), "--export-json", out,
                    *commands], cwd=folder, check=True, stdout=subprocess.DEVNULL)
    return json.loads(out.read_text())["results"]


def file_mode_time(quick):
    folder = sample_folder()
    floor = build_floor(folder)
    results = hyperfine([f"{DREVIX} fy", str(floor)], folder, 50 if quick else 500)
    drevix, minimal = results
    ratio = drevix["median"] / minimal["median"]
    row("file-mode run, median wall ms", f"{drevix['median'] * 1e3:.3f}",
        f"{minimal['median'] * 1e3:.3f}", "minimal static C program", "", None)
    row("file-mode run, ratio to the floor", f"{ratio:.2f}x", "1.00x",
        "minimal static C program", "<= 1.5x", ratio <= 1.5)
    cpu = lambda r: (r["user"] + r["system"]) * 1e3
    row("file-mode run, mean CPU ms", f"{cpu(drevix):.3f}", f"{cpu(minimal):.3f}",
        "minimal static C program", "", None)
    shutil.rmtree(folder)


def peak_memory():
    folder = sample_folder()
    result = subprocess.run(["/usr/bin/time", "-f", "%M", DREVIX, "fy"], cwd=folder,
                            capture_output=True, text=True, check=True)
    kib = int(result.stderr.strip().splitlines()[-1])
    row("file-mode run, peak resident KiB", str(kib), "", "", "", None)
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
        target = "< 150 KB" if name.startswith("win32") else ""
        row(f"stripped size of {name}, bytes", str(size), "", "", target,
            size < 150 * 1024 if target else None)


def idle_prompt_cpu(seconds):
    """CPU time of a whole file-mode run whose closing prompt waits on a
    terminal for `seconds` before a key comes."""
    folder = sample_folder()
    pid, terminal = pty.fork()
    if pid == 0:
        os.chdir(folder)
        os.execv(str(DREVIX), ["drevix", "f"])
    seen = b""
    deadline = time.monotonic() + 10
    while PROMPT not in seen and time.monotonic() < deadline:
        if select.select([terminal], [], [], 0.1)[0]:
            seen += os.read(terminal, 1024)
    time.sleep(seconds)
    os.write(terminal, b"x")
    _, status, usage = os.wait4(pid, 0)
    os.close(terminal)
    shutil.rmtree(folder)
    cpu_ms = (usage.ru_utime + usage.ru_stime) * 1e3
    row(f"closing prompt waiting {seconds:g} s, CPU ms (whole run)", f"{cpu_ms:.2f}", "", "",
        "< 10 ms", cpu_ms < 10)


def drive_mode_rows(quick):
    rig = ROOT / "tests" / "vm" / "bench_in_vm.sh"
    if not rig.exists():
        row("drive-mode rows", "rig not present", "", "", "", None)
        return
    out = subprocess.run(["bash", rig, "--runs", "5" if quick else "21"], capture_output=True,
                         text=True, timeout=1800)
    for line in out.stdout.splitlines():
        if line.startswith("ROW,"):
            _, measure, drevix, other, name, target, passed = line.split(",", 6)
            row(measure, drevix, other, name, target, None if passed == "" else passed == "1")
    if out.returncode != 0:
        row("drive-mode rows", f"rig failed ({out.returncode})", "", "", "", False)
        sys.stderr.write(out.stderr[-4000:])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--csv", default=str(BUILD / "bench.csv"))
    parser.add_argument("--quick", action="store_true", help="fewer repetitions")
    args = parser.parse_args()
    if not DREVIX.exists():
        sys.exit("build the program first: bash scripts/test.sh")
    drive_mode_rows(args.quick)
    file_mode_time(args.quick)
    peak_memory()
    sizes()
    idle_prompt_cpu(2 if args.quick else 10)

    columns = ["measure", "drevix", "compared with", "other", "target", "result"]
    widths = {c: max(len(c), *(len(r[c]) for r in rows)) for c in columns}
    print("  ".join(c.ljust(widths[c]) for c in columns))
    for r in rows:
        print("  ".join(r[c].ljust(widths[c]) for c in columns))
    with open(args.csv, "w", newline="") as out:
        writer = csv.DictWriter(out, fieldnames=columns)
        writer.writeheader()
        writer.writerows(rows)
    print(f"\nwritten to {args.csv}")
    return 0 if all(r["result"] != "MISSED" for r in rows) else 1


if __name__ == "__main__":
    sys.exit(main())
