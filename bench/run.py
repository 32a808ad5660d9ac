#!/usr/bin/env python3
"""Runs Voxtrail against its yardsticks, interleaved, and prints medians and ratios.

Called by scripts/bench with the built programs; makes its own corpus of banks in a
temporary folder and removes it afterwards.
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

BANK_SIZE = 4104
VOICE_SIZE = 128
NAME_OFFSET = 118
WORDS = [b"BRASS", b"PIANO", b"E.PNO", b"STRINGS", b"BELL", b"ORGAN", b"BASS", b"CLAV",
         b"FLUTE", b"KOTO", b"MARIMBA", b"SYN", b"PAD", b"CHOIR", b"HARP", b"TUBA"]


def make_bank(rng):
    """A 32-voice dump with plausible names and, now and then, bytes a terminal must not see."""
    data = bytearray(rng.randbytes(4096))
    for v in range(32):
        name = rng.choice(WORDS) + b" " + str(rng.randrange(100)).encode()
        if rng.random() < 0.05:
            name = name[:4] + bytes([rng.choice([0x00, 0x07, 0x1B, 0x7F, 0xA5])]) + name[5:]
        name = name[:10].ljust(10, b" ")
        start = v * VOICE_SIZE + NAME_OFFSET
        data[start:start + 10] = name
    return bytes([0xF0, 0x43, 0x00, 0x09, 0x20, 0x00]) + bytes(data) + bytes([0x00, 0xF7])


def make_corpus(folder, count, rng):
    os.makedirs(folder)
    names = []
    for i in range(1, count + 1):
        # Mixed case and unpadded numbers, as collections are named.
        name = f"{'Bank' if i % 3 == 0 else 'bank'}{i}.syx"
        with open(os.path.join(folder, name), "wb") as f:
            f.write(make_bank(rng))
        names.append(name)
    return names


def timed(cmd, cwd, out):
    start = time.monotonic()
    subprocess.run(cmd, cwd=cwd, stdout=out, stderr=subprocess.DEVNULL, check=False)
    return time.monotonic() - start


def start_xvfb():
    """A private X server for the runs; the caller stops it. Returns (process, display)."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                               "-nolisten", "tcp"], pass_fds=(write_end,),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        number = f.readline().strip()
    if not number:
        server.kill()
        server.wait()
        raise RuntimeError("Xvfb did not start")
    return server, ":" + number


def trace_window(cmd, cwd, seconds, trace, display):
    env = dict(os.environ, VOXTRAIL_BENCH_TRACE=trace, VOXTRAIL_BENCH_SECONDS=str(seconds))
    if display:
        env.update(QT_QPA_PLATFORM="xcb", DISPLAY=display)
    else:
        env["QT_QPA_PLATFORM"] = "offscreen"
    if os.path.exists(trace):
        os.remove(trace)
    start = time.monotonic()
    subprocess.run(cmd, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=seconds + 60, check=False)
    values = {}
    with open(trace) as f:
        for line in f:
            key, value = line.split()
            values[key] = float(value)
    values["first_paint_s"] = values["first_paint_monotonic"] - start
    return values


