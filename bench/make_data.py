#!/usr/bin/env python3
"""Generates the benchmark inputs: a client package and a repaired client.

  make_data.py package OUT.zip --bytes N --files N [--seed S]
  make_data.py client DIR --bytes N --files N [--seed S]
  make_data.py small-package OUT.zip --files N [--seed S]

A package is a ZIP of nested folders, mostly incompressible files (the
client's media) with some compressible text, every entry deflated the way a
packer does it. A client is the same kind of tree written straight to a
folder, with the SHA-256 of every file printed as "digest  size  path" lines.
A small package is a ZIP of many files of 1 to 8 KiB each (a client's
scripts, configuration and small assets), deflated, of bytes drawn from 32
letters, so that deflate has work to do and still keeps about two thirds.
Everything is derived from the seed, so two runs give identical bytes.
"""
import argparse
import hashlib
import random
import sys
import zipfile
import zlib

PIECE = 1 << 20
TEXT_SHARE = 0.15


def plan(total_bytes, files, seed):
    """Paths and sizes: sizes spread over three orders of magnitude, so there
    are many small files and a few large ones, scaled to the total."""
    rng = random.Random(seed)
    weights = [rng.lognormvariate(0, 1.6) for _ in range(files)]
    scale = total_bytes / sum(weights)
    sizes = [max(1, int(w * scale)) for w in weights]
    sizes[-1] += total_bytes - sum(sizes)
    if sizes[-1] < 1:
        sizes[-1] = 1
    folders = [""]
    for _ in range(max(1, files // 12)):
        parent = rng.choice(folders)
        if parent.count("/") >= 4:
            parent = ""
        folders.append(f"{parent}dir{len(folders):03d}/")
    entries = [("vorn.exe", min(sizes[0], 48 << 20), False)]
    for index, size in enumerate(sizes[1:], start=1):
        folder = rng.choice(folders)
        text = rng.random() < TEXT_SHARE
        name = f"{folder}file{index:05d}.{'txt' if text else 'pak'}"
        entries.append((name, size, text))
    return entries


def text_block(rng, size):
    words = [b"skarnhold", b"vorn", b"patch", b"asset", b"level", b"shader", b"0", b"1", b"\n"]
    out = bytearray()
    while len(out) < size:
        out += b" ".join(rng.choices(words, k=64))
    return bytes(out[:size])


def content(name, size, text, seed):
    """The file's bytes in pieces of at most PIECE."""
    rng = random.Random(f"{seed}:{name}")
    left = size
    while left > 0:
        count = min(PIECE, left)
        yield text_block(rng, count) if text else rng.randbytes(count)
        left -= count


def make_package(out, total_bytes, files, seed):
    with zipfile.ZipFile(out, "w", allowZip64=True) as archive:
        for name, size, text in plan(total_bytes, files, seed):
            info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            # Random data leaves deflate's stored blocks whatever the level;
            # the fast level only saves generation time.
            info._compresslevel = 6 if text else 1
            info.file_size = size
            with archive.open(info, "w", force_zip64=size > (1 << 30)) as entry:
                for piece in content(name, size, text, seed):
                    entry.write(piece)


SMALL_LETTERS = bytes(b"abcdefghijklmnopqrstuvwxyz012345"[i % 32] for i in range(256))


def make_small_package(out, files, seed):
    rng = random.Random(f"{seed}:small")
    with zipfile.ZipFile(out, "w") as archive:
        for index in range(files):
            name = f"set{index % 100:02d}/file{index:06d}.dat"
            info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            data = rng.randbytes(rng.randint(1 << 10, 8 << 10)).translate(SMALL_LETTERS)
            archive.writestr(info, data)


def make_client(folder, total_bytes, files, seed):
    import os

    for name, size, text in plan(total_bytes, files, seed):
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        digest = hashlib.sha256()
        with open(path, "wb") as handle:
            for piece in content(name, size, text, seed):
                digest.update(piece)
                handle.write(piece)
        print(f"{digest.hexdigest()}  {size}  {name}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kind", choices=["package", "client", "small-package"])
    parser.add_argument("out")
    parser.add_argument("--bytes", type=int)
    parser.add_argument("--files", type=int, required=True)
    parser.add_argument("--seed", default="skarnhold")
    args = parser.parse_args()
    if args.kind == "small-package":
        make_small_package(args.out, args.files, args.seed)
    elif args.bytes is None:
        parser.error("--bytes is required")
    elif args.kind == "package":
        make_package(args.out, args.bytes, args.files, args.seed)
    else:
        make_client(args.out, args.bytes, args.files, args.seed)
    return 0


if __name__ == "__main__":
    sys.exit(main())
