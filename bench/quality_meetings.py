#!/usr/bin/env python3
"""Quality benchmark: directs every dev meeting (the AMI timelines of the
samples' rttm/ folder, four people at a table, config/layouts/table4.json)
and the seminars built from the samples' transcripts (trs/,
config/layouts/seminar.json) with three configurations:

  tuned    config/tuned.pl (or --tuned), the shipped director;
  voice    config/baseline.pl, the voice-activated switch;
  podcast  config/podcast.pl, a podcast-style switcher (a close camera per
           participant, a wide shot, 3 s minimum, 20 s maximum per camera);

the tuned one also in half_realtime and realtime mode, for the cut delay
(realtime with config/live_replay.pl, which gives the recording's speech to
the rule base step by step, as a live source would).
Each run is reported by tools/meeting/report.py against the raw timeline,
and every meeting is checked against the goals of the tuned configuration
(offline, table layout):

  speaker visible >= 97 % of speech time, in their own close view >= 85 %;
  the overview <= 10 % of the time one person speaks; silences of 5 s or
  more >= 90 % on the overview and no cut to a silent close view; <= 6
  cuts per minute, no shot of 1 s or less, <= 5 % of shots of 30 s or
  more; every person speaking >= 5 % of the meeting visible >= 90 % and
  in their own close view >= 75 % of their speech; median cut delay of
  single-speaker turns of 4 s or more <= 0.3 s offline, <= 1.5 s in
  half_realtime and realtime.
  Seminars: visible >= 95 %, <= 5 % of shots of 30 s or more, no slide
  change and no screen on air during a question from the floor.

Prints the table of every meeting against each goal, the aggregate (min,
median, max) and the pass count per goal; --json prints the numbers
instead. Exit status 1 when the tuned configuration misses a goal.

Usage: bench/quality_meetings.py [--build build] [-j 4] [--out bench/out/quality]
         [--samples ../shared/samples] [--meetings ES2011a ...] [--configs tuned,voice,podcast]
         [--modes half_realtime,realtime] [--tuned config/tuned.pl] [--json]
"""

import argparse
import concurrent.futures
import glob
import json
import os
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools", "meeting"))
import build_meeting  # noqa: E402
import report  # noqa: E402
from program_io import save_file  # noqa: E402

CONFIGS = {"tuned": "config/tuned.pl", "voice": "config/baseline.pl", "podcast": "config/podcast.pl"}
MODES = ["half_realtime", "realtime"]
TABLE = os.path.join(ROOT, "config", "layouts", "table4.json")
SEMINAR = os.path.join(ROOT, "config", "layouts", "seminar.json")
REPLAY = os.path.join(ROOT, "config", "live_replay.pl")


def at_least(key, bound):
    return lambda r: r[key] is None or r[key] >= bound


def at_most(key, bound):
    return lambda r: r[key] is None or r[key] <= bound


# (name, column heading, the figure's key, check), in the goals' order.
GOALS = [
    ("visible", "visible", "speaker_visible_pct", at_least("speaker_visible_pct", 97)),
    ("close", "close", "speaker_close_pct", at_least("speaker_close_pct", 85)),
    ("overview 1 speaker", "ovw 1spk", "overview_single_speaker_pct", at_most("overview_single_speaker_pct", 10)),
    ("silence on overview", "sil ovw", "silence_overview_pct", at_least("silence_overview_pct", 90)),
    ("silent close cuts", "sil cuts", "silence_close_cuts", at_most("silence_close_cuts", 0)),
    ("cuts per minute", "cuts/min", "cuts_per_minute", at_most("cuts_per_minute", 6)),
    ("shots <= 1 s", "<=1s", "shots_1s_or_less", at_most("shots_1s_or_less", 0)),
    ("shots >= 30 s", ">=30s %", "shots_30s_or_more_pct", at_most("shots_30s_or_more_pct", 5)),
    ("person visible", "worst vis", "worst_visible_pct", at_least("worst_visible_pct", 90)),
    ("person close", "worst close", "worst_close_pct", at_least("worst_close_pct", 75)),
    ("cut delay", "delay med", "cut_delay_median_s", at_most("cut_delay_median_s", 0.3)),
]
MODE_GOAL = ("cut delay", "delay med", "cut_delay_median_s", at_most("cut_delay_median_s", 1.5))
SEMINAR_GOALS = [
    ("visible", "visible", "speaker_visible_pct", at_least("speaker_visible_pct", 95)),
    ("shots >= 30 s", ">=30s %", "shots_30s_or_more_pct", at_most("shots_30s_or_more_pct", 5)),
    ("screen in questions", "q screen", "question_screen_pct", at_most("question_screen_pct", 0)),
    ("slides in questions", "q slides", "question_slide_changes", at_most("question_slide_changes", 0)),
]
# Shown beside the goals: the opening and the end, the spread of delays.
EXTRA = [("p90 delay", "cut_delay_p90_s"), ("opens away", "opens_away_before_speech"),
         ("ends silent", "ends_on_silent")]


