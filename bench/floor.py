"""The floors under the install and repair figures: what this machine can do
with plain tools at best, on the cores the run may use, timed alternately with
the launcher.

- Install: the package must be digested whole before anything is unpacked,
  so its critical path is the SHA-256 of the package (receiving and writing
  it can go beside the digest) followed by unpacking it on every core. The
  digest is taken at OpenSSL's own rate for 1 MiB blocks (`openssl speed`),
  as the bytes are already in memory when they arrive; the unpacking is
  the directory read once and every core reading its entries' own bytes
  (`bench-unpack-floor`, bench/unpack_floor.cpp), into a folder in the same
  state as the launcher's: the previous run's output removed and written out
  just before.
- Repair check: every file digested by OpenSSL on every core, largest first,
  in 1 MiB reads, by one process (`bench-digest-floor`,
  bench/digest_floor.cpp), which checks each digest against the list.

`openssl dgst` would flatter the launcher: it reads 8 KiB at a time, and one
process per file (or per 64 files under `xargs -P`) costs more than the
digests of small files. Used by bench/run.py; kept apart so that the figures
it adds stay one block.
"""
import os
import subprocess
import sys

MIB = 1 << 20

# Goals as ratios of the launcher's time to the floor's, on any number of
# cores: the floors are measured on the same cores as the launcher.
INSTALL_GOAL = 1.5
REPAIR_GOAL = 1.1


def cores():
    return len(os.sched_getaffinity(0))


def digest_seconds(size):
    """Seconds OpenSSL's SHA-256 needs for size bytes at the rate it reports
    for 1 MiB blocks over one second."""
    answer = subprocess.run(["openssl", "speed", "-mr", "-evp", "sha256", "-bytes", str(MIB),
                             "-seconds", "1"], capture_output=True, text=True)
    rates = [line.rsplit(":", 1)[1] for line in answer.stdout.splitlines()
             if line.startswith("+F:")]
    if answer.returncode != 0 or not rates:
        sys.exit(f"bench: openssl speed failed: {answer.stderr[-500:]}")
    return size / float(rates[-1])


def unpack_seconds(run_timed, program, package, folder):
    """Seconds for bench-unpack-floor (zlib on every usable core) to
    unpack package into folder, which must not exist."""
    seconds, _, status = run_timed([program, package, folder])
    if status != 0:
        sys.exit("bench: bench-unpack-floor failed")
    return seconds


def parallel_digest(run_timed, program, sums, folder):
    """Seconds for bench-digest-floor to digest every file that sums lists
    ("DIGEST  PATH" lines, PATH relative to folder) and find each intact."""
    seconds, _, status = run_timed([program, sums, folder])
    if status != 0:
        sys.exit("bench: bench-digest-floor did not find every file intact")
    return seconds


def install_line(launcher_seconds, digest, unpack):
    path = digest + unpack
    ratio = launcher_seconds / path
    return (f"launcher {launcher_seconds:.2f} s, critical path {path:.2f} s (SHA-256 at "
            f"OpenSSL's rate {digest:.2f} s, then unpacking on {cores()} cores {unpack:.2f} s), "
            f"ratio {ratio:.2f} (goal <= {INSTALL_GOAL:.2f})", ratio <= INSTALL_GOAL)


def repair_line(launcher_seconds, floor_seconds, files):
    ratio = launcher_seconds / floor_seconds
    return (f"launcher {launcher_seconds:.2f} s, OpenSSL SHA-256 on {cores()} cores over "
            f"the {files} files {floor_seconds:.2f} s, ratio {ratio:.2f} "
            f"(goal <= {REPAIR_GOAL:.2f})", ratio <= REPAIR_GOAL)
