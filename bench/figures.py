#!/usr/bin/env python3
"""Assembles one table of every benchmark figure against its baseline.

Reads the Google Benchmark JSON files that run.sh wrote (bench-<book>.json, grid-<book>.json),
the peak memory lines (memory-<book>.txt) and the start-up lines (startup.txt) from one
directory, and prints a Markdown table: operation, book, ours, baseline, ratio, target, met;
then when and where it ran (the date, the machine's cores and its load at each run) and a line
for every figure that misses its target. The README shows this output as printed.
With a 10M-round book (bench-huge.json, grid-huge.json, from run.sh --huge) the table also has
its figures and, for each, the growth from 1M to 10M of ours and of the baseline: in
instructions per operation (callgrind's dumps in callgrind/, a fixed number of operations, no
cache effects), held to the logarithmic bound log(10^7)/log(10^6), and in CPU time, shown.
Rows without a target show where the time of a grid figure goes (its move and its paint apart).
Times are CPU time per operation (the machine may be shared), except the durable post, whose
cost is the wait for the disk, and the figures of a book on a PostgreSQL server (pg-<book>.json),
whose cost is the wait for the server: wall time there, with the round trips each costs; and each
user action on a server book over a slow link (slowlink-large.json), whose wall time must stay
within its round trips times the link's delay plus one delay more.
Usage: figures.py DIR
"""
import datetime
import json
import os
import re
import sys


def load(path):
    """Median (or single) figure per benchmark name: {name: (cpu_ns, real_ns)}."""
    if not os.path.exists(path):
        return {}, None
    with open(path) as f:
        data = json.load(f)
    runs = {}
    medians = set()
    for b in data.get("benchmarks", []):
        median = b.get("run_type") == "aggregate"
        if median and b.get("aggregate_name") != "median":
            continue
        if b.get("error_occurred"):  # for example a grid figure that painted nothing
            continue
        # A fixed count of iterations or runs shows in the name; the figure is the same one.
        name = re.sub(r"/(iterations|repeats):\d+", "", b.get("run_name", b["name"]))
        if name in medians:
            continue  # a repetition listed after its median: the median stands
        if median:
            medians.add(name)
        scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
        runs[name] = (b["cpu_time"] * scale, b["real_time"] * scale)
    return runs, data.get("context", {}).get("load_avg")


def fmt_time(ns):
    if ns is None:
        return "-"
    if ns >= 1e6:
        return "%.2f ms" % (ns / 1e6)
    if ns >= 1e3:
        return "%.1f µs" % (ns / 1e3)
    return "%.0f ns" % ns


