#!/usr/bin/env python3
"""Checks of the release, run from the Linux build's ctest.

reproducible: copies the sources into another folder, builds the 32-bit
    Windows program there and compares its bytes with build/win32/drevix.exe;
    the PE headers of both Windows programs carry no link time.
package: makes a release folder with scripts/release.sh over one that holds
    an earlier version's zip, and checks the folder, its SHA256SUMS, its
    README.txt and LICENSE and its zip: named by the version resource's ProductVersion,
    holding the folder's files and the two sample pairs byte for byte,
    every member stamped with the commit's time and of Unix mode 0644.
"""
import argparse
import hashlib
import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import time
import zipfile

RELEASE_FILES = ["drevix.exe", "drevix64.exe", "README.txt", "LICENSE"]
# The release's texts and the repository files they are, with CR LF.
TEXTS = {"README.txt": "resources/README.txt", "LICENSE": "LICENSE"}
# The licence's opening lines, as the repository's LICENSE must start.
LICENSE_START = b"MIT License\r\n\r\nCopyright (c) 2026 Halvorsk and the Drevix developers\r\n"
PE_MACHINE = {"drevix.exe": 0x14C, "drevix64.exe": 0x8664}
# The zip's sample members and the repository files they must be.
SAMPLE_MEMBERS = {
    "sample-sata/id.bin": "sample/id.bin",
    "sample-sata/smart.bin": "sample/smart.bin",
    "sample-sata/thresh.bin": "sample/thresh.bin",
    "sample-nvme/id.bin": "sample/nvme/id.bin",
    "sample-nvme/smart.bin": "sample/nvme/smart.bin",
}

# Every message the program prints, as README.txt must quote it.
MESSAGES = [
    "Error: bad drive number",
    "Create log file error",
    "Open report report file error: %u",
    "IOCtl: Identify failed 0x%x!",
    "ATA: Identify failed! Error: 0x%x",
    "Identify: Create File Error",
    "Identify: Write File Error",
    "Identify - ok!",
    "Open ID file Error",
    "Read ID file Error",
    "IOCtl: SmartEnable failed 0x%x!",
    "ATA: SmartEnable failed! Error: 0x%x",
    "IOCtl: GetSmart failed 0x%x!",
    "ATA: GetSmart failed! Error: 0x%x",
    "Smart data checksum error!",
    "Smart: Create File Error",
    "Smart: Write File Error",
    "Smart - ok!",
    "Open Smart file Error",
    "Read Smart file Error",
    "Identify data checksum error!",
    "IOCtl: GetThresholds failed 0x%x!",
    "ATA: GetThresholds failed! Error: 0x%x",
    "Thresholds data checksum error!",
    "Thresholds: Create File Error",
    "Thresholds: Write File Error",
    "Thresholds - ok!",
    "Read Thresholds file Error",
    "IOCtl: ReturnStatus failed 0x%x!",
    "ATA: ReturnStatus failed! Error: 0x%x",
    "Health: PASSED",
    "Health: WARNING",
    "Health: FAILING",
    "Health: unknown (no SMART data)",
]

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message)
    return condition


def read(path):
    with open(path, "rb") as f:
        return f.read()


def pe_header(data):
    """(machine, time stamp, checksum) of a PE program."""
    at = struct.unpack_from("<I", data, 0x3C)[0]
    if data[at:at + 4] != b"PE\0\0":
        return None
    machine, _, stamp = struct.unpack_from("<HHI", data, at + 4)
    checksum = struct.unpack_from("<I", data, at + 24 + 64)[0]
    return machine, stamp, checksum


def describe_difference(first, second):
    """The differing byte offsets, and the lines objdump -x tells apart."""
    a, b = read(first), read(second)
    if len(a) != len(b):
        print("sizes differ: %d and %d bytes" % (len(a), len(b)))
    offsets = [i for i in range(min(len(a), len(b))) if a[i] != b[i]]
    print("%d bytes differ; first offsets: %s" %
          (len(offsets), ", ".join("0x%x" % i for i in offsets[:20])))
    dumps = []
    for path in (first, second):
        run = subprocess.run(["x86_64-w64-mingw32-objdump", "-x", path],
                             capture_output=True, text=True)
        dumps.append(run.stdout.splitlines()[3:])
    for line_a, line_b in zip(*dumps):
        if line_a != line_b:
            print("  objdump -x: %r / %r" % (line_a, line_b))


