#!/usr/bin/python3
"""What any cut could reach on a meeting: a bound on the directing goals.

Reads the meetings that bench/quality_meetings.py built (its --out folder:
NAME.xml and NAME.layout.pl) with the raw timelines of the samples, and
solves a linear programme over the meeting's pieces (where the set of
speakers changes): how long each view of the layout is on air in each
piece. Shot lengths are left free, and so, in the first columns, is the
pace, so every real cut is one of its solutions: a goal set it cannot
meet, no director can.

For each meeting it prints whether the speech goals can all hold at once
(speaker visible >= 97 %, in their own close view >= 85 %, the overview
<= 10 % while one person speaks, every person speaking >= 5 % of the
meeting visible >= 90 % and in their own close view >= 75 %), and the
best worst-person figures: the highest visible share of the worst-seen
person while all the other goals hold, and the same for the own close
view. Then the fewest cuts a minute with which all of them can hold, and
the same three figures again at 6 cuts a minute, the silences of 5 s or
more on a view of everyone >= 90 % of their time as well.

Needs SciPy (Debian: python3-scipy) for the solver (HiGHS).

Usage: bench/goal_bound.py [--out bench/out/quality] [--samples ../shared/samples]
         [--build build] [--layout config/layouts/table4.json] [--meetings NAME ...] [-j N]
"""

import argparse
import glob
import math
import multiprocessing
import os
import sys

import numpy as np
from scipy.optimize import linprog
from scipy.sparse import lil_matrix

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools", "meeting"))
import build_meeting  # noqa: E402
import report  # noqa: E402

SEEN, CLOSE, WIDE = 97, 85, 10
SILENT_WIDE, PACE = 90, 6
PERSON_SEEN, PERSON_CLOSE, SHARE = 90, 75, 5


def layout_views(path):
    """[frozenset of persons] every view of the layout shows: each camera
    whole, and a close view of each person on a camera that has them."""
    layout = build_meeting.load_layout(path)
    views = []
    for cam in layout["cameras"]:
        shown = frozenset(cam["persons"])
        views.append(shown)
        if cam.get("close_ratio"):
            views += [frozenset([p]) for p in sorted(shown)]
    return sorted(set(views), key=lambda v: (-len(v), sorted(v)))


def speech_of(name, out, samples, avfacts):
    """The raw timeline's speech as the meeting's persons, and the length."""
    meeting = os.path.join(out, f"{name}.xml")
    fragment = os.path.join(out, f"{name}.layout.pl")
    sources, events = report.read_avevents(meeting)
    translate = report.read_setup([fragment])["translate"]
    end = max(length for _, _, length in sources.values())
    spans = report.speech_spans(events, translate, end)
    raw = report.raw_timeline_spans(os.path.join(samples, "rttm", f"{name}.rttm"), spans, avfacts)
    return {p: report.join_spans((max(a, 0), min(b, end)) for a, b in s) for p, s in raw.items()}, end


