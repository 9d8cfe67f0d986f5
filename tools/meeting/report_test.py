#!/usr/bin/env python3
"""Tests of the quality report's figures: what is a view on air and a cut,
and each figure from small tables of shots and speech.

The tests that read a timeline or a configuration find avfacts through the
AVFACTS environment variable and the program through AVDIRECTOR
(tests/report.cmake sets both) and need swipl; without them those tests
are skipped.
"""

import io
import os
import shutil
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import report as R  # noqa: E402
from meeting_test import TempDir  # noqa: E402

TOOLS = os.path.dirname(os.path.abspath(__file__))
HAVE_SWIPL = shutil.which("swipl") is not None
AVFACTS = os.environ.get("AVFACTS")
AVDIRECTOR = os.environ.get("AVDIRECTOR")
ROOT = os.path.dirname(os.path.dirname(TOOLS))

SOURCES = {1: (1000, 500, 60000), 3: (1000, 500, 60000)}
# Two close views of camera 1 at the moving views' ratio.
VIRTUAL = [(1, 11, 2.0, 250.0, 125.0), (1, 12, 2.0, 750.0, 125.0)]
PERSONS_OF = {1: {"a", "b"}, 3: {"a", "b"}, 10011: {"a"}, 10012: {"b"}}


def out(time, camera, zoom=None):
    params = [("Camera", str(camera))]
    if zoom:
        params += [("effect2", "zoom"), ("zoomratio", str(zoom[0])), ("zoomcenterx", str(zoom[1])),
                   ("zoomcentery", str(zoom[2]))]
    return (time, "Output", params)


class Views(unittest.TestCase):
    """A cut is a change of the view on air, whatever effect carries it."""

    # a sits at (300, 200) in camera 1, b at (700, 200).
    HEADS = {1: {"a": [(0, 300.0, 200.0)], "b": [(0, 700.0, 200.0)]}}

    def shots(self, outputs, moving_ratio=2.0, end=10000):
        pieces = R.pieces_of(outputs, SOURCES, VIRTUAL, end, moving_ratio, 400, self.HEADS, PERSONS_OF)
        return [(a, b, v, "".join(sorted(shown))) for a, b, v, shown in R.shots_of_pieces(pieces)]

    def test_cuts_and_views(self):
        cases = {
            # A zoom into a close view: the cut is at the zoom's start.
            "zoom into a close view": (
                [out(0, 1), out(1000, 1, (1, 0.5, 0.5)), out(1040, 1, (1.5, 0.33, 0.33)), out(1080, 1, (2, 0.25, 0.25))],
                [(0, 1000, 1, "ab"), (1000, 10000, 10011, "a")]),
            # A zoom into the moving view that follows a: counted the same way.
            "zoom into a moving view": (
                [out(0, 1), out(1000, 1, (1, 0.5, 0.5)), out(1040, 1, (1.5, 0.33, 0.4)),
                 out(1080, 1, (2, 0.31, 0.4)), out(3000, 1, (2, 0.32, 0.4))],
                [(0, 1000, 1, "ab"), (1000, 10000, 10200, "a")]),
            # A pan between two close views of one camera at the moving
            # views' ratio is a cut at the pan's start, not a moving view.
            "pan between close views": (
                [out(0, 1, (2, 0.25, 0.25)), out(5000, 1, (2, 0.4, 0.25)), out(5040, 1, (2, 0.6, 0.25)),
                 out(5080, 1, (2, 0.75, 0.25))],
                [(0, 5000, 10011, "a"), (5000, 10000, 10012, "b")]),
            # A zoom out of the moving view: the parent from the zoom's start.
            "zoom out of a moving view": (
                [out(0, 1, (2, 0.3, 0.4)), out(2000, 1, (2, 0.31, 0.4)), out(6000, 1, (1.5, 0.4, 0.45)),
                 out(6040, 1)],
                [(0, 6000, 10200, "a"), (6000, 10000, 1, "ab")]),
            # A moving view whose centre lies between a and b follows the
            # nearer one and shows both: not a close view.
            "moving view with two heads": (
                [out(0, 3), out(1000, 1, (2, 0.52, 0.4))],
                [(0, 1000, 3, "ab"), (1000, 10000, 10201, "ab")]),
            # The screen's perspective view and the empty picture.
            "screen and empty picture": (
                [out(0, 1), (2000, "Output", [("Camera", "1"), ("EffectPCS1", "PerspectivePCS1")]), out(3000, -1)],
                [(0, 2000, 1, "ab"), (2000, 3000, 10400, ""), (3000, 10000, -1, "")]),
        }
        for what, (outputs, shots) in cases.items():
            with self.subTest(what):
                self.assertEqual(self.shots(outputs), shots)

    def test_without_moving_views_an_unmatched_zoom_is_its_parent(self):
        outputs = [out(0, 3), out(1000, 1, (2, 0.6, 0.5)), out(1040, 1, (2, 0.61, 0.5)), out(5000, 1)]
        self.assertEqual(self.shots(outputs, moving_ratio=None, end=6000),
                         [(0, 1000, 3, "ab"), (1000, 6000, 1, "ab")])

    def test_a_moving_view_follows_nobody_without_heads(self):
        pieces = R.pieces_of([out(0, 1, (2, 0.3, 0.4))], SOURCES, VIRTUAL, 1000, 2.0, 400, {}, PERSONS_OF)
        self.assertEqual(pieces, [(0, 1000, 10299, frozenset())])


