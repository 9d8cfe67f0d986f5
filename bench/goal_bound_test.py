#!/usr/bin/env python3
"""Tests of the goal bound (bench/goal_bound.py) on small meetings whose
answer can be worked out by hand: two persons a and b, the overview of both
and a close view of each.

The bound's claims ("no cut meets these goals at this pace") rest on the
programme counting every cut a path needs and nothing more; these meetings
show it on the pace, on the silences and on the speech it measures.

Needs SciPy; without it the tests exit with status 77 (skipped).
"""

import math
import os
import sys
import unittest

try:
    import scipy  # noqa: F401
except ImportError:
    print("SciPy is not installed (Debian: python3-scipy): skipped")
    sys.exit(77)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import goal_bound as G  # noqa: E402

VIEWS = [frozenset("ab"), frozenset("a"), frozenset("b")]
TWO_MINUTES = 120000


def alternating(turn_ms):
    """a and b take turns of turn_ms for two minutes, a first."""
    n = TWO_MINUTES // (2 * turn_ms)
    return {"a": [(2 * i * turn_ms, (2 * i + 1) * turn_ms) for i in range(n)],
            "b": [((2 * i + 1) * turn_ms, (2 * i + 2) * turn_ms) for i in range(n)]}


def programme(speech, pace):
    prog = G.Programme(speech, TWO_MINUTES, VIEWS, pace)
    prog.goals()
    return prog


class PaceTest(unittest.TestCase):
    def test_quick_turns_need_more_cuts_than_the_pace(self):
        # 24 turns of 5 s: at each of the 23 changes of speaker the new
        # speaker's close view must rise to what the goals ask of it. With the
        # overview at most 10 % and the other's close view at most 3 % (the
        # speaker seen 97 %) that is 0.84 of a cut a change: 9.66 a minute,
        # a little less with the first and last turns free.
        speech = alternating(5000)
        self.assertTrue(programme(speech, None).solve())
        for pace, possible in ((6, False), (9, False), (10, True)):
            with self.subTest(pace=pace):
                self.assertEqual(programme(speech, pace).solve(), possible)
        self.assertAlmostEqual(programme(speech, math.inf).least_pace(), 9.63, delta=0.05)

    def test_long_turns_hold_the_goals_at_any_pace(self):
        speech = alternating(60000)
        for pace in (None, 1, 6):
            with self.subTest(pace=pace):
                self.assertTrue(programme(speech, pace).solve())
        # One cut, or less for a mix of cuts: no more than one is counted.
        self.assertLessEqual(programme(speech, math.inf).least_pace(), 0.5)

    def test_a_silence_costs_the_cut_to_the_overview(self):
        # a until 50 s, 20 s of silence, b from 70 s: the silence wants the
        # overview, so the picture changes twice where adjacent turns need once.
        apart = {"a": [(0, 50000)], "b": [(70000, TWO_MINUTES)]}
        adjacent = alternating(60000)
        self.assertGreater(programme(apart, math.inf).least_pace(),
                           programme(adjacent, math.inf).least_pace() + 0.3)
        self.assertLessEqual(programme(apart, math.inf).least_pace(), 1.0)

    def test_silence_is_not_counted_as_speech(self):
        # Half the meeting silent: the goals are shares of the speech, so a
        # cut that shows each speaker close all along meets them.
        speech = {"a": [(0, 30000)], "b": [(90000, TWO_MINUTES)]}
        self.assertTrue(programme(speech, 6).solve())


if __name__ == "__main__":
    unittest.main()
