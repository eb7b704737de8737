#!/usr/bin/env python3
"""Checks the seam between the device code and the platform.

Reads the two lists of device/platform.h (the calls redirected to the
simulated stack in test builds, and the calls that are not) and the
"#define X SimX" lines of simdrives/simulated_calls.h, then looks at what the
built device libraries leave undefined (nm):

- every platform function the device library calls is on one of the lists;
- the simulated build of the device library calls no redirected function of
  the platform, and every redirected call has its "#define".

The platform functions are what the platform's libraries define: the Linux
stand-in (libdrevix_standin.a) in a Linux build, the import libraries of
KERNEL32.dll and SHELL32.dll in a Windows build.
"""
import argparse
import re
import subprocess
import sys


def read_lists(platform_header):
    lists = {}
    with open(platform_header) as header:
        for line in header:
            match = re.match(r"//\s+(redirected|not redirected):\s+(.*)$", line)
            if match:
                lists[match.group(1)] = set(match.group(2).split())
    if set(lists) != {"redirected", "not redirected"}:
        sys.exit(f"{platform_header}: the two lists of platform calls are missing")
    return lists["redirected"], lists["not redirected"]


def read_redefined(calls_header):
    with open(calls_header) as header:
        return {m.group(1) for m in re.finditer(r"^#define (\w+) Sim\1\b", header.read(), re.M)}


def nm_symbols(nm, library, undefined, skip_member=None):
    """The global symbols a library leaves undefined (or defines as code),
    leaving out the members whose name starts with skip_member."""
    flags = ["-u"] if undefined else ["--defined-only"]
    out = subprocess.run([nm, "-g", *flags, library], check=True,
                         capture_output=True, text=True).stdout
    names = set()
    skipping = False
    for line in out.splitlines():
        fields = line.split()
        if not fields:
            continue
        if line.endswith(":"):
            skipping = bool(skip_member) and line.startswith(skip_member)
            continue
        if skipping:
            continue
        if not undefined and (len(fields) < 3 or fields[1] not in "TtWw"):
            continue
        names.add(fields[-1])
    return names


def call_name(symbol):
    """The C name of a function symbol: __imp__CreateFileA@28 -> CreateFileA."""
    name = re.sub(r"^__imp_", "", symbol)
    name = re.sub(r"@\d+$", "", name)
    if re.search(r"@\d+$", symbol) and name.startswith("_"):
        name = name[1:]  # the 32-bit stdcall decoration's leading underscore
    return name


def platform_functions(nm, platform_libraries, windows):
    names = set()
    for library in platform_libraries:
        for symbol in nm_symbols(nm, library, undefined=False) if not windows else \
                windows_imports(nm, library):
            names.add(call_name(symbol))
    return names


def windows_imports(nm, import_library):
    out = subprocess.run([nm, import_library], capture_output=True, text=True).stdout
    return {line.split()[-1] for line in out.splitlines()
            if re.search(r" [TI] __imp_", line)}


def platform_calls(nm, library, functions, skip_member=None):
    calls = set()
    for symbol in nm_symbols(nm, library, undefined=True,
                              skip_member=skip_member):
        name = call_name(symbol)
        if name in functions:
            calls.add(name)
    return calls


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--nm", default="nm")
    parser.add_argument("--device", required=True, help="the device library")
    parser.add_argument("--device-sim", help="its simulated build")
    parser.add_argument("--windows", action="store_true",
                        help="the platform libraries are Windows import libraries")
    parser.add_argument("platform", nargs="+", help="the platform's libraries")
    args = parser.parse_args()

    redirected, kept = read_lists(f"{args.source}/device/platform.h")
    redefined = read_redefined(f"{args.source}/simdrives/simulated_calls.h")
    functions = platform_functions(args.nm, args.platform, args.windows)
    faults = []

    if redefined != redirected:
        faults.append("simdrives/simulated_calls.h redefines "
                      f"{' '.join(sorted(redefined)) or 'nothing'}, device/platform.h "
                      f"lists as redirected {' '.join(sorted(redirected))}")
    calls = platform_calls(args.nm, args.device, functions)
    if not calls:
        faults.append(f"{args.device}: no platform call found; is this the device library?")
    for name in sorted(calls - redirected - kept):
        faults.append(f"{args.device} calls {name}, which device/platform.h does not list")
    if args.device_sim:
        # The simulated stack itself (simulated_drives.cpp) is in that library
        # too, and hands the allocations on to the platform after recording them.
        sim_calls = platform_calls(args.nm, args.device_sim, functions,
                                   skip_member="simulated_drives.")
        for name in sorted(sim_calls & redirected):
            faults.append(f"{args.device_sim} calls the platform's {name}, "
                          "which test builds redirect to the simulated stack")

    print("platform calls of the device library:", " ".join(sorted(calls)))
    for fault in faults:
        print("FAULT:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