def piece(a, b, view, shown):
    return (a, b, view, frozenset(shown))


def figures(pieces, speech, end, **kw):
    return R.figures(pieces, speech, end, everyone=kw.pop("everyone", "abc"), overview=3, **kw)


class Figures(unittest.TestCase):
    def test_speech_visible_close_and_overview(self):
        # a 0-20 s, b 10-30 s (overlap 10-20 s); c never speaks.
        pieces = [piece(0, 10000, 10011, "a"), piece(10000, 25000, 3, "abc"), piece(25000, 40000, 1, "ab")]
        f = figures(pieces, {"a": [(0, 20000)], "b": [(10000, 30000)]}, 40000)
        self.assertEqual(f["speech_s"], 30)
        self.assertAlmostEqual(f["speaker_visible_pct"], 100)
        self.assertAlmostEqual(f["speaker_close_pct"], 100 * 10 / 30)
        # One speaker alone: a 0-10 s (close), b 20-30 s (5 s overview, 5 s camera 1).
        self.assertEqual(f["single_speaker_s"], 20)
        self.assertAlmostEqual(f["overview_single_speaker_pct"], 100 * 5 / 20)
        self.assertEqual(f["persons_5pct"]["a"], {"speech_s": 20, "speech_pct": 50, "visible_pct": 100,
                                                  "close_pct": 50})

    def test_a_view_that_shows_everyone_counts_as_the_overview(self):
        pieces = [piece(0, 10000, 2, "abc")]
        f = figures(pieces, {"a": [(0, 10000)]}, 10000)
        self.assertEqual(f["overview_single_speaker_pct"], 100)

    def test_shots(self):
        # Shots of 1 s, 1.04 s, 30 s, 29.96 s; a piece change inside a view is no cut.
        pieces = [piece(0, 1000, 3, "abc"), piece(1000, 2040, 1, "ab"), piece(2040, 20000, 10011, "a"),
                  piece(20000, 32040, 10011, "a"), piece(32040, 62000, 3, "abc")]
        f = figures(pieces, {"a": [(0, 62000)]}, 62000)
        self.assertEqual((f["shots"], f["cuts"]), (4, 3))
        self.assertEqual((f["shots_1s_or_less"], f["shots_30s_or_more"]), (1, 1))
        self.assertEqual((f["shots_1s_or_less_pct"], f["shots_30s_or_more_pct"]), (25, 25))
        self.assertAlmostEqual(f["cuts_per_minute"], 3 / (62 / 60))

    def test_silences(self):
        # Speech 0-5 s, 10-15 s (a 5 s silence between), 19.9-25 s (4.9 s:
        # no silence of the figures), then silent to 40 s.
        speech = {"a": [(0, 5000), (10000, 15000)], "b": [(19900, 25000)]}
        pieces = [piece(0, 6000, 10011, "a"), piece(6000, 8000, 3, "abc"), piece(8000, 16000, 10011, "a"),
                  piece(16000, 30000, 10012, "b"), piece(30000, 34000, 3, "abc"), piece(34000, 40000, 10012, "b")]
        f = figures(pieces, speech, 40000)
        self.assertEqual((f["silences_5s"], f["silence_5s_s"]), (2, 20))
        # On the overview 6-8 s and 30-34 s of the 20 s.
        self.assertAlmostEqual(f["silence_overview_pct"], 100 * 6 / 20)
        # Cuts to a close view inside a silence: at 8 s and at 34 s (not the one at 30 s to the overview).
        self.assertEqual(f["silence_close_cuts"], 2)
        # The end: b's close view while b is silent.
        self.assertEqual((f["last_shot"], f["last_shot_shows"], f["ends_on_silent"]), (10012, ["b"], True))

    def test_opening_and_end(self):
        cases = [
            # (pieces, speech, opens away before speech, ends on silent people)
            ([piece(0, 8000, 3, "abc"), piece(8000, 20000, 10011, "a")], {"a": [(10000, 20000)]}, True, False),
            ([piece(0, 12000, 3, "abc"), piece(12000, 20000, 10011, "a")], {"a": [(10000, 20000)]}, False, False),
            ([piece(0, 12000, 3, "abc"), piece(12000, 20000, 1, "ab")], {"a": [(10000, 15000)]}, False, False),
            ([piece(0, 12000, 3, "abc"), piece(12000, 20000, 1, "ab")], {"a": [(10000, 12000)]}, False, True),
            ([piece(0, 20000, 3, "abc")], {"a": [(10000, 12000)]}, False, False),
        ]
        for pieces, speech, opens_away, ends_silent in cases:
            with self.subTest(pieces=pieces, speech=speech):
                f = figures(pieces, speech, 20000)
                self.assertEqual(f["first_speech_s"], speech["a"][0][0] / 1000)
                self.assertEqual(f["opens_away_before_speech"], opens_away)
                self.assertEqual(f["ends_on_silent"], ends_silent)

    def test_persons_of_five_percent(self):
        # c speaks 4.9% of the 100 s: no figures of their own.
        speech = {"a": [(0, 50000)], "b": [(50000, 55000)], "c": [(60000, 64900)]}
        pieces = [piece(0, 40000, 10011, "a"), piece(40000, 100000, 3, "abc")]
        f = figures(pieces, speech, 100000)
        self.assertEqual(sorted(f["persons_5pct"]), ["a", "b"])
        self.assertEqual((f["worst_visible_person"], f["worst_visible_pct"]), ("a", 100))
        self.assertEqual((f["worst_close_person"], f["worst_close_pct"]), ("b", 0))

    def test_cut_delay(self):
        # One turn of b from 10 s to 20 s; b's close view is 10012.
        cases = {
            "in already": ([piece(0, 30000, 10012, "b")], 0),
            "cut 0.3 s early": ([piece(0, 9700, 3, "abc"), piece(9700, 30000, 10012, "b")], 0.3),
            "cut 0.6 s early": ([piece(0, 9400, 3, "abc"), piece(9400, 30000, 10012, "b")], 0),
            "cut 0.8 s late": ([piece(0, 10800, 3, "abc"), piece(10800, 30000, 10012, "b")], 0.8),
            "never in": ([piece(0, 30000, 3, "abc")], 10),
            "in a shared view only": ([piece(0, 30000, 1, "ab")], 10),
            "in after the turn": ([piece(0, 21000, 3, "abc"), piece(21000, 30000, 10012, "b")], 10),
        }
        for what, (pieces, delay) in cases.items():
            with self.subTest(what):
                f = figures(pieces, {"b": [(10000, 20000)]}, 30000)
                self.assertEqual(f["turns_4s"], 1)
                self.assertAlmostEqual(f["cut_delay_median_s"], delay)

    def test_turns(self):
        pieces = [piece(0, 60000, 3, "abc")]
        cases = {
            # Pauses under 1 s join; 1 s splits into two turns of 3.5 s.
            "pause 0.9 s": ({"a": [(0, 3500), (4400, 8000)]}, 1),
            "pause 1 s": ({"a": [(0, 3500), (4500, 8000)]}, 0),
            # Another's back-channel cuts a turn in two.
            "back-channel": ({"a": [(0, 8000)], "b": [(3500, 4000)]}, 1),
            "two speakers": ({"a": [(0, 8000)], "b": [(0, 8000)]}, 0),
            "3.96 s": ({"a": [(0, 3960)]}, 0),
            "4 s": ({"a": [(0, 4000)]}, 1),
        }
        for what, (speech, turns) in cases.items():
            with self.subTest(what):
                self.assertEqual(figures(pieces, speech, 60000)["turns_4s"], turns)

    def test_quantiles(self):
        self.assertEqual(R.quantile([], 0.5), None)
        self.assertEqual(R.quantile([3], 0.9), 3)
        self.assertEqual(R.quantile([4, 1, 2, 3], 0.5), 2.5)
        self.assertAlmostEqual(R.quantile(list(range(1, 11)), 0.9), 9.1)

    def test_seminar_questions(self):
        # The presenter a talks 0-30 s and 45-60 s; b asks 30-45 s. The
        # screen (20400) is on air 25-35 s; slides change at 10 s and 40 s.
        speech = {"a": [(0, 30000), (45000, 60000)], "b": [(30000, 45000)]}
        pieces = [piece(0, 25000, 1, "a"), piece(25000, 35000, 20400, ""), piece(35000, 60000, 10012, "b")]
        f = figures(pieces, speech, 60000, screen={20400}, presenter="a", slides=[10000, 40000])
        self.assertEqual(f["question_s"], 15)
        self.assertAlmostEqual(f["question_screen_pct"], 100 * 5 / 15)
        self.assertEqual(f["question_slide_changes"], 1)
        self.assertNotIn("presenter", figures(pieces, speech, 60000))


