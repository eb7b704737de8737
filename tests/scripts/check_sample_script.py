#!/usr/bin/env python3
"""scripts/sample.sh as a user runs it from a fresh clone: on a terminal,
with no key pressed, in a copy of the sources without a build folder. It
must build the program, show both samples and end by itself, with no
closing prompt, leaving the samples as they are.

    check_sample_script.py SOURCE_FOLDER WORK_FOLDER
"""
import os
import pty
import select
import shutil
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from tally import check, finish  # noqa: E402

source, work = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
tree = work / "fresh-clone"
shutil.rmtree(work, ignore_errors=True)
work.mkdir(parents=True)
shutil.copytree(source, tree, ignore=lambda folder, names:
                [n for n in names if n in ("build", ".git")] if Path(folder) == source else [])
samples = {path: path.read_bytes() for path in (tree / "sample").rglob("*.bin")}

pid, terminal = pty.fork()
if pid == 0:
    os.chdir(tree)
    os.execvpe("bash", ["bash", "scripts/sample.sh"], dict(os.environ, DREVIX_JOBS="4"))
screen = b""
LIMIT = 240  # seconds: a build from nothing and two runs
deadline = time.time() + LIMIT
status = None
while time.time() < deadline:
    ready, _, _ = select.select([terminal], [], [], 0.2)
    if ready:
        try:
            screen += os.read(terminal, 65536)
        except OSError:  # the terminal closed: the script ended
            pass
    done, code = os.waitpid(pid, os.WNOHANG)
    if done:
        status = os.waitstatus_to_exitcode(code)
        break
if status is None:
    os.kill(pid, 9)
    os.waitpid(pid, 0)
text = screen.decode("latin-1").replace("\r\n", "\n")
check(status == 0, f"scripts/sample.sh ended with {status} (None: still running after {LIMIT} s):\n{text[-2000:]}")
check("Press any key" not in text, "scripts/sample.sh showed the closing prompt")
for model in ("Model: DRVX SATA DISK", "Model: QEMU NVMe Ctrl"):
    check(text.count(model) == 1, f"{model!r} shown {text.count(model)} times")
for folder in ("build/sample-run", "build/sample-run-nvme"):
    check(f"Report appended to {folder}/drevix.txt\n" in text, f"no report line for {folder}")
    report = tree / folder / "drevix.txt"
    check(report.is_file() and b"Drive: 0(" in report.read_bytes(), f"{report} holds no run")
check(all(path.read_bytes() == data for path, data in samples.items()), "a sample file changed")
if status == 0:
    shutil.rmtree(work)
finish()
