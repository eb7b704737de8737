#!/usr/bin/env python3
"""The Windows program of Drevix, run under Wine and read back with the cross
binutils. One check per call; ctest names them in tests/wine/tests.cmake.

usage: wine_checks.py --linux DREVIX --win32 DIR --win64 DIR --work DIR
                      --sample DIR CHECK [ARG]

  prefix              create or update the Wine prefix (once per test run)
  shutdown            stop the prefix's wineserver
  file-mode FOLDER    id.bin/smart.bin of FOLDER: console text and report
                      of the 32-bit program equal the Linux program's
  no-dump-files       file mode without dump files, on both programs
  file-kinds          a FIFO or a folder in place of the report or a dump
                      file: refused at once, console text as the Linux
                      program's, the reason on standard error
  win64-file-mode FOLDER
                      the 64-bit program, same comparison
  drive-mode          drive 0 under Wine's storage stack: the failure lines
                      its answers call for, no dump file, the end reached
  drive-list          no argument: the drive list, the prompt, the typed line
  drive-names         C:, a file and PhysicalDriveN as drive arguments
  closing-prompt      no console: ends at once; a console: waits without
                      spinning until a key is pressed
  unit-tests          the GoogleTest program built for 32-bit Windows
  manifest            the manifest and version resource of the program
  program-facts       imported DLLs, the printf family in use, stripped sizes

Console text: the Windows program writes standard output in text mode, so
each line feed reaches the pipe as CR LF; the check requires exactly the
Linux program's bytes with each "\\n" turned into "\\r\\n" (no other byte
differs, no bare LF). The report is binary on both and must be identical.
"""
import argparse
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

RUN_TIMEOUT = 60
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "shell32.dll"}
# The drive database's patterns are matched by std::regex, which links in
# libstdc++'s locale: 1,287,680 bytes stripped when it came in, up from
# 104,448 before; 1,350,144 with SCSI disks, the drive's logs and its
# self-tests (code, no library). The budget keeps some room above that and
# catches the next library that comes in unnoticed.
SIZE_BUDGET_WIN32 = 1400 * 1024


