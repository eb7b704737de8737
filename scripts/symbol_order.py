#!/usr/bin/env python3
"""Turns the addresses drevix's traced runs touched into the linker's symbol
ordering file: the functions first, in the order the runs first executed
them, then every other processor variant of a C library string function among
them (the library picks one variant at start-up, by the processor it meets,
so a machine other than the tracing one runs a sibling), then the data in
the order first read or written: what is smaller than a page first, so that
the run's small data share a few pages, then the buffers and tables of a
page or more, which take pages of their own whatever their place.

  symbol_order.py PROGRAM ORDER_FILE TOUCHED...

PROGRAM is the traced build (its own symbol table maps the addresses), each
TOUCHED a file of "I ADDRESS" (executed) and "D ADDRESS" (read or written)
lines in hexadecimal, first touch first; the runs are taken in the order
given, each adding what the ones before it did not touch."""
import bisect
import re
import subprocess
import sys

PAGE_BYTES = 4096
CODE_TYPES = set("tTwWiI")
DATA_TYPES = set("dDbBrRvVgGsS")
# A glibc multiarch variant: __memmove_sse2_unaligned, __strlen_avx2,
# __strcasecmp_l_sse42, __memset_avx512_unaligned_erms, __strchr_evex.
VARIANT = re.compile(r"^(__\w+?)_(?:sse2|ssse3|sse4_1|sse4_2|sse42|avx2?|avx512\w*|evex\w*|erms)\w*$")


def symbols(program):
    """(address, size, name, code) of each symbol, by address. A function the
    symbol table gives no size (frame_dummy, an IFUNC's resolver) runs to the
    next symbol."""
    listing = subprocess.run(["nm", "-S", "-n", program], capture_output=True,
                             text=True, check=True).stdout
    found = []
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) == 3:
            fields.insert(1, "0")
        if len(fields) != 4 or not (fields[2] in CODE_TYPES or fields[2] in DATA_TYPES):
            continue
        found.append([int(fields[0], 16), int(fields[1], 16), fields[3], fields[2] in CODE_TYPES])
    for entry, after in zip(found, found[1:] + [None]):
        if entry[1] == 0 and entry[3] and after:
            entry[1] = after[0] - entry[0]
    return [tuple(entry) for entry in found if entry[1] > 0]


def touched_symbols(table, starts, touched):
    """The symbols the addresses of one touched file fall in, first touch first."""
    named = []
    with open(touched) as lines:
        for line in lines:
            fields = line.split()
            if len(fields) != 2:
                continue
            address = int(fields[1], 16)
            at = bisect.bisect_right(starts, address) - 1
            if at >= 0 and address < table[at][0] + table[at][1]:
                named.append(table[at])
    return named


def order(program, touched_files):
    table = symbols(program)
    starts = [entry[0] for entry in table]
    seen = set()
    code, small, large = [], [], []
    for touched in touched_files:
        for _, size, name, is_code in touched_symbols(table, starts, touched):
            if name not in seen:
                seen.add(name)
                (code if is_code else small if size < PAGE_BYTES else large).append(name)
    families = {}
    for _, _, name, is_code in table:
        match = VARIANT.match(name)
        if is_code and match:
            families.setdefault(match.group(1), []).append(name)
    siblings = []
    for name in code:
        match = VARIANT.match(name)
        for sibling in families.get(match.group(1), []) if match else []:
            if sibling not in seen:
                seen.add(sibling)
                siblings.append(sibling)
    return code, siblings, small + large


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    program, out = sys.argv[1], sys.argv[2]
    code, siblings, data = order(program, sys.argv[3:])
    with open(out, "w") as file:
        file.write("# The Linux program's symbols in the order its common runs first touch\n"
                   "# them, for the linker (lld's --symbol-ordering-file): written by\n"
                   "# scripts/symbol_order.sh, do not edit by hand.\n")
        file.write("# Executed, first touch first:\n")
        file.write("".join(name + "\n" for name in code))
        file.write("# The other processor variants of the string functions above:\n")
        file.write("".join(name + "\n" for name in siblings))
        file.write("# Read or written, first touch first:\n")
        file.write("".join(name + "\n" for name in data))
    print(f"{out}: {len(code)} functions, {len(siblings)} variants, {len(data)} data symbols")


if __name__ == "__main__":
    main()
