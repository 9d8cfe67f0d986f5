#!/usr/bin/env python3
"""Tests of the meeting builder and the quality report."""

"""
The tests that run the programs find them through the environment, as
tests/meeting.cmake sets it: AVFACTS (and AVDIRECTOR for the runs of the
fragment); without them those tests are skipped.
"""

import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET
from contextlib import redirect_stderr
from unittest import mock

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import build_meeting as B  # noqa: E402
import program_io as P  # noqa: E402
import report as R  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOLS = os.path.dirname(os.path.abspath(__file__))
HAVE_SWIPL = shutil.which("swipl") is not None
AVFACTS = os.environ.get("AVFACTS")
AVDIRECTOR = os.environ.get("AVDIRECTOR")
needs_avfacts = unittest.skipUnless(AVFACTS, "AVFACTS names the avfacts program")


def swipl_json(goal):
    """Runs goal in swipl, failing on any error or warning, and returns what
    it wrote with json_write as Python data."""
    run = subprocess.run(["swipl", "-q", "--on-error=status", "--on-warning=status", "-g",
                          "use_module(library(http/json)), " + goal, "-t", "halt"],
                         capture_output=True, text=True)
    if run.returncode != 0 or run.stderr:
        raise AssertionError(f"status {run.returncode}: {run.stderr}")
    return json.loads(run.stdout)


def run_tool(tool, *args):
    """(status, stderr) of a tool run as a program."""
    run = subprocess.run([sys.executable, os.path.join(TOOLS, tool), *args],
                         capture_output=True, text=True)
    return run.returncode, run.stderr