MEETING = """<AVEvents><EventTypes>
<Type><ID>1</ID><Name>Start speaking</Name></Type><Type><ID>2</ID><Name>Stop speaking</Name></Type>
</EventTypes><File>
<Source Camera="1" Width="1000" Height="500" Rate="25" Scale="1" Length="500">c1</Source>
<Source Camera="3" Width="1000" Height="500" Rate="25" Scale="1" Length="500">c3</Source>
<TimeFormat>Milliseconds</TimeFormat>
<Event><ID>1</ID><Time>0</Time><Parameters><Person>a</Person></Parameters></Event>
<Event><ID>2</ID><Time>10000</Time><Parameters><Person>a</Person></Parameters></Event>
<Event><ID>1</ID><Time>10000</Time><Parameters><Person>b</Person></Parameters></Event>
<Event><ID>2</ID><Time>16000</Time><Parameters><Person>b</Person></Parameters></Event>
</File></AVEvents>"""

CONFIG = ("fixed_visible(a, 10011, 0.9).\nfixed_visible(a, 3, 0.5).\nfixed_visible(b, 3, 0.5).\n"
          "rule_configuration(s_fixed_virtual_cameras, 1, 11, 2, 250, 125).\n")


def directed(outputs):
    root = ET.Element("AVEvents")
    t = ET.SubElement(ET.SubElement(root, "EventTypes"), "Type")
    ET.SubElement(t, "ID").text = "0"
    ET.SubElement(t, "Name").text = "Output"
    f = ET.SubElement(root, "File")
    for time, _, params in outputs:
        e = ET.SubElement(f, "Event")
        ET.SubElement(e, "ID").text = "0"
        ET.SubElement(e, "Time").text = str(time)
        p = ET.SubElement(e, "Parameters")
        for k, v in params:
            ET.SubElement(p, k).text = v
    return ET.tostring(root, encoding="unicode")