class CheckFailed(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise CheckFailed(message)


def wine_environment(work):
    env = dict(os.environ)
    env["WINEPREFIX"] = str(work / "prefix")
    env["WINEDEBUG"] = "-all"
    # No .NET or HTML engine: nothing here needs them, and headless wineboot
    # would otherwise ask to install them.
    env["WINEDLLOVERRIDES"] = "mscoree,mshtml="
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    return env


def run(command, cwd, work=None, typed=b"", timeout=RUN_TIMEOUT):
    env = wine_environment(work) if work else None
    try:
        done = subprocess.run(command, cwd=cwd, input=typed, env=env,
                              capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        raise CheckFailed("%s did not end within %d s" % (command, timeout))
    return done


def run_wine(exe, arguments, cwd, work, typed=b"", timeout=RUN_TIMEOUT, statuses=(0,)):
    """Runs exe under Wine; its exit status must be one of statuses (1: the
    run reported a failure)."""
    done = run(["wine", str(exe)] + arguments, cwd, work, typed, timeout)
    expect(done.returncode in statuses, "%s %s: exit status %d, expected %s\nstderr: %s" % (
        exe.name, arguments, done.returncode, statuses, done.stderr.decode("latin-1")))
    return done.stdout


def crlf(text):
    return text.replace(b"\n", b"\r\n")


def show(data):
    return data.decode("latin-1")


def scratch(work, name):
    runs = work / "runs"
    runs.mkdir(parents=True, exist_ok=True)
    return Path(tempfile.mkdtemp(prefix=name + "-", dir=runs))


DUMP_FILES = ("id.bin", "smart.bin")
# Read in file mode when there: the thresholds and the drive's logs.
OPTIONAL_DUMP_FILES = ("thresh.bin", "selftest.bin", "errorlog.bin", "devstat.bin")
# A SCSI disk's dump files, as many as its run saved.
SCSI_DUMP_FILES = ("inquiry.bin", "serial.bin", "capacity.bin", "logs.bin", "mode1c.bin",
                   "defects.bin")


def dump_names(source):
    """The dump files of a source folder: an ATA or NVMe drive's pair, or
    the SCSI disk's files it holds."""
    if source is None or (source / DUMP_FILES[0]).exists():
        return DUMP_FILES
    return tuple(name for name in SCSI_DUMP_FILES if (source / name).exists())


def fill_folder(folder, source):
    if source is not None:
        for name in dump_names(source):
            shutil.copy(source / name, folder / name)
        for name in OPTIONAL_DUMP_FILES:
            if (source / name).exists():
                shutil.copy(source / name, folder / name)


def compare_runs(args, windows_exe, source, arguments, label, status=0):
    """Runs both programs over the same dump files (none when source is
    None) with the same argument; console text, report and exit status must
    agree."""
    linux_dir = scratch(args.work, label + "-linux")
    windows_dir = scratch(args.work, label + "-windows")
    fill_folder(linux_dir, source)
    fill_folder(windows_dir, source)
    linux = run([str(args.linux), arguments], linux_dir)
    expect(linux.returncode == status, "Linux program: exit status %d, expected %d"
           % (linux.returncode, status))
    windows = run_wine(windows_exe, [arguments], windows_dir, args.work, statuses=(status,))
    expect(windows == crlf(linux.stdout),
           "%s %s: console text differs\n--- Linux (with CR LF)\n%s\n--- Windows\n%s"
           % (label, arguments, show(crlf(linux.stdout)), show(windows)))
    linux_report = (linux_dir / "drevix.txt").read_bytes()
    windows_report = (windows_dir / "drevix.txt").read_bytes()
    expect(linux_report == windows_report,
           "%s %s: report differs\n--- Linux\n%r\n--- Windows\n%r"
           % (label, arguments, linux_report, windows_report))
    expect(b"\r\n" in windows_report and b"\n" not in windows_report.replace(b"\r\n", b""),
           "%s: the report's lines do not all end in CR LF" % label)
    # File mode reads the dump files and never writes them.
    for name in dump_names(source):
        if source is None:
            expect(not (windows_dir / name).exists(), "%s: file mode wrote %s" % (label, name))
        else:
            expect((windows_dir / name).read_bytes() == (source / name).read_bytes(),
                   "%s: file mode changed %s" % (label, name))
    return windows


def check_prefix(args):
    env = wine_environment(args.work)
    args.work.mkdir(parents=True, exist_ok=True)
    started = time.time()
    done = subprocess.run(["wineboot", "--init"], env=env, capture_output=True,
                          stdin=subprocess.DEVNULL, timeout=280)
    expect(done.returncode == 0, "wineboot failed: %s" % show(done.stderr))
    subprocess.run(["wineserver", "--wait"], env=env, timeout=120)
    # One server for the whole run, kept a minute past its last program, and
    # Wine's system processes started with it, so each check does not start
    # them anew. Neither may hold a test's output open.
    quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                 stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "--persistent=60"], env=env, timeout=30, **quiet)
    subprocess.run(["wineboot"], env=env, timeout=120, **quiet)
    print("Wine prefix ready in %.1f s: %s" % (time.time() - started, env["WINEPREFIX"]))


def check_shutdown(args):
    subprocess.run(["wineserver", "--kill"], env=wine_environment(args.work),
                   timeout=50)


SCHEMA = Path(__file__).resolve().parents[2] / "resources" / "drevix.schema.json"


def check_json_document(document, label):
    """Strict JSON (pure ASCII, integers only), valid against the schema."""
    def refuse_fraction(text):
        raise CheckFailed("%s: number %s in the document is no integer" % (label, text))
    expect(document.isascii(), "%s: the JSON document is not pure ASCII" % label)
    parsed = json.loads(document, parse_float=refuse_fraction, parse_constant=refuse_fraction)
    import jsonschema  # Debian's python3-jsonschema, under the interpreter tests.cmake picks
    errors = list(jsonschema.Draft202012Validator(json.loads(SCHEMA.read_text()))
                  .iter_errors(parsed))
    expect(not errors, "%s: the JSON document is not valid: %s" % (label, errors[:3]))


LOCAL_TIME = re.compile(rb'\n( *)"local_time": \{\n *"time_t": (\d+),\n *"asctime": "[^"]*"\n *\},')


def without_local_time(document):
    """The document without its local_time member, and the time_t values it
    held: each run stamps the time it read the drive."""
    return LOCAL_TIME.sub(b"", document), [int(t) for _, t in LOCAL_TIME.findall(document)]
