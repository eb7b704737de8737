#!/usr/bin/env python3
"""collectors/drevix_prometheus.py on its command line and on input that is
no drevix --json document: --help explains it and ends with 0, a command
line it cannot take ends with 2 and its usage line, an input it cannot read
with 1 and one line; none of them prints a traceback or leaves a file.

    check_converter_usage.py SOURCE_FOLDER
"""
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from tally import check, finish  # noqa: E402

converter = Path(sys.argv[1]).resolve() / "collectors" / "drevix_prometheus.py"
USAGE = "usage: drevix --json | drevix_prometheus.py [--label NAME=VALUE ...] OUTPUT.prom"
# A drive object of drevix --json, cut down to what one sample needs.
DOCUMENT = '{"drevix": {"version": "0.6a", "messages": [], "exit_status": 0}}'

# (what, arguments, standard input, exit status, words on standard output,
#  words on standard error, output file written)
CASES = [
    ("--help", ["--help"], "", 0, [USAGE, "OUTPUT.prom", "--label NAME=VALUE", "standard input",
                                   "textfile collector", ".partial"], [], False),
    ("-h", ["-h"], "", 0, [USAGE], [], False),
    ("--help after the output", ["OUT", "--help"], DOCUMENT, 0, [USAGE], [], False),
    ("no output file", [], DOCUMENT, 2, [], [USAGE, "OUTPUT.prom"], False),
    ("two output files", ["OUT", "more"], DOCUMENT, 2, [], [USAGE, "more"], False),
    ("a label without =", ["--label", "host", "OUT"], DOCUMENT, 2, [], [USAGE, "'host' is not NAME=VALUE"], False),
    ("a label without a name", ["--label", "=x", "OUT"], DOCUMENT, 2, [], [USAGE, "NAME=VALUE"], False),
    ("an unknown option", ["--lable", "a=b", "OUT"], DOCUMENT, 2, [], [USAGE, "--lable"], False),
    ("empty input", ["OUT"], "", 1, [], ["no drevix --json document"], False),
    ("input cut short", ["OUT"], DOCUMENT[:20], 1, [], ["no drevix --json document"], False),
    ("a list, not an object", ["OUT"], "[1, 2]", 1, [], ["no drevix --json document"], False),
    ("drives not a list", ["OUT"], '{"drives": 5}', 1, [], ["no drevix --json document"], False),
    ("a verdict of no known health", ["OUT"], '{"drevix": {"verdict": {"health": "X", "reasons": []}}}', 1, [],
     ["no drevix --json document"], False),
    ("a document, labels given", ["--label", "host=a=b", "--label", "site=x", "OUT"], DOCUMENT, 0, [], [], True),
]

for what, arguments, stdin, status, out_words, err_words, written in CASES:
    with tempfile.TemporaryDirectory(prefix="drevix-converter-") as work:
        target = Path(work) / "drevix.prom"
        run = subprocess.run([sys.executable, str(converter)] + [str(target) if a == "OUT" else a for a in arguments],
                             input=stdin, capture_output=True, text=True, timeout=30, cwd=work)
        check(run.returncode == status, f"{what}: exit status {run.returncode}, not {status}")
        check("Traceback" not in run.stderr, f"{what}: a traceback: {run.stderr!r}")
        # The help text is wrapped to the terminal's width: words are looked
        # for across its line ends.
        flowing = " ".join(run.stdout.split())
        for word in out_words:
            check(word in flowing, f"{what}: standard output lacks {word!r}: {run.stdout!r}")
        for word in err_words:
            check(word in run.stderr, f"{what}: standard error lacks {word!r}: {run.stderr!r}")
        if not err_words:
            check(run.stderr == "", f"{what}: standard error {run.stderr!r}")
        if status != 0:
            check(len(run.stderr.splitlines()) <= 2, f"{what}: more than the usage and one line: {run.stderr!r}")
        check(target.exists() == written, f"{what}: {target.name} {'not ' if written else ''}written")
        check(not Path(str(target) + ".partial").exists(), f"{what}: a .partial file left")
        check(sorted(p.name for p in Path(work).iterdir()) == (["drevix.prom"] if written else []),
              f"{what}: the folder holds {sorted(p.name for p in Path(work).iterdir())}")
        if written and target.exists():
            sample = [line for line in target.read_text().splitlines() if line.startswith("drevix_exit_status{")]
            check(len(sample) == 1 and sample[0].endswith('",host="a=b",site="x"} 0'),
                  f"{what}: the labels given, last on the sample: {sample}")
finish()