def direct(program, meeting, configs, output, log):
    """Runs avdirector; the wall time in seconds."""
    start = time.monotonic()
    args = [program, "-input", meeting, "-output", output, "-built_in", "0"]
    for config in configs:
        args += ["-prolog", config]
    with open(log, "w") as out:
        subprocess.run(args, stdout=out, stderr=subprocess.STDOUT, check=True, cwd=ROOT)
    return time.monotonic() - start


def run(job):
    """Directs one meeting with one configuration and reports it."""
    name, label, mode, program, avfacts, timeline, meeting, fragment, configs, out = job
    tag = f"{name}.{label}" + (f".{mode}" if mode != "offline" else "")
    directed = os.path.join(out, f"{tag}.xml")
    elapsed = direct(program, meeting, configs + [fragment], directed, os.path.join(out, f"{tag}.log"))
    r = report.report(meeting, directed, configs + [fragment], name, avfacts=avfacts, timeline=timeline)
    r["times_real_time"] = r["length_s"] / elapsed
    r.update(configuration=label, mode=mode)
    return r


def cell(value):
    if value is None:
        return "-"
    if isinstance(value, bool):
        return "yes" if value else "no"
    if isinstance(value, int):
        return str(value)
    return f"{value:.2f}" if abs(value) < 10 else f"{value:.1f}"


def print_table(rows, goals, extra=EXTRA):
    heads = ["meeting", "configuration", "length"] + [g[1] for g in goals] + [e[0] for e in extra] + ["speed"]
    print("| " + " | ".join(heads) + " |")
    print("|" + "---|" * len(heads))
    for r in rows:
        cells = [r["meeting"], r["configuration"] + ("" if r["mode"] == "offline" else f" {r['mode']}"),
                 report.clock(r["length_s"])]
        for _, _, key, check in goals:
            cells.append(cell(r[key]) + ("" if check(r) or r["configuration"] != "tuned" else " ✗"))
        cells += [cell(r[key]) for _, key in extra]
        cells.append(f"{r['times_real_time']:.0f}x")
        print("| " + " | ".join(cells) + " |")


def aggregate(rows, goals):
    """{configuration: {goal name: {min, median, max, pass}}}."""
    out = {}
    for label in sorted({r["configuration"] for r in rows}, key=list(CONFIGS).index):
        mine = [r for r in rows if r["configuration"] == label]
        out[label] = {}
        for name, _, key, check in goals:
            values = [r[key] for r in mine if r[key] is not None]
            out[label][name] = {
                "min": min(values) if values else None,
                "median": statistics.median(values) if values else None,
                "max": max(values) if values else None,
                "pass": sum(1 for r in mine if check(r)), "of": len(mine)}
    return out