class TempDir(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def write(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path


@needs_avfacts
class Timelines(TempDir):
    """The timeline as the program's own readers give it."""

    def test_rttm(self):
        path = self.write("m.rttm",
                          "SPEAKER m 1 1.5 2.25 <NA> <NA> ANN <NA> <NA>\n"
                          "\n"
                          "SPEAKER m 1 0.0004 0.0010 <NA> <NA> BOB <NA> <NA>\n")
        self.assertEqual(sorted(B.read_timeline(path)), [(0, 1, ("BOB", "B")), (1500, 3750, ("ANN", "A"))])

    def test_bad_rttm_lines_fail_with_the_programs_message(self):
        for field in ["x", "nan", "inf", "1e308", "-1"]:
            with self.subTest(field=field):
                path = self.write("bad.rttm", "SPEAKER m 1 0 1 <NA> <NA> A <NA> <NA>\n"
                                              f"SPEAKER m 1 {field} 1 <NA> <NA> A <NA> <NA>\n")
                with self.assertRaisesRegex(P.ToolError, "Malformed RTTM line!"):
                    B.read_timeline(path)

    def test_latin1_names(self):
        path = os.path.join(self.dir, "l.rttm")
        with open(path, "wb") as f:
            f.write(b"SPEAKER m 1 0 1 <NA> <NA> Jos\xe9 <NA> <NA>\n")
        self.assertEqual(B.read_timeline(path), [(0, 1000, ("Jos\u00e9", "A"))])

    def test_transcriber_overlap_follows_who(self):
        # One overlap turn: Ann's words from 0 s, Bob's from 6 s; a second
        # Ann (another speaker of the same name) from 10 s.
        path = self.write("t.trs", """<?xml version="1.0"?>
<Trans><Speakers><Speaker id="s1" name="Ann"/><Speaker id="s2" name="Bob"/><Speaker id="s3" name="Ann"/></Speakers>
<Episode><Section startTime="0" endTime="14">
<Turn startTime="0" endTime="10" speaker="s1 s2"><Sync time="0"/><Who nb="1"/>one two<Sync time="6"/><Who nb="2"/>three</Turn>
<Turn startTime="10" endTime="14" speaker="s3"><Sync time="10"/>four</Turn>
</Section></Episode></Trans>""")
        self.assertEqual(sorted(B.read_timeline(path)),
                         [(0, 6000, ("A", "A")), (6000, 10000, ("B", "B")), (10000, 14000, ("C", "C"))])

    def test_merge(self):
        cases = [
            ([(0, 10, "a"), (5, 20, "a")], 0, [(0, 20, "a")]),          # overlap
            ([(0, 10, "a"), (10, 20, "a")], 0, [(0, 20, "a")]),         # touch
            ([(0, 10, "a"), (11, 20, "a")], 0, [(0, 10, "a"), (11, 20, "a")]),
            ([(0, 10, "a"), (900, 20 + 900, "a")], 1000, [(0, 920, "a")]),  # pause inside a turn
            ([(0, 10, "a"), (5, 20, "b")], 1000, [(0, 10, "a"), (5, 20, "b")]),  # other speaker
            ([(5, 5, "a")], 0, []),                                      # empty turn
        ]
        for turns, gap, merged in cases:
            with self.subTest(turns=turns, gap=gap):
                self.assertEqual(B.merge_turns(turns, gap), merged)


class Geometry(unittest.TestCase):
    def test_visibility_as_the_rule_base_scores_a_head(self):
        full = (0, 0, 1000, 500)
        self.assertAlmostEqual(B.head_visibility(500, 0, full, 1), 1.0)
        self.assertAlmostEqual(B.head_visibility(500, 250, full, 1), 0.75)
        self.assertAlmostEqual(B.head_visibility(500, 250, full, 3), 0.875)  # overview: half weight of height
        self.assertAlmostEqual(B.head_visibility(0, 0, full, 1), 0.5)        # left edge is inside
        self.assertIsNone(B.head_visibility(1000, 0, full, 1))               # right edge is not
        self.assertIsNone(B.head_visibility(10, 500, full, 1))               # nor the bottom edge

    def test_close_view_stays_inside_the_picture(self):
        cam = {"width": 1280, "height": 720}
        for x, y in [(0, 0), (1279, 719), (640, 360)]:
            cx, cy, (rx, ry, rw, rh) = B.close_view(cam, x, y, 2)
            with self.subTest(x=x, y=y):
                self.assertGreaterEqual(rx, 0)
                self.assertGreaterEqual(ry, 0)
                self.assertLessEqual(rx + rw, 1280)
                self.assertLessEqual(ry + rh, 720)
        cx, cy, rect = B.close_view(cam, 640, 300, 2)
        self.assertEqual((cx, cy), (640, 390))  # head a quarter down from the view's top


@needs_avfacts
class Building(TempDir):
    def layout(self, **extra):
        layout = {"name": "t", "seated": "abc", "cameras": [
            {"number": 1, "width": 1000, "height": 500, "rate": 25, "close_ratio": 2,
             "persons": {"a": [300, 200], "b": [700, 200]}},
            {"number": 3, "width": 1000, "height": 500, "rate": 25,
             "persons": {"a": [200, 300], "b": [500, 300], "c": [800, 300]}}]}
        layout.update(extra)
        return self.write("layout.json", __import__("json").dumps(layout))

    def test_meeting_and_fragment(self):
        rttm = self.write("m.rttm", "SPEAKER m 1 1.0 2.0 <NA> <NA> Zed <NA> <NA>\n"
                                    "SPEAKER m 1 3.0 1.0 <NA> <NA> O'Hara <NA> <NA>\n")
        meeting, fragment = os.path.join(self.dir, "m.xml"), os.path.join(self.dir, "m.pl")
        B.build(rttm, self.layout(), meeting, fragment, length_ms=6000)
        root = ET.parse(meeting).getroot()
        types = {t.findtext("ID"): t.findtext("Name") for t in root.iter("Type")}
        events = [(int(e.findtext("Time")), types[e.findtext("ID")], e.find("Parameters")[0].text,
                   e.findtext("Text")) for e in root.iter("Event")]
        # Persons by letter in order of first speech; a stop before a start
        # at the same moment; the names only as texts.
        self.assertEqual(events, [(1000, "Start speaking", "a", "Zed"), (3000, "Stop speaking", "a", "Zed"),
                                  (3000, "Start speaking", "b", "O'Hara"), (4000, "Stop speaking", "b", "O'Hara")])
        sources = root.find("File").findall("Source")
        self.assertEqual([(s.get("Camera"), s.get("Length"), s.get("Rate")) for s in sources],
                         [("1", "150", "25"), ("3", "150", "25")])
        with open(fragment, encoding="utf-8") as f:
            text = f.read()
        self.assertIn("rule_configuration(s_fixed_virtual_cameras, 1, 11, 2, 300, 263).", text)
        self.assertIn("fixed_visible(a, 10011, ", text)
        self.assertNotIn("fixed_visible(b, 10011, ", text)  # b sits outside a's close view
        self.assertNotIn("fixed_visible(c,", text)          # c never speaks: no person of this meeting
        if HAVE_SWIPL:
            visible, _, virtual = R.read_configuration([fragment])
            self.assertEqual(virtual, [(1, 11, 2.0, 300.0, 263.0), (1, 12, 2.0, 700.0, 263.0)])
            self.assertAlmostEqual(visible[("b", 3)], B.head_visibility(500, 300, (0, 0, 1000, 500), 3), places=3)

    HOSTILE = ["Ann\n:- initialization(halt(42)).", "O'Hara", "back\\slash\\", "caf\u00e9 \u00fcber \u4f1a\u8bae",
               "% not a comment", "*/ /* x", "tab\there", "ctl\x01\x7f\x85", "line\u2028sep", "'", "", "q\\'"]

    @unittest.skipUnless(HAVE_SWIPL, "swipl consults the fragment")
    def test_hostile_names_stay_texts(self):
        # The meeting's and the room's name, and a speaker's: the fragment
        # consults without running anything, and each reads back as it was.
        rttm = self.write("m.rttm", "SPEAKER m 1 0 1 <NA> <NA> it's\\%x <NA> <NA>\n")
        for name in self.HOSTILE:
            with self.subTest(name=name):
                fragment = os.path.join(self.dir, "m.pl")
                meeting_name = name.replace("\x01", "")  # a document cannot hold it; a fragment can
                B.build(rttm, self.layout(name=name), os.path.join(self.dir, "m.xml"), fragment,
                        name=meeting_name, length_ms=2000)
                got = swipl_json(f"consult({P.quoted_atom(fragment)}), layout_meeting(M, R),"
                                 " layout_speaker(a, S), fixed_visible(a, 1, _),"
                                 " json_write(current_output, [M, R, S])")
                self.assertEqual(got, [meeting_name, name, "it's\\%x"])

    def test_quoted_atoms_read_back(self):
        texts = self.HOSTILE + ["\x00", "\r\n", "\U0001f600", "a\u0300"]
        quoted = "[" + ",".join(P.quoted_atom(t) for t in texts) + "]"
        if HAVE_SWIPL:
            path = self.write("atoms.pl", ":- encoding(utf8).\natoms(" + quoted + ").\n")
            got = swipl_json(f"consult({P.quoted_atom(path)}), atoms(As),"
                             " findall(Cs, (member(A, As), atom_codes(A, Cs)), Css),"
                             " json_write(current_output, Css)")
            self.assertEqual(["".join(map(chr, cs)) for cs in got], texts)
        self.assertNotIn("\n", quoted)
        with self.assertRaises(P.ToolError):
            P.quoted_atom("bad \udce9 byte")

    @unittest.skipUnless(AVDIRECTOR, "AVDIRECTOR names the program")
    def test_program_consults_the_fragment_of_a_hostile_name(self):
        rttm = self.write("m.rttm", "SPEAKER m 1 0 1 <NA> <NA> A <NA> <NA>\n")
        meeting, fragment = os.path.join(self.dir, "m.xml"), os.path.join(self.dir, "m.pl")
        name = "x\n:- initialization(halt(42)).\n% "
        B.build(rttm, self.layout(name=name), meeting, fragment, name=name, length_ms=2000)
        run = subprocess.run([AVDIRECTOR, "-input", meeting, "-output", os.path.join(self.dir, "out.xml"),
                              "-built_in", "0", "-prolog", os.path.join(ROOT, "config", "tuned.pl"),
                              "-prolog", fragment], capture_output=True, text=True)
        self.assertEqual((run.returncode, run.stderr), (0, ""))
        self.assertTrue(os.path.exists(os.path.join(self.dir, "out.xml")))

    def test_layouts_refused(self):
        import json
        good = {"cameras": [{"number": 1, "width": 100, "height": 50, "persons": {"a": [1, 2]}}]}
        bad = [
            {"cameras": []},
            {"cameras": [{"number": 1, "width": 0, "height": 50}]},
            {"cameras": [{"number": 1, "width": 100, "height": 50, "persons": {"a), x(": [1, 2]}}]},
            {"cameras": [{"number": 1, "width": 100, "height": 50, "persons": {"a": ["1", 2]}}]},
            {"cameras": [{"number": 1, "width": 100, "height": 50, "close_ratio": "2"}]},
            {"seated": "abz", "cameras": good["cameras"]},
            {"presenter": {"cameras": {"1;": [1, 2]}}, "cameras": good["cameras"]},
        ]
        B.load_layout(self.write("good.json", json.dumps(good)))
        for layout in bad:
            with self.subTest(layout=layout):
                with self.assertRaises(B.BuildError):
                    B.load_layout(self.write("bad.json", json.dumps(layout)))

    def test_persons_named_in_the_layout(self):
        """Names in the layout become letters in the meeting and the rule
        base's facts, and stay names in the events' texts and the
        fragment's speakers; a name that is no name is refused."""
        import json
        cams = lambda *names: [{"number": 1, "width": 1000, "height": 500, "close_ratio": 2,
                                "persons": {n: [200 + 300 * i, 200] for i, n in enumerate(names)}}]
        rttm = self.write("m.rttm", "SPEAKER m 1 1.0 1.0 <NA> <NA> b <NA> <NA>\n"
                                    "SPEAKER m 1 2.0 1.0 <NA> <NA> a <NA> <NA>\n"
                                    "SPEAKER m 1 3.0 1.0 <NA> <NA> Zed <NA> <NA>\n")
        # (layout, microphones, the events (letter, text), the fragment's speakers)
        cases = [({"cameras": cams("host", "guest")}, [("host", "h.wav"), ("guest", "g.wav")],
                  [("b", "guest"), ("a", "host"), ("c", "Zed")],
                  ["layout_speaker(a, 'host').", "layout_speaker(b, 'guest').", "layout_speaker(c, 'Zed')."]),
                 ({"seated": ["Ann Lee", "c", "Bo"], "cameras": cams("Bo", "Ann Lee")}, [("Ann Lee", "x"), ("c", "y")],
                  # Bo never speaks: Zed takes the next seat, Bo's letter.
                  [("c", "c"), ("a", "Ann Lee"), ("b", "Zed")],
                  ["layout_speaker(a, 'Ann Lee').", "layout_speaker(b, 'Zed').", "layout_speaker(c, 'c')."]),
                 ({"cameras": cams("a", "b")}, [("a", "x"), ("b", "y")],
                  [("b", "b"), ("a", "a"), ("c", "Zed")],
                  ["layout_speaker(a, 'a').", "layout_speaker(b, 'b').", "layout_speaker(c, 'Zed')."])]
        for layout, mics, events, speakers in cases:
            with self.subTest(layout=layout):
                path = self.write("named.json", json.dumps(layout))
                meeting, fragment = os.path.join(self.dir, "m.xml"), os.path.join(self.dir, "m.pl")
                # The builder's own letters for the microphones' speakers,
                # as direct_recording hands them to avlisten.
                loaded = B.load_layout(path)
                lettered = self.write("l.rttm", "".join(
                    f"SPEAKER m 1 {t} 1.0 <NA> <NA> {B.person_letter(loaded, n) or n} <NA> <NA>\n"
                    for t, n in ((1.0, mics[1][0]), (2.0, mics[0][0]), (3.0, "Zed"))))
                B.build(lettered, path, meeting, fragment, length_ms=6000, mics=mics)
                root = ET.parse(meeting).getroot()
                got = [(e.find("Parameters")[0].text, e.findtext("Text")) for e in root.iter("Event")]
                self.assertEqual(got[::2], events)
                with open(fragment, encoding="utf-8") as f:
                    text = f.read()
                self.assertEqual([l for l in text.splitlines() if l.startswith("layout_speaker(")], speakers)
                self.assertNotIn("host", "".join(l for l in text.splitlines() if l.startswith("fixed_")))
        bad = [{"cameras": cams("a\tb")}, {"cameras": cams(" lead")}, {"cameras": cams("x" * 65)},
               {"cameras": cams("semi;colon")}, {"seated": ["a", "a"], "cameras": cams("a")},
               {"seated": ["host", 3], "cameras": cams("a")},
               {"cameras": cams(*[f"p{i}" for i in range(11)])}]
        for layout in bad:
            with self.subTest(bad=layout):
                with self.assertRaises(B.BuildError):
                    B.load_layout(self.write("bad.json", json.dumps(layout)))
        # The RTTM of avlisten run by hand with the names: the same persons.
        named = self.write("n.rttm", "SPEAKER m 1 1.0 1.0 <NA> <NA> guest <NA> <NA>\n")
        path = self.write("named.json", json.dumps({"cameras": cams("host", "guest")}))
        B.build(named, path, os.path.join(self.dir, "m.xml"), os.path.join(self.dir, "m.pl"), length_ms=3000)
        root = ET.parse(os.path.join(self.dir, "m.xml")).getroot()
        self.assertEqual([(e.find("Parameters")[0].text, e.findtext("Text")) for e in root.iter("Event")][0],
                         ("b", "guest"))

    def test_too_many_speakers(self):
        rttm = self.write("m.rttm", "".join(f"SPEAKER m 1 {i} 0.5 <NA> <NA> S{i} <NA> <NA>\n" for i in range(4)))
        with self.assertRaises(B.BuildError):
            B.build(rttm, self.layout(), os.path.join(self.dir, "m.xml"), os.path.join(self.dir, "m.pl"))

    def test_shipped_seminar_seats_a_presenter_and_nine(self):
        # Ten speakers in the shipped seminar room: each of the audience has
        # a close view of their own that shows nobody else; an eleventh
        # has no seat.
        seminar = os.path.join(ROOT, "config", "layouts", "seminar.json")
        turns = "".join(f"SPEAKER m 1 {i * 5} 4 <NA> <NA> S{i} <NA> <NA>\n" for i in range(10))
        fragment = os.path.join(self.dir, "m.pl")
        B.build(self.write("m.rttm", turns + "SPEAKER m 1 50 20 <NA> <NA> S0 <NA> <NA>\n"), seminar,
                os.path.join(self.dir, "m.xml"), fragment)
        with open(fragment, encoding="utf-8") as f:
            text = f.read()
        for i, person in enumerate("bcdefghij"):
            view = 30000 + B.CLOSE_VIEW_BASE_ID + 1 + i
            self.assertIn(f"fixed_visible({person}, {view}, 1.000).", text)
            self.assertEqual(text.count(f", {view}, "), 1, f"{view} shows only {person}")
        if AVDIRECTOR:
            # Directed with the tuned configuration, every one of them is
            # shown in their own close view.
            out, tuned = os.path.join(self.dir, "out.xml"), os.path.join(ROOT, "config", "tuned.pl")
            subprocess.run([AVDIRECTOR, "-input", os.path.join(self.dir, "m.xml"), "-output", out,
                            "-built_in", "0", "-prolog", tuned, "-prolog", fragment],
                           check=True, capture_output=True)
            on_air = R.report(os.path.join(self.dir, "m.xml"), out, [tuned, fragment])["time_on_camera_s"]
            self.assertLessEqual({str(30000 + B.CLOSE_VIEW_BASE_ID + 1 + i) for i in range(9)}, set(on_air))
        with self.assertRaisesRegex(B.BuildError, "fewer persons than the timeline's 11 speakers"):
            B.build(self.write("m.rttm", turns + "SPEAKER m 1 50 1 <NA> <NA> S10 <NA> <NA>\n"), seminar,
                    os.path.join(self.dir, "m.xml"), fragment)

    def test_seminar_presenter_is_a(self):
        rttm = self.write("m.rttm", "SPEAKER m 1 0 1 <NA> <NA> Q <NA> <NA>\n"
                                    "SPEAKER m 1 2 30 <NA> <NA> P <NA> <NA>\n")
        layout = self.layout(presenter={"cameras": {"1": [500, 200]}, "observe_every_ms": 1000},
                             screen={"camera": 3, "corners": [[1, 2], [3, 4], [5, 6], [7, 8]]})
        meeting = os.path.join(self.dir, "m.xml")
        B.build(rttm, layout, meeting, os.path.join(self.dir, "m.pl"))
        root = ET.parse(meeting).getroot()
        types = {t.findtext("ID"): t.findtext("Name") for t in root.iter("Type")}
        kinds = [types[e.findtext("ID")] for e in root.iter("Event")]
        starts = [e.find("Parameters")[0].text for e in root.iter("Event")
                  if types[e.findtext("ID")] == "Start speaking"]
        self.assertEqual(starts, ["b", "a"])
        self.assertEqual(kinds.count("Silverscreen"), 1)
        self.assertEqual(kinds.count("Teacher"), 30)
        self.assertEqual(kinds.count("Prezentation exchange"), 0)  # none given, none made up
        teacher = next(e for e in root.iter("Event") if types[e.findtext("ID")] == "Teacher")
        self.assertGreaterEqual(int(teacher.find("Parameters/Size").text), 1500)
        # The fragment names the room's presenter; a table's names none.
        with open(os.path.join(self.dir, "m.pl"), encoding="utf-8") as f:
            self.assertIn("\nlayout_presenter(a).\n", f.read())
        B.build(rttm, self.layout(), meeting, os.path.join(self.dir, "t.pl"))
        with open(os.path.join(self.dir, "t.pl"), encoding="utf-8") as f:
            self.assertNotIn("layout_presenter", f.read())

    SEMINAR_TIMELINE = """<?xml version="1.0"?>
<AVEvents><EventTypes><Type><ID>0</ID><Name>Start speaking</Name></Type>
<Type><ID>1</ID><Name>Stop speaking</Name></Type><Type><ID>2</ID><Name>Prezentation exchange</Name></Type>
</EventTypes><File><TimeFormat>Milliseconds</TimeFormat>
<Event><ID>0</ID><Time>0</Time><Parameters><Person>P</Person></Parameters></Event>
<Event><ID>2</ID><Time>4000</Time><Parameters><Camera>2</Camera></Parameters></Event>
<Event><ID>1</ID><Time>20000</Time><Parameters><Person>P</Person></Parameters></Event>
<Event><ID>0</ID><Time>20000</Time><Parameters><Person>Q</Person></Parameters></Event>
<Event><ID>1</ID><Time>30000</Time><Parameters><Person>Q</Person></Parameters></Event>
<Event><ID>0</ID><Time>31000</Time><Parameters><Person>P</Person></Parameters></Event>
<Event><ID>1</ID><Time>50000</Time><Parameters><Person>P</Person></Parameters></Event>
<Event><ID>2</ID><Time>60000</Time><Parameters><Camera>2</Camera></Parameters></Event>
</File></AVEvents>
"""

    def test_slide_changes_come_from_the_timeline_or_the_options(self):
        # The presenter P speaks 0-20 s and 31-50 s, Q asks 20-30 s; the
        # meeting is 50 s long.
        timeline = self.write("seminar.xml", self.SEMINAR_TIMELINE)
        rttm = self.write("seminar.rttm", "SPEAKER m 1 0 20 <NA> <NA> P <NA> <NA>\n"
                                          "SPEAKER m 1 20 10 <NA> <NA> Q <NA> <NA>\n"
                                          "SPEAKER m 1 31 19 <NA> <NA> P <NA> <NA>\n")
        layout = self.layout(presenter={"cameras": {"1": [500, 200]}, "observe_every_ms": 5000},
                             screen={"camera": 3, "corners": [[1, 2], [3, 4], [5, 6], [7, 8]]})
        cases = [
            (rttm, {}, []),                                               # RTTM carries none
            (timeline, {}, [4000]),                                       # the timeline's; 60 s is past the end
            (rttm, {"slides_at": [45000, 1000, 1000]}, [1000, 45000]),    # given times, once each
            (timeline, {"slides_at": [10000]}, [4000, 10000]),            # both
            # Every 12 s of the presenter's talk; 24 s falls in the question
            # and waits for the presenter's next words at 31 s.
            (rttm, {"slide_every_ms": 12000}, [0, 12000, 31000, 43000]),
        ]
        for path, options, slides in cases:
            with self.subTest(path=os.path.basename(path), options=options):
                meeting = os.path.join(self.dir, "m.xml")
                B.build(path, layout, meeting, os.path.join(self.dir, "m.pl"), length_ms=50000, **options)
                root = ET.parse(meeting).getroot()
                types = {t.findtext("ID"): t.findtext("Name") for t in root.iter("Type")}
                got = [(int(e.findtext("Time")), e.findtext("Parameters/Camera")) for e in root.iter("Event")
                       if types[e.findtext("ID")] == "Prezentation exchange"]
                self.assertEqual(got, [(t, "3") for t in slides])

    def test_slide_options_refused(self):
        rttm = self.write("m.rttm", "SPEAKER m 1 0 10 <NA> <NA> P <NA> <NA>\n")
        no_screen = self.layout(presenter={"cameras": {"1": [500, 200]}})
        cases = [(self.layout(), {"slides_at": [1000]}, "presenter and a projection screen"),
                 (no_screen, {"slide_every_ms": 5000}, "presenter and a projection screen"),
                 (no_screen, {"slide_every_ms": 0}, "slide period")]
        for layout, options, message in cases:
            with self.subTest(options=options):
                with self.assertRaisesRegex(B.BuildError, message):
                    B.build(rttm, layout, os.path.join(self.dir, "m.xml"), os.path.join(self.dir, "m.pl"),
                            **options)
        self.assertEqual(B.parse_slides_at("1.5, 80,0"), [1500, 80000, 0])
        for text in ["", "1,,2", "x", "-1", "nan", "1e308"]:
            with self.subTest(text=text):
                with self.assertRaisesRegex(B.BuildError, "--slides-at"):
                    B.parse_slides_at(text)

    def test_failed_save_keeps_both_old_files(self):
        rttm = self.write("m.rttm", "SPEAKER m 1 0 1 <NA> <NA> A <NA> <NA>\n")
        meeting, fragment = self.write("m.xml", "old"), self.write("m.pl", "old")
        with mock.patch("os.replace", side_effect=OSError("disk full")):
            with self.assertRaises(OSError):
                B.build(rttm, self.layout(), meeting, fragment)
        for path in (meeting, fragment):
            with open(path) as f:
                self.assertEqual(f.read(), "old")
        self.assertEqual(sorted(os.listdir(self.dir)), ["layout.json", "m.pl", "m.rttm", "m.xml"])


AVALIGN = os.environ.get("AVALIGN") or (AVFACTS and os.path.join(os.path.dirname(AVFACTS), "avalign"))
HAVE_AVALIGN = bool(AVFACTS and AVALIGN and os.path.isfile(AVALIGN) and shutil.which("ffmpeg"))


class CameraFiles(TempDir):
    """Sources from the camera files: what avalign finds in them, the
    layout scaled to their picture size, and the options refused."""

    TABLE4 = os.path.join(ROOT, "config", "layouts", "table4.json")

    def probe(self, path, **values):
        entry = {"file": path, "rate": 30000, "scale": 1001, "width": 640, "height": 360,
                 "frames": 900, "duration_ms": 30030, "sound": True, "offset_ms": 2480,
                 "confidence": 7.3, "from": "sound"}
        entry.update(values)
        return entry

    def test_sources_and_positions_come_from_the_files(self):
        layout = B.load_layout(self.TABLE4)
        B.apply_probes(layout, {
            1: dict(B.read_probe(json.dumps({"cameras": [self.probe("/c1.mp4")]}), ["/c1.mp4"])["/c1.mp4"],
                    file="c1.mp4"),
            3: dict(B.read_probe(json.dumps({"cameras": [self.probe(
                "/c3.mp4", rate=25, scale=1, width=1280, height=720, offset_ms=-1100)]}),
                ["/c3.mp4"])["/c3.mp4"], file="c3.mp4")})
        meeting = B.Meeting(layout, [(0, 5000, ("A", "a")), (5000, 9000, ("C", "c"))], 60000)
        root = ET.fromstring(B.meeting_document(meeting, "m"))
        sources = [(s.text, dict(s.attrib)) for s in root.iter("Source")]
        self.assertEqual(sources, [
            ("c1.mp4", {"Camera": "1", "Width": "640", "Height": "360", "Rate": "30000", "Scale": "1001",
                        "Length": "900", "Offset": "2480"}),
            # No file: the layout's size and rate, the meeting's length.
            ("m.cam2.avi", {"Camera": "2", "Width": "1280", "Height": "720", "Rate": "25", "Scale": "1",
                            "Length": "1500"}),
            ("c3.mp4", {"Camera": "3", "Width": "1280", "Height": "720", "Rate": "25", "Scale": "1",
                        "Length": "900", "Offset": "-1100"})])
        # Camera 1's file is half the layout's size: a sits at (210, 165),
        # and its close view (half the picture) is centred a quarter of the
        # view's height below the head.
        self.assertEqual(layout["cameras"][0]["persons"], {"a": [210, 165], "b": [430, 160]})
        text = B.fragment(meeting, {("A", "a"): "a", ("C", "c"): "c"}, "m")
        self.assertIn("rule_configuration(s_fixed_virtual_cameras, 1, 11, 2, 210, 210).", text)
        self.assertIn("rule_configuration(s_fixed_virtual_cameras, 2, 13, 2, 430, 430).", text)
        self.assertIn(f"fixed_visible(a, 1, {B.head_visibility(210, 165, (0, 0, 640, 360), 1):.3f}).", text)

    def test_speakers_named_as_microphones_are_those_persons(self):
        """The timeline heard from microphones names its speakers by the
        persons whose microphones they are: c speaking first stays c."""
        layout = B.load_layout(self.TABLE4)
        turns = [(0, 1000, ("c", "A")), (1000, 2000, ("Guest", "B")), (2000, 3000, ("a", "C"))]
        self.assertEqual(B.assign_persons(layout, turns, {"a", "b", "c", "d"}),
                         {("c", "A"): "c", ("Guest", "B"): "b", ("a", "C"): "a"})
        self.assertEqual(B.assign_persons(layout, turns),
                         {("c", "A"): "a", ("Guest", "B"): "b", ("a", "C"): "c"})
        status, err = run_tool("build_meeting.py", "--timeline", self.write("m.rttm", ""), "--layout",
                               self.TABLE4, "--meeting", os.path.join(self.dir, "m.xml"), "--fragment",
                               os.path.join(self.dir, "m.pl"), "--mic", "e=mic.wav")
        self.assertEqual(status, 1)
        self.assertIn("--mic e: the name must be the person of the layout", err)

    def test_avalign_answers_that_are_refused(self):
        cases = [("not json", "not JSON"),
                 ({"cameras": []}, "does not hold the 1 cameras"),
                 ({"cameras": {"file": "/c.mp4"}}, "does not hold"),
                 ({"cameras": [self.probe("/other.mp4")]}, "does not follow"),
                 ({"cameras": [self.probe("/c.mp4", rate=0)]}, "rate 0"),
                 ({"cameras": [self.probe("/c.mp4", scale=True)]}, "scale True"),
                 ({"cameras": [self.probe("/c.mp4", width="640")]}, "width '640'"),
                 ({"cameras": [self.probe("/c.mp4", height=70000)]}, "height 70000"),
                 ({"cameras": [self.probe("/c.mp4", frames=-1)]}, "frames -1"),
                 ({"cameras": [self.probe("/c.mp4", frames=1.5)]}, "frames 1.5"),
                 ({"cameras": [self.probe("/c.mp4", offset_ms=2**31)]}, "offset_ms 2147483648"),
                 ({"cameras": [self.probe("/c.mp4", offset_ms=None)]}, "offset_ms None")]
        for answer, message in cases:
            with self.subTest(answer=answer):
                text = answer if isinstance(answer, str) else json.dumps(answer)
                with self.assertRaisesRegex(B.BuildError, message):
                    B.read_probe(text, ["/c.mp4"])

    def test_camera_options_refused(self):
        rttm = self.write("m.rttm", "SPEAKER m 1 0 1 <NA> <NA> A <NA> <NA>\n")
        cam = self.write("cam.mp4", "")
        common = ["--timeline", rttm, "--layout", self.TABLE4, "--meeting", os.path.join(self.dir, "m.xml"),
                  "--fragment", os.path.join(self.dir, "m.pl"), "--avalign", "/nonexistent/avalign"]
        cases = [(["--camera", "x=" + cam], "expected N=FILE"),
                 (["--camera", "1="], "expected N=FILE"),
                 (["--camera", "9=" + cam, "--mic", "a=" + cam], "the layout has no camera 9"),
                 (["--camera", "1=" + cam, "--camera", "1=" + cam], "camera is given twice"),
                 (["--camera", "1=" + cam], "needs the microphones"),
                 (["--camera", "1=" + cam, "--camera-offset", "1=nan"], "expected N=SECONDS"),
                 (["--camera", "1=" + cam, "--camera-offset", "1=1e9"], "expected N=SECONDS"),
                 (["--camera", "1=" + cam, "--camera-offset", "2=1"], "no --camera 2"),
                 (["--camera-offset", "1=1"], "give the file with --camera"),
                 (["--camera", "1=" + cam, "--mic", "a\tb=" + cam], "expected NAME=FILE"),
                 (["--camera", "1=" + cam, "--mic", " a=" + cam], "expected NAME=FILE"),
                 (["--camera", "1=" + cam, "--mic", "host=" + cam], "one of a, b, c, d"),
                 (["--camera", "1=" + cam, "--mic", "a=" + cam, "--mic", "a=" + cam], "given twice"),
                 (["--camera", "1=" + cam, "--mic", "a=" + cam, "--max-offset", "inf"], "--max-offset"),
                 (["--camera", "1=" + cam, "--mic", "a=" + cam], "no avalign program there")]
        for args, message in cases:
            with self.subTest(args=args):
                status, err = run_tool("build_meeting.py", *common, *args)
                self.assertEqual(status, 1, err)
                self.assertRegex(err, "^build_meeting.py: error: .*" + message)
                self.assertEqual(err.count("\n"), 1, err)
        self.assertEqual(sorted(os.listdir(self.dir)), ["cam.mp4", "m.rttm"])

    def build_with_probes(self, probes, *args, length_ms="9000"):
        """(status, stderr) of the builder's main with avalign's answer
        given: probes is {camera: (file, offset ms, frames)}, at 25 fps."""
        rttm = self.write("m.rttm", "SPEAKER m 1 0.5 3 <NA> <NA> a <NA> <NA>\n"
                                    "SPEAKER m 1 4 2 <NA> <NA> c <NA> <NA>\n")
        answer = {n: dict(self.probe(f, rate=25, scale=1, offset_ms=o, frames=frames), file=f)
                  for n, (f, o, frames) in probes.items()}
        argv = ["--timeline", rttm, "--layout", self.TABLE4, "--meeting", os.path.join(self.dir, "m.xml"),
                "--fragment", os.path.join(self.dir, "m.pl"), "--avfacts", AVFACTS or "avfacts",
                "--length-ms", length_ms, "--mic", "a=mic.wav", *args]
        argv += [f"--camera={n}={f}" for n, (f, _, _) in probes.items()]
        err = io.StringIO()
        with mock.patch.object(B, "align_cameras", return_value=answer), redirect_stderr(err), \
                mock.patch.object(sys, "argv", ["build_meeting.py"]):
            status = B.main(argv)
        return status, err.getvalue()

    @needs_avfacts
    def test_camera_files_outside_the_meeting(self):
        """A camera file that shows nothing of the meeting (0 to 9 s) is
        refused: the director would have no picture of it and the cut
        would be black. An offset larger than the meeting (milliseconds
        typed for seconds, most likely) is said."""
        cases = [  # offset ms, frames at 25 fps, what the builder says
            (-300000, 250, "error: camera 1: its file .10.0 s from -300 s.* does not overlap the meeting "
                           r"\(0 to 9 s\); an offset of -300 s is larger than the meeting"),
            (2300000, 250, "error: camera 1: .* from 2300 s .*does not overlap"),
            (-10000, 250, "error: camera 1: .*does not overlap"),     # ends as the meeting begins
            (9000, 250, "error: camera 1: .*does not overlap"),       # begins as it ends
            (1000, 0, "error: camera 1: .*does not overlap"),         # no pictures at all
            (-9960, 250, "warning: camera 1: its file begins at -9.96 s, further from the meeting's "
                         "start than the meeting lasts"),             # its last frame is the meeting's first
            (1300, 250, None)]
        for offset, frames, said in cases:
            with self.subTest(offset=offset, frames=frames):
                status, err = self.build_with_probes({1: ("cam1.mp4", offset, frames)})
                written = sorted(n for n in os.listdir(self.dir) if n.startswith("m."))
                if said is None or said.startswith("warning"):
                    self.assertEqual(status, 0, err)
                    self.assertEqual(written, ["m.pl", "m.rttm", "m.xml"])
                    self.assertRegex(err, "^$" if said is None else f"^build_meeting.py: {said}.*\n$")
                    continue
                self.assertEqual(status, 1)
                self.assertRegex(err, f"^build_meeting.py: {said}.*\n$")
                self.assertEqual(written, ["m.rttm"])

    def test_camera_paths_a_document_cannot_hold(self):
        """A camera's path is the text of its Source: a control character,
        U+FFFE or bytes that are not UTF-8 would make a meeting no reader
        takes. Refused, in one line naming the camera, before avalign."""
        for path in ["cam\x01.mp4", "cam\x1b[31m.mp4", "cam\ufffe.mp4", "cam\udcff.mp4", "cam\x00.mp4"]:
            with self.subTest(path=path):
                status, err = self.build_with_probes({2: ("ok.mp4", 0, 250), 1: (path, 0, 250)})
                self.assertEqual(status, 1)
                self.assertEqual(err, f"build_meeting.py: error: --camera 1: the file name {path!r} holds a "
                                      "character a document cannot hold\n")
                self.assertEqual(sorted(os.listdir(self.dir)), ["m.rttm"])

    @needs_avfacts
    def test_meeting_name_beside_microphones(self):
        """The microphones' names do not replace the meeting's: the fragment
        names the meeting, and a camera without a file is named after it."""
        status, err = self.build_with_probes({1: ("cam1.mp4", 0, 250)}, "--name", "Board meeting",
                                             "--mic", "c=mic_c.wav")
        self.assertEqual(status, 0, err)
        with open(os.path.join(self.dir, "m.pl"), encoding="utf-8") as f:
            self.assertIn("layout_meeting('Board meeting', 'table4').", f.read())
        sources = [s.text for s in ET.parse(os.path.join(self.dir, "m.xml")).getroot().iter("Source")]
        self.assertEqual(sources, ["cam1.mp4", "Board meeting.cam2.avi", "Board meeting.cam3.avi"])

    def ffmpeg(self, *args):
        run = subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", *args],
                             capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)

    @unittest.skipUnless(HAVE_AVALIGN, "AVFACTS and avalign beside it (or AVALIGN), and ffmpeg")
    def test_templates_of_the_layout_document_build(self):
        """Every layout template of docs/layout.md builds a meeting: with a
        camera file of 1920x1080 for each camera that gives no picture size,
        each seated person seen by some camera and given a close view where
        the template has close_ratio."""
        with open(os.path.join(ROOT, "docs", "layout.md"), encoding="utf-8") as f:
            doc = f.read()
        blocks = [b.split("```", 1)[0] for b in doc.split("```json\n")[1:]]
        self.assertEqual(len(blocks), 3)
        cam = os.path.join(self.dir, "cam.mp4")
        self.ffmpeg("-f", "lavfi", "-i", "testsrc=s=1920x1080:r=25:d=1", "-c:v", "libx264",
                    "-preset", "ultrafast", cam)
        for text in blocks:
            layout = json.loads(text)
            with self.subTest(layout["name"]):
                seated = layout["seated"]
                rttm = self.write("t.rttm", "".join(
                    f"SPEAKER m 1 {i * 0.2} 0.2 <NA> <NA> {p} <NA> <NA>\n" for i, p in enumerate(seated)))
                path = self.write("l.json", text)
                meeting, fragment = os.path.join(self.dir, "m.xml"), os.path.join(self.dir, "m.pl")
                files = {}
                for c in layout["cameras"]:
                    if "width" not in c:
                        files[c["number"]] = os.path.join(self.dir, f"cam{c['number']}.mp4")
                        shutil.copyfile(cam, files[c["number"]])
                B.build(rttm, path, meeting, fragment, avfacts=AVFACTS, avalign=AVALIGN,
                        cameras=files, camera_offsets={n: 0 for n in files})
                with open(fragment, encoding="utf-8") as f:
                    facts = f.read()
                loaded = B.load_layout(path)
                for p in seated:
                    # A named person is seen by the letter the builder gave.
                    self.assertRegex(facts, rf"fixed_visible\({B.person_letter(loaded, p)}, \d+, ")
                closes = sum(len(c["persons"]) for c in layout["cameras"] if "close_ratio" in c)
                self.assertEqual(facts.count("rule_configuration(s_fixed_virtual_cameras"), closes)

    @unittest.skipUnless(HAVE_AVALIGN, "AVFACTS and avalign beside it (or AVALIGN), and ffmpeg")
    def test_cameras_aligned_by_their_sound(self):
        """A microphone of noise bursts; camera 1 (30000/1001) began 1.3 s
        after it and heard it quieter; camera 2 (25 fps) has no sound and
        began 0.7 s before: it takes the offset option."""
        mic, cam1, cam2 = (os.path.join(self.dir, n) for n in ("mic.wav", "cam1.mp4", "cam2.mp4"))
        bursts = [(0.4, 0.6), (1.1, 1.2), (2.0, 2.5), (2.9, 3.0), (3.3, 3.45), (4.8, 5.4), (6.0, 6.1),
                  (6.4, 6.8), (7.3, 7.35)]
        gate = "+".join(f"between(t\\,{a}\\,{b})" for a, b in bursts)
        self.ffmpeg("-f", "lavfi", "-i", f"aevalsrc=(random(0)*2-1)*({gate}):s=48000:d=8",
                    "-c:a", "pcm_s16le", mic)
        self.ffmpeg("-f", "lavfi", "-i", "testsrc=s=320x180:r=30000/1001:d=6", "-i", mic,
                    "-filter_complex", "[1:a]atrim=start=1.3,asetpts=PTS-STARTPTS,volume=0.4[a]",
                    "-map", "0:v", "-map", "[a]", "-t", "6", "-c:v", "libx264", "-preset", "ultrafast",
                    "-c:a", "aac", cam1)
        self.ffmpeg("-f", "lavfi", "-i", "testsrc=s=160x90:r=25:d=4", "-c:v", "libx264",
                    "-preset", "ultrafast", cam2)
        rttm = self.write("m.rttm", "SPEAKER m 1 0.5 3 <NA> <NA> A <NA> <NA>\n"
                                    "SPEAKER m 1 4 2 <NA> <NA> C <NA> <NA>\n")
        meeting, fragment = os.path.join(self.dir, "m.xml"), os.path.join(self.dir, "m.pl")
        # Camera 2's picture size is left to its file.
        with open(self.TABLE4, encoding="utf-8") as f:
            table = json.load(f)
        for cam in table["cameras"]:
            if cam["number"] == 2:
                del cam["width"], cam["height"]
        layout = self.write("table.json", json.dumps(table))
        B.build(rttm, layout, meeting, fragment, avfacts=AVFACTS, avalign=AVALIGN,
                cameras={1: cam1, 2: cam2}, mics=[("a", mic)], camera_offsets={2: -0.7})
        sources = {s.get("Camera"): s for s in ET.parse(meeting).getroot().iter("Source")}
        one, two = sources["1"], sources["2"]
        self.assertEqual((one.text, one.get("Rate"), one.get("Scale"), one.get("Width"), one.get("Height")),
                         (cam1, "30000", "1001", "320", "180"))
        self.assertAlmostEqual(int(one.get("Length")), 180, delta=1)
        self.assertAlmostEqual(int(one.get("Offset")), 1300, delta=33)  # within a frame
        self.assertEqual((two.get("Rate"), two.get("Width"), two.get("Length"), two.get("Offset")),
                         ("25", "160", "100", "-700"))
        # The fragment tells the director each file's span on the meeting's
        # time line, as the exporters count it: offset, offset + length.
        with open(fragment, encoding="utf-8") as f:
            text = f.read()
        first = int(one.get("Offset"))
        end = first + round(int(one.get("Length")) * 1001 / 30)
        self.assertIn(f"layout_camera_span(1, {first}, {end}).", text)
        self.assertIn("layout_camera_span(2, -700, 3300).", text)
        # Camera 2 without sound and without the option: avalign's word.
        os.remove(meeting)
        status, err = run_tool("build_meeting.py", "--timeline", rttm, "--layout", self.TABLE4,
                               "--meeting", meeting, "--fragment", fragment, "--avfacts", AVFACTS,
                               "--avalign", AVALIGN, "--mic", "a=" + mic, "--camera", "1=" + cam1,
                               "--camera", "2=" + cam2)
        self.assertEqual(status, 1)
        self.assertRegex(err, "^build_meeting.py: error: avalign: .*cam2.mp4.* --camera-offset 2=SECONDS")
        self.assertFalse(os.path.exists(meeting))


@needs_avfacts
class OddInput(TempDir):
    """Odd input to the tools as programs: one line "<tool>: error: ..." and
    status 1, never a traceback."""

    GOOD_LAYOUT = {"cameras": [{"number": 1, "width": 100, "height": 50, "persons": {"a": [10, 20]}}]}

    def assert_one_error_line(self, tool, *args):
        status, err = run_tool(tool, *args)
        self.assertEqual(status, 1, err)
        self.assertRegex(err, rf"^{tool}: error: [^\n]+\n$")

    def build_args(self, layout=None, rttm="SPEAKER m 1 0 1 <NA> <NA> A <NA> <NA>\n", extra=()):
        layout_path = os.path.join(self.dir, "layout.json")
        with open(layout_path, "wb") as f:
            f.write(layout if isinstance(layout, bytes) else json.dumps(layout or self.GOOD_LAYOUT).encode())
        rttm_path = os.path.join(self.dir, "m.rttm")
        with open(rttm_path, "wb") as f:
            f.write(rttm if isinstance(rttm, bytes) else rttm.encode())
        return ["--timeline", rttm_path, "--layout", layout_path, "--meeting", os.path.join(self.dir, "m.xml"),
                "--fragment", os.path.join(self.dir, "m.pl"), *extra]

    def test_builder(self):
        cam = self.GOOD_LAYOUT["cameras"][0]
        cases = {
            "layout not an object": dict(layout=b"[]"),
            "cameras not a list": dict(layout=b'{"cameras": {"number": 1}}'),
            "NaN": dict(layout=b'{"cameras": [{"number": 1, "width": NaN, "height": 50}]}'),
            "1e999": dict(layout=b'{"cameras": [{"number": 1, "width": 1e999, "height": 50}]}'),
            "camera true": dict(layout={"cameras": [dict(cam, number=True)]}),
            "person not a letter": dict(layout={"cameras": [dict(cam, persons={"a), x(": [1, 2]})]}),
            "position not numbers": dict(layout={"cameras": [dict(cam, persons={"a": ["1", 2]})]}),
            "unknown key": dict(layout={"cameras": [dict(cam, rat=25)]}),
            "camera twice": dict(layout={"cameras": [cam, cam]}),
            "no observation period": dict(layout={"cameras": [cam], "presenter": {"cameras": {"1": [1, 2]},
                                                                                  "observe_every_ms": 0}}),
            "presenter camera missing": dict(layout={"cameras": [cam], "presenter": {"cameras": {"7": [1, 2]}}}),
            "layout not UTF-8": dict(layout=b'{"name": "\xff", "cameras": []}'),
            "time nan": dict(rttm="SPEAKER m 1 nan 1 <NA> <NA> A <NA> <NA>\n"),
            "time inf": dict(rttm="SPEAKER m 1 0 inf <NA> <NA> A <NA> <NA>\n"),
            "time 1e308": dict(rttm="SPEAKER m 1 1e308 1 <NA> <NA> A <NA> <NA>\n"),
            "no speech": dict(rttm=""),
            "length past 32 bits": dict(extra=["--length-ms", "99999999999"]),
            "length 0": dict(extra=["--length-ms", "0"]),
            "frames past 32 bits": dict(layout={"cameras": [dict(cam, rate=30000)]},
                                        extra=["--length-ms", str(2**31 - 1)]),
            "name a document cannot hold": dict(extra=["--name", "a\x01b"]),
            "slide time not a number": dict(extra=["--slides-at", "1,x"]),
            "slides without a screen": dict(extra=["--slides-at", "1"]),
            "slide period 0": dict(extra=["--slide-every-ms", "0"]),
            "no picture size and no file": dict(layout={"cameras": [{"number": 1}]}),
        }
        for what, case in cases.items():
            with self.subTest(what):
                self.assert_one_error_line("build_meeting.py", *self.build_args(**case))
                self.assertFalse(os.path.exists(os.path.join(self.dir, "m.xml")))

    def test_builder_on_other_encodings(self):
        # Whatever the program makes of them, never a traceback.
        for encoding in ["latin-1", "utf-16"]:
            with self.subTest(encoding):
                rttm = "SPEAKER m 1 0 1 <NA> <NA> Jos\u00e9 <NA> <NA>\n".encode(encoding)
                status, err = run_tool("build_meeting.py", *self.build_args(rttm=rttm))
                self.assertIn(status, (0, 1))
                self.assertRegex(err, r"^(|build_meeting.py: error: [^\n]+\n)$")

    @unittest.skipUnless(HAVE_SWIPL, "swipl reads the configuration")
    def test_report(self):
        status, err = run_tool("build_meeting.py", *self.build_args(extra=["--length-ms", "4000"]))
        self.assertEqual((status, err), (0, ""))
        meeting, fragment = os.path.join(self.dir, "m.xml"), os.path.join(self.dir, "m.pl")
        directed = self.write("out.xml", output_doc([(0, [("Camera", 1)])]))
        huge = self.write("huge.xml", output_doc([(0, [("Camera", "1e999")])]))
        cases = {
            "no layout fragment": ["--input", meeting, "--output", directed],
            "an output camera 1e999": ["--input", meeting, "--output", huge, "--prolog", fragment],
            "not a document": ["--input", fragment, "--output", directed, "--prolog", fragment],
            "elapsed 0": ["--input", meeting, "--output", directed, "--prolog", fragment, "--elapsed", "0"],
        }
        for what, args in cases.items():
            with self.subTest(what):
                self.assert_one_error_line("report.py", *args)
        status, err = run_tool("report.py", "--input", meeting, "--output", directed, "--prolog", fragment)
        self.assertEqual((status, err), (0, ""))


def output_doc(events):
    """An AVEvents output document from [(time, [(name, value)])]."""
    root = ET.Element("AVEvents")
    types = ET.SubElement(root, "EventTypes")
    t = ET.SubElement(types, "Type")
    ET.SubElement(t, "ID").text = "0"
    ET.SubElement(t, "Name").text = "Output"
    f = ET.SubElement(root, "File")
    for time, params in events:
        e = ET.SubElement(f, "Event")
        ET.SubElement(e, "ID").text = "0"
        ET.SubElement(e, "Time").text = str(time)
        p = ET.SubElement(e, "Parameters")
        for k, v in params:
            ET.SubElement(p, k).text = str(v)
    return ET.tostring(root, encoding="unicode")


def zoom(ratio, x, y):
    return [("effect2", "zoom"), ("zoomratio", ratio), ("zoomcenterx", x), ("zoomcentery", y)]


class Shots(unittest.TestCase):
    SOURCES = {1: (1000, 500, 60000), 3: (1000, 500, 60000)}
    VIRTUAL = [(1, 11, 2.0, 250.0, 125.0)]

    def test_views(self):
        outputs = [(0, "Output", [("Camera", "1")]),                               # camera 1
                   (10000, "Output", [("Camera", "1")] + zoom(1.5, 0.4, 0.4)),     # zooming in ...
                   (10040, "Output", [("Camera", "1")] + zoom(2, 0.25, 0.25)),     # ... to 10011
                   (20000, "Output", [("Camera", "1")] + zoom(1.5, 0.4, 0.4)),     # zooming out ...
                   (20040, "Output", [("Camera", "1")]),                           # ... to camera 1
                   (30000, "Output", [("Camera", "3"), ("EffectL1", "PIPL1")]),
                   (40000, "Output", [("Camera", "-1")])]
        self.assertEqual(R.shots_of(outputs, self.SOURCES, self.VIRTUAL, 60000),
                         [(0, 10000, 1), (10000, 20000, 10011), (20000, 30000, 1),
                          (30000, 40000, 3), (40000, 60000, -1)])

    def test_moving_view_counts_as_its_parent(self):
        outputs = [(0, "Output", [("Camera", "3")]),
                   (1000, "Output", [("Camera", "1")] + zoom(2, 0.6, 0.5)),
                   (1040, "Output", [("Camera", "1")] + zoom(2, 0.61, 0.5)),
                   (5000, "Output", [("Camera", "1")])]
        self.assertEqual(R.shots_of(outputs, self.SOURCES, self.VIRTUAL, 6000),
                         [(0, 1000, 3), (1000, 6000, 1)])

    def test_perspective_view(self):
        outputs = [(0, "Output", [("Camera", "2"), ("EffectPCS1", "PerspectivePCS1")])]
        self.assertEqual(R.shots_of(outputs, self.SOURCES, self.VIRTUAL, 1000), [(0, 1000, 20400)])


class Facts(TempDir):
    def test_tokens_as_the_host_makes_them(self):
        cases = [("Start speaking", True, "start_speaking"), ("Head.Move", True, "head_move"),
                 ("Head.Move", False, "head.move"), ("Camera 1.5", False, "camera_1.5"),
                 ("0,75", False, "0.75"), ("Head (left)", False, "head__left_"),
                 ("C:\\Video\\a.avi", False, "'c:\\video\\a.avi'"), ("", False, "''"), ("Anna", False, "anna")]
        for text, is_type, token in cases:
            with self.subTest(text=text):
                self.assertEqual(R.prolog_token(text, is_type), token)

    def test_speakers_are_the_atoms_the_facts_hold(self):
        events = [(0, "Start speaking", [("Person", "Team A/B")]), (1000, "Stop speaking", [("Person", "Team A/B")]),
                  (0, "Start speaking", [("Person", "O'Brien")]), (2000, "Stop speaking", [("Person", "O'Brien")])]
        translate = {"team_a/b": "a", "o'brien": "b"}
        self.assertEqual(R.speech_spans(events, translate, 5000), {"a": [(0, 1000)], "b": [(0, 2000)]})

    @needs_avfacts
    def test_document_facts_are_the_programs(self):
        path = self.write("in.xml", """<AVEvents><EventTypes>
<Type><ID>0</ID><Name>Start speaking</Name></Type><Type><ID>1</ID><Name>Sit</Name></Type>
</EventTypes><File>
<Source Camera="2" Width="720" Height="576" Rate="25" Scale="1" Length="1000" Offset="500">a</Source>
<Source Camera="3" Width="640" Height="480" Rate="30000" Scale="1001" Length="10">b</Source>
<TimeFormat>Milliseconds</TimeFormat>
<Event><ID>1</ID><Time>5</Time><Parameters><Individual>O'Brien</Individual></Parameters></Event>
<Event><ID>0</ID><Time>1200</Time><Parameters><Person>2nd</Person><X>3,5</X></Parameters></Event>
<Event><ID>1</ID><Time>7</Time></Event>
</File></AVEvents>""")
        facts = self.write("facts.pl", P.document_facts(path).decode("utf-8"))
        got = swipl_json(
            f"consult({P.quoted_atom(facts)}),"
            " findall(T, (member(H, [camera(_,_,_), begin(_), end(_), step(_), event_start_speaking(_,_),"
            "                        event_sit(_,_)]), call(H), term_to_atom(H, T)), Ts),"
            " json_write(current_output, Ts)")
        self.assertEqual(got, ["camera(2,720,576)", "camera(3,640,480)", "begin(0)", "end(40500)", "step(33)",
                               "event_start_speaking(1200,[(person,'2nd'),(x,3.5)])",
                               "event_sit(5,[(individual,'o''brien')])", "event_sit(7,[])"])

    def test_a_failed_read_is_the_programs_error(self):
        if not AVFACTS:
            self.skipTest("AVFACTS names the avfacts program")
        with self.assertRaisesRegex(P.ToolError, "Error: "):
            P.document_facts(self.write("bad.xml", "<AVEvents><File><Event>"))


@unittest.skipUnless(HAVE_SWIPL, "swipl reads the configuration")
class Figures(TempDir):
    MEETING = """<AVEvents><EventTypes>
<Type><ID>1</ID><Name>Start speaking</Name></Type><Type><ID>2</ID><Name>Stop speaking</Name></Type>
</EventTypes><File>
<Source Camera="1" Width="1000" Height="500" Rate="25" Scale="1" Length="1500">c1</Source>
<Source Camera="3" Width="1000" Height="500" Rate="25" Scale="1" Length="1500">c3</Source>
<TimeFormat>Milliseconds</TimeFormat>
<Event><ID>1</ID><Time>0</Time><Parameters><Person>Ann</Person></Parameters></Event>
<Event><ID>2</ID><Time>20000</Time><Parameters><Person>Ann</Person></Parameters></Event>
<Event><ID>1</ID><Time>30000</Time><Parameters><Person>b</Person></Parameters></Event>
<Event><ID>2</ID><Time>40000</Time><Parameters><Person>b</Person></Parameters></Event>
</File></AVEvents>"""

    def test_report(self):
        meeting = self.write("in.xml", self.MEETING)
        # Ann (a) is seen in her close view and the overview, b in the
        # overview and camera 1, which shows nobody else.
        config = self.write("c.pl", "fixed_person_translate(ann, a).\n"
                                    "fixed_visible(a, 10011, 0.9).\nfixed_visible(a, 3, 0.5).\nfixed_visible(b, 3, 0.5).\n"
                                    "fixed_visible(b, 1, 0.6).\n"
                                    "rule_configuration(s_fixed_virtual_cameras, 1, 11, 2, 250, 125).\n")
        directed = self.write("out.xml", output_doc([
            (0, [("Camera", 3)]),                            # a speaks, overview: seen
            (10000, [("Camera", 1)] + zoom(2, 0.25, 0.25)),  # a in her close view
            (10800, [("Camera", 3)]),                        # 0.8 s shot
            (25000, [("Camera", 1)] + zoom(2, 0.25, 0.25)),  # b speaks, not in 10011
            (35000, [("Camera", 1)])]))                      # b seen, camera 1 shows only b
        r = R.report(meeting, directed, [config])
        self.assertEqual(r["length_s"], 60)
        self.assertEqual(r["cuts"], 4)
        self.assertAlmostEqual(r["cuts_per_minute"], 4)
        self.assertEqual(r["shots_1s_or_less"], 1)
        self.assertEqual(r["shots_30s_or_more"], 0)
        self.assertAlmostEqual(r["shot_longest_s"], 25)
        self.assertAlmostEqual(r["speech_s"], 30)
        # Seen: a 0-20 s (all), b 35-40 s; not seen: b 30-35 s.
        self.assertAlmostEqual(r["speaker_visible_pct"], 100 * 25 / 30)
        # Close: a 10-10.8 s in 10011, b 35-40 s in camera 1 (which shows only b).
        self.assertAlmostEqual(r["speaker_close_pct"], 100 * 5.8 / 30, places=6)
        self.assertEqual(r["time_on_camera_s"], {"1": 25.0, "3": 24.2, "10011": 10.8})

    @needs_avfacts
    def test_evaluation_sees_every_name_as_the_program_does(self):
        # The same meeting twice, its persons once a and b and once named
        # o'brien and 2nd and translated to a and b: the rule base's figures
        # must not see a difference.
        config = ("fixed_visible(a, 10011, 0.9).\nfixed_visible(a, 3, 0.5).\nfixed_visible(b, 3, 0.5).\n"
                  "fixed_visible(b, 1, 0.6).\nrule_configuration(s_fixed_virtual_cameras, 1, 11, 2, 250, 125).\n")
        translations = "fixed_person_translate('o\\'brien', a).\nfixed_person_translate('2nd', b).\n"
        directed = self.write("out.xml", output_doc([(0, [("Camera", 3)]), (25000, [("Camera", 1)])]))
        figures = []
        for a, b, extra in [("a", "b", ""), ("O'Brien", "2nd", translations)]:
            meeting = self.write(f"in-{a}.xml", self.MEETING.replace("Ann", a).replace(">b<", f">{b}<"))
            r = R.report(meeting, directed, [os.path.join(ROOT, "config", "tuned.pl"),
                                             self.write(f"c-{a}.pl", config + extra)], evaluation=True)
            figures.append(r["rule_base_evaluation"])
        self.assertEqual(figures[0], figures[1])
        self.assertIsNotNone(figures[0].get("speaking_percent"))

    def test_engine_errors_fail_the_report(self):
        meeting = self.write("in.xml", self.MEETING)
        directed = self.write("out.xml", output_doc([(0, [("Camera", 3)])]))
        cases = [("fixed_visible(a, 3, 0.5).\nfixed_visible(b, 3, 0.5.\n", "reading the configuration failed"),
                 ("fixed_visible(a, 3, 0.5).\n:- initialization(halt(0)).\n", "reading the configuration failed"),
                 ("fixed_visible(a, 3, 0.5).\n:- print_message(warning, format('w', [])).\n", "failed"),
                 ("fixed_visible(a, f(x), 0.5).\n", "reading the configuration failed"),
                 ("fixed_visible(a, 1.5, 0.5).\n", "not a camera number"),
                 ("rule_configuration(x, 1).\n", "no fixed_visible/3")]
        for text, message in cases:
            with self.subTest(text=text):
                with self.assertRaisesRegex(R.ReportError, message):
                    R.report(meeting, directed, [self.write("c.pl", text)])

    def test_odd_file_names_stay_file_names(self):
        odd = os.path.join(self.dir, "it's a \\', halt(3), '.pl")
        with open(odd, "w") as f:
            f.write("fixed_visible(a, 1, 0.5).\n")
        visible, _, _ = R.read_configuration([odd])
        self.assertEqual(visible, {("a", 1): 0.5})

    def test_not_an_output_document(self):
        bad = self.write("bad.xml", "<Trans/>")
        with self.assertRaises(R.ReportError):
            R.report(bad, bad, [])


if __name__ == "__main__":
    unittest.main()