@unittest.skipUnless(HAVE_SWIPL and AVFACTS, "swipl and AVFACTS (the avfacts program) are needed")
class RawTimeline(TempDir):

    def test_speech_from_the_timeline_not_the_joined_turns(self):
        # The meeting joined Ann's 0-4 s and 4.5-10 s and Bob's two turns;
        # the timeline has the pause, names the speakers by name and
        # ends Bob's speech after the meeting's end.
        meeting, config = self.write("m.xml", MEETING), self.write("c.pl", CONFIG)
        output = self.write("o.xml", directed([out(0, 1, (2, 0.25, 0.25)), out(10000, 3)]))
        rttm = self.write("m.rttm", "SPEAKER m 1 0 4 <NA> <NA> Ann <NA> <NA>\n"
                                    "SPEAKER m 1 4.5 5.5 <NA> <NA> Ann <NA> <NA>\n"
                                    "SPEAKER m 1 10 6 <NA> <NA> Bob <NA> <NA>\n"
                                    "SPEAKER m 1 30 5 <NA> <NA> Bob <NA> <NA>\n")
        joined = R.report(meeting, output, [config])
        raw = R.report(meeting, output, [config], timeline=rttm)
        self.assertEqual((joined["speech_s"], raw["speech_s"]), (16, 15.5))
        self.assertEqual(raw["persons_5pct"]["a"]["speech_s"], 9.5)
        self.assertEqual(raw["persons_5pct"]["a"]["close_pct"], 100)
        self.assertEqual(raw["speech_from"], "timeline")

    def test_no_overview_is_said(self):
        """A podcast of one camera per person: no camera shows everyone, and
        the report says so rather than name the widest one the overview."""
        meeting = self.write("m.xml", MEETING)
        output = self.write("o.xml", directed([out(0, 1), out(10000, 3)]))
        cases = [("with an overview", CONFIG, True, "Overview (camera 3) while one person speaks"),
                 ("podcast", "fixed_visible(a, 1, 0.9).\nfixed_visible(b, 3, 0.9).\n", False,
                  "Overview: no overview (no camera shows everyone); the widest,")]
        for what, config, has, line in cases:
            with self.subTest(what):
                r = R.report(meeting, output, [self.write("c.pl", config)])
                self.assertEqual(r["has_overview"], has)
                text = io.StringIO()
                R.print_report(r, text)
                self.assertIn(line, text.getvalue())

    def test_a_bad_timeline_is_one_error_line(self):
        meeting, config = self.write("m.xml", MEETING), self.write("c.pl", CONFIG)
        output = self.write("o.xml", directed([out(0, 3)]))
        for text in ["SPEAKER m 1 x 1 <NA> <NA> A <NA> <NA>\n", None]:
            with self.subTest(text=text):
                rttm = self.write("bad.rttm", text) if text else os.path.join(self.dir, "missing.rttm")
                run = subprocess.run([sys.executable, os.path.join(TOOLS, "report.py"), "--input", meeting,
                                      "--output", output, "--prolog", config, "--timeline", rttm],
                                     capture_output=True, text=True)
                self.assertEqual(run.returncode, 1)
                self.assertRegex(run.stderr, r"^report.py: error: [^\n]+\n$")


