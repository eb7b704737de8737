#!/usr/bin/env python3
"""Checks the Linux program against its symbol order file: nearly every
function and datum the file names is in the program, and the functions its
runs execute lie together, in few 64 KB windows of code (each window a run
first touches is a fault; in plain link order they spread over all of the
program's fifteen).

  check_symbol_order.py PROGRAM ORDER_FILE"""
import subprocess
import sys

WINDOW_BYTES = 64 * 1024
# The four traced runs (NVMe, SATA, file mode, --json over every disk)
# execute some 440 functions in about 330 KB of code: six windows.
MOST_WINDOWS = 8
LEAST_FOUND = 0.95


def ordered_names(order_file):
    """The file's executed functions and all the names it gives."""
    executed, names, part = [], [], None
    with open(order_file) as lines:
        for line in lines:
            line = line.strip()
            if line.startswith("#"):
                part = line
                continue
            if line:
                names.append(line)
                if part and part.startswith("# Executed"):
                    executed.append(line)
    return executed, names


def addresses(program):
    listing = subprocess.run(["nm", program], capture_output=True, text=True, check=True).stdout
    found = {}
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) == 3:
            found.setdefault(fields[2], int(fields[0], 16))
    return found


def main():
    program, order_file = sys.argv[1], sys.argv[2]
    executed, names = ordered_names(order_file)
    found = addresses(program)
    failures = []
    present = [name for name in names if name in found]
    if len(present) < LEAST_FOUND * len(names):
        missing = [name for name in names if name not in found]
        failures.append(f"{len(missing)} of the {len(names)} names of {order_file} are not in "
                        f"the program (first: {', '.join(missing[:5])}): run scripts/symbol_order.sh")
    windows = sorted({found[name] // WINDOW_BYTES for name in executed if name in found})
    if not executed or len(windows) > MOST_WINDOWS:
        failures.append(f"the {len(executed)} executed functions lie in {len(windows)} windows "
                        f"of 64 KB, more than {MOST_WINDOWS}: the link order was not followed")
    for failure in failures:
        print("FAIL:", failure)
    print(f"{len(present)} of {len(names)} names found; executed functions in "
          f"{len(windows)} windows: {', '.join(hex(w * WINDOW_BYTES) for w in windows)}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
