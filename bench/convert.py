#!/usr/bin/env python3
"""The convert benchmark: `voxtrail convert` of 30,000 banks (30 files of 1,000 banks each)
into 30,000 bank files, against a C program that reads the same files and writes each bank
to a file of its own with one flush at the end (write_banks); medians of interleaved runs.

Called by scripts/bench; makes its files in a temporary folder and removes it afterwards.
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from archive import bank_dump, random_parameters  # noqa: E402

FILES = 30
BANKS_PER_FILE = 1000


def timed(cmd, cwd, out):
    """Wall time of one run into a fresh, empty output folder."""
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    subprocess.run(["sync"], check=False)
    start = time.monotonic()
    result = subprocess.run(cmd, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            check=False)
    elapsed = time.monotonic() - start
    if result.returncode != 0:
        sys.exit(f"{cmd[0]} failed with {result.returncode}")
    return elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--voxtrail", required=True)
    parser.add_argument("--write-banks", required=True)
    parser.add_argument("--runs", type=int, default=3)
    args, _ = parser.parse_known_args()
    voxtrail = os.path.abspath(args.voxtrail)
    writer = os.path.abspath(args.write_banks)

    rng = random.Random(23)
    with tempfile.TemporaryDirectory(prefix="voxtrail-convert-") as tmp:
        # Each file: 1,000 banks made from 40 made-up ones, renamed, so that every bank
        # differs and making them takes seconds, not minutes.
        base = [[random_parameters(rng) for _ in range(32)] for _ in range(40)]
        inputs = []
        for f in range(FILES):
            path = os.path.join(tmp, f"in{f:02d}.syx")
            with open(path, "wb") as out:
                for b in range(BANKS_PER_FILE):
                    voices = [v[:145] + list(f"V{f:02d}{b:04d}{k % 10}".encode()[:10].ljust(10))
                              for k, v in enumerate(base[b % len(base)])]
                    out.write(bank_dump(voices))
            inputs.append(os.path.basename(path))
        commands = {
            "ref": [writer, "out"] + inputs,
            "convert": [voxtrail, "convert"] + inputs + ["-o", "out/all.syx"],
        }
        times = {key: [] for key in commands}
        for r in range(args.runs * 2):
            order = list(commands) if r % 2 == 0 else list(reversed(commands))
            for key in order:
                times[key].append(timed(commands[key], tmp, os.path.join(tmp, "out")))

    ref = statistics.median(times["ref"])
    ours = statistics.median(times["convert"])
    ratio = ours / ref
    print(f"Convert benchmark: {FILES * BANKS_PER_FILE} banks into as many files; medians of "
          f"{args.runs * 2} interleaved runs")
    print(f"  {'write_banks (C, one flush)':<34} {ref * 1000:8.1f} ms")
    print(f"  {'voxtrail convert':<34} {ours * 1000:8.1f} ms {ratio:6.2f}x  <= 2.00 "
          f"{'ok' if ratio <= 2.0 else 'OVER'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
