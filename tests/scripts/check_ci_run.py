#!/usr/bin/env python3
""".ci/run with apt, dpkg and the test script replaced by stubs that write
down how they were called: apt is used only when a package of
.ci/packages.txt is not installed, then as root only, for the missing
packages, with the i386 architecture added only where wine32 needs it; a
fresh machine gets the whole list; the tests run after and give the status.

    check_ci_run.py SOURCE_FOLDER
"""
import os
import shutil
import stat
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from tally import check, finish  # noqa: E402

source = Path(sys.argv[1]).resolve()
packages = (source / ".ci" / "packages.txt").read_text().split()

# Each stub appends its name and arguments to the log; dpkg-query answers
# from the list of installed packages, dpkg from the foreign architectures.
STUBS = {
    "dpkg-query": 'echo "dpkg-query $*" >>"$STUB_LOG"; package=${@: -1}\n'
                  'grep -qx "$package" "$STUB_INSTALLED" && { printf "ii "; exit 0; }\n'
                  'echo "dpkg-query: no packages found matching $package" >&2; exit 1',
    "dpkg": 'echo "dpkg $*" >>"$STUB_LOG"\n'
            '[ "$1" = --print-foreign-architectures ] && printf "%s" "$STUB_ARCHS"; exit 0',
    "apt-get": 'echo "apt-get $*" >>"$STUB_LOG"',
    "id": '[ "$1" = -u ] && echo "$STUB_UID"',
}
TEST_SCRIPT = 'echo "scripts/test.sh $*" >>"$STUB_LOG"; exit "$STUB_TEST_STATUS"'

ALL = set(packages)
FRESH = set()
# (what, installed packages, foreign architectures, user id, status of the
#  tests, exit status, calls of apt, dpkg and the tests in order)
CASES = [
    ("everything installed, not root", ALL, "i386\n", 1000, 0, 0, ["scripts/test.sh"]),
    ("everything installed, root", ALL, "i386\n", 0, 0, 0, ["scripts/test.sh"]),
    ("everything installed, the tests fail", ALL, "i386\n", 1000, 1, 1, ["scripts/test.sh"]),
    ("cmake missing, root", ALL - {"cmake"}, "i386\n", 0, 0, 0,
     ["apt-get update -q", "apt-get install -y -q cmake", "scripts/test.sh"]),
    ("cmake and wine32 missing, no i386 yet", ALL - {"cmake", "wine32"}, "", 0, 0, 0,
     ["dpkg --print-foreign-architectures", "dpkg --add-architecture i386", "apt-get update -q",
      "apt-get install -y -q cmake wine32", "scripts/test.sh"]),
    ("wine32 missing, i386 there", ALL - {"wine32"}, "i386\n", 0, 0, 0,
     ["dpkg --print-foreign-architectures", "apt-get update -q", "apt-get install -y -q wine32",
      "scripts/test.sh"]),
    ("a fresh machine", FRESH, "", 0, 0, 0,
     ["dpkg --print-foreign-architectures", "dpkg --add-architecture i386", "apt-get update -q",
      "apt-get install -y -q " + " ".join(packages), "scripts/test.sh"]),
    ("a fresh machine, the tests fail", FRESH, "", 0, 2, 2,
     ["dpkg --print-foreign-architectures", "dpkg --add-architecture i386", "apt-get update -q",
      "apt-get install -y -q " + " ".join(packages), "scripts/test.sh"]),
    ("cmake missing, not root", ALL - {"cmake"}, "i386\n", 1000, 0, 1, []),
]


def executable(path, body):
    path.write_text("#!/usr/bin/env bash\n" + body + "\n")
    path.chmod(path.stat().st_mode | stat.S_IXUSR)


for what, installed, archs, uid, test_status, status, calls in CASES:
    with tempfile.TemporaryDirectory(prefix="drevix-ci-run-") as work:
        work = Path(work)
        tree, stubs = work / "tree", work / "bin"
        (tree / ".ci").mkdir(parents=True)
        (tree / "scripts").mkdir()
        stubs.mkdir()
        shutil.copy(source / ".ci" / "run", tree / ".ci" / "run")
        shutil.copy(source / ".ci" / "packages.txt", tree / ".ci" / "packages.txt")
        executable(tree / "scripts" / "test.sh", TEST_SCRIPT)
        for name, body in STUBS.items():
            executable(stubs / name, body)
        (work / "installed").write_text("".join(p + "\n" for p in sorted(installed)))
        log = work / "log"
        log.touch()
        env = dict(os.environ, PATH=f"{stubs}:{os.environ['PATH']}", STUB_LOG=str(log),
                   STUB_INSTALLED=str(work / "installed"), STUB_ARCHS=archs, STUB_UID=str(uid),
                   STUB_TEST_STATUS=str(test_status))
        run = subprocess.run(["bash", str(tree / ".ci" / "run")], cwd=work, env=env,
                             capture_output=True, text=True, timeout=60)
        check(run.returncode == status, f"{what}: exit status {run.returncode}, not {status} ({run.stderr!r})")
        done = [line.rstrip() for line in log.read_text().splitlines() if not line.startswith("dpkg-query ")]
        check(done == calls, f"{what}: calls {done}, not {calls}")
        asked = [line.split()[-1] for line in log.read_text().splitlines() if line.startswith("dpkg-query ")]
        check(asked == packages, f"{what}: dpkg-query asked about {asked}, not every listed package in order")
        if uid != 0 and calls == []:
            check("cmake" in run.stderr and "root" in run.stderr,
                  f"{what}: standard error names the missing package and root: {run.stderr!r}")
finish()
