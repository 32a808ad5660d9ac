#!/usr/bin/env python3
"""The archive benchmark: `voxtrail find` and `voxtrail duplicates` over an archive of
6,000 files and about 200,000 voices in every file form, against a C program that opens
and reads every file once on one thread (read_all), from interleaved warm-cache runs; and
the peak memory of `duplicates`. Then `duplicates --near 3` against `duplicates` (with its
peak memory) and `similar` against `find`.

Called by scripts/bench; makes its archive in a temporary folder and removes it afterwards.
"""
import argparse
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

WORDS = [b"BRASS", b"PIANO", b"E.PNO", b"STRINGS", b"BELL", b"ORGAN", b"BASS", b"CLAV",
         b"FLUTE", b"KOTO", b"CELLO", b"SYN", b"PAD", b"CHOIR", b"HARP", b"TUBA"]

# Ranges of the 21 operator parameters and the 19 voice parameters, in parameter order.
OP_RANGES = [99] * 8 + [99, 99, 99, 3, 3, 7, 3, 7, 99, 1, 31, 99, 14]
VOICE_RANGES = [99] * 8 + [31, 7, 1, 99, 99, 99, 99, 1, 5, 7, 48]


def random_parameters(rng):
    """155 parameter values of a voice: six operators (OP6 first), the voice, the name."""
    values = []
    for _ in range(6):
        values += [rng.randint(0, top) for top in OP_RANGES]
    values += [rng.randint(0, top) for top in VOICE_RANGES]
    name = (rng.choice(WORDS) + b" " + str(rng.randrange(100)).encode())[:10].ljust(10, b" ")
    return values + list(name)


def pack(p):
    """The 128-byte packed record of 155 parameter values."""
    out = bytearray()
    for op in range(6):
        o = p[op * 21:(op + 1) * 21]
        out += bytes(o[0:11])
        out += bytes([o[11] | o[12] << 2, o[13] | o[20] << 3, o[14] | o[15] << 2, o[16],
                      o[17] | o[18] << 1, o[19]])
    v = p[126:145]
    out += bytes(v[0:8])
    out += bytes([v[8], v[9] | v[10] << 3, v[11], v[12], v[13], v[14],
                  v[15] | v[16] << 1 | v[17] << 4, v[18]])
    out += bytes(p[145:155])
    return bytes(out)


def checksum(data):
    return (-sum(data)) & 0x7F


def bank_dump(voices, channel=0, count=(0x20, 0x00), wrong_sum=False):
    data = b"".join(pack(v) for v in voices)
    s = checksum(data) ^ (0x11 if wrong_sum else 0)
    return bytes([0xF0, 0x43, channel, 0x09, *count]) + data + bytes([s, 0xF7])


def single_dump(voice, channel=0):
    data = bytes(voice)
    return bytes([0xF0, 0x43, channel, 0x00, 0x01, 0x1B]) + data + bytes([checksum(data), 0xF7])


def dx7ii_file(voices, channel=0):
    select = bytes([0xF0, 0x43, 0x10 | channel, 0x19, 0x4D, 0x00, 0xF7])
    amem = bytes(35 * 32)
    supplement = bytes([0xF0, 0x43, channel, 0x06, 0x08, 0x60]) + amem + bytes([checksum(amem), 0xF7])
    return select + supplement + bank_dump(voices, channel)


def renamed(voice, rng):
    return voice[:145] + list((rng.choice(WORDS) + b" COPY")[:10].ljust(10, b" "))


# Each form: how many files, voices per file, and how its bytes are made from voices.
FORMS = [
    ("bank", 3900, lambda rng: 32),
    ("banks", 150, lambda rng: 32 * 8),
    ("raw", 600, lambda rng: 32),
    ("dx7ii", 300, lambda rng: 32),
    ("singles", 1050, lambda rng: 8),
]


def render(form, voices, variant, rng):
    channel = rng.randrange(16) if variant else 0
    if form == "bank":
        if variant == 1:
            return bank_dump(voices, channel, wrong_sum=True)
        if variant == 2:
            return b"Saved by an editor\r\n\x00\x00" + bank_dump(voices, channel, (0x10, 0x00))
        return bank_dump(voices, channel)
    if form == "banks":
        return b"".join(bank_dump(voices[k:k + 32], channel) for k in range(0, len(voices), 32))
    if form == "raw":
        return b"".join(pack(v) for v in voices)
    if form == "dx7ii":
        return dx7ii_file(voices, channel)
    return b"".join(single_dump(v, channel) for v in voices)


