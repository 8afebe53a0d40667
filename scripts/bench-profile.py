#!/usr/bin/env python3
"""The table of scripts/bench-profile.sh: from the perf samples of each run
(NAME-RUN.txt in the current folder: the wall time, then `perf script` with
call chains), the time and the CPU time of each kind of work, as ranges over
the runs.

    bench-profile.py FREQUENCY RUNS
"""
import re
import sys


def samples(path):
    """The run's wall time (s) and its samples: (thread, [(symbol, object)])."""
    wall = 0.0
    found = []
    current = None
    with open(path, errors="replace") as f:
        for line in f:
            if line.startswith("wall "):
                wall = int(line.split()[1]) / 1e6
                continue
            if not line.strip():
                if current:
                    found.append(current)
                current = None
                continue
            if not line[0].isspace() or re.match(r"^\s*\d+\s*$", line):
                current = (line.split()[0], [])
                continue
            m = re.match(r"\s*[0-9a-f]+\s+(.*?)\s+\((.*)\)\s*$", line)
            if m and current is not None:
                current[1].append((m.group(1), m.group(2)))
    if current:
        found.append(current)
    return wall, found


CODER = ("PngDeflater", "NextRun", "RunEnd", "Tokenize", "CodeLengths", "introsort", "UpFilter", "Adler32",
         "ZeroBits", "ParallelPngWriter::Impl::Compress", "ParallelPngWriter::Impl::Code")
# The inflater's decoding and its look-up tables (its Build), libdeflate's.
INFLATER = ("Inflater", "libdeflate_deflate_decompress")


def kind(thread, main, frames):
    """What a sample was doing, by its thread and the frames it was in."""
    top = frames[0] if frames else ("?", "?")
    names = " ".join(f[0] for f in frames)
    if "crc32" in top[0]:
        return "chunk checksums (CRC-32)"
    if "UpUnfilter" in top[0]:
        return "unfiltering"
    if any(k in top[0] for k in INFLATER) or top[0] == "imageio::(anonymous namespace)::Build":
        return "inflating"
    if any(k in top[0] for k in CODER):
        return "coding (deflate, filter, checksums)"
    if thread != main:
        if "ksys_write" in names or "ksys_pwrite" in names:
            return "writing the output (workers)"
        if "ksys_pread" in names or "ksys_read" in names:
            return "reading the PNG (workers)"
        return "workers, other"
    if "ksys_read" in names or "ksys_pread" in names:
        return "its own thread: reading the input"
    if "ksys_write" in names or "ksys_pwrite" in names:
        return "its own thread: writing the output"
    if "futex" in names:
        return "its own thread: waking and waiting for workers"
    if "libc.so" in top[1] or "CopyFromBuffer" in top[0] or "CopyToBuffer" in top[0] or "BandedRaster" in top[0] \
            or "FetchHeld" in top[0] or "::Row(" in top[0]:
        return "its own thread: copying cells (memcpy)"
    if "page_fault" in names or "exc_page_fault" in names:
        return "its own thread: fresh pages (faults)"
    return "its own thread: other"


def measure(name, frequency, runs):
    """Per run: wall time, CPU time in all, CPU time per kind, the main thread's."""
    result = []
    for run in range(1, runs + 1):
        wall, found = samples(f"{name}-{run}.txt")
        if not found:
            continue
        threads = {}
        for t, _ in found:
            threads[t] = threads.get(t, 0) + 1
        main = min(threads, key=int)
        kinds = {}
        for t, frames in found:
            k = kind(t, main, frames)
            kinds[k] = kinds.get(k, 0) + 1
        result.append({"wall": wall, "cpu": len(found) / frequency, "main": threads[main] / frequency,
                       "kinds": {k: v / frequency for k, v in kinds.items()}})
    return result


def span(values, form="%.2f"):
    values = sorted(values)
    if not values:
        return "-"
    if form % values[0] == form % values[-1]:
        return form % values[0]
    return (form % values[0]) + "-" + (form % values[-1])


def main():
    frequency = int(sys.argv[1])
    runs = int(sys.argv[2])
    rows = [("open to PNG", "1 core", "open1"), ("open to PNG", "10 cores", "open10"),
            ("save from its own PNG", "2 cores", "savepng"), ("save from PAM", "2 cores", "savepam")]
    measured = {key: measure(key, frequency, runs) for _, _, key in rows}
    print("| command (worked example) | cores | time | CPU time, all threads | the command's own thread |")
    print("|---|---|---|---|---|")
    for what, cores, key in rows:
        m = measured[key]
        print(f"| {what} | {cores} | {span([r['wall'] for r in m])} s | {span([r['cpu'] for r in m])} s"
              f" | {span([r['main'] for r in m])} s ({span([100 * r['main'] / r['cpu'] for r in m], '%.0f')} %) |")
    for what, cores, key in rows:
        m = measured[key]
        kinds = sorted({k for r in m for k in r["kinds"]}, key=lambda k: -sum(r["kinds"].get(k, 0) for r in m))
        print()
        print(f"{what}, {cores}: CPU time by kind of work (s)")
        print()
        print("| work | CPU time | share |")
        print("|---|---|---|")
        for k in kinds:
            if sum(r["kinds"].get(k, 0) for r in m) / len(m) < 0.005:
                continue
            print(f"| {k} | {span([r['kinds'].get(k, 0) for r in m])} |"
                  f" {span([100 * r['kinds'].get(k, 0) / r['cpu'] for r in m], '%.0f')} % |")
    # What the figures cannot go below on these cores.
    one = measured["open1"]
    ten = measured["open10"]
    png = measured["savepng"]
    pam = measured["savepam"]
    if one and ten and png and pam:
        print()
        print("Bounds: on 10 cores the open's own thread (the plug-in's read of each frame, the copy of each cell into"
              f" its band) is busy for {span([t['main'] for t in ten])} s of a run of"
              f" {span([t['wall'] for t in ten])} s (under perf a little slower than without), so the open cannot"
              " go much faster however many workers code; its speed-up over 1 core:"
              f" {span([o['wall'] / t['wall'] for o, t in zip(one, ten)], '%.1f')} x. The save from PNG on 2 cores"
              " cannot take less than half its CPU time, of which inflating is"
              f" {span([100 * p['kinds'].get('inflating', 0) / p['cpu'] for p in png], '%.0f')} %: at least"
              f" {span([p['cpu'] / 2 / q['wall'] for p, q in zip(png, pam)], '%.1f')} x the save from PAM"
              f" (measured {span([p['wall'] / q['wall'] for p, q in zip(png, pam)], '%.1f')} x).")

if __name__ == "__main__":
    main()
