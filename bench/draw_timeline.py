#!/usr/bin/python3
"""Draws a training timeline (the trace-event JSON of a TRELVOX_TIMELINE
build) as a PNG: one row per thread, one bar per span, the threads' passes,
gathers, step slices and waits in colours of their own.

  draw_timeline.py TRACE.json OUT.png [--first N] [--count K] [--title T]

From a file of timeline_digits, the picture has two panels on one time
scale: K of the network's one-iteration calls from the N-th (0, 4), and as
many iterations of the independent shares. Any other trace is drawn whole.
For a file of timeline_digits it also prints, over all its calls and the
shares' iterations, the medians of where an iteration's time goes (in
microseconds; "wake": from the loop's start to a pass's start) and each
worker's median pass.
"""
import argparse
import json
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.patches import Patch  # noqa: E402

# name: (colour, bottom, height) in a row of height 1
STYLES = {
    "pass": ("#3b75af", 0.1, 0.8),
    "gather": ("#f2b872", 0.1, 0.8),
    "add part": ("#d9622b", 0.25, 0.5),
    "step slice": ("#4f9d4f", 0.1, 0.8),
    "poll for the next loop": ("#d0d0d0", 0.35, 0.3),
    "poll for the loop's end": ("#d0d0d0", 0.35, 0.3),
    "sleep until the next loop": ("#707070", 0.35, 0.3),
    "sleep until the loop's end": ("#707070", 0.35, 0.3),
    "lock": ("#c03030", 0.3, 0.4),
    "step": ("#9fd89f", 0.9, 0.1),
    "iteration": ("#202020", 0.0, 0.06),
    "call": ("#202020", 0.0, 0.06),
    "shares' iteration": ("#202020", 0.0, 0.06),
}
OTHER = ("#b070c0", 0.2, 0.6)
LEGEND = ["pass", "gather", "add part", "step slice", "poll for the next loop",
          "sleep until the next loop", "lock", "step"]


def load(path):
    with open(path) as f:
        events = json.load(f)["traceEvents"]
    names = {e["tid"]: e["args"]["name"] for e in events
             if e.get("ph") == "M" and e["name"] == "thread_name"}
    spans = [e for e in events if e.get("ph") == "X"]
    instants = [e for e in events if e.get("ph") == "i"]
    return names, spans, instants


def window(spans, mark, first, count):
    """The time from the start of the first-th span named mark to the end of
    the (first+count-1)-th, or None where there are too few."""
    marks = sorted((e for e in spans if e["name"] == mark), key=lambda e: e["ts"])
    if len(marks) < first + count:
        return None
    return marks[first]["ts"], marks[first + count - 1]["ts"] + marks[first + count - 1]["dur"]


def draw(ax, names, spans, instants, start, end, label):
    inside = [e for e in spans if e["ts"] < end and e["ts"] + e["dur"] > start]
    # Threads that only waited through the window (a network's pool while
    # the shares run) get no row.
    tids = sorted({e["tid"] for e in inside if not e["name"].startswith(("poll", "sleep", "lock"))})
    inside = [e for e in inside if e["tid"] in tids]
    row = {tid: i for i, tid in enumerate(tids)}
    for e in inside:
        colour, bottom, height = STYLES.get(e["name"], OTHER)
        x0 = max(e["ts"], start) - start
        x1 = min(e["ts"] + e["dur"], end) - start
        ax.broken_barh([(x0, max(x1 - x0, 0.05))], (row[e["tid"]] + bottom, height),
                       facecolors=colour, edgecolors="none")
    for e in instants:
        if start <= e["ts"] <= end and e["tid"] in row and e["name"] == "loop start":
            x = e["ts"] - start
            ax.plot([x, x], [row[e["tid"]], row[e["tid"]] + 1], color="black", lw=0.6)
    ax.set_yticks([row[t] + 0.5 for t in tids])
    ax.set_yticklabels([names.get(t, "thread %d" % t) for t in tids], fontsize=7)
    ax.set_ylim(len(tids), 0)
    ax.set_xlim(0, end - start)
    ax.set_title("%s: %.0f us" % (label, end - start), fontsize=9, loc="left")
    ax.tick_params(axis="x", labelsize=7)


