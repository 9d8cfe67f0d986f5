#!/usr/bin/python3
"""What any cut could reach on a meeting: a bound on the directing goals.

Reads the meetings that bench/quality_meetings.py built (its --out folder:
NAME.xml and NAME.layout.pl) with the raw timelines of the samples, and
solves a linear programme over the meeting's pieces of speech (where the
set of speakers changes): how long each view of the layout is on air in
each piece. Cuts, shot lengths and the pace are left free, so every real
cut is one of its solutions: a goal set it cannot meet, no director can.

For each meeting it prints whether the speech goals can all hold at once
(speaker visible >= 97 %, in their own close view >= 85 %, the overview
<= 10 % while one person speaks, every person speaking >= 5 % of the
meeting visible >= 90 % and in their own close view >= 75 %), and the
best worst-person figures: the highest visible share of the worst-seen
person while all the other goals hold, and the same for the own close
view.

Needs SciPy (Debian: python3-scipy) for the solver (HiGHS).

Usage: bench/goal_bound.py [--out bench/out/quality] [--samples ../shared/samples]
         [--build build] [--layout config/layouts/table4.json] [--meetings NAME ...]
"""

import argparse
import glob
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
    is on air in speech piece s, the views of a piece adding up to it."""

    def __init__(self, speech, end, views):
        self.pieces = [(b - a, S) for a, b, S, _ in report.segments([], speech, end) if S]
        self.views = views
        everyone = frozenset(speech)
        self.wide = [i for i, v in enumerate(views) if everyone <= v] or [0]
        self.n = len(self.pieces) * len(views)
        total = {p: sum(b - a for a, b in s) for p, s in speech.items()}
        self.persons = sorted(p for p in total if 100 * total[p] / end >= SHARE)
        self.total = total
        self.rows, self.bounds = [], []

    def var(self, s, v):
        return s * len(self.views) + v

    def at_least(self, terms, value):
        """sum(terms) >= value, kept as -sum(terms) <= -value."""
        self.rows.append({k: -c for k, c in terms.items()})
        self.bounds.append(-value)

    def goals(self, skip=()):
        V = self.views
        speech = sum(d for d, _ in self.pieces)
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

    def solve(self, maximise=None):
        """Feasible (True/False) without maximise; else the largest t with
        every maximise[p] >= t * total[p] (None when infeasible)."""
        n = self.n + (1 if maximise else 0)
        rows = list(self.rows)
        bounds = list(self.bounds)
        if maximise:
            for p, terms in maximise.items():
                row = {k: -c for k, c in terms.items()}
                row[self.n] = self.total[p]
                rows.append(row)
                bounds.append(0)
        A = lil_matrix((len(rows), n))
        for i, row in enumerate(rows):
            for k, c in row.items():
                A[i, k] = c
        E = lil_matrix((len(self.pieces), n))
        for s in range(len(self.pieces)):
            for v in range(len(self.views)):
                E[s, self.var(s, v)] = 1
        cost = np.zeros(n)
        if maximise:
            cost[self.n] = -1
        res = linprog(cost, A_ub=A.tocsr(), b_ub=np.array(bounds), A_eq=E.tocsr(),
                      b_eq=np.array([d for d, _ in self.pieces], dtype=float),
                      bounds=[(0, None)] * n, method="highs")
        if not maximise:
            return res.status == 0
        return 100 * res.x[self.n] if res.status == 0 else None


def bound(name, args, views):
    speech, end = speech_of(name, args.out, args.samples, args.avfacts)
    results = {}
    prog = Programme(speech, end, views)
    prog.goals()
    results["all"] = prog.solve()
    for what in ("seen", "close"):
        prog = Programme(speech, end, views)
        per_seen, per_close = prog.goals(skip=(what,))
        results[what] = prog.solve(maximise=per_seen if what == "seen" else per_close)
    return results


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--out", default=os.path.join(ROOT, "bench", "out", "quality"),
                    help="the folder bench/quality_meetings.py wrote")
    ap.add_argument("--samples", default=os.path.join(ROOT, "..", "shared", "samples"))
    ap.add_argument("--build", default="build", help="build folder with avfacts")
    ap.add_argument("--layout", default=os.path.join(ROOT, "config", "layouts", "table4.json"))
    ap.add_argument("--meetings", nargs="*")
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
    print("| meeting | all goals at once | best worst visible | best worst close |")
    print("|---|---|---|---|")
    for name in names:
        r = bound(name, args, views)
        cell = lambda v: "cannot" if v is None else f"{min(v, 100):.1f}"
        print(f"| {name} | {'possible' if r['all'] else 'impossible'} | {cell(r['seen'])} | {cell(r['close'])} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