def main():
    d = sys.argv[1]
    rows = []
    loads = []

    def ratio_row(operation, book, runs, ours, base, target, wall=False):
        """One figure beside its baseline; `target` None: shown for where the time goes."""
        i = 1 if wall else 0
        o = runs.get(ours)
        b = runs.get(base)
        shown_target = "≤ %gx" % target if target is not None else "-"
        if o is None or b is None:
            rows.append((operation, book, fmt_time(o and o[i]), fmt_time(b and b[i]), "-",
                         shown_target, "not run" if target is not None else "-"))
            return
        r = o[i] / b[i]
        met = "-" if target is None else "yes" if r <= target else "NO"
        rows.append((operation, book, fmt_time(o[i]), fmt_time(b[i]), "%.2fx" % r, shown_target,
                     met))

    # The figures measured on every size: (operation, bench or grid, ours, baseline).
    scaled = (
        ("open RESULTS, first screen", "bench", "OpenFirstScreen/ours", "OpenFirstScreen/bare"),
        ("Next (held statement)", "bench", "NextStep/ours", "NextStep/bare"),
        ("Prior (held statement)", "bench", "PriorStep/ours", "PriorStep/bare"),
        ("seek last", "bench", "SeekLast/ours", "SeekLast/bare"),
        ("live handicap", "bench", "LiveHandicap/ours", "LiveHandicap/bare"),
        ("grid Ctrl+End with its paint (vs last 25 rows read and painted)", "grid",
         "GridCtrlEnd/ours", "GridLast25Paint/bare"),
    )
    measured = {}

    def limit_row(operation, book, runs, ours, base, limit_ns, base_runs=None):
        """A figure with a time limit of its own, its baseline (from `base_runs` when it was
        measured by the other program) beside it for scale."""
        o = runs.get(ours)
        b = (base_runs if base_runs is not None else runs).get(base)
        shown_target = "≤ %s" % fmt_time(limit_ns)
        if o is None:
            rows.append((operation, book, "-", fmt_time(b and b[0]), "-", shown_target,
                         "not run"))
            return
        ratio = "%.2fx" % (o[0] / b[0]) if b else "-"
        rows.append((operation, book, fmt_time(o[0]), fmt_time(b and b[0]), ratio, shown_target,
                     "yes" if o[0] <= limit_ns else "NO"))

    for book, label in (("small", "1k"), ("large", "1M")):
        runs, load = load_book(d, "bench", book)
        grid, gload = load_book(d, "grid", book)
        measured[book] = {"bench": runs, "grid": grid}
        loads += [(label, load), (label + " grid", gload)]
        ratio_row("open RESULTS, first screen", label, runs, "OpenFirstScreen/ours",
                  "OpenFirstScreen/bare", 2)
        for step in ("Next", "Prior"):
            ratio_row("%s (held statement)" % step, label, runs, "%sStep/ours" % step,
                      "%sStep/bare" % step, 2)
            ratio_row("%s (keyset re-seek)" % step, label, runs, "%sStep/ours" % step,
                      "%sStep/bare_keyset" % step, 2)
        ratio_row("seek last", label, runs, "SeekLast/ours", "SeekLast/bare", 2)
        ratio_row("grid open + first paint (vs open + first 25 rows read and painted)", label,
                  grid, "GridOpenFirstPaint/ours", "GridOpenFirstPaint/bare", 2)
        ratio_row("grid Ctrl+End with its paint (vs last 25 rows read and painted)", label, grid,
                  "GridCtrlEnd/ours", "GridLast25Paint/bare", 2)
        ratio_row("grid thumb drag to end with its paint (vs last 25 rows read and painted)",
                  label, grid, "GridDragThumbToEnd/ours", "GridLast25Paint/bare", 2)
        ratio_row("- grid open, no paint (vs open + first 25 rows read)", label, grid,
                  "GridOpenWithoutPaint/ours", "GridOpenRead25/bare", None)
        ratio_row("- grid Last, no paint (vs last 25 rows read)", label, grid,
                  "GridLastWithoutPaint/ours", "GridLast25/bare", None)
        ratio_row("- grid paint of 25 rows (vs the plain widget's)", label, grid,
                  "GridPaint25Rows/ours", "GridPaint25Rows/bare", None)
        ratio_row("live handicap", label, runs, "LiveHandicap/ours", "LiveHandicap/bare", 2)
        ratio_row("golfer bar Next (re-range + handicap)", label, runs,
                  "NextGolferWithHandicap/ours", "NextGolferWithHandicap/bare", 2)
        if book == "large":
            limit_row("handicap history of 2,000 rounds (vs held statement + sliding window)",
                      label, runs, "HandicapHistory/ours", "HandicapHistory/bare", 100e6)
            limit_row("- the history window opened and painted (same baseline)", label, grid,
                      "HandicapHistoryWindow/ours", "HandicapHistory/bare", 100e6, runs)
        # The two sides post in turn; each figure is the mean time of one post of its side (the
        # time of a post is spread over two or three levels the disk keeps, with which a median
        # jumps from one run to the next).
        path = os.path.join(d, "bench-%s.json" % book)
        post = {}
        for side in ("ours", "bare"):
            us = load_counter(path, side + "_mean_us").get("DurablePost")
            if us is not None:
                post["DurablePost/" + side] = (None, us * 1e3)
        ratio_row("durable post (wall time, mean post, the two in turn)", label, post,
                  "DurablePost/ours", "DurablePost/bare", 1.1, wall=True)

    # The 10M-round book, when run.sh --huge measured it: its figures, then how each grew from
    # 1M to 10M. A cost that grows with the logarithm of the rows grows by at most
    # log(10^7) / log(10^6) = 7/6. That bound is held on the growth in instructions (callgrind
    # counts of a fixed number of operations, callgrind/*), which has no cache or memory
    # effects; the growth in CPU time below it also has those, and is shown, not held.
    huge, hload = load_book(d, "bench", "huge")
    hgrid, hgload = load_book(d, "grid", "huge")
    if huge or hgrid:
        measured["huge"] = {"bench": huge, "grid": hgrid}
        loads += [("10M", hload), ("10M grid", hgload)]
        for operation, kind, ours, base in scaled:
            ratio_row(operation, "10M", measured["huge"][kind], ours, base, 2)
        bound = 7 / 6
        counts = load_instructions(os.path.join(d, "callgrind"))
        for operation, kind, ours, base in scaled:
            per_op = [[counts.get(book, {}).get(n) for book in ("large", "huge")]
                      for n in (ours, base)]
            growth = [p[1] / p[0] if p[0] and p[1] else None for p in per_op]
            shown = ["×%.2f (%s → %s)" % (g, fmt_count(p[0]), fmt_count(p[1]))
                     if g is not None else "-" for g, p in zip(growth, per_op)]
            ops = counts.get("ops", {}).get(ours)
            label = "growth of %s, instructions per op (%s)" % (
                operation, "%s ops counted" % format(ops, ",") if ops else "callgrind")
            if growth[0] is None:
                rows.append((label, "1M→10M", shown[0], shown[1], "-", "≤ %.2fx" % bound,
                             "not run"))
            else:
                rows.append((label, "1M→10M", shown[0], shown[1], "%.2fx" % growth[0],
                             "≤ %.2fx" % bound, "yes" if growth[0] <= bound else "NO"))
            small, large = measured["large"][kind], measured["huge"][kind]
            wall = [large[n][0] / small[n][0] if n in small and n in large else None
                    for n in (ours, base)]
            rows.append(("- growth of %s, CPU time" % operation, "1M→10M",
                         *["×%.2f" % g if g is not None else "-" for g in wall],
                         "%.2fx" % wall[0] if wall[0] is not None else "-", "-", "-"))

    # The book on a PostgreSQL server (pg-<book>.json): our driver beside bare libpq with the same
    # statements and pages, in wall time (a round trip is a wait, not CPU), with the round trips
    # each operation of ours cost.
    for book, label in (("small", "1k"), ("large", "1M")):
        runs, load = load_book(d, "pg", book)
        trips = load_counter(os.path.join(d, "pg-%s.json" % book), "round_trips")
        if not runs:
            continue
        loads.append((label + " server", load))
        for operation, name, most in (
                ("server: open RESULTS, first screen", "PgOpenFirstScreen", 1),
                ("server: Next (pages of 64 to 1024 rows)", "PgNextStep", None),
                ("server: Prior within a page", "PgPriorWithinPage", 0),
                ("server: a step across pages (seek to a golfer)", "PgStepAcrossPages", None),
                ("server: seek last", "PgSeekLast", 2),
                ("server: live handicap", "PgLiveHandicap", 1),
                ("server: a post", "PgPost", 2)):
            count = trips.get(name + "/ours")
            shown = "%s (round trips %s%s)" % (
                operation, "-" if count is None else "%.3g" % count,
                "" if most is None else ", at most %d" % most)
            ratio_row(shown, label, runs, name + "/ours", name + "/bare", 2, wall=True)
            if most is not None and count is not None and count > most:
                rows.append((operation + " round trips", label, "%.3g" % count, "-", "-",
                             "≤ %d" % most, "NO"))

    # Each user action on the large server book over a slow link (slowlink-large.json): its wall
    # time, in the run of it that came closest to its bound, against its round trips times the
    # link's delay plus one delay more.
    path = os.path.join(d, "slowlink-large.json")
    if os.path.exists(path):
        with open(path) as f:
            link = json.load(f)
        delay = link["link_ms"]
        loads.append(("%d ms link" % delay, link.get("load_avg")))
        for action in link["actions"]:
            rows.append(("server over a %d ms link: %s (round trips %d, worst of %d; median %s)" % (
                delay, action["action"], action["trips"], action["runs"],
                fmt_time(action["median_ms"] * 1e6)), "1M",
                fmt_time(action["wall_ms"] * 1e6), "-",
                "%.2fx" % (action["wall_ms"] / action["bound_ms"]),
                "≤ %s (trips x %d ms + %d ms)" % (fmt_time(action["bound_ms"] * 1e6), delay,
                                                  delay),
                "yes" if action["wall_ms"] <= action["bound_ms"] else "NO"))

    memory = {}
    for book in ("large", "empty"):
        path = os.path.join(d, "memory-%s.txt" % book)
        if os.path.exists(path):
            m = re.search(r"(\d+) kB", open(path).read())
            if m:
                memory[book] = int(m.group(1))
    if len(memory) == 2:
        diff = memory["large"] - memory["empty"]
        rows.append(("grid peak memory at the end (vs empty book)", "1M",
                     "%.1f MB" % (memory["large"] / 1024), "%.1f MB" % (memory["empty"] / 1024),
                     "+%.1f MB" % (diff / 1024), "≤ +10 MB", "yes" if diff <= 10240 else "NO"))

    path = os.path.join(d, "startup.txt")
    if os.path.exists(path):
        text = open(path).read()
        bare = re.search(r"bare Qt window:\s+median\s+([\d.]+) ms", text)
        ours = re.search(r"Quillpar main window:\s+median\s+([\d.]+) ms", text)
        if bare and ours:
            r = float(ours.group(1)) / float(bare.group(1))
            rows.append(("start-up until every child has painted (wall, median)", "-", ours.group(1) + " ms",
                         bare.group(1) + " ms", "%.2fx" % r, "≤ 1.3x",
                         "yes" if r <= 1.3 else "NO"))

    header = ("operation", "book", "ours", "baseline", "ratio", "target", "met")
    print("| " + " | ".join(header) + " |")
    print("|" + "|".join("---" for _ in header) + "|")
    for row in rows:
        print("| " + " | ".join(row) + " |")
    print("\nRun on %s, %d cores." % (datetime.date.today().isoformat(), os.cpu_count() or 0))
    shown = ["%s: %s" % (k, " ".join("%.2f" % x for x in v)) for k, v in loads if v]
    if shown:
        print("Load average (1/5/15 min) at the start of each run: " + "; ".join(shown) + ".")
    if "huge" in measured:
        print("Growth rows: the figure on the 10M-round book over the same on the 1M one, ours "
              "(ours column, ratio) and the baseline's (baseline column). A cost that grows "
              "with log n grows by at most log(10^7)/log(10^6) = 1.17: that bound is held on the "
              "growth in instructions per operation (callgrind's count of a fixed number of "
              "operations, shown with the counts at 1M and at 10M), which has no cache or "
              "memory effects. The growth in CPU time below each (the figures of the table "
              "above) also carries the cache and memory effects of a 10x larger file, and is "
              "shown, not held.")
    missed = [row for row in rows if row[-1] in ("NO", "not run")]
    if missed:
        print("\nMissed or not run:")
        for row in missed:
            note = " (the baseline grew %s)" % row[3] if row[1] == "1M→10M" else ""
            print("- %s (%s): %s against %s%s" % (row[0], row[1], row[4], row[5], note))


