#!/usr/bin/env python3
"""The README's example outputs are what the program prints: each block
after a comment <!-- output of "ARGUMENTS" over FOLDER --> must be lines
the program prints, in that order and one after the other, when it runs
with ARGUMENTS in a copy of FOLDER (a folder of dump files in the sources).

    check_readme_examples.py DREVIX SOURCE_FOLDER
"""
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from tally import check, finish  # noqa: E402

drevix, source = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
readme = (source / "README.md").read_text().split("\n")
MARKER = re.compile(r'^<!-- output of "([^"]*)" over (\S+) -->$')


def block_after(start):
    """The indented block that follows line `start` (after blank lines),
    without its four spaces of indentation."""
    at = start + 1
    while at < len(readme) and not readme[at].strip():
        at += 1
    block = []
    while at < len(readme) and (readme[at].startswith("    ") or not readme[at].strip()):
        block.append(readme[at][4:].rstrip())
        at += 1
    while block and not block[-1]:
        block.pop()
    return block


examples = [(i, MARKER.match(line)) for i, line in enumerate(readme) if MARKER.match(line)]
check(examples, "README.md holds no marked example")
for at, found in examples:
    arguments, folder = found.group(1).split(), source / found.group(2)
    block = block_after(at)
    check(block, f"line {at + 1}: no example block after the comment")
    with tempfile.TemporaryDirectory(prefix="drevix-readme-") as work:
        for dump in folder.glob("*.bin"):
            shutil.copy(dump, work)
        run = subprocess.run([str(drevix)] + arguments, cwd=work, capture_output=True, timeout=30)
    printed = [line.rstrip() for line in run.stdout.decode("latin-1").split("\n")]
    found_at = [i for i in range(len(printed) - len(block) + 1) if printed[i:i + len(block)] == block]
    check(block and found_at, f"line {at + 1}: drevix {found.group(1)} over {found.group(2)} does not print "
          f"the example; it prints:\n" + "\n".join(printed))
finish()
