#!/usr/bin/env python3
"""Quality benchmark: directs the three sample meetings of examples/rttm/
(four people at a table, config/layouts/table4.json) with the tuned
configuration and with the plain "cut to whoever speaks" one, and prints the
quality report's figures side by side, with each run's speed as a multiple
of real time, and whether the tuned configuration meets its goals:

  a speaking person visible on air at least 90% of the speech time; under 2%
  of the shots 1 s or shorter; under 5% of 30 s or longer; fewer cuts per
  minute than the plain configuration.

It then directs one timeline (IS1008a) in the seminar layout as well, for
the figures only.

Usage: bench/quality_meetings.py [--build build] [--out bench/out/quality]
Exit status 1 when a goal is missed.
"""

import argparse
import json
import os
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools", "meeting"))
import build_meeting  # noqa: E402
import report  # noqa: E402
from program_io import save_file  # noqa: E402

MEETINGS = ["ES2011a", "IS1008a", "TS3004a"]
CONFIGS = [("tuned", "config/tuned.pl"), ("plain", "config/baseline.pl")]


def direct(program, meeting, fragment, config, output, log):
    start = time.monotonic()
    with open(log, "w") as out:
        subprocess.run([program, "-input", meeting, "-output", output, "-built_in", "0",
                        "-prolog", config, "-prolog", fragment],
                       stdout=out, check=True, cwd=ROOT)
    return time.monotonic() - start


def print_rows(rows, header=True):
    if header:
        print("| meeting | configuration | length | cuts/min | shots | median shot | <= 1 s | >= 30 s "
              "| speaker visible | speaker close | speed |")
        print("|---|---|---|---|---|---|---|---|---|---|---|")
    for name, label, r in rows:
        n = r["shots"] or 1
        print(f"| {name} | {label} | {report.clock(r['length_s'])} | {r['cuts_per_minute']:.2f} | {r['shots']} "
              f"| {r['shot_median_s']:.1f} s | {100 * r['shots_1s_or_less'] / n:.1f}% "
              f"| {100 * r['shots_30s_or_more'] / n:.1f}% | {r['speaker_visible_pct']:.1f}% "
              f"| {r['speaker_close_pct']:.1f}% | {r['times_real_time']:.0f}x |")


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", default="build", help="build folder with avdirector")
    ap.add_argument("--out", default=os.path.join("bench", "out", "quality"))
    ap.add_argument("--meetings", nargs="*", default=MEETINGS)
    ap.add_argument("--seminar", default="IS1008a",
                    help="also direct this timeline in the seminar layout, without goals ('' for none)")
    args = ap.parse_args(argv)
    program = os.path.join(ROOT, args.build, "avdirector")
    avfacts = os.path.join(ROOT, args.build, "avfacts")
    out = os.path.join(ROOT, args.out)
    os.makedirs(out, exist_ok=True)
    rows = []
    missed = []
    for name in args.meetings:
        meeting = os.path.join(out, f"{name}.xml")
        fragment = os.path.join(out, f"{name}.layout.pl")
        build_meeting.build(os.path.join(ROOT, "examples", "rttm", f"{name}.rttm"),
                            os.path.join(ROOT, "config", "layouts", "table4.json"),
                            meeting, fragment, name=name, avfacts=avfacts)
        figures = {}
        for label, config in CONFIGS:
            directed = os.path.join(out, f"{name}.{label}.xml")
            elapsed = direct(program, meeting, fragment, config, directed,
                             os.path.join(out, f"{name}.{label}.log"))
            r = report.report(meeting, directed, [os.path.join(ROOT, config), fragment], name)
            r["times_real_time"] = r["length_s"] / elapsed
            figures[label] = r
            rows.append((name, label, r))
        t, p = figures["tuned"], figures["plain"]
        checks = [
            (t["speaker_visible_pct"] >= 90, "speaker visible >= 90%"),
            (100 * t["shots_1s_or_less"] / t["shots"] < 2, "shots <= 1 s under 2%"),
            (100 * t["shots_30s_or_more"] / t["shots"] < 5, "shots >= 30 s under 5%"),
            (t["cuts_per_minute"] < p["cuts_per_minute"], "fewer cuts per minute than plain"),
        ]
        missed += [f"{name}: {text}" for ok, text in checks if not ok]
    print_rows(rows)
    # The seminar layout on one of the timelines, its most talkative speaker
    # as the presenter at the screen: shown for what it is, no goals.
    seminar = []
    if args.seminar:
        name = args.seminar
        meeting = os.path.join(out, f"{name}.seminar.xml")
        fragment = os.path.join(out, f"{name}.seminar.layout.pl")
        build_meeting.build(os.path.join(ROOT, "examples", "rttm", f"{name}.rttm"),
                            os.path.join(ROOT, "config", "layouts", "seminar.json"),
                            meeting, fragment, name=name, avfacts=avfacts)
        for label, config in CONFIGS:
            directed = os.path.join(out, f"{name}.seminar.{label}.xml")
            elapsed = direct(program, meeting, fragment, config, directed,
                             os.path.join(out, f"{name}.seminar.{label}.log"))
            r = report.report(meeting, directed, [os.path.join(ROOT, config), fragment], name)
            r["times_real_time"] = r["length_s"] / elapsed
            seminar.append((f"{name} (seminar)", label, r))
        print()
        print_rows(seminar, header=False)
    rows += seminar
    save_file(os.path.join(out, "figures.json"),
              json.dumps([{"meeting": m, "configuration": c, **r} for m, c, r in rows], indent=1))
    print()
    if missed:
        print("Goals missed: " + "; ".join(missed))
        return 1
    print("Goals met by the tuned configuration on every meeting.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