def reproducible(args):
    for folder, machine in ((args.win32, 0x14C), (args.win64, 0x8664)):
        program = os.path.join(folder, "drevix.exe")
        header = pe_header(read(program))
        if check(header is not None, program + " is no PE program"):
            check(header[0] == machine, "%s: machine 0x%x" % (program, header[0]))
            check(header[1] == 0, "%s: link time 0x%x in the PE header" %
                  (program, header[1]))

    # Other source and build folders (of another length, too) than the
    # program under test was built in.
    other = os.path.join(args.work, "a-second-checkout-elsewhere", "drevix")
    shutil.rmtree(os.path.dirname(other), ignore_errors=True)

    def skip_builds(folder, names):
        if os.path.samefile(folder, args.source):
            return [n for n in names if n in ("build", ".git")]
        return []

    shutil.copytree(args.source, other, ignore=skip_builds, symlinks=True)
    build = os.path.join(other, "out-of-tree", "win32")
    subprocess.run(["cmake", "-S", other, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                    "-DDREVIX_TESTS=OFF",
                    "-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(other, "cmake",
                                                             "mingw-w64-i686.cmake")],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "--target", "drevix", "-j", "4"],
                   check=True, stdout=subprocess.DEVNULL)
    first = os.path.join(args.win32, "drevix.exe")
    second = os.path.join(build, "drevix.exe")
    if not check(read(first) == read(second),
                 "%s and %s differ" % (first, second)):
        describe_difference(first, second)
    else:
        print("%s: %d bytes, the same from %s" % (first, len(read(first)), build))
        shutil.rmtree(os.path.dirname(other))


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def product_version(source):
    """ProductVersion of the version resource, as the text states it."""
    text = read(os.path.join(source, "resources", "drevix.rc")).decode("ascii")
    found = re.findall(r'^ *VALUE "ProductVersion", "([^"]*)"\s*$', text, re.M)
    return found[0] if len(found) == 1 else None


def zip_time_of_commit(source):
    """The commit's time as a zip stores it: UTC, from 1980 on, in two
    seconds steps (release.sh stamps 1 January 2000 outside a git checkout)."""
    run = subprocess.run(["git", "-C", source, "log", "-1", "--format=%ct"],
                         capture_output=True, text=True)
    stamp = int(run.stdout) if run.returncode == 0 and run.stdout.strip() else 946684800
    when = time.gmtime(max(stamp, 315532800))[:6]
    return when[:5] + (when[5] - when[5] % 2,)


# A zip an earlier version's release left in the folder.
STALE_ZIP = "drevix-0.5.zip"