class Programme:
    """The linear programme of one meeting: x[s, v] >= 0 is the time view v
    is on air in speech piece s, the views of a piece adding up to it.

    With a pace (cuts a minute) the programme also has the silent pieces,
    and c[s, v] >= 0, how much more of piece s than of piece s - 1 view v
    has as a share: the least number of cuts between two pieces is the sum
    of these over the views (a cut moves the picture from one view to
    another), so a path of whole views is held to the pace exactly, and a
    real cut, which may change view inside a piece, loses nothing by
    changing at one of the piece's ends instead. The silences of 5 s or
    more then count too: on a view of everyone >= 90 % of their time."""

    def __init__(self, speech, end, views, pace=None):
        segs = [(a, b, S) for a, b, S, _ in report.segments([], speech, end) if b > a and (S or pace)]
        self.pieces = [(b - a, S) for a, b, S in segs]
        self.views = views
        everyone = frozenset(speech)
        self.wide = [i for i, v in enumerate(views) if everyone <= v] or [0]
        self.n = len(self.pieces) * len(views)
        total = {p: sum(b - a for a, b in s) for p, s in speech.items()}
        self.persons = sorted(p for p in total if 100 * total[p] / end >= SHARE)
        self.total = total
        self.rows, self.bounds = [], []
        self.size = self.n
        self.minutes = end / 60000
        if pace:
            self.hold_to_pace(segs, pace * self.minutes, speech, end)

    def hold_to_pace(self, segs, cuts, speech, end):
        """The cut variables, at most cuts of them in all (math.inf: no
        limit, for least_pace), and the silences' goal."""
        V = len(self.views)
        self.size = 2 * self.n
        for s in range(1, len(self.pieces)):
            d, before = self.pieces[s][0], self.pieces[s - 1][0]
            for v in range(V):
                self.rows.append({self.var(s, v): 1 / d, self.var(s - 1, v): -1 / before,
                                  self.n + self.var(s, v): -1})
                self.bounds.append(0)
        if cuts != math.inf:
            self.rows.append({self.n + k: 1 for k in range(V, self.n)})
            self.bounds.append(cuts)
        gaps = report.silences(report.join_spans([x for spans in speech.values() for x in spans]), end)
        wide, silent = {}, 0
        for s, (a, b, S) in enumerate(segs):
            if not S and any(g <= a and b <= e for g, e in gaps):
                silent += b - a
                wide.update({self.var(s, v): 1 for v in self.wide})
        if silent:
            self.at_least(wide, SILENT_WIDE / 100 * silent)

    def var(self, s, v):
        return s * len(self.views) + v

    def at_least(self, terms, value):
        """sum(terms) >= value, kept as -sum(terms) <= -value."""
        self.rows.append({k: -c for k, c in terms.items()})
        self.bounds.append(-value)

    def goals(self, skip=()):
        V = self.views
        speech = sum(d for d, S in self.pieces if S)
        single = sum(d for d, S in self.pieces if len(S) == 1)
        seen, close, wide = {}, {}, {}
        per_seen = {p: {} for p in self.persons}
        per_close = {p: {} for p in self.persons}
        for s, (d, S) in enumerate(self.pieces):
            for v, shown in enumerate(V):
                k = self.var(s, v)
                if S & shown:
                    seen[k] = 1
                if len(shown) == 1 and shown <= S:
                    close[k] = 1
                if len(S) == 1 and v in self.wide:
                    wide[k] = -1
                for p in S & shown:
                    if p in per_seen:
                        per_seen[p][k] = 1
                        if shown == {p}:
                            per_close[p][k] = 1
        self.at_least(seen, SEEN / 100 * speech)
        self.at_least(close, CLOSE / 100 * speech)
        self.at_least(wide, -WIDE / 100 * single)
        for p in self.persons:
            if "seen" not in skip:
                self.at_least(per_seen[p], PERSON_SEEN / 100 * self.total[p])
            if "close" not in skip:
                self.at_least(per_close[p], PERSON_CLOSE / 100 * self.total[p])
        return per_seen, per_close

    def least_pace(self):
        """The fewest cuts a minute with which the goals can hold (None when
        they cannot at any pace); needs a programme made with pace=math.inf."""
        cost = np.zeros(self.size)
        cost[self.n + len(self.views):] = 1
        res = self.run(cost, self.rows, self.bounds)
        return res.fun / self.minutes if res.status == 0 else None

    def solve(self, maximise=None):
        """Feasible (True/False) without maximise; else the largest t with
        every maximise[p] >= t * total[p] (None when infeasible)."""
        n = self.size + (1 if maximise else 0)
        rows = list(self.rows)
        bounds = list(self.bounds)
        if maximise:
            for p, terms in maximise.items():
                row = {k: -c for k, c in terms.items()}
                row[n - 1] = self.total[p]
                rows.append(row)
                bounds.append(0)
        cost = np.zeros(n)
        if maximise:
            cost[n - 1] = -1
        res = self.run(cost, rows, bounds)
        if not maximise:
            return res.status == 0
        return 100 * res.x[n - 1] if res.status == 0 else None

    def run(self, cost, rows, bounds):
        """linprog's answer for the least cost under rows <= bounds, every
        piece's views adding up to its length."""
        n = len(cost)
        A = lil_matrix((len(rows), n))
        for i, row in enumerate(rows):
            for k, c in row.items():
                A[i, k] = c
        E = lil_matrix((len(self.pieces), n))
        for s in range(len(self.pieces)):
            for v in range(len(self.views)):
                E[s, self.var(s, v)] = 1
        return linprog(cost, A_ub=A.tocsr(), b_ub=np.array(bounds), A_eq=E.tocsr(),
                       b_eq=np.array([d for d, _ in self.pieces], dtype=float),
                       bounds=[(0, None)] * n, method="highs")


def bound(name, args, views):
    """The meeting's figures: with the pace free (all, seen, close), the
    least pace for all goals, and at PACE cuts a minute (paced_...)."""
    speech, end = speech_of(name, args.out, args.samples, args.avfacts)
    results = {}
    for key, pace in (("", None), ("paced_", PACE)):
        prog = Programme(speech, end, views, pace)
        prog.goals()
        results[key + "all"] = prog.solve()
        for what in ("seen", "close"):
            prog = Programme(speech, end, views, pace)
            per_seen, per_close = prog.goals(skip=(what,))
            results[key + what] = prog.solve(maximise=per_seen if what == "seen" else per_close)
    prog = Programme(speech, end, views, math.inf)
    prog.goals()
    results["least_pace"] = prog.least_pace()
    return name, results


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--out", default=os.path.join(ROOT, "bench", "out", "quality"),
                    help="the folder bench/quality_meetings.py wrote")
    ap.add_argument("--samples", default=os.path.join(ROOT, "..", "shared", "samples"))
    ap.add_argument("--build", default="build", help="build folder with avfacts")
    ap.add_argument("--layout", default=os.path.join(ROOT, "config", "layouts", "table4.json"))
    ap.add_argument("--meetings", nargs="*")
    ap.add_argument("-j", "--jobs", type=int, default=os.cpu_count(), help="meetings solved at a time")
    args = ap.parse_args(argv)
    args.avfacts = os.path.join(ROOT, args.build, "avfacts")
    views = layout_views(args.layout)
    names = sorted(os.path.splitext(os.path.basename(p))[0]
                   for p in glob.glob(os.path.join(args.samples, "rttm", "*.rttm")))
    if args.meetings:
        names = [n for n in names if n in args.meetings]
    missing = [n for n in names if not os.path.exists(os.path.join(args.out, f"{n}.xml"))]
    if missing:
        ap.error(f"{args.out}: no built meeting for {', '.join(missing)} (run bench/quality_meetings.py)")
    print("| meeting | all goals at once | best worst visible | best worst close | least pace "
          f"for all goals | at {PACE} cuts/min: all goals | best worst visible | best worst close |")
    print("|---|---|---|---|---|---|---|---|")
    cell = lambda v: "cannot" if v is None else f"{min(v, 100):.1f}"
    can = lambda v: "possible" if v else "impossible"
    with multiprocessing.Pool(args.jobs) as pool:
        for name, r in pool.starmap(bound, [(n, args, views) for n in names]):
            least = "never" if r["least_pace"] is None else f"{r['least_pace']:.2f}"
            print(f"| {name} | {can(r['all'])} | {cell(r['seen'])} | {cell(r['close'])} | {least} "
                  f"| {can(r['paced_all'])} | {cell(r['paced_seen'])} | {cell(r['paced_close'])} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
