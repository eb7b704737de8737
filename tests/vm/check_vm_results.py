#!/usr/bin/env python3
import sys, pathlib
for p in sorted(pathlib.Path(sys.argv[1]).rglob('*')):
    if p.is_file() and p.suffix != '.bin':
        print('=====', p); print(p.read_text(errors='replace'))