def load_counter(path, counter):
    """A user counter of each benchmark (median or single run): {name: value}."""
    if not os.path.exists(path):
        return {}
    with open(path) as f:
        data = json.load(f)
    values = {}
    for b in data.get("benchmarks", []):
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        if counter in b:
            values[re.sub(r"/(iterations|repeats):\d+", "", b.get("run_name", b["name"]))] = \
                b[counter]
    return values


def load_instructions(d):
    """Instructions per operation from callgrind's dumps of bench/measured.h's loops, files
    <bench|grid>-<book>.<pid>.<n> in `d`: {book: {name: per_op}, "ops": {name: count}}."""
    counts = {"ops": {}}
    if not os.path.isdir(d):
        return counts
    dumps = []
    for entry in os.listdir(d):
        m = re.match(r"(?:bench|grid)-(\w+)\.(\d+)\.(\d+)$", entry)
        if m:
            dumps.append((int(m.group(2)), int(m.group(3)), m.group(1), entry))
    for _, _, book, entry in sorted(dumps):
        text = open(os.path.join(d, entry)).read()
        desc = re.search(r"^desc: Trigger: Client Request: (\S+) (\d+)$", text, re.M)
        total = re.search(r"^summary: (\d+)$", text, re.M)
        if desc and total:
            ops = int(desc.group(2))
            # The first dump of a loop counts; a later one would be a second run of it.
            counts.setdefault(book, {}).setdefault(desc.group(1), int(total.group(1)) / ops)
            counts["ops"].setdefault(desc.group(1), ops)
    return counts


def fmt_count(n):
    if n >= 1e6:
        return "%.2fM" % (n / 1e6)
    if n >= 1e3:
        return "%.2fk" % (n / 1e3)
    return "%.0f" % n


def load_book(d, kind, book):
    return load(os.path.join(d, "%s-%s.json" % (kind, book)))


if __name__ == "__main__":
    main()