DEBIAN_DRIVEDB = Path("/usr/share/smartmontools/drivedb.h")


def compare_json_runs(args, windows_exe, source, label):
    """--json fn over the same dump files: the Windows program's document is
    the Linux one's byte for byte (its standard output leaves text mode for
    it) but for the time each run read the drive, valid, and neither writes
    a report or changes a dump file. Once with no drive database on either,
    once with Debian's: named on the Linux program's command line, found
    beside the Windows program."""
    runs = [("", ["--no-drivedb"], ["--no-drivedb"], windows_exe)]
    if DEBIAN_DRIVEDB.exists():
        beside = scratch(args.work, label + "-json-program")
        shutil.copy(windows_exe, beside / "drevix.exe")
        shutil.copy(DEBIAN_DRIVEDB, beside / "drivedb.h")
        runs.append(("-drivedb", ["--drivedb", str(DEBIAN_DRIVEDB)], [], beside / "drevix.exe"))
    for suffix, linux_options, windows_options, exe in runs:
        linux_dir = scratch(args.work, label + "-json-linux" + suffix)
        windows_dir = scratch(args.work, label + "-json-windows" + suffix)
        fill_folder(linux_dir, source)
        fill_folder(windows_dir, source)
        linux = run([str(args.linux), "--json", "fn"] + linux_options, linux_dir)
        status = linux.returncode
        expect(status in (0, 1, 3, 4), "Linux program --json: exit status %d" % status)
        windows = run_wine(exe, ["--json", "fn"] + windows_options, windows_dir, args.work,
                           statuses=(status,))
        linux_rest, linux_times = without_local_time(linux.stdout)
        windows_rest, windows_times = without_local_time(windows)
        expect(windows_rest == linux_rest,
               "%s --json fn %s: document differs\n--- Linux\n%s\n--- Windows\n%s"
               % (label, " ".join(linux_options), show(linux.stdout), show(windows)))
        expect(len(windows_times) == len(linux_times) and
               all(abs(w - l) < 600 for w, l in zip(windows_times, linux_times)),
               "%s --json fn: local_time %s, the Linux run's %s" % (label, windows_times, linux_times))
        check_json_document(linux.stdout.decode("ascii", "replace"), label)
        for folder in (linux_dir, windows_dir):
            expect(not (folder / "drevix.txt").exists(), "%s: --json wrote the report" % label)
            for name in dump_names(source):
                expect((folder / name).read_bytes() == (source / name).read_bytes(),
                       "%s: --json changed %s" % (label, name))


def check_file_mode(args, exe, folder):
    source = Path(folder)
    label = source.name
    for arguments in ("fy", "fny"):
        compare_runs(args, exe, source, arguments, label)
    compare_json_runs(args, exe, source, label)
    print("%s: console text and report identical (fy, fny), JSON document identical"
          " (without and with the drive database)" % label)


def check_no_dump_files(args):
    windows = compare_runs(args, args.win32 / "drevix.exe", None, "fy", "no-dumps", status=1)
    expect(b"Open ID file Error\r\n" in windows and b"Open Smart file Error\r\n" in windows,
           "the missing dump files are not reported:\n" + show(windows))
    print("file mode without dump files: identical")


def plant(folder, name, kind):
    path = folder / name
    if path.exists():
        path.unlink()
    if kind == "fifo":
        os.mkfifo(path)
    else:
        path.mkdir()


