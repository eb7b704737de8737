"""The tally the test scripts keep: each check passes or is named as it
fails, and the closing line counts both ("N passed, N failed"), the line the
test runner's log is read for."""
import sys

failures = []
passed = 0


def check(condition, what):
    global passed
    if condition:
        passed += 1
    else:
        failures.append(what)
        print("FAILED:", what)


def finish():
    """The closing line, and the script's exit status: 1 when a check failed."""
    print(f"{passed} passed, {len(failures)} failed")
    sys.exit(1 if failures else 0)
