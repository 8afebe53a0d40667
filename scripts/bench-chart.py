#!/usr/bin/env python3
"""The ratios of scripts/bench-figures.sh's runs as a table and a chart: for
each comparison and core count, the median ratio over the runs and its range.

    scripts/bench-chart.py OUT_DIR CHART.png RUN.tsv ...

Each RUN.tsv line: comparison, what it is set against, cores, ratio (our
median time over the reference's). Writes OUT_DIR/ratios.md and, when CHART
is not empty, the chart through gnuplot (below 1: the program is faster).
"""
import os
import statistics
import subprocess
import sys


def read_runs(paths):
    ratios = {}  # (comparison, against) -> cores -> [ratio per run]
    order = []
    for path in paths:
        with open(path, encoding="utf-8") as f:
            for line in f:
                name, against, cores, ratio = line.rstrip("\n").split("\t")
                key = (name, against)
                if key not in ratios:
                    ratios[key] = {}
                    order.append(key)
                ratios[key].setdefault(int(cores), []).append(float(ratio))
    return order, ratios


def cell(values):
    if not values:
        return ""
    low, high, mid = min(values), max(values), statistics.median(values)
    return "%.2f" % mid if low == high else "%.2f (%.2f-%.2f)" % (mid, low, high)


def write_table(path, order, ratios, cores, runs):
    with open(path, "w", encoding="utf-8") as f:
        f.write("Ratios over %d runs: our time over the reference's in each run (the fastest try of each); the "
                "median of the runs (and their range). Below 1, the program is faster.\n\n" % runs)
        f.write("| comparison | against | " + " | ".join("%d %s" % (c, "core" if c == 1 else "cores")
                                                        for c in cores) + " |\n")
        f.write("|---|---|" + "---|" * len(cores) + "\n")
        for key in order:
            f.write("| %s | %s | %s |\n" % (key[0], key[1], " | ".join(cell(ratios[key].get(c, [])) for c in cores)))


def draw(chart, order, ratios, cores, work):
    data = os.path.join(work, "ratios.dat")
    with open(data, "w", encoding="utf-8") as f:
        for key in order:
            label = "%s\\nvs %s" % key
            fields = ['"%s"' % label]
            for c in cores:
                values = ratios[key].get(c)
                if values:
                    fields += ["%.4f" % statistics.median(values), "%.4f" % min(values), "%.4f" % max(values)]
                else:
                    fields += ["NaN", "NaN", "NaN"]
            f.write(" ".join(fields) + "\n")
    # The axis reaches below the smallest range and above the largest, so
    # that no bar falls off the chart however fast a run was.
    every = [v for per in ratios.values() for values in per.values() for v in values]
    low = min([0.05] + every) / 1.5
    high = max([5.0] + every) * 1.5
    plots = []
    for i, c in enumerate(cores):
        base = 2 + 3 * i
        title = "%d %s" % (c, "core" if c == 1 else "cores")
        using = "%d:%d:%d%s" % (base, base + 1, base + 2, ":xtic(1)" if i == 0 else "")
        plots.append("'%s' using %s title '%s'" % (data, using, title))
    script = "\n".join([
        "set terminal pngcairo size 1400,640 font 'DejaVu Sans,10'",
        "set output '%s'" % chart,
        "set title 'cadrelune against dd, ffmpeg and ImageMagick: its time over theirs (below 1: faster)'",
        "set style data histograms",
        "set style histogram errorbars gap 1 lw 1",
        "set style fill solid 0.8 border -1",
        "set logscale y",
        "set yrange [%g:%g]" % (low, high),
        "set ytics (0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10)",
        "set grid ytics",
        "set xtics rotate by -35 left font ',8'",
        "set bmargin 11",
        "set rmargin 12",
        "set key top left",
        "set arrow from graph 0, first 1 to graph 1, first 1 nohead lw 2 lc rgb 'black'",
        "plot " + ", ".join(plots),
    ])
    subprocess.run(["gnuplot"], input=script, text=True, check=True)


def main(argv):
    if len(argv) < 4:
        sys.exit("usage: bench-chart.py OUT_DIR CHART.png RUN.tsv ...")
    work, chart, paths = argv[1], argv[2], argv[3:]
    order, ratios = read_runs(paths)
    cores = sorted({c for per in ratios.values() for c in per})
    write_table(os.path.join(work, "ratios.md"), order, ratios, cores, len(paths))
    if chart:
        draw(chart, order, ratios, cores, work)


if __name__ == "__main__":
    main(sys.argv)