def package(args):
    out = os.path.join(args.work, "release")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    with zipfile.ZipFile(os.path.join(out, STALE_ZIP), "w") as stale:
        stale.writestr("README.txt", "an earlier release\r\n")
    subprocess.run(["bash", os.path.join(args.source, "scripts", "release.sh"), out],
                   check=True, env=dict(os.environ, DREVIX_JOBS="4"))

    version = product_version(args.source)
    check(version, "no single ProductVersion in resources/drevix.rc")
    zips = sorted(n for n in os.listdir(out) if n.endswith(".zip"))
    check(STALE_ZIP not in zips, "%s of an earlier release is still there" % STALE_ZIP)
    check(zips == ["drevix-%s.zip" % version],
          "the release folder's zips are %s, not drevix-%s.zip alone" % (zips, version))
    check(sorted(os.listdir(out)) == sorted(RELEASE_FILES + ["SHA256SUMS"] + zips),
          "release folder holds %s" % sorted(os.listdir(out)))

    # The programs are the builds' programs, each of its own kind.
    for name, folder in (("drevix.exe", args.win32), ("drevix64.exe", args.win64)):
        data = read(os.path.join(out, name))
        check(data == read(os.path.join(folder, "drevix.exe")),
              "%s is not %s/drevix.exe" % (name, folder))
        header = pe_header(data)
        check(header is not None and header[0] == PE_MACHINE[name],
              "%s: PE header %s" % (name, header))

    # SHA256SUMS: sha256sum's format, one line per file, every sum right.
    lines = read(os.path.join(out, "SHA256SUMS")).decode("ascii").splitlines()
    sums = {}
    for line in lines:
        digest, sep, name = line.partition("  ")
        check(sep and len(digest) == 64 and all(c in "0123456789abcdef" for c in digest),
              "SHA256SUMS line %r" % line)
        sums[name] = digest
    check(sorted(sums) == sorted(RELEASE_FILES) and len(lines) == len(RELEASE_FILES),
          "SHA256SUMS names %s" % list(sums))
    verify = subprocess.run(["sha256sum", "--check", "--strict", "SHA256SUMS"],
                            cwd=out, capture_output=True, text=True)
    check(verify.returncode == 0, "sha256sum --check: " + verify.stdout + verify.stderr)

    # The zip: exactly the four files at the top, the same bytes as the
    # folder's, and the two sample pairs in their folders, the same bytes as
    # the repository's; each a plain file of mode 0644 stamped with the
    # commit's time.
    stamp = zip_time_of_commit(args.source)
    zip_path = os.path.join(out, "drevix-%s.zip" % version)
    if os.path.exists(zip_path):
        with zipfile.ZipFile(zip_path) as archive:
            check(archive.testzip() is None, "zip has a damaged member")
            names = archive.namelist()
            check(sorted(names) == sorted(RELEASE_FILES + ["SHA256SUMS"] +
                                          list(SAMPLE_MEMBERS)),
                  "zip holds %s" % names)
            for entry in archive.infolist():
                check(entry.date_time == stamp, "zip's %s: time %s, the commit's is %s" %
                      (entry.filename, entry.date_time, stamp))
                mode = entry.external_attr >> 16
                check(entry.create_system == 3 and mode == stat.S_IFREG | 0o644,
                      "zip's %s: system %d, mode 0%o, not a Unix file of mode 0644" %
                      (entry.filename, entry.create_system, mode))
            for name in names:
                data = archive.read(name)
                if name in SAMPLE_MEMBERS:
                    check(data == read(os.path.join(args.source, SAMPLE_MEMBERS[name])),
                          "zip's %s differs from %s" % (name, SAMPLE_MEMBERS[name]))
                    continue
                if name in sums:
                    check(sha256(data) == sums[name], "zip's %s: sum does not match" % name)
                check(os.path.isfile(os.path.join(out, name)) and
                      data == read(os.path.join(out, name)),
                      "zip's %s differs from the folder's" % name)

    # README.txt and LICENSE: CR LF on every line, the repository's text.
    for name, repository_file in TEXTS.items():
        text = read(os.path.join(out, name))
        check(text.endswith(b"\r\n"), "%s does not end with CR LF" % name)
        bare = [i for i, line in enumerate(text.split(b"\n")[:-1], 1)
                if not line.endswith(b"\r")]
        check(not bare, "%s lines without CR LF: %s" % (name, bare[:10]))
        check(text.count(b"\r") == text.count(b"\r\n") == text.count(b"\n"),
              "%s: %d CR and %d LF, not all in CR LF pairs" %
              (name, text.count(b"\r"), text.count(b"\n")))
        source = read(os.path.join(args.source, repository_file))
        check(text.replace(b"\r\n", b"\n") == source.replace(b"\r\n", b"\n"),
              "%s is not %s" % (name, repository_file))
    check(read(os.path.join(out, "LICENSE")).startswith(LICENSE_START),
          "LICENSE does not begin with the MIT licence's title and copyright line")

    # README.txt: every message, and its list of the zip names every member.
    text = read(os.path.join(out, "README.txt"))
    listed = zip_list(text.decode("ascii"))
    for member in RELEASE_FILES + ["SHA256SUMS"] + list(SAMPLE_MEMBERS):
        folder, _, name = member.rpartition("/")
        entry = listed.get(folder + "\\" if folder else name, "")
        check(entry and (not folder or name in entry),
              "README.txt's list of the zip does not name %s" % member)
    for message in MESSAGES:
        check(('"%s"' % message).encode() in text, "README.txt lacks %r" % message)
    # ... and the names the user meets in the zip.
    for word in ("drevix [NUMBER][F][N][Y]", "id.bin", "smart.bin", "drevix.txt",
                 "administrator", "drevix64.exe", "sample-sata", "sample-nvme", "MIT"):
        check(word.encode() in text, "README.txt lacks %r" % word)


def zip_list(text):
    """README.txt's list of what is in the zip, as {name: its description}:
    each entry starts at the line's beginning with the name (a folder ends
    in a backslash), its description follows and goes on in the indented
    lines after it."""
    section = text.replace("\r\n", "\n").split("\nWhat is in the zip\n", 1)[-1]
    # Past the heading's underline, up to the next heading.
    section = section.split("\n", 1)[-1].split("\n\n\n", 1)[0]
    entries, name = {}, None
    for line in section.split("\n"):
        if line[:1] not in ("", " "):
            name, _, rest = line.partition(" ")
            entries[name] = rest
        elif name and line.strip():
            entries[name] += " " + line.strip()
    return entries


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--win32", required=True)
    parser.add_argument("--win64", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("check", choices=["reproducible", "package"])
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    {"reproducible": reproducible, "package": package}[args.check](args)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
