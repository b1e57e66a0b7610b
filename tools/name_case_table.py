#!/usr/bin/env python3
"""Prints the rows of kUpcaseRuns in src/platform/name_case.cpp.

Windows' file systems compare names by upcasing each UTF-16 unit with a table
of case pairs: a letter is upcased only when its capital lowercases back to it
(so "ä" meets "Ä", while "ı", "ſ", "µ" and "ς" keep their own names). The C
library's simple case mappings of the machine give those pairs; path_parts_test
checks the table against the C library here and against Windows' own table
under Wine. Run it on a system with a newer Unicode to add the pairs it adds.
"""
import ctypes
import locale

locale.setlocale(locale.LC_CTYPE, "C.UTF-8")
libc = ctypes.CDLL("libc.so.6")
for name in ("towupper", "towlower"):
    getattr(libc, name).restype = ctypes.c_uint32
    getattr(libc, name).argtypes = [ctypes.c_uint32]

pairs = []
for c in range(0x80, 0x10000):
    if 0xD800 <= c <= 0xDFFF:
        continue
    upper = libc.towupper(c)
    if upper != c and upper < 0x10000 and libc.towlower(upper) == c:
        pairs.append((c, upper - c))

# Runs of letters that move by one distance, every letter (step 1) or every
# other one (step 2), with no other mapped letter inside.
runs = []
for c, delta in pairs:
    if runs:
        first, last, run_delta, step = runs[-1]
        gap = c - last
        if delta == run_delta and (gap == step or (first == last and gap in (1, 2))):
            runs[-1] = (first, c, delta, gap)
            continue
    runs.append((c, c, delta, 1))

for first, last, delta, step in runs:
    print(f"    {{0x{first:04X}, 0x{last:04X}, {delta}, {step}}},")
