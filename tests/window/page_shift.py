#!/usr/bin/env python3
"""How far the page moved up between two screenshots, in pixels.

    page_shift.py BEFORE.png AFTER.png X TOP BOTTOM

Compares the column X of the two pictures between the rows TOP and BOTTOM
(screen rows) and prints the shift under which the most rows agree, or -1 when
no shift makes at least nine rows in ten agree.
"""
import subprocess
import sys


def column(picture: str, x: int, top: int, bottom: int) -> bytes:
    return subprocess.run(
        ["convert", picture, "-crop", f"1x{bottom - top}+{x}+{top}", "+repage",
         "-colorspace", "Gray", "-depth", "8", "gray:-"],
        check=True, capture_output=True).stdout


def main() -> int:
    before_file, after_file, x, top, bottom = sys.argv[1:6]
    x, top, bottom = int(x), int(top), int(bottom)
    before = column(before_file, x, top, bottom)
    after = column(after_file, x, top, bottom)
    best_shift, best_share = -1, 0.0
    # Half the height at least must overlap, or a plain run would match anything.
    for shift in range(0, len(before) // 2):
        rows = len(before) - shift
        agree = sum(1 for y in range(rows) if abs(after[y] - before[y + shift]) <= 3)
        if agree / rows > best_share:
            best_shift, best_share = shift, agree / rows
    print(best_shift if best_share >= 0.9 else -1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
