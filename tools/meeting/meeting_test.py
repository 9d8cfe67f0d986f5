#!/usr/bin/env python3
"""Tests of the meeting builder and the quality report."""

import os
import shutil
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET
from unittest import mock

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import build_meeting as B  # noqa: E402
import report as R  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
HAVE_SWIPL = shutil.which("swipl") is not None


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


class Timelines(TempDir):
    def test_rttm(self):
        path = self.write("m.rttm",
                          "SPEAKER m 1 1.5 2.25 <NA> <NA> ANN <NA> <NA>\n"
                          "\n"
                          "SPEAKER m 1 0.0004 0.0010 <NA> <NA> BOB <NA> <NA>\n")
        self.assertEqual(B.read_rttm(path), [(1500, 3750, "ANN"), (0, 1, "BOB")])

    def test_bad_rttm_lines(self):
        for line in ["SPKR m 1 1 1 <NA> <NA> A", "SPEAKER m 1 x 1 <NA> <NA> A",
                     "SPEAKER m 1 1 -1 <NA> <NA> A", "SPEAKER m 1 1"]:
            with self.subTest(line=line):
                with self.assertRaises(B.BuildError):
                    B.read_rttm(self.write("bad.rttm", line + "\n"))

    def test_transcriber_overlap_and_silence(self):
        path = self.write("t.trs", """<?xml version="1.0"?>
<Trans><Speakers><Speaker id="spk1" name="Ann"/><Speaker id="spk2" name="Bob"/></Speakers>
<Episode><Section startTime="0" endTime="9">
<Turn startTime="0" endTime="2.5" speaker="spk1"><Sync time="0"/>hi</Turn>
<Turn startTime="2.5" endTime="4"><Sync time="2.5"/></Turn>
<Turn startTime="4" endTime="6" speaker="spk1 spk2"><Sync time="4"/><Who nb="1"/>a<Who nb="2"/>b</Turn>
</Section></Episode></Trans>""")
        self.assertEqual(B.read_trs(path), [(0, 2500, "Ann"), (4000, 6000, "Ann"), (4000, 6000, "Bob")])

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

    def test_speaker_names_stay_in_comments(self):
        trs = self.write("t.trs", """<?xml version="1.0"?>
<Trans><Speakers><Speaker id="s1" name="Ann&#10;fixed_visible(b, 1, 1)."/></Speakers>
<Episode><Section startTime="0" endTime="3"><Turn startTime="0" endTime="2" speaker="s1"/></Section></Episode></Trans>""")
        fragment = os.path.join(self.dir, "m.pl")
        B.build(trs, self.layout(), os.path.join(self.dir, "m.xml"), fragment)
        with open(fragment, encoding="utf-8") as f:
            clauses = [line for line in f if line.strip() and not line.startswith(("%", ":-"))]
        self.assertFalse(any("fixed_visible(b, 1, 1)" in c for c in clauses), clauses)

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

    def test_too_many_speakers(self):
        rttm = self.write("m.rttm", "".join(f"SPEAKER m 1 {i} 0.5 <NA> <NA> S{i} <NA> <NA>\n" for i in range(4)))
        with self.assertRaises(B.BuildError):
            B.build(rttm, self.layout(), os.path.join(self.dir, "m.xml"), os.path.join(self.dir, "m.pl"))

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
        self.assertGreaterEqual(kinds.count("Prezentation exchange"), 1)
        teacher = next(e for e in root.iter("Event") if types[e.findtext("ID")] == "Teacher")
        self.assertGreaterEqual(int(teacher.find("Parameters/Size").text), 1500)

    def test_failed_write_keeps_the_old_file(self):
        path = self.write("keep.xml", "old")
        with mock.patch("os.replace", side_effect=OSError("disk full")):
            with self.assertRaises(OSError):
                B.atomic_write(path, "new")
        with open(path) as f:
            self.assertEqual(f.read(), "old")
        self.assertEqual(os.listdir(self.dir), ["keep.xml"])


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

    def test_exported_facts(self):
        path = self.write("in.xml", """<AVEvents><EventTypes>
<Type><ID>0</ID><Name>Start speaking</Name></Type><Type><ID>1</ID><Name>Sit</Name></Type>
</EventTypes><File>
<Source Camera="2" Width="720" Height="576" Rate="25" Scale="1" Length="1000" Offset="500">a</Source>
<Source Camera="3" Width="640" Height="480" Rate="30000" Scale="1001" Length="10">b</Source>
<TimeFormat>Milliseconds</TimeFormat>
<Event><ID>1</ID><Time>5</Time><Parameters><Individual>Anna</Individual></Parameters></Event>
<Event><ID>0</ID><Time>1200</Time><Parameters><Person>Anna</Person></Parameters></Event>
<Event><ID>1</ID><Time>7</Time></Event>
</File></AVEvents>""")
        lines = R.exported_facts(path).splitlines()
        self.assertEqual(lines[1:], ["camera(2, 720, 576).", "camera(3, 640, 480).", "begin(0).",
                                     "end(40500).", "step(33).", "event_start_speaking(1200, [(person, anna)]).",
                                     "event_sit(5, [(individual, anna)]).", "event_sit(7, [])."])


@unittest.skipUnless(HAVE_SWIPL, "swipl reads the configuration")
class Figures(TempDir):
    def test_report(self):
        meeting = self.write("in.xml", """<AVEvents><EventTypes>
<Type><ID>1</ID><Name>Start speaking</Name></Type><Type><ID>2</ID><Name>Stop speaking</Name></Type>
</EventTypes><File>
<Source Camera="1" Width="1000" Height="500" Rate="25" Scale="1" Length="1500">c1</Source>
<Source Camera="3" Width="1000" Height="500" Rate="25" Scale="1" Length="1500">c3</Source>
<TimeFormat>Milliseconds</TimeFormat>
<Event><ID>1</ID><Time>0</Time><Parameters><Person>Ann</Person></Parameters></Event>
<Event><ID>2</ID><Time>20000</Time><Parameters><Person>Ann</Person></Parameters></Event>
<Event><ID>1</ID><Time>30000</Time><Parameters><Person>b</Person></Parameters></Event>
<Event><ID>2</ID><Time>40000</Time><Parameters><Person>b</Person></Parameters></Event>
</File></AVEvents>""")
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