def check_file_kinds(args):
    """File mode with a FIFO or a folder where the report or a dump file goes:
    both programs refuse it without waiting, print the same console text and
    end with status 1; the Windows program says why on standard error. (A
    symbolic link cannot be shown: Wine 8 follows a Unix link as a plain file
    and makes no reparse point, so the simulated stack's tests stand in.)"""
    for name, kind in (("id.bin", "fifo"), ("smart.bin", "folder"),
                       ("drevix.txt", "fifo"), ("id.bin", "folder")):
        label = "%s-%s" % (name.replace(".", "-"), kind)
        linux_dir = scratch(args.work, label + "-linux")
        windows_dir = scratch(args.work, label + "-windows")
        earlier = b"v0.6a\r\nDrive: 7(ATA)\r\n"  # an earlier run's report, kept
        for folder in (linux_dir, windows_dir):
            fill_folder(folder, args.sample)
            (folder / "drevix.txt").write_bytes(earlier)
            plant(folder, name, kind)
        linux = run([str(args.linux), "fy"], linux_dir, timeout=10)
        expect(linux.returncode == 1, "Linux program, %s a %s: exit status %d"
               % (name, kind, linux.returncode))
        windows = run(["wine", str(args.win32 / "drevix.exe"), "fy"], windows_dir, args.work,
                      timeout=RUN_TIMEOUT)
        expect(windows.returncode == 1, "%s a %s: exit status %d" % (name, kind, windows.returncode))
        expect(windows.stdout == crlf(linux.stdout),
               "%s a %s: console text differs\n--- Linux (with CR LF)\n%s\n--- Windows\n%s"
               % (name, kind, show(crlf(linux.stdout)), show(windows.stdout)))
        sentence = ("%s is not a regular file" % name).encode()
        expect(sentence in windows.stderr, "%s a %s: no reason on standard error:\n%s"
               % (name, kind, show(windows.stderr)))
        kept = (windows_dir / name).is_fifo() if kind == "fifo" else (windows_dir / name).is_dir()
        expect(kept, "%s a %s: no longer as planted" % (name, kind))
        if name != "drevix.txt":
            report = (windows_dir / "drevix.txt").read_bytes()
            expect(report.startswith(earlier) and report == (linux_dir / "drevix.txt").read_bytes(),
                   "%s a %s: the report is not the earlier one with this run's block after it:"
                   "\n%r" % (name, kind, report))
    print("a FIFO or a folder in place of a file: refused, identical, explained")


def check_help(args):
    """The help and version arguments: the same text from both programs,
    status 0, and no file written."""
    for arguments in ("/?", "--help", "--version"):
        linux_dir = scratch(args.work, "help-linux")
        windows_dir = scratch(args.work, "help-windows")
        linux = run([str(args.linux), arguments], linux_dir)
        expect(linux.returncode == 0, "Linux program %s: exit status %d" % (arguments, linux.returncode))
        windows = run_wine(args.win32 / "drevix.exe", [arguments], windows_dir, args.work)
        expect(windows == crlf(linux.stdout), "%s: console text differs\n--- Linux\n%s\n--- Windows\n%s"
               % (arguments, show(linux.stdout), show(windows)))
        expect(windows.startswith(b"Drevix v0.6a by Halvorsk\r\n"), "%s: no banner" % arguments)
        expect((b"Usage: drevix" in windows) == (arguments != "--version"),
               "%s: usage text:\n%s" % (arguments, show(windows)))
        expect(not any(windows_dir.iterdir()), "%s wrote files: %s"
               % (arguments, [p.name for p in windows_dir.iterdir()]))
    print("help and version: identical, status 0, no files")


def probe_drives(args):
    """What Wine's storage stack says, asked with the platform's own calls."""
    facts = {"listed": []}
    out = run_wine(args.win32 / "tests" / "drive_probe.exe", [], args.work,
                   args.work)
    facts["present"] = []
    for line in out.decode("latin-1").splitlines():
        key, value = line.split()
        if key in ("listed", "present"):
            facts[key].append(int(value))
        else:
            facts[key] = int(value, 16)
    print("storage stack: %s" % facts)
    return facts


# The buses of SCSI disks: a disk on one that Wine cannot send INQUIRY to is
# read as a SCSI disk.
SCSI_BUSES = (1, 6, 9, 10)


def drive_label(facts):
    bus = facts.get("bus")
    return b"USB" if bus == 7 else b"SCSI" if bus in SCSI_BUSES else b"ATA"


def expected_drive_failures(facts):
    """The lines a drive-0 run must print when the native request cannot
    go through, or None when the stack carries it out."""
    if facts.get("bus") in SCSI_BUSES and "open-error" not in facts:
        # A SCSI disk's run: its INQUIRY, then LOG SENSE of the pages.
        error = facts.get("scsi-error")
        if error is None:
            return None
        return ("IOCtl: Inquiry failed 0x%x!\nIOCtl: LogSense failed 0x%x!\n"
                % (error, error)).encode()
    error = facts.get("open-error", facts.get("ata-error"))
    if error is None or facts.get("bus") == 7:
        return None
    return ("IOCtl: Identify failed 0x%x!\nIOCtl: SmartEnable failed 0x%x!\n"
            % (error, error)).encode()