@unittest.skipUnless(HAVE_SWIPL and AVFACTS and AVDIRECTOR, "swipl, AVFACTS and AVDIRECTOR are needed")
class PodcastSwitcher(TempDir):
    def test_holds_every_camera_3_to_20_s(self):
        # The small meeting: Ann talks 38 s on end from 26 s, short remarks
        # of the others, silences. Every shot but the last (cut by the
        # meeting's end) lasts 3 to 20 s, to one grid step; only the close
        # views and the wide shot go on air.
        import build_meeting
        rttm = os.path.join(ROOT, "tests", "fixtures", "meeting", "small.rttm")
        meeting, fragment = os.path.join(self.dir, "m.xml"), os.path.join(self.dir, "m.pl")
        build_meeting.build(rttm, os.path.join(ROOT, "config", "layouts", "table4.json"), meeting, fragment,
                            avfacts=AVFACTS)
        config = os.path.join(ROOT, "config", "podcast.pl")
        output = os.path.join(self.dir, "out.xml")
        run = subprocess.run([AVDIRECTOR, "-input", meeting, "-output", output, "-built_in", "0",
                              "-prolog", config, "-prolog", fragment], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        setup = R.read_setup([config, fragment])
        sources, _ = R.read_avevents(meeting)
        _, events = R.read_avevents(output)
        pieces = R.pieces_of([e for e in events if e[1] == "Output"], sources, setup["virtual"], 100000,
                             setup["moving_ratio"], setup["zoom_ms"])
        shots = R.shots_of_pieces(pieces)
        lengths = [b - a for a, b, _, _ in shots[:-1]]
        self.assertGreaterEqual(min(lengths), 3000)
        self.assertLessEqual(max(lengths), 20040)
        self.assertIn(20040, lengths)  # Ann's long turn meets the limit
        self.assertEqual({v for _, _, v, _ in shots}, {3, 10011, 10012, 20013, 20014})


if __name__ == "__main__":
    unittest.main()
