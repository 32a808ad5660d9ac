#!/usr/bin/env python3
"""The library benchmark: the library window over an archive of 12,000 files and about
400,000 voices in every file form (a third of them copies), on a real X server, against
`voxtrail find x ARCHIVE` over the same archive, warm cache.

The window writes its figures to the file VOXTRAIL_BENCH_TRACE names, one `NAME VALUE`
line each: scan_done_ms (from the program's start until every voice is listed and
searchable), keystroke_ms (each key typed into the search field, until its rows are
shown), longest_wait_ms (the event loop's longest wait so far, from the first paint on, as the
main window's trace watches it), heard_ms (a key press in
the list until the voice's dump is handed to the MIDI port). Keys are typed with xdotool.

Called by scripts/bench; makes its archive in a temporary folder and removes it afterwards.
"""
import argparse
import os
import random
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import archive  # noqa: E402  (the archive benchmark's files, twice as many)

archive.FORMS = [(form, count * 2, size) for form, count, size in archive.FORMS]

# What is typed, one key at a time: names growing and shrinking, as an owner searches.
KEYS = list("brass") + ["BackSpace"] * 5 + list("pno") + ["BackSpace"] * 3 + \
    list("e.pno") + ["BackSpace"] * 5 + list("s*ng") + ["BackSpace"] * 4 + list("koto") + \
    ["BackSpace"] * 4 + list("ce")


def xdotool(display, *words):
    subprocess.run(["xdotool", *words], env={**os.environ, "DISPLAY": display},
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)


def read_trace(path):
    figures = {}
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                name, _, value = line.partition(" ")
                figures.setdefault(name, []).append(float(value))
    return figures


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return -1


def wait_for(predicate, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.02)
    return False


def library_run(voxtrail, tmp, display, trace, typing):
    """One run of the library window: its figures and its memory once the scan is done."""
    if os.path.exists(trace):
        os.remove(trace)
    env = {**os.environ, "DISPLAY": display, "VOXTRAIL_BENCH_TRACE": trace,
           "XDG_CONFIG_HOME": os.path.join(tmp, "config"), "QT_QPA_PLATFORM": "xcb"}
    process = subprocess.Popen([voxtrail, "library", "archive"], cwd=tmp, env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if not wait_for(lambda: "scan_done_ms" in read_trace(trace), 120):
            return None, -1
        rss = resident_kib(process.pid)
        if typing:
            time.sleep(0.5)
            # No window manager on the bare server: the window is given the focus directly.
            xdotool(display, "search", "--sync", "--onlyvisible", "--name", "Voxtrail library",
                    "windowfocus", "--sync")
            xdotool(display, "key", "ctrl+f")
            for key in KEYS:
                xdotool(display, "key", key)
                time.sleep(0.15)
            wait_for(lambda: len(read_trace(trace).get("keystroke_ms", [])) >= len(KEYS), 5)
            # Down through the list: each pick heard (no port: handed to nothing, timed alike).
            xdotool(display, "key", "Return")
            for _ in range(20):
                xdotool(display, "key", "Down")
                time.sleep(0.1)
        return read_trace(trace), rss
    finally:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--voxtrail", required=True)
    parser.add_argument("--runs", type=int, default=3)
    args, _ = parser.parse_known_args()
    voxtrail = os.path.abspath(args.voxtrail)
    if not shutil.which("Xvfb") or not shutil.which("xdotool"):
        print("library benchmark: needs Xvfb and xdotool (scripts/install-deps bench)")
        return 1

    rng = random.Random(23)
    display = ":73"
    server = subprocess.Popen(["Xvfb", display, "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(1)
        with tempfile.TemporaryDirectory(prefix="voxtrail-library-") as tmp:
            files, voices = archive.make_archive(os.path.join(tmp, "archive"), rng)
            find = [voxtrail, "find", "x", "archive"]
            trace = os.path.join(tmp, "trace")
            archive.run(find, tmp)  # warm the cache
            library_run(voxtrail, tmp, display, trace, False)
            find_times, scans, memory = [], [], []
            figures = {}
            for r in range(args.runs):
                find_times.append(archive.run(find, tmp))
                got, rss = library_run(voxtrail, tmp, display, trace, r == args.runs - 1)
                if got is None:
                    print("library benchmark: the window did not finish its scan")
                    return 1
                scans.append(got["scan_done_ms"][0] / 1000)
                memory.append(rss)
                if r == args.runs - 1:
                    figures = got
    finally:
        server.terminate()
        server.wait()

    find_s = statistics.median(find_times)
    scan_s = statistics.median(scans)
    ratio = scan_s / find_s
    keys = sorted(figures.get("keystroke_ms", []))
    p95 = keys[min(len(keys) - 1, int(round(0.95 * (len(keys) - 1))))] if keys else float("nan")
    longest = max(figures.get("longest_wait_ms", [float("nan")]))
    heard = sorted(figures.get("heard_ms", []))
    peak = max(memory) / 1024
    print(f"Library benchmark: {files} files, {voices} voices; medians of {args.runs} warm-cache runs")
    print(f"  voxtrail find x ARCHIVE            {find_s * 1000:8.1f} ms")
    print(f"  library: every voice searchable    {scan_s * 1000:8.1f} ms {ratio:6.2f}x  <= 1.20 "
          f"{'ok' if ratio <= 1.2 else 'OVER'}")
    print(f"  keystroke to rows shown, p95       {p95:8.1f} ms  ({len(keys)} keys; <= 16 "
          f"{'ok' if p95 <= 16 else 'OVER'})")
    print(f"  longest wait of the event loop     {longest:8.1f} ms  (<= 50 {'ok' if longest <= 50 else 'OVER'})")
    if heard:
        print(f"  key press to dump handed to port   {statistics.median(heard):8.2f} ms median, "
              f"{heard[-1]:.2f} ms most ({len(heard)} picks; <= 10)")
    print(f"  memory with every voice listed     {peak:8.1f} MiB (limit 160: {'ok' if peak <= 160 else 'OVER'})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