def check_drive_mode(args):
    facts = probe_drives(args)
    folder = scratch(args.work, "drive-mode")
    failures = expected_drive_failures(facts)
    out = run_wine(args.win32 / "drevix.exe", ["0y"], folder, args.work,
                   statuses=(1,) if failures is not None else (0, 1))
    label = drive_label(facts)
    head = crlf(b"Drevix v0.6a by Halvorsk\nDrive: 0(" + label + b")\n")
    expect(out.startswith(head), "banner and drive line missing:\n" + show(out))
    if failures is not None:
        expect(out == head + crlf(failures),
               "expected the failure lines\n%s\ngot\n%s" % (show(failures), show(out)))
        for name in DUMP_FILES:
            expect(not (folder / name).exists(), "a failed run wrote " + name)
        report = (folder / "drevix.txt").read_bytes()
        expect(report == crlf(b"v0.6a\nDrive: 0(" + label + b")\n" + failures),
               "report of the failed run:\n%r" % report)
    else:
        # The stack carried the request out: the run must still reach the
        # SMART stage's end without a crash.
        expect(b"Identify" in out or b"Model: " in out, "no Identify stage:\n" + show(out))
    print("drive 0 under Wine:\n" + show(out))


def check_drive_list(args):
    facts = probe_drives(args)
    folder = scratch(args.work, "drive-list")
    out = run_wine(args.win32 / "drevix.exe", [], folder, args.work, typed=b"0y\n",
                   statuses=(0, 1))
    text = show(out)
    match = re.match(r"Drevix v0\.6a by Halvorsk\r\n((?:.*\r\n)*?)"
                     r"Please select drive number:Drive: 0\((ATA|USB|SCSI)\)\r\n", text)
    expect(match, "banner, list, prompt and drive line not in order:\n" + text)
    listed = [int(line[:2]) for line in match.group(1).splitlines()]
    expect(listed == facts["listed"], "listed %s, the stack answers for %s"
           % (listed, facts["listed"]))
    for line in match.group(1).splitlines():
        expect(re.match(r"^[ \d]\d: ", line), "list line %r" % line)
    report = folder / "drevix.txt"
    expect(report.exists() and report.read_bytes().startswith(b"v0.6a\r\nDrive: 0("),
           "no report block for the typed drive")
    print("drive list under Wine:\n" + text)


def check_drive_names(args):
    """Drives named otherwise than by number: a volume or a file is no drive
    (status 2, nothing written); PhysicalDriveN, bare or as \\.\PhysicalDriveN,
    runs exactly as the number N does when the system has that drive, and
    is no drive when it has not."""
    facts = probe_drives(args)
    exe = args.win32 / "drevix.exe"
    for argument in ("C:", "\\\\.\\C:", ".\\id.bin", "PhysicalDrive99"):
        folder = scratch(args.work, "drive-names")
        out = run_wine(exe, [argument, "y"], folder, args.work, statuses=(2,))
        expected = crlf(b"Drevix v0.6a by Halvorsk\nError: " + argument.encode() + b" is not a drive\n")
        expect(out == expected, "%s: expected\n%s\ngot\n%s" % (argument, show(expected), show(out)))
        expect(not any(folder.iterdir()), "%s wrote files: %s" % (argument, [p.name for p in folder.iterdir()]))
    for number in (0, 1):
        by_number = run_wine(exe, ["%dy" % number], scratch(args.work, "drive-names"), args.work,
                             statuses=(0, 1))
        for name in ("PhysicalDrive%d" % number, "\\\\.\\physicaldrive00%d" % number):
            if number in facts["present"]:
                out = run_wine(exe, [name, "y"], scratch(args.work, "drive-names"), args.work,
                               statuses=(0, 1))
                expect(out == by_number, "%s: not the run of %d:\n%s\n---\n%s"
                       % (name, number, show(out), show(by_number)))
            else:
                out = run_wine(exe, [name, "y"], scratch(args.work, "drive-names"), args.work,
                               statuses=(2,))
                expect(out == crlf(b"Drevix v0.6a by Halvorsk\nError: " + name.encode() + b" is not a drive\n"),
                       "%s names no drive here:\n%s" % (name, show(out)))
    print("drive names under Wine: C:, \\\\.\\C: and .\\id.bin refused; drives present: %s"
          % facts["present"])