def row(label, ours, ref, target, unit="ms", scale=1000.0):
    ratio = ours / ref if ref else float("nan")
    verdict = "" if target is None else ("ok" if ratio <= target else "OVER")
    target_text = "" if target is None else f"<= {target:.2f}"
    print(f"  {label:<38} {ours * scale:10.1f} {ref * scale:10.1f} {unit:<4} {ratio:6.2f}x  {target_text:<8} {verdict}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--voxtrail", required=True)
    parser.add_argument("--names-ref", required=True)
    parser.add_argument("--bare-window", required=True)
    parser.add_argument("--widgets-window",
                        help="the memory yardstick: a window with the same controls and file models")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--banks", type=int, default=10000)
    parser.add_argument("--platform", choices=["xvfb", "offscreen"],
                        default="xvfb" if shutil.which("Xvfb") else "offscreen")
    args = parser.parse_args()
    for key in ("voxtrail", "names_ref", "bare_window", "widgets_window"):
        if getattr(args, key):
            setattr(args, key, os.path.abspath(getattr(args, key)))

    rng = random.Random(7)
    with tempfile.TemporaryDirectory(prefix="voxtrail-bench-") as tmp:
        big = os.path.join(tmp, "big")
        small = os.path.join(tmp, "small")
        big_names = make_corpus(big, args.banks, rng)
        make_corpus(small, 50, rng)
        trace = os.path.join(tmp, "trace")

        # names: the same lines from both, then interleaved timings over the warm cache.
        ours_out = subprocess.run([args.voxtrail, "names", *big_names], cwd=big, capture_output=True).stdout
        ref_out = subprocess.run([args.names_ref, *big_names], cwd=big, capture_output=True).stdout
        if ours_out != ref_out:
            print("bench: voxtrail names and the C reference print different lines", file=sys.stderr)
            return 1
        names = {"ours": [], "ref": []}
        with open(os.devnull, "wb") as null:
            for r in range(args.runs * 2):
                order = [("ours", [args.voxtrail, "names"]), ("ref", [args.names_ref])]
                for key, cmd in order if r % 2 == 0 else reversed(order):
                    names[key].append(timed(cmd + big_names, big, null))

        server, display = start_xvfb() if args.platform == "xvfb" else (None, None)
        try:
            small_runs, big_runs = window_runs(args, small, big, trace, display)
        finally:
            if server:
                server.terminate()
                server.wait()

    report(args, names, small_runs, big_runs)
    return 0


def window_runs(args, small, big, trace, display):
    # The window in a folder of 50 banks against the bare window (start) and the window of
    # the same controls (memory), in turn.
    small_runs = {"ours": [], "ref": [], "widgets": []}
    order = [("ours", [args.voxtrail]), ("ref", [args.bare_window])]
    if args.widgets_window:
        order.append(("widgets", [args.widgets_window]))
    for r in range(args.runs):
        for key, cmd in order[r % len(order):] + order[:r % len(order)]:
            small_runs[key].append(trace_window(cmd, small, 3, trace, display))

    # The window in the big folder: its own figures against fixed limits.
    big_runs = [trace_window([args.voxtrail], big, 15, trace, display) for _ in range(max(1, args.runs // 2))]
    return small_runs, big_runs


def report(args, names, small_runs, big_runs):

    def med(runs, key):
        return statistics.median(run[key] for run in runs)

    print(f"Voxtrail benchmark: medians of {args.runs} interleaved runs ({args.platform} platform)")
    print(f"  {'':<38} {'voxtrail':>10} {'reference':>10}      {'ratio':>7}  target")
    row(f"names over {args.banks} banks, one process", statistics.median(names["ours"]),
        statistics.median(names["ref"]), 1.3)
    row("window start to first paint (50 banks)", med(small_runs["ours"], "first_paint_s"),
        med(small_runs["ref"], "first_paint_s"), 1.5)
    row("window memory 2 s after first paint", med(small_runs["ours"], "rss_kib_2s"),
        med(small_runs["ref"], "rss_kib_2s"), 1.3, unit="MiB", scale=1 / 1024)
    if small_runs["widgets"]:
        row("  against the same controls", med(small_runs["ours"], "rss_kib_2s"),
            med(small_runs["widgets"], "rss_kib_2s"), 1.1, unit="MiB", scale=1 / 1024)
    row("window CPU 3 s after first paint", med(small_runs["ours"], "cpu_s"),
        med(small_runs["ref"], "cpu_s"), None)
    print(f"Window started in the folder of {args.banks} banks (median of {len(big_runs)}):")
    stall = med(big_runs, "longest_wait_s")
    cpu = med(big_runs, "cpu_s")
    print(f"  start to first paint {med(big_runs, 'first_paint_s') * 1000:.1f} ms; "
          f"longest wait after it {stall * 1000:.1f} ms (limit 150: {'ok' if stall <= 0.15 else 'OVER'}); "
          f"CPU in the next 15 s {cpu:.3f} s (limit 0.5: {'ok' if cpu < 0.5 else 'OVER'})")
    print("  each run: " + ", ".join(f"wait {r['longest_wait_s'] * 1000:.0f} ms / CPU {r['cpu_s']:.2f} s"
                                       for r in big_runs))


if __name__ == "__main__":
    sys.exit(main())
