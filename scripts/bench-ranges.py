#!/usr/bin/env python3
"""Puts several tables of scripts/bench.sh together: every figure becomes the
range it took over the runs (lowest-highest), so that a table quotes what a
fresh run can be expected to give rather than one run's luck.

    scripts/bench-ranges.py RESULTS.md RESULTS.md ... > RANGES.md

The tables must come from runs with the same options (the same rows in the
same order); a line whose words differ between the runs is shown as each run
gave it.
"""
import re
import sys

NUMBER = re.compile(r"(?<![\w.])(\d*\.\d+|\d+)(?![\w.])")


def shape(line):
    """The line with its figures taken out (and its spaces made single, since
    columns of figures are padded to their width), and the figures."""
    return re.sub(r" +", " ", NUMBER.sub("\x00", line)), [float(n) for n in NUMBER.findall(line)]


def show(value, text):
    """A figure as the runs wrote it: as many decimals as they used."""
    decimals = len(text.split(".")[1]) if "." in text else 0
    shown = "%.*f" % (decimals, value)
    return shown[1:] if text.startswith(".") and shown.startswith("0.") else shown


def merge(lines):
    if lines[0].startswith("# "):
        # The heading: when each run was made.
        when = [re.search(r"\d{4}-\d\d-\d\d \d\d:\d\d UTC", line) for line in lines]
        stamps = ", ".join(m.group(0) for m in when if m)
        return re.sub(r"\d{4}-\d\d-\d\d \d\d:\d\d UTC", "runs of " + stamps, lines[0], count=1)
    skeleton, _ = shape(lines[0])
    if any(shape(line)[0] != skeleton for line in lines[1:]):
        return "\n".join(dict.fromkeys(lines))
    texts = [NUMBER.findall(line) for line in lines]
    pieces = skeleton.split("\x00")
    out = [pieces[0]]
    for i, piece in enumerate(pieces[1:]):
        column = [float(t[i]) for t in texts]
        low, high = min(column), max(column)
        text = texts[0][i]
        figure = show(low, text) if low == high else "%s-%s" % (show(low, text), show(high, text))
        out.append(figure + piece)
    return "".join(out)


def main(paths):
    if len(paths) < 2:
        sys.exit("bench-ranges.py: give two or more tables of scripts/bench.sh")
    runs = [open(p, encoding="utf-8").read().splitlines() for p in paths]
    if len({len(r) for r in runs}) != 1:
        sys.exit("bench-ranges.py: the tables differ in length; were the runs made with the same options?")
    print("Ranges over %d runs (lowest-highest):" % len(runs))
    print()
    for lines in zip(*runs):
        print(merge(list(lines)))


if __name__ == "__main__":
    main(sys.argv[1:])