def process_cpu_seconds(pid):
    fields = Path("/proc/%d/stat" % pid).read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def visible_text(raw):
    """The console's screen text without the terminal's escape sequences and
    without spaces (Wine's console moves the cursor over blanks)."""
    plain = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", raw)
    return re.sub(rb"\s", b"", plain)


def wine_on_terminal(args, exe, folder, output=None):
    """Starts exe f under Wine on a terminal of its own (a console for Wine),
    in folder (a scratch folder of that name when it is a name) holding the
    sample; standard output goes to the file output there when given.
    Returns the process and the terminal."""
    if isinstance(folder, str):
        folder = scratch(args.work, folder)
    fill_folder(folder, args.sample)
    pid, terminal = pty.fork()
    if pid == 0:
        os.chdir(folder)
        if output:
            os.dup2(os.open(output, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), 1)
        os.execvpe("wine", ["wine", str(exe), "f"], wine_environment(args.work))
    return pid, terminal


def stop_on_terminal(pid, terminal):
    try:
        os.kill(pid, 9)
        os.waitpid(pid, 0)
    except (ProcessLookupError, ChildProcessError):
        pass
    os.close(terminal)


def check_closing_prompt(args):
    exe = args.win32 / "drevix.exe"
    # No console (standard input /dev/null, output to a pipe, as in CI):
    # Wine opens no console input, and the prompt must end at once, as
    # quickly as the same run told to skip the prompt.
    elapsed = {}
    for arguments in ("fy", "f"):
        folder = scratch(args.work, "prompt-no-console")
        fill_folder(folder, args.sample)
        started = time.time()
        out = run_wine(exe, [arguments], folder, args.work, timeout=30)
        elapsed[arguments] = time.time() - started
    expect(out.endswith(b"\r\nPress any key to exit or Space to open full text report\r\n"),
           "the closing prompt is not the last output:\n" + show(out))
    expect(elapsed["f"] < elapsed["fy"] + 5, "no console: the prompt took %.1f s, "
           "the run without it %.1f s" % (elapsed["f"], elapsed["fy"]))
    print("no console: run with the prompt %.2f s, without it %.2f s"
          % (elapsed["f"], elapsed["fy"]))

    # A console (a terminal for Wine's console): the prompt waits for a key
    # without using the processor, and a key press ends the run.
    pid, terminal = wine_on_terminal(args, exe, "prompt-console")
    screen = b""

    def pump(seconds):
        nonlocal screen
        end = time.time() + seconds
        while time.time() < end:
            ready, _, _ = select.select([terminal], [], [], 0.05)
            if ready:
                try:
                    screen += os.read(terminal, 65536)
                except OSError:
                    return

    def ended():
        return os.waitpid(pid, os.WNOHANG) != (0, 0)

    try:
        prompt = b"PressanykeytoexitorSpacetoopenfulltextreport"
        deadline = time.time() + 40
        while prompt not in visible_text(screen) and time.time() < deadline and not ended():
            pump(0.2)
        expect(prompt in visible_text(screen), "no closing prompt on the console:\n%r" % screen)
        pump(1.0)
        cpu_before = process_cpu_seconds(pid)
        pump(3.0)
        cpu_waiting = process_cpu_seconds(pid) - cpu_before
        expect(not ended(), "the prompt ended without a key")
        # Polling the console in a loop costs about a second in three.
        expect(cpu_waiting < 0.3, "%.2f s of processor time in 3 s of waiting" % cpu_waiting)
        os.write(terminal, b"x")
        deadline = time.time() + 10
        while not ended() and time.time() < deadline:
            pump(0.1)
        expect(time.time() < deadline, "a key press did not end the run")
        print("console: waited with %.2f s of processor time in 3 s, a key ended it"
              % cpu_waiting)
    finally:
        stop_on_terminal(pid, terminal)

    # A console, but standard output sent to a file: nobody sees the prompt,
    # so the run writes it to the file and ends without a key.
    folder = scratch(args.work, "prompt-console-file")
    pid, terminal = wine_on_terminal(args, exe, folder, "out.txt")
    try:
        deadline = time.time() + 40
        status = None
        while status is None and time.time() < deadline:
            select.select([terminal], [], [], 0.2)
            try:
                os.read(terminal, 65536)
            except OSError:
                pass
            ended, code = os.waitpid(pid, os.WNOHANG)
            if ended:
                status = code
        expect(status is not None, "output to a file: the prompt waited for a key")
        out = (folder / "out.txt").read_bytes()
        expect(out.endswith(b"\r\nPress any key to exit or Space to open full text report\r\n"),
               "output to a file: the prompt is not its last line:\n" + show(out))
        print("console with output to a file: ended without a key")
    finally:
        stop_on_terminal(pid, terminal)


