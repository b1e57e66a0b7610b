"""The floor under the install and repair figures: OpenSSL's own digest tool
over the same bytes, one process, timed alternately with the launcher.

The launcher can unpack or check no faster than the machine digests: the
install digests the whole package before it unpacks anything, and the repair
check digests every file of the client. Used by bench/run.py; kept apart so
that the figures it adds stay one block.
"""
import os
import subprocess
import sys

# Goals as ratios of the launcher's time to the floor's: on a machine of many
# cores the work after the package's digest is spread over them, and the
# repair check digests several files at once. On two cores or fewer the goal is
# that neither figure is worse than it was before the work was spread:
# 2026-12-18, 2 cores of 8, same harness.
INSTALL_GOAL = 1.6
REPAIR_GOAL = 0.4
INSTALL_GOAL_FEW_CORES = 3.3
REPAIR_GOAL_FEW_CORES = 0.95


def few_cores():
    return len(os.sched_getaffinity(0)) <= 2


def openssl_digest(run_timed, paths, cwd=None):
    """Seconds for one `openssl dgst -sha256` over every path, in one process."""
    command = ["openssl", "dgst", "-sha256"] + list(paths)
    with open(os.devnull, "w") as sink:
        seconds, _, status = run_timed(command, cwd=cwd, stdout=sink)
    if status != 0:
        sys.exit("bench: openssl dgst -sha256 failed")
    return seconds


def install_line(launcher_seconds, floor_seconds):
    goal = INSTALL_GOAL_FEW_CORES if few_cores() else INSTALL_GOAL
    ratio = launcher_seconds / floor_seconds
    return (f"launcher {launcher_seconds:.2f} s, openssl dgst -sha256 of the package "
            f"{floor_seconds:.2f} s, ratio {ratio:.2f} (goal <= {goal:.2f})", ratio <= goal)


def repair_line(launcher_seconds, floor_seconds, files):
    goal = REPAIR_GOAL_FEW_CORES if few_cores() else REPAIR_GOAL
    ratio = launcher_seconds / floor_seconds
    return (f"launcher {launcher_seconds:.2f} s, openssl dgst -sha256 over the {files} files "
            f"{floor_seconds:.2f} s, ratio {ratio:.2f} (goal <= {goal:.2f})", ratio <= goal)
