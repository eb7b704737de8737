#!/usr/bin/env python3
"""Every JSON document the test program's --json runs produce, validated
against the schema with Debian's python3-jsonschema: the test program is run
over its JsonRun cases with DREVIX_JSON_DOCUMENTS naming a fresh folder, and
each document it leaves there must be strict JSON (pure ASCII, no member name
twice, integers only) and valid against the schema.

    check_documents.py TEST_PROGRAM SCHEMA WORK_FOLDER
"""
import json
import os
import shutil
import subprocess
import sys
from pathlib import Path

import jsonschema

program, schema_path, work = sys.argv[1], Path(sys.argv[2]), Path(sys.argv[3])


def unique_members(pairs):
    names = [name for name, _ in pairs]
    if len(names) != len(set(names)):
        raise ValueError(f"member name twice in {names}")
    return dict(pairs)


def refuse_fraction(text):
    raise ValueError(f"number {text} is not an integer")


shutil.rmtree(work, ignore_errors=True)
work.mkdir(parents=True)
environment = dict(os.environ, DREVIX_JSON_DOCUMENTS=str(work))
done = subprocess.run([program, "--gtest_filter=JsonRun.*"], env=environment,
                      capture_output=True, text=True, timeout=120)
if done.returncode != 0:
    print(done.stdout[-4000:], done.stderr[-2000:])
    sys.exit("the test program's JsonRun cases failed")

schema = json.loads(schema_path.read_text())
validator = jsonschema.Draft202012Validator(schema)
documents = sorted(work.glob("*.json"))
failures = []
for path in documents:
    raw = path.read_bytes()
    try:
        raw.decode("ascii")
        document = json.loads(raw, object_pairs_hook=unique_members,
                              parse_float=refuse_fraction, parse_constant=refuse_fraction)
    except ValueError as error:
        failures.append(f"{path.name}: not strict JSON: {error}")
        continue
    for error in validator.iter_errors(document):
        failures.append(f"{path.name}: {error.json_path}: {error.message}")
# The forms the runs must have produced: a drive object, every drive.
kinds = {"drives" in json.loads(path.read_bytes()) for path in documents}
if len(documents) < 10 or kinds != {True, False}:
    failures.append(f"only {len(documents)} documents, forms {kinds}")
for failure in failures:
    print("FAILED:", failure)
print(f"{len(documents)} documents checked against {schema_path.name}")
sys.exit(1 if failures else 0)