def check_unit_tests(args):
    exe = args.win32 / "tests" / "drevix_tests.exe"
    folder = scratch(args.work, "unit-tests")
    done = run(["wine", str(exe)], folder, args.work, timeout=300)
    sys.stdout.write(show(done.stdout))
    expect(done.returncode == 0, "drevix_tests.exe failed: %d" % done.returncode)
    expect(b"[  PASSED  ]" in done.stdout, "no test passed")


def resource_script(exe, prefix):
    done = run([prefix + "-windres", "--input-format=coff",
                "--output-format=rc", "-i", str(exe)], exe.parent)
    expect(done.returncode == 0, "windres could not read %s: %s"
           % (exe, show(done.stderr)))
    return show(done.stdout)


def manifest_text(script):
    """The RT_MANIFEST resource number 1, from windres's rc output: one
    string literal a line, quotes doubled, C escapes."""
    match = re.search(r"^1 24\b.*\nBEGIN\n((?:.*\n)*?)END", script, re.M)
    expect(match, "no manifest resource (type 24, id 1):\n" + script)
    text = ""
    for line in match.group(1).splitlines():
        literal = line.strip()
        expect(literal.startswith('"') and literal.endswith('"'), "rc line %r" % line)
        literal = literal[1:-1].replace('""', '"')
        text += literal.encode("latin-1").decode("unicode_escape")
    return text


def check_manifest(args):
    compatibility = {
        "Windows Vista": "e2011457-1546-43c5-a5fe-008deee3d3f0",
        "Windows 7": "35138b9a-5d96-4fbd-8e2d-a2440225f93a",
        "Windows 8": "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38",
        "Windows 8.1": "1f676c76-80e1-4239-95bb-83d0f6d0da78",
        "Windows 10": "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a",
    }
    for exe, prefix in ((args.win32 / "drevix.exe", "i686-w64-mingw32"),
                        (args.win64 / "drevix.exe", "x86_64-w64-mingw32")):
        script = resource_script(exe, prefix)
        manifest = manifest_text(script)
        expect(re.search(r'<requestedExecutionLevel\s+level="requireAdministrator"'
                         r'\s+uiAccess="false"\s*/>', manifest),
               "%s: execution level:\n%s" % (exe, manifest))
        ids = re.findall(r'<supportedOS\s+Id="\{([0-9a-f-]+)\}"\s*/>', manifest)
        expect(sorted(ids) == sorted(compatibility.values()),
               "%s: compatibility entries %s" % (exe, ids))
        expect(len(re.findall(r"^1 24", script, re.M)) == 1, "%s: one manifest" % exe)
        for field in ("FileVersion", "ProductVersion"):
            expect(re.search(r'VALUE "%s", "0\.6a' % field, script),
                   "%s: version resource %s:\n%s" % (exe, field, script))
        print("%s: requireAdministrator, no UI access, %s; version 0.6a"
              % (exe, ", ".join(compatibility)))


def foreign_printf(symbols):
    """msvcrt.dll's own printf family prints %llu wrongly on older systems
    (and Wine's does not, so runs cannot show it): the program's code may
    format only through mingw-w64's, the __mingw_ functions."""
    return sorted(s for s in symbols if "printf" in s and not s.startswith("__mingw_"))


def headers(exe, objdump):
    return run([objdump, "-p", str(exe)], exe.parent).stdout.decode("latin-1")


def header_field(text, name):
    match = re.search(r"^%s\s+(\S+)" % name, text, re.M)
    expect(match, "no %s in the program's header" % name)
    return match.group(1)


def imports(out):
    dlls = {}
    current = None
    for line in out.splitlines():
        name = re.match(r"\s*DLL Name: (\S+)", line)
        if name:
            current = name.group(1).lower()
            dlls[current] = []
            continue
        entry = re.match(r"\s+[0-9a-f]+\s+\d+\s+(\S+)$", line)
        if current and entry:
            dlls[current].append(entry.group(1))
    return dlls