def make_archive(root, rng):
    """6,000 files in 60 folders; a third of each form's files are copies of another of
    its files under another channel, header or checksum, some voices renamed."""
    paths = []
    voices_total = 0
    index = 0
    for form, count, size in FORMS:
        originals = []
        for i in range(count):
            if i % 3 == 2 and originals:
                voices = list(rng.choice(originals))
                voices = [renamed(v, rng) if rng.random() < 0.1 else v for v in voices]
                data = render(form, voices, 1 + i % 2 if form == "bank" else 1, rng)
            else:
                voices = [random_parameters(rng) for _ in range(size(rng))]
                originals.append(voices)
                data = render(form, voices, 0, rng)
            folder = os.path.join(root, f"Collection {index % 60 + 1}")
            os.makedirs(folder, exist_ok=True)
            path = os.path.join(folder, f"{form}{index}.syx")
            with open(path, "wb") as f:
                f.write(data)
            paths.append(path)
            voices_total += len(voices)
            index += 1
    return len(paths), voices_total


def run(cmd, cwd):
    """Wall time of one run."""
    start = time.monotonic()
    subprocess.run(cmd, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return time.monotonic() - start


def peak_memory_kib(cmd, cwd):
    """Peak resident memory of one run, through GNU time: a child forked from this Python
    process would count Python's own memory as its peak."""
    with tempfile.NamedTemporaryFile("r") as report:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name, *cmd], cwd=cwd,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        return int(report.read().split()[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--voxtrail", required=True)
    parser.add_argument("--read-all", required=True)
    parser.add_argument("--runs", type=int, default=5)
    args, _ = parser.parse_known_args()
    voxtrail = os.path.abspath(args.voxtrail)
    reader = os.path.abspath(args.read_all)

    rng = random.Random(19)
    with tempfile.TemporaryDirectory(prefix="voxtrail-archive-") as tmp:
        files, voices = make_archive(os.path.join(tmp, "archive"), rng)
        commands = {
            "ref": [reader, "archive"],
            "find": [voxtrail, "find", "cello", "archive"],
            "duplicates": [voxtrail, "duplicates", "archive"],
            "near": [voxtrail, "duplicates", "--near", "3", "archive"],
            "similar": [voxtrail, "similar", os.path.join("archive", "Collection 1", "bank0.syx"),
                        "1", "archive"],
        }
        summary = subprocess.run(commands["duplicates"], cwd=tmp, capture_output=True, text=True).stderr
        times = {key: [] for key in commands}
        for key in commands:  # warm the cache
            run(commands[key], tmp)
        for r in range(args.runs * 2):
            order = list(commands) if r % 2 == 0 else list(reversed(commands))
            for key in order:
                times[key].append(run(commands[key], tmp))
        memory = [peak_memory_kib(commands["duplicates"], tmp) for _ in range(3)]
        near_memory = [peak_memory_kib(commands["near"], tmp) for _ in range(3)]
        near_summary = subprocess.run(commands["near"], cwd=tmp, capture_output=True, text=True).stderr

    ref = statistics.median(times["ref"])
    print(f"Archive benchmark: {files} files, {voices} voices; medians of {args.runs * 2} "
          f"interleaved warm-cache runs")
    print(f"  duplicates says: {summary.strip().splitlines()[-1] if summary.strip() else '?'}")
    print(f"  {'':<34} {'ms':>8} {'ratio':>7}  target")
    print(f"  {'read_all (one thread, C)':<34} {ref * 1000:8.1f}")
    for key in ("find", "duplicates"):
        ours = statistics.median(times[key])
        ratio = ours / ref
        print(f"  {'voxtrail ' + key:<34} {ours * 1000:8.1f} {ratio:6.2f}x  <= 1.00 "
              f"{'ok' if ratio <= 1.0 else 'OVER'}")
    peak = max(memory) / 1024
    print(f"  duplicates peak memory {peak:.1f} MiB (limit 64: {'ok' if peak <= 64 else 'OVER'})")
    print(f"  duplicates --near 3 says: "
          f"{near_summary.strip().splitlines()[-1] if near_summary.strip() else '?'}")
    for key, base, limit in (("near", "duplicates", 2.0), ("similar", "find", 1.2)):
        ours = statistics.median(times[key])
        ratio = ours / statistics.median(times[base])
        label = "duplicates --near 3" if key == "near" else key
        print(f"  {'voxtrail ' + label:<34} {ours * 1000:8.1f} {ratio:6.2f}x  <= {limit:.2f} "
              f"of {base} {'ok' if ratio <= limit else 'OVER'}")
    near_peak = max(near_memory) / 1024
    print(f"  duplicates --near 3 peak memory {near_peak:.1f} MiB "
          f"(limit 128: {'ok' if near_peak <= 128 else 'OVER'})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