def print_aggregate(groups):
    """groups: {heading: {goal name: {min, median, max, pass, of}}}."""
    print("| configuration | goal | min | median | max | meetings meeting it |")
    print("|---|---|---|---|---|---|")
    for label, goals in groups.items():
        for name, a in goals.items():
            print(f"| {label} | {name} | {cell(a['min'])} | {cell(a['median'])} | {cell(a['max'])} "
                  f"| {a['pass']}/{a['of']} |")


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", default="build", help="build folder with avdirector and avfacts")
    ap.add_argument("--out", default=os.path.join("bench", "out", "quality"))
    ap.add_argument("--samples", default=os.path.join(ROOT, "..", "shared", "samples"),
                    help="folder with rttm/*.rttm (and .uem) and trs/*.trs")
    ap.add_argument("--meetings", nargs="*", help="only these timelines (names without the extension)")
    ap.add_argument("--configs", default=",".join(CONFIGS), help="of tuned, voice, podcast (comma-separated)")
    ap.add_argument("--modes", default=",".join(MODES),
                    help="the tuned configuration's other modes, for the cut delay ('' for none)")
    ap.add_argument("--tuned", default=CONFIGS["tuned"], help="the configuration measured as tuned")
    ap.add_argument("-j", "--jobs", type=int, default=4, help="runs at the same time (default %(default)s)")
    ap.add_argument("--json", action="store_true", help="print the figures as JSON instead of tables")
    args = ap.parse_args(argv)
    program = os.path.join(ROOT, args.build, "avdirector")
    avfacts = os.path.join(ROOT, args.build, "avfacts")
    out = os.path.join(ROOT, args.out)
    os.makedirs(out, exist_ok=True)
    configs = dict(CONFIGS, tuned=args.tuned)
    labels = [c for c in args.configs.split(",") if c]
    modes = [m for m in args.modes.split(",") if m]
    for label in labels:
        if label not in configs:
            ap.error(f"no configuration {label!r} (of {', '.join(configs)})")
    for mode in modes:
        if mode not in MODES:
            ap.error(f"no mode {mode!r} (of {', '.join(MODES)})")

    timelines = [(p, TABLE, "table") for p in sorted(glob.glob(os.path.join(args.samples, "rttm", "*.rttm")))]
    timelines += [(p, SEMINAR, "seminar") for p in sorted(glob.glob(os.path.join(args.samples, "trs", "*.trs")))]
    if args.meetings:
        timelines = [t for t in timelines if os.path.splitext(os.path.basename(t[0]))[0] in args.meetings]
    if not timelines:
        ap.error(f"no timelines in {args.samples}")

    # A small configuration file per mode, consulted after the tuned one:
    # the same rules, another working mode.
    mode_files = {}
    for mode in modes:
        mode_files[mode] = os.path.join(out, f"mode_{mode}.pl")
        save_file(mode_files[mode], f"% The tuned configuration in {mode} mode.\n"
                                    ":- retractall(rule_configuration_dynamic(s_mode, _)),\n"
                                    f"   assertz(rule_configuration_dynamic(s_mode, {mode})).\n")
    jobs, layouts = [], {}
    for path, layout, kind in timelines:
        name = os.path.splitext(os.path.basename(path))[0]
        meeting = os.path.join(out, f"{name}.xml")
        fragment = os.path.join(out, f"{name}.layout.pl")
        build_meeting.build(path, layout, meeting, fragment, name=name, avfacts=avfacts)
        layouts[name] = kind
        for label in labels:
            config = os.path.join(ROOT, configs[label])
            jobs.append((name, label, "offline", program, avfacts, path, meeting, fragment, [config], out))
            if label == "tuned" and kind == "table":
                for mode in modes:
                    # Realtime mode drops the document's observations at init:
                    # the live source hands the speech over step by step.
                    live = [REPLAY] if mode == "realtime" else []
                    jobs.append((name, label, mode, program, avfacts, path, meeting, fragment,
                                 [config, mode_files[mode]] + live, out))
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        rows = list(pool.map(run, jobs))

    table = [r for r in rows if layouts[r["meeting"]] == "table" and r["mode"] == "offline"]
    in_modes = [r for r in rows if r["mode"] != "offline"]
    seminars = [r for r in rows if layouts[r["meeting"]] == "seminar"]
    missed = []
    for r in table:
        if r["configuration"] == "tuned":
            missed += [f"{r['meeting']}: {name}" for name, _, _, check in GOALS if not check(r)]
    for r in in_modes:
        if not MODE_GOAL[3](r):
            missed.append(f"{r['meeting']} {r['mode']}: cut delay")
    for r in seminars:
        if r["configuration"] == "tuned":
            missed += [f"{r['meeting']} (seminar): {name}" for name, _, _, check in SEMINAR_GOALS if not check(r)]
    result = {"meetings": rows, "aggregate": aggregate(table, GOALS),
              "aggregate_modes": {m: aggregate([r for r in in_modes if r["mode"] == m], [MODE_GOAL])
                                  for m in modes},
              "aggregate_seminars": aggregate(seminars, SEMINAR_GOALS), "missed": missed}
    save_file(os.path.join(out, "figures.json"), json.dumps(result, indent=1))
    if args.json:
        print(json.dumps(result, indent=1))
        return 1 if missed else 0
    print_table(table, GOALS)
    if in_modes:
        print()
        print_table(in_modes, [MODE_GOAL], [("p90 delay", "cut_delay_p90_s")])
    if seminars:
        print()
        print_table(seminars, SEMINAR_GOALS, [("close", "speaker_close_pct"), ("cuts/min", "cuts_per_minute"),
                                              ("question s", "question_s")])
    print()
    groups = dict(result["aggregate"])
    for mode, agg in result["aggregate_modes"].items():
        groups.update({f"{label} {mode}": goals for label, goals in agg.items()})
    groups.update({f"{label} seminar": goals for label, goals in result["aggregate_seminars"].items()})
    print_aggregate(groups)
    print()
    if missed:
        print(f"Goals missed by the tuned configuration ({len(missed)}): " + "; ".join(missed))
        return 1
    print("Goals met by the tuned configuration on every meeting.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