def median(values):
    values = sorted(values)
    return values[len(values) // 2] if values else float("nan")


def summary(spans, instants):
    """Medians per call and per shares' iteration, in microseconds."""
    def within(outer, name):
        end = outer["ts"] + outer["dur"]
        return [e for e in spans if e["name"] == name and outer["ts"] <= e["ts"] and e["ts"] + e["dur"] <= end]

    lines = []
    calls = [e for e in spans if e["name"] == "call"]
    if calls:
        rows = {k: [] for k in ("call", "pass", "slowest pass", "fastest pass", "wake", "latest wake",
                                "last pass to step", "step", "gather")}
        for call in calls:
            passes = within(call, "pass")
            steps = within(call, "step")
            starts = [i["ts"] for i in instants if i["name"] == "loop start"
                      and call["ts"] <= i["ts"] <= call["ts"] + call["dur"]]
            if not passes or not steps or not starts:
                continue
            rows["call"].append(call["dur"])
            rows["pass"] += [p["dur"] for p in passes]
            rows["slowest pass"].append(max(p["dur"] for p in passes))
            rows["fastest pass"].append(min(p["dur"] for p in passes))
            wakes = [p["ts"] - starts[0] for p in passes]
            rows["wake"] += wakes
            rows["latest wake"].append(max(wakes))
            rows["last pass to step"].append(steps[0]["ts"] - max(p["ts"] + p["dur"] for p in passes))
            rows["step"].append(steps[0]["dur"])
            rows["gather"] += [g["dur"] for g in within(call, "gather")]
        lines.append("network's calls (%d): " % len(rows["call"]) +
                     ", ".join("%s %.1f" % (k, median(v)) for k, v in rows.items()))
        # Per worker: a pass slower than the others' holds up every iteration.
        byWorker = {}
        for call in calls:
            for p in within(call, "pass"):
                byWorker.setdefault(p["args"]["n"], []).append(p["dur"])
        lines.append("passes by worker: " +
                     ", ".join("%d: %.1f" % (w, median(v)) for w, v in sorted(byWorker.items())))
    iterations = [e for e in spans if e["name"] == "shares' iteration"]
    if iterations:
        rows = {k: [] for k in ("iteration", "pass", "slowest pass", "fastest pass", "latest start", "step")}
        for it in iterations:
            passes = within(it, "pass")
            if not passes:
                continue
            rows["iteration"].append(it["dur"])
            rows["pass"] += [p["dur"] for p in passes]
            rows["slowest pass"].append(max(p["dur"] for p in passes))
            rows["fastest pass"].append(min(p["dur"] for p in passes))
            rows["latest start"].append(max(p["ts"] for p in passes) - it["ts"])
            rows["step"] += [s["dur"] for s in within(it, "step")]
        lines.append("shares' iterations (%d): " % len(rows["iteration"]) +
                     ", ".join("%s %.1f" % (k, median(v)) for k, v in rows.items()))
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("trace")
    parser.add_argument("png")
    parser.add_argument("--first", type=int, default=0)
    parser.add_argument("--count", type=int, default=4)
    parser.add_argument("--title", default="")
    args = parser.parse_args()
    try:
        names, spans, instants = load(args.trace)
    except (OSError, ValueError, KeyError) as error:
        sys.exit("draw_timeline.py: %s: %s" % (args.trace, error))
    for line in summary(spans, instants):
        print(line)
    panels = []
    for mark, label in (("call", "%d one-iteration calls" % args.count),
                        ("shares' iteration", "%d iterations of the independent shares" % args.count)):
        w = window(spans, mark, args.first, args.count)
        if w:
            panels.append((w, label))
    if not panels:
        if not spans:
            sys.exit("draw_timeline.py: %s holds no spans" % args.trace)
        panels = [((min(e["ts"] for e in spans), max(e["ts"] + e["dur"] for e in spans)), "the trace")]
    longest = max(w[1] - w[0] for w, _ in panels)
    fig, axes = plt.subplots(len(panels), 1, figsize=(14, 2.2 + 2.4 * len(panels)), squeeze=False)
    for ax, ((start, end), label) in zip(axes[:, 0], panels):
        draw(ax, names, spans, instants, start, end, label)
        ax.set_xlim(0, longest)
    axes[-1, 0].set_xlabel("microseconds", fontsize=8)
    fig.legend(handles=[Patch(color=STYLES[n][0], label=n.replace(" for the next loop", "")
                              .replace(" until the next loop", "")) for n in LEGEND],
               loc="lower center", ncol=len(LEGEND), fontsize=7, frameon=False)
    if args.title:
        fig.suptitle(args.title, fontsize=10)
    fig.tight_layout(rect=(0, 0.05, 1, 1))
    fig.savefig(args.png, dpi=110)


if __name__ == "__main__":
    main()