def check_program_facts(args):
    # Oldest loader each program must pass: Windows XP (5.1), its x64
    # edition (5.2); the native transport serves both.
    for bits, folder, prefix, magic, oldest in (
            ("32-bit", args.win32, "i686-w64-mingw32", "010b", (5, 1)),
            ("64-bit", args.win64, "x86_64-w64-mingw32", "020b", (5, 2))):
        exe = folder / "drevix.exe"
        header = headers(exe, prefix + "-objdump")
        expect(header_field(header, "Magic") == magic, "%s is not a %s program" % (exe, bits))
        expect(header_field(header, "Subsystem") == "00000003", "%s: not a console program" % exe)
        subsystem = (int(header_field(header, "MajorSubsystemVersion")),
                     int(header_field(header, "MinorSubsystemVersion")))
        expect(subsystem <= oldest, "%s needs Windows %d.%d" % ((exe,) + subsystem))
        dlls = imports(header)
        expect(set(dlls) <= SYSTEM_DLLS, "%s: imports %s" % (exe, sorted(dlls)))
        # The program's own code formats through mingw-w64's printf family.
        for library in sorted(folder.glob("libdrevix_*.a")):
            undefined = run([prefix + "-nm", "-u", "-j", str(library)], folder)
            # i686 names carry one more leading underscore than x86_64's.
            names = {n[1:] if prefix.startswith("i686") else n
                     for n in show(undefined.stdout).split()}
            expect(not foreign_printf(names), "%s calls the C runtime's %s"
                   % (library.name, foreign_printf(names)))
        size = exe.stat().st_size
        with tempfile.TemporaryDirectory() as temporary:
            copy = Path(temporary) / "drevix.exe"
            done = run([prefix + "-strip", "-o", str(copy), str(exe)], folder)
            expect(done.returncode == 0, "strip: " + show(done.stderr))
            stripped = copy.read_bytes()
        print("%s drevix.exe: %d bytes stripped (%.1f KB); imports %s"
              % (bits, len(stripped), len(stripped) / 1024,
                 ", ".join("%s (%d)" % (d, len(f)) for d, f in sorted(dlls.items()))))
        expect(size == len(stripped), "%s is not stripped" % exe)
        if bits == "32-bit":
            expect(len(stripped) < SIZE_BUDGET_WIN32, "the 32-bit program outgrew %d KB"
                   % (SIZE_BUDGET_WIN32 // 1024))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--linux", type=Path, required=True)
    parser.add_argument("--win32", type=Path, required=True)
    parser.add_argument("--win64", type=Path, required=True)
    parser.add_argument("--work", type=Path, required=True)
    parser.add_argument("--sample", type=Path, required=True)
    parser.add_argument("check")
    parser.add_argument("argument", nargs="?")
    args = parser.parse_args()
    for name in ("linux", "win32", "win64", "work", "sample"):
        setattr(args, name, getattr(args, name).resolve())
    checks = {
        "prefix": lambda: check_prefix(args),
        "shutdown": lambda: check_shutdown(args),
        "file-mode": lambda: check_file_mode(args, args.win32 / "drevix.exe", args.argument),
        "win64-file-mode": lambda: check_file_mode(args, args.win64 / "drevix.exe", args.argument),
        "no-dump-files": lambda: check_no_dump_files(args),
        "file-kinds": lambda: check_file_kinds(args),
        "help": lambda: check_help(args),
        "drive-mode": lambda: check_drive_mode(args),
        "drive-list": lambda: check_drive_list(args),
        "closing-prompt": lambda: check_closing_prompt(args),
        "drive-names": lambda: check_drive_names(args),
        "unit-tests": lambda: check_unit_tests(args),
        "manifest": lambda: check_manifest(args),
        "program-facts": lambda: check_program_facts(args),
    }
    for exe in (args.win32 / "drevix.exe", args.win64 / "drevix.exe"):
        if args.check not in ("prefix", "shutdown") and not exe.exists():
            print("%s is missing: build it first (scripts/test.sh)" % exe)
            return 1
    try:
        checks[args.check]()
    except CheckFailed as failure:
        print("FAILED: %s" % failure)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
