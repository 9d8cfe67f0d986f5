#!/usr/bin/env python3
"""Unit tests of the exporters on tests/fixtures/export/directed.xml."""

import argparse
import io
import json
import os
import shutil
import socket
import stat
import sys
import tempfile
import threading
import unittest
import xml.etree.ElementTree as ET
from contextlib import redirect_stderr
from fractions import Fraction
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "lib"))
import avexport  # noqa: E402
import directed as D  # noqa: E402
import mlt  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(HERE))
FIXTURE = os.path.join(ROOT, "tests", "fixtures", "export", "directed.xml")


def event(*pairs, time=0):
    return D.Event(time, "Output", "", list(pairs))


class Pictures(unittest.TestCase):
    def test_readings(self):
        fade = [("effect1", "fade"), ("fadepercent", "40"), ("fadecolor", "0x000000ff")]
        cases = [
            # (pairs, lane, zoom, layer roles, note count)
            ([("Camera", "2")], 2, None, ["camera"], 0),
            ([("Camera", "-1")], None, None, ["empty"], 0),
            ([("Camera", "-1"), ("camera", "3")] + fade, 3, None, ["camera", "fade"], 0),
            ([("Camera", "-1"), ("camera", "3")], None, None, ["empty"], 1),
            ([("Camera", "10011")], 1, None, ["camera"], 1),
            ([("effect2", "zoom"), ("zoomratio", "2"), ("zoomcenterx", "0.25"),
              ("zoomcentery", "0.5"), ("Camera", "1")], 1, (2.0, 0.25, 0.5), ["camera"], 0),
            ([("Camera", "1"), ("effect2", "zoom"), ("zoomratio", "x")], 1, None, ["camera"], 1),
            ([("Camera", "1"), ("odd", "1")], 1, None, ["camera"], 1),
            ([], None, None, ["empty"], 1),
            ([("Camera", "1"), ("EffectL1", "PIPL1"), ("PIPL1Camera", "9"), ("PIPL1CenterX", "0.9"),
              ("PIPL1CenterY", "0.1"), ("PIPL1RatioX", "0.1"), ("PIPL1RatioY", "0.1"),
              ("PIPL1Transparent", "0")], 1, None, ["camera", "logo"], 1),
        ]
        for pairs, lane, zoom, roles, notes in cases:
            with self.subTest(pairs=pairs):
                pic = D.interpret(event(*pairs))
                self.assertEqual(pic.lane, lane)
                self.assertEqual(pic.zoom, zoom)
                self.assertEqual([l.role for l in pic.layers], roles)
                self.assertEqual(len(pic.notes), notes, pic.notes)

    def test_fade_colour_is_a_windows_colour(self):
        pic = D.interpret(event(("Camera", "1"), ("Effect", "Fade1"), ("Fade1Percent", "25"),
                                ("Fade1Color", "0x000000ff")))
        self.assertEqual(pic.layers[1].color, (255, 0, 0))
        self.assertAlmostEqual(pic.layers[1].opacity, 0.25)

    def test_background_composition(self):
        pairs = [("EffectPBC1", "StackPBC1"), ("StackPBC1Camera", "1000000"),
                 ("EffectPBC2", "BasicPBC2"), ("BasicPBC2Camera", "2"),
                 ("EffectPBC3", "PerspectivePBC3")] + [
                 (f"PerspectivePBC3{c}{i}", v) for i, (x, y) in enumerate(
                     [(0.1, 0.1), (0.9, 0.1), (0.9, 0.9), (0.1, 0.9)], 1)
                 for c, v in (("X", str(x)), ("Y", str(y)))] + [
                 ("EffectPBC4", "StackPBC4"), ("StackPBC4Camera", "1000001"),
                 ("EffectPBC5", "BasicPBC5"), ("BasicPBC5Camera", "1000002"),
                 ("EffectPBC6", "PIPPBC6"), ("PIPPBC6Camera", "1000001"),
                 ("PIPPBC6CenterX", "0.3"), ("PIPPBC6CenterY", "0.5"),
                 ("PIPPBC6RatioX", "0.4"), ("PIPPBC6RatioY", "0.4"),
                 ("EffectPBC7", "PIPPBC7"), ("PIPPBC7Camera", "1000000"),
                 ("PIPPBC7CenterX", "0.75"), ("PIPPBC7CenterY", "0.5"),
                 ("PIPPBC7RatioX", "0.5"), ("PIPPBC7RatioY", "0.5"), ("Camera", "1")]
        pic = D.interpret(event(*pairs))
        self.assertEqual(pic.notes, [])
        self.assertEqual([(l.role, l.source) for l in pic.layers],
                         [("background", None), ("camera", 2), ("camera", 1)])
        slide, speaker = pic.layers[1], pic.layers[2]
        self.assertIsNotNone(slide.perspective)
        self.assertIsNone(speaker.perspective)
        for got, want in zip(slide.rect, (0.1, 0.3, 0.4, 0.4)):
            self.assertAlmostEqual(got, want)
        for got, want in zip(speaker.rect, (0.5, 0.25, 0.5, 0.5)):
            self.assertAlmostEqual(got, want)

    def test_spans_of_the_fixture(self):
        doc = D.read_document(FIXTURE)
        got = [(s.start, s.stop, s.picture.lane) for s in D.spans(doc)]
        self.assertEqual(got, [(0, 2000, 1), (2000, 2040, 1), (2040, 4000, 1), (4000, 4040, 2),
                               (4040, 4080, 2), (4080, 5000, None), (5000, 7000, 2),
                               (7000, 10000, 1)])
        self.assertEqual([(s.start, s.stop) for s in D.spans(doc, 3000, 4060)],
                         [(3000, 4000), (4000, 4040), (4040, 4060)])


class RenderProgress(unittest.TestCase):
    def test_reports_read_from_melts_output(self):
        """melt writes each report after a carriage return, between its other
        lines; a piece without one is no report."""
        cases = [
            ("\rCurrent Frame:         33, percentage:         64", [(33, 64)], []),
            ("No LADSPA plugins\n\rCurrent Frame: 1, percentage: 0\rCurrent Frame: 2, "
             "percentage: 1\n[libx264] note\n", [(1, 0), (2, 1)], ["No LADSPA plugins", "[libx264] note"]),
            ("Current Frame: x, percentage: 5", [], ["Current Frame: x, percentage: 5"]),
            ("", [], []),
        ]
        for text, reports, rest in cases:
            with self.subTest(text=text):
                self.assertEqual(mlt.read_progress(text), (reports, rest))

    def test_said_at_every_tenth_with_the_time_left(self):
        err = io.StringIO()
        with mock.patch.object(avexport.time, "monotonic", side_effect=[0, 1, 2, 3, 4]):
            say = avexport._Progress("avexport render", err)
            for frame, percent in [(10, 5), (20, 10), (30, 15), (50, 25)]:
                say(frame, percent)
        self.assertEqual(err.getvalue().splitlines(), [
            "avexport render: 5 % (frame 10), 0:19 left",
            "avexport render: 10 % (frame 20), 0:18 left",
            "avexport render: 25 % (frame 50), 0:12 left"])

    def test_frame_rate_option(self):
        self.assertEqual(avexport._fps("30000/1001"), Fraction(30000, 1001))
        self.assertEqual(avexport._fps("25"), 25)
        for bad in ["0", "x", "1/0", "301", "-25"]:
            with self.subTest(bad=bad), self.assertRaises(argparse.ArgumentTypeError):
                avexport._fps(bad)


class CornerPin(unittest.TestCase):
    def test_quadrilateral_fills_the_picture(self):
        quads = [(0.1, 0.1, 0.9, 0.1, 0.9, 0.9, 0.1, 0.9),
                 (0.2, 0.1, 0.8, 0.2, 0.9, 0.8, 0.1, 0.9),
                 (0.2, 0.1, 0.6, 0.2, 0.6, 0.8, 0.2, 0.9),
                 (0.0, 0.0, 1.0, 0.0, 1.0, 1.0, 0.0, 1.0)]
        for quad in quads:
            with self.subTest(quad=quad):
                pin = mlt.corner_pin(quad)
                self.assertIsNotNone(pin)
                (left, top, right, bottom), params = pin
                # Where the filter puts the cut box's corners, the quadrilateral
                # must reach the picture's corners.
                placed = [(params[i] * 3 - 1, params[i + 1] * 3 - 1) for i in range(0, 8, 2)]
                h = mlt._homography([(0, 0), (1, 0), (1, 1), (0, 1)], placed)
                for (x, y), corner in zip(zip(quad[::2], quad[1::2]),
                                          [(0, 0), (1, 0), (1, 1), (0, 1)]):
                    u, v = mlt._apply(h, (x - left) / (right - left), (y - top) / (bottom - top))
                    self.assertAlmostEqual(u, corner[0], places=6)
                    self.assertAlmostEqual(v, corner[1], places=6)

    def test_unreachable(self):
        self.assertIsNone(mlt.corner_pin((0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5)))
        self.assertIsNone(mlt.corner_pin((0.0, 0.0, 1.0, 0.45, 1.0, 0.55, 0.0, 1.0)))

    def test_aspect(self):
        for rect, aspect, want in [((0, 0, 1, 1), 4 / 3, (0.125, 0, 0.75, 1)),
                                   ((0, 0, 1, 1), 16 / 9, (0, 0, 1, 1)),
                                   ((0, 0, 1, 1), 32 / 9, (0, 0.25, 1, 0.5))]:
            for g, w in zip(mlt.aspect_rect(rect, aspect, 16 / 9), want):
                self.assertAlmostEqual(g, w)


class Commands(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def run_tool(self, *args):
        err = io.StringIO()
        with redirect_stderr(err):
            status = avexport.main(list(args))
        return status, err.getvalue()

    def files(self, *names):
        """Empty files under the test's folder; their absolute paths."""
        paths = []
        for name in names:
            path = os.path.join(self.dir, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            open(path, "w").close()
            paths.append(path)
        return paths

    def test_mlt(self):
        out = os.path.join(self.dir, "a.mlt")
        cam1, cam2, three, logo = self.files("m/cam1.avi", "m/cam2.avi", "other/three.avi",
                                             "l/logo.png")
        status, err = self.run_tool("mlt", "--output", FIXTURE, "--to", out, "--media",
                                    os.path.dirname(cam1), "--source", f"3={three}",
                                    "--source", f"9={logo}")
        self.assertEqual(status, 0, err)
        root = ET.parse(out).getroot()
        resources = {p.get("id"): p.find("property[@name='resource']").text
                     for p in root.findall("producer")}
        self.assertEqual(resources["camera1"], cam1)
        self.assertEqual(resources["camera2"], cam2)
        self.assertEqual(resources["camera3"], three)
        # Recordings keep their own length; a still logo lasts the program.
        self.assertIsNone(root.find("producer[@id='camera1']").get("out"))
        self.assertEqual(root.find("producer[@id='camera9']/property[@name='length']").text, "251")
        logo = root.find("playlist[@id='segment4_track2']/entry")
        self.assertEqual((logo.get("producer"), logo.get("in")), ("camera9", "0"))
        main = root.find("playlist[@id='main']")
        lengths = [int(e.get("out")) + 1 for e in main.findall("entry")]
        self.assertEqual(sum(lengths), 250)
        # The zoom keeps one segment over its two outputs, the fade over its two.
        self.assertEqual(lengths, [50, 50, 2, 23, 50, 75])
        seg1 = root.find("tractor[@id='segment1']")
        zoom = root.find("playlist[@id='segment1_track1']/entry/filter[@mlt_service='affine']")
        self.assertEqual(zoom.find("property[@name='transition.rect']").text,
                         "0|=-32 -45 480 270 1;1|=0 -90 640 360 1")
        self.assertEqual([t.get("hide") for t in seg1.find("multitrack")], ["audio", None])
        fade = root.find("tractor[@id='segment2']/transition[2]/property[@name='rect']")
        self.assertEqual(fade.text, "0|=0 0 320 180 0;1|=0 0 320 180 0.5")
        volume = root.find("playlist[@id='segment2_track1']/entry/filter[@mlt_service='volume']")
        self.assertIsNotNone(volume)
        filters = root.findall("playlist[@id='segment4_track1']/entry/filter")
        self.assertEqual([f.get("mlt_service") for f in filters], ["crop", "frei0r.c0rners"])
        self.assertEqual([filters[0].find(f"property[@name='{n}']").text
                          for n in ("left", "top", "right", "bottom")], ["32", "18", "32", "18"])
        rect = root.find("tractor[@id='segment4']/transition/property[@name='rect']").text
        self.assertEqual(rect, "0|=40.003 0 239.994 180 1")
        # A filter's keyframes count from its cut's first frame only when the
        # filter spans the cut.
        for entry in root.iter("entry"):
            for flt in entry.findall("filter"):
                self.assertEqual((flt.get("in"), flt.get("out")), (entry.get("in"), entry.get("out")))
        for text in ("parameter sparkle=7",
                     "the Setup event's pairs composer=basic"):
            self.assertIn(text, err)

    def test_mlt_with_sound_files(self):
        """Sound files are heard instead of the cameras: each on a track of
        its own from the export's start, mixed at an equal share of the
        power; every camera track is silent; a missing one is refused."""
        out = os.path.join(self.dir, "a.mlt")
        cam1, cam2, three, logo, mic_a, mic_b = self.files(
            "m/cam1.avi", "m/cam2.avi", "m/three.avi", "m/logo.png", "s/a.wav", "s/b.wav")
        common = ["mlt", "--output", FIXTURE, "--to", out, "--media", os.path.dirname(cam1),
                  "--source", f"3={three}", "--source", f"9={logo}"]
        status, err = self.run_tool(*common, "--start", "2000", "--sound", mic_a, "--sound", mic_b)
        self.assertEqual(status, 0, err)
        root = ET.parse(out).getroot()
        self.assertEqual(root.get("producer"), "main")
        main = root.find("tractor[@id='main']")
        self.assertEqual([(t.get("producer"), t.get("hide")) for t in main.find("multitrack")],
                         [("program", None), ("sound0_track", "video"), ("sound1_track", "video")])
        for i, path in enumerate((mic_a, mic_b)):
            self.assertEqual(root.find(f"producer[@id='sound{i}']/property[@name='resource']").text, path)
            entry = root.find(f"playlist[@id='sound{i}_track']/entry")
            # From the export's start (frame 50 at 25 fps) for the program's 200 frames.
            self.assertEqual((entry.get("in"), entry.get("out")), ("50", "249"))
            self.assertEqual(entry.find("filter[@mlt_service='volume']/property[@name='level']").text,
                             "-3.0103")
        mixes = main.findall("transition")
        self.assertEqual([(t.get("mlt_service"), t.find("property[@name='b_track']").text,
                           t.find("property[@name='sum']").text) for t in mixes],
                         [("mix", "1", "1"), ("mix", "2", "1")])
        program = root.find("playlist[@id='program']")
        self.assertEqual(sum(int(e.get("out")) + 1 for e in program.findall("entry")), 200)
        for tractor in root.findall("tractor"):
            if tractor.get("id") != "main":
                self.assertTrue(all(t.get("hide") in ("audio", "both") for t in tractor.find("multitrack")),
                                tractor.get("id"))
        self.assertIn("audio fades (the sound files are heard throughout)", err)
        # Every producer is defined before it is used.
        seen = set()
        for element in root.iter():
            if element.tag in ("producer", "playlist", "tractor"):
                seen.add(element.get("id"))
            if element.tag in ("entry", "track"):
                self.assertIn(element.get("producer"), seen)
        os.remove(mic_b)
        with open(out, "w") as f:
            f.write("old")
        status, err = self.run_tool(*common, "--sound", mic_a, "--sound", mic_b)
        self.assertEqual(status, 1)
        self.assertIn(f"recordings not found (sound: {mic_b})", err)
        with open(out) as f:
            self.assertEqual(f.read(), "old")

    def test_mlt_paths_are_where_melt_looks(self):
        """melt reads a relative path from the .mlt file's folder: a relative
        --media or --source is written as the absolute path it names here."""
        self.files("run/media/cam1.avi", "run/media/cam2.avi", "run/three.avi")
        os.makedirs(os.path.join(self.dir, "run", "edits"))
        cwd = os.getcwd()
        os.chdir(os.path.join(self.dir, "run"))
        try:
            status, err = self.run_tool("mlt", "--output", FIXTURE, "--to", "edits/a.mlt",
                                        "--media", "media", "--source", "3=three.avi")
        finally:
            os.chdir(cwd)
        self.assertEqual(status, 0, err)
        root = ET.parse(os.path.join(self.dir, "run", "edits", "a.mlt")).getroot()
        edits = os.path.join(self.dir, "run", "edits")
        for p in root.findall("producer[@id]"):
            if p.get("id").startswith("camera"):
                res = p.find("property[@name='resource']").text
                self.assertTrue(os.path.isfile(os.path.join(edits, res)), res)

    def test_mlt_refuses_missing_recordings(self):
        """A recording the edit shows that is not there ends the export with
        one line naming it, and nothing is written."""
        out = os.path.join(self.dir, "keep.mlt")
        with open(out, "w") as f:
            f.write("old")
        cam1, = self.files("m/cam1.avi")
        os.mkdir(os.path.join(self.dir, "m", "cam3.avi"))  # a folder is no recording
        cases = [
            ([], ["camera 2: " + os.path.join(self.dir, "m", "cam2.avi"), "camera 3: "]),
            (["--start", "7000"], ["camera 3: "]),
            (["--start", "7000", "--source", "3=" + cam1], []),
        ]
        for extra, missing in cases:
            with self.subTest(extra=extra):
                status, err = self.run_tool("mlt", "--output", FIXTURE, "--to", out,
                                            "--media", os.path.dirname(cam1), *extra)
                errors = [l for l in err.splitlines() if "error" in l]
                if not missing:
                    self.assertEqual((status, errors), (0, []))
                    continue
                self.assertEqual(status, 1)
                self.assertEqual(len(errors), 1, err)
                self.assertIn("recordings not found", errors[0])
                for m in missing:
                    self.assertIn(m, errors[0])
                self.assertNotIn("camera 1:", errors[0])
                with open(out) as f:
                    self.assertEqual(f.read(), "old")
        self.assertEqual(sorted(os.listdir(self.dir)), ["keep.mlt", "m"])

    def test_only_local_media_files_reach_melt(self):
        """A recording that is an MLT document or a playlist would have melt
        (or an editor) open what it names, network addresses too. The
        exports refuse it and render refuses an edit holding one, or any
        producer, filter or element of another kind than the export's,
        before melt runs (no melt is on the PATH here: the one that ran
        connected to the listener and waited; export_render renders it
        with melt)."""
        listener = socket.socket()
        self.addCleanup(listener.close)
        listener.bind(("127.0.0.1", 0))
        listener.listen(8)
        listener.setblocking(False)
        url = f"http://127.0.0.1:{listener.getsockname()[1]}/cam.mp4"
        media = os.path.join(self.dir, "m")
        os.mkdir(media)
        texts = {"cam1.avi": f'<?xml version="1.0"?>\n<mlt><producer id="net"><property name="resource">'
                             f'{url}</property></producer></mlt>\n',
                 "cam2.avi": f"#EXTM3U\n#EXTINF:10,\n{url}\n",
                 "cam3.avi": "", "a.wav": "\ufeff<mlt/>", "b.wav": "RIFF\0\0\0\0WAVE"}
        for name, text in texts.items():
            with open(os.path.join(media, name), "w", encoding="utf-8") as f:
                f.write(text)
        nested, playlist = os.path.join(media, "cam1.avi"), os.path.join(media, "cam2.avi")
        out = os.path.join(self.dir, "keep")
        exports = [  # arguments, the recordings refused
            (["mlt", "--media", media], [f"camera 1: {nested} is an MLT document",
                                         f"camera 2: {playlist} is a text file"]),
            (["mlt", "--media", media, "--start", "7000", "--source", f"1={media}/b.wav"], []),
            (["mlt", "--media", media, "--start", "7000", "--source", f"1={media}/b.wav",
              "--sound", os.path.join(media, "a.wav"),
              "--sound", os.path.join(media, "b.wav")], [f"sound: {media}/a.wav is an MLT document"]),
            (["otio", "--media", media], [f"{nested} is an MLT document", f"{playlist} is a text file"]),
            (["otio", "--media", media, "--start", "7000", "--sound", nested], [f"{nested} is an MLT"]),
        ]
        for args, refused in exports:
            with self.subTest(args=args):
                with open(out, "w") as f:
                    f.write("old")
                status, err = self.run_tool(args[0], "--output", FIXTURE, "--to", out, *args[1:])
                errors = [l for l in err.splitlines() if "error" in l]
                self.assertEqual(status, 1 if refused else 0, err)
                for text in refused:
                    self.assertIn(text, errors[0])
                if refused:
                    self.assertEqual(len(errors), 1, err)
                    with open(out) as f:
                        self.assertEqual(f.read(), "old")

        def edit(body):
            return (f'<mlt><profile width="32" height="18" frame_rate_num="25" frame_rate_den="1"/>{body}'
                    f'<playlist id="main"><entry producer="p" in="0" out="9"/></playlist></mlt>')

        fine = os.path.join(media, "b.wav")
        producer = '<producer id="p"><property name="resource">{}</property>{}</producer>'
        edits = [  # the edit melt is not given, what the refusal names
            (edit(producer.format(nested, "")), "producer p: " + nested + " is an MLT document"),
            (edit(producer.format(playlist, "")), "is a text file"),
            (edit(producer.format(url, "")), f"producer p: '{url}' is not a local file"),
            (edit(producer.format("xml:" + fine, "")), "is not a local file"),
            (edit(f'<producer id="p" resource="{url}"/>'), "is not a local file"),
            (edit('<producer id="p" mlt_service="xml-string"><property name="resource">&lt;mlt/&gt;'
                  '</property></producer>'), "producer p: service xml-string"),
            (edit('<producer id="p"><property name="mlt_service">xml</property>'
                  f'<property name="resource">{fine}</property></producer>'), "producer p: service xml"),
            (edit(producer.format(fine, f'<filter mlt_service="watermark"><property name="resource">{url}'
                                        '</property></filter>')), "filter ?: service watermark"),
            (edit(producer.format(fine, '<filter id="z" mlt_service="affine"><property name="background">'
                                        f'xml:{nested}</property></filter>')), "filter z: background="),
            (edit(producer.format(fine, "") + f'<consumer mlt_service="avformat" target="{url}"/>'),
             "<consumer>"),
        ]
        video = os.path.join(self.dir, "v.mp4")
        with open(video, "w") as f:
            f.write("old video")
        for text, refused in edits:
            with self.subTest(edit=text):
                path = os.path.join(self.dir, "e.mlt")
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
                with mock.patch.dict(os.environ, {"PATH": media}):
                    status, err = self.run_tool("render", "--edit", path, "--to", video, "an=1")
                self.assertEqual(status, 1, err)
                self.assertRegex(err, "^avexport render: error: .*: melt is given only local media files, "
                                      "colours and the export's own filters; refused: .*\n$")
                self.assertIn(refused, err)
                with open(video) as f:
                    self.assertEqual(f.read(), "old video")
        with self.assertRaises(BlockingIOError):
            listener.accept()

    def test_mlt_range_and_size(self):
        out = os.path.join(self.dir, "a.mlt")
        media = os.path.dirname(self.files("m/cam1.avi", "m/cam2.avi")[0])
        status, err = self.run_tool("mlt", "--output", FIXTURE, "--to", out, "--start", "3000",
                                    "--end", "6000", "--width", "160", "--media", media)
        self.assertEqual(status, 0, err)
        self.assertIn("camera 9 (no such recording) (once, first at 5000 ms)", err)
        root = ET.parse(out).getroot()
        profile = root.find("profile")
        self.assertEqual((profile.get("width"), profile.get("height")), ("160", "90"))
        first = root.find("playlist[@id='segment0_track1']/entry")
        self.assertEqual((first.get("in"), first.get("out")), ("75", "99"))

    def test_edl(self):
        out = os.path.join(self.dir, "a.edl")
        status, err = self.run_tool("edl", "--output", FIXTURE, "--to", out, "--title", "t")
        self.assertEqual(status, 0)
        with open(out) as f:
            text = f.read()
        lines = [l for l in text.splitlines() if l and l[0].isdigit()]
        # The zoom into camera 1 at 2 s is a view of its own: an event.
        self.assertEqual(lines, [
            "001  CAM1     V     C        00:00:00:00 00:00:02:00 00:00:00:00 00:00:02:00",
            "002  CAM1     V     C        00:00:02:00 00:00:04:00 00:00:02:00 00:00:04:00",
            "003  CAM2     V     C        00:00:04:00 00:00:04:02 00:00:04:00 00:00:04:02",
            "004  BL       V     C        00:00:00:00 00:00:00:23 00:00:04:02 00:00:05:00",
            "005  CAM2     V     C        00:00:05:00 00:00:07:00 00:00:05:00 00:00:07:00",
            "006  CAM1     V     C        00:00:07:00 00:00:10:00 00:00:07:00 00:00:10:00"])
        views = [l for l in text.splitlines() if l.startswith("* VIEW: ")]
        self.assertEqual(views[:2], ["* VIEW: camera 1, scale 1 centre 0.5 0.5",
                                     "* VIEW: camera 1 zoom x2, scale 2 centre 0.25 0.5"])
        self.assertNotIn("effect zoom", err)
        self.assertIn("virtual camera 20400 (cut to its parent 2)", err)

    def write_cut(self, name, shots, shot_ms=1000, offset=0):
        """A directed output cutting between cameras 1 and 2 every shot_ms."""
        events = "".join(f"<Event><ID>1</ID><Time>{i * shot_ms}</Time><Parameters>"
                         f"<Camera>{1 + i % 2}</Camera></Parameters></Event>"
                         for i in range(shots))
        frames = shots * shot_ms * 25 // 1000
        path = os.path.join(self.dir, name)
        with open(path, "w") as f:
            f.write('<AVEvents><EventTypes><Type><ID>1</ID><Name>Output</Name></Type>'
                    '</EventTypes><File>'
                    f'<Source Camera="1" Rate="25" Scale="1" Length="{frames}">c1.avi</Source>'
                    f'<Source Camera="2" Rate="25" Scale="1" Length="{frames}" '
                    f'Offset="{offset}">c2.avi</Source>'
                    f'<TimeFormat>Milliseconds</TimeFormat>{events}</File></AVEvents>')
        return path

    @staticmethod
    def edl_events(path):
        with open(path) as f:
            text = f.read()
        return text.splitlines()[0], [l.split() for l in text.splitlines() if l[:1].isdigit()]

    def test_edl_splits_past_999_events(self):
        """An event number has three digits: a cut of 2100 shots is three
        EDLs of 999, 999 and 102 events, each numbered from 001, whose record
        times go on where the last one stopped."""
        directed = self.write_cut("long.xml", 2100)
        out = os.path.join(self.dir, "long.edl")
        stale = os.path.join(self.dir, "long.004.edl")
        with open(stale, "w") as f:
            f.write("from before")
        status, err = self.run_tool("edl", "--output", directed, "--to", out, "--title", "m")
        self.assertEqual(status, 0, err)
        paths = [out] + [os.path.join(self.dir, f"long.00{k}.edl") for k in (2, 3)]
        parts = [self.edl_events(p) for p in paths]
        self.assertEqual([t for t, _ in parts], ["TITLE: m (1 of 3)", "TITLE: m (2 of 3)",
                                                 "TITLE: m (3 of 3)"])
        self.assertEqual([len(e) for _, e in parts], [999, 999, 102])
        events = [e for _, part in parts for e in part]
        for _, part in parts:
            self.assertEqual([e[0] for e in part], [f"{n:03d}" for n in range(1, len(part) + 1)])
        # Shot i is camera 1 + i % 2 from i s to i + 1 s, record and source.
        for i, e in enumerate(events):
            s = f"{i // 3600:02d}:{i // 60 % 60:02d}:{i % 60:02d}:00"
            t = f"{(i + 1) // 3600:02d}:{(i + 1) // 60 % 60:02d}:{(i + 1) % 60:02d}:00"
            self.assertEqual(e[1:], [f"CAM{1 + i % 2}", "V", "C", s, t, s, t])
        self.assertIn("written as 3 EDLs", err)
        self.assertIn("long.004.edl is left from an earlier export", err)
        with open(stale) as f:
            self.assertEqual(f.read(), "from before")
        # 999 events still fit one EDL.
        status, err = self.run_tool("edl", "--output", self.write_cut("fits.xml", 999),
                                    "--to", os.path.join(self.dir, "fits.edl"))
        self.assertEqual(status, 0, err)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "fits.002.edl")))
        self.assertEqual(len(self.edl_events(os.path.join(self.dir, "fits.edl"))[1]), 999)

    def test_edl_of_a_part_and_an_offset(self):
        """Record times are program time; source times are the moment of the
        recording on air: program time less the recording's offset."""
        directed = self.write_cut("part.xml", 10, offset=2000)
        out = os.path.join(self.dir, "part.edl")
        status, err = self.run_tool("edl", "--output", directed, "--to", out,
                                    "--start", "3000", "--end", "6000")
        self.assertEqual(status, 0, err)
        self.assertEqual(self.edl_events(out)[1], [
            ["001", "CAM2", "V", "C", "00:00:01:00", "00:00:02:00", "00:00:03:00", "00:00:04:00"],
            ["002", "CAM1", "V", "C", "00:00:04:00", "00:00:05:00", "00:00:04:00", "00:00:05:00"],
            ["003", "CAM2", "V", "C", "00:00:03:00", "00:00:04:00", "00:00:05:00", "00:00:06:00"]])

    def test_outside_a_recording_is_black(self):
        """Camera 2 begins at 2 s and ends at 11.5 s of the programme: its
        shot at 1 s and the end of the one at 11 s are black (BL in the EDL, a
        gap in OTIO), never its first or last frame held, and the tools say so."""
        directed = self.write_cut("late.xml", 12, offset=2000)
        with open(directed) as f:
            text = f.read()
        with open(directed, "w") as f:
            f.write(text.replace('Length="300" Offset', 'Length="237" Offset'))
        cases = [("edl", "late.edl", []), ("otio", "late.otio", ["--media", self.dir])]
        for tool, name, extra in cases:
            out = os.path.join(self.dir, name)
            status, err = self.run_tool(tool, "--output", directed, "--to", out, *extra)
            self.assertEqual(status, 0, err)
            self.assertIn("camera 2 on air before its recording begins (shown black) (once, "
                          "first at 1000 ms)", err)
            self.assertIn("camera 2 on air after its recording ends (shown black) (once, "
                          "first at 11480 ms)", err)
        events = self.edl_events(os.path.join(self.dir, "late.edl"))[1]
        self.assertEqual([e[1] for e in events[:3]], ["CAM1", "BL", "CAM1"])
        self.assertEqual(events[3][1:], ["CAM2", "V", "C", "00:00:01:00", "00:00:02:00",
                                         "00:00:03:00", "00:00:04:00"])
        self.assertEqual(events[-1][1], "BL")
        with open(os.path.join(self.dir, "late.otio")) as f:
            clips = json.load(f)["tracks"]["children"][0]["children"]
        self.assertEqual([c["OTIO_SCHEMA"] for c in clips[:3]], ["Clip.1", "Gap.1", "Clip.1"])
        for c in clips:
            if c["OTIO_SCHEMA"] == "Clip.1":
                r, avail = c["source_range"], c["media_reference"]["available_range"]
                self.assertGreaterEqual(r["start_time"]["value"], 0)
                self.assertLessEqual(r["start_time"]["value"] + r["duration"]["value"],
                                     avail["duration"]["value"])

    def test_otio(self):
        out = os.path.join(self.dir, "a.otio")
        status, err = self.run_tool("otio", "--output", FIXTURE, "--to", out, "--media", "/m")
        self.assertEqual(status, 0)
        with open(out) as f:
            tl = json.load(f)
        clips = tl["tracks"]["children"][0]["children"]
        # A clip per view: camera 1 whole, then zoomed at 2 s.
        self.assertEqual([c["OTIO_SCHEMA"] for c in clips],
                         ["Clip.1", "Clip.1", "Clip.1", "Gap.1", "Clip.1", "Clip.1"])
        self.assertEqual([c["name"] for c in clips[:2]], ["camera 1", "camera 1 zoom x2"])
        self.assertEqual(clips[0]["media_reference"]["target_url"], "/m/cam1.avi")
        self.assertEqual([c["source_range"]["duration"]["value"] for c in clips[:2]], [50, 50])
        self.assertEqual(clips[1]["source_range"]["start_time"]["value"], 50)
        self.assertEqual([c["metadata"]["avdirector"]["transform"] for c in clips[:2]],
                         [{"scale": 1.0, "center_x": 0.5, "center_y": 0.5},
                          {"scale": 2.0, "center_x": 0.25, "center_y": 0.5}])
        # The zoom's first step (40 ms) goes with the view it settles on.
        outputs = clips[1]["metadata"]["avdirector"]["outputs"]
        self.assertEqual([o["time"] for o in outputs], [2000, 2040])
        self.assertEqual(outputs[1]["parameters"][1], ["EffectVCS1", "ZoomVCS1"])
        self.assertEqual([e["effect_name"] for e in clips[1]["effects"]], ["zoom"])
        self.assertEqual(tl["metadata"]["avdirector"]["setup"], [["composer", "basic"]])
        self.assertIn("effect zoom (kept as metadata only)", err)

    def test_xmeml(self):
        """A Final Cut Pro 7 XML clip item per view, read back by Python's
        XML parser: names, programme and source frames, the Basic Motion
        scale (percent) and centre (the clip's centre from the frame's, in
        fractions of the frame) that put the view's centre in the middle."""
        out = os.path.join(self.dir, "a.xml")
        status, err = self.run_tool("xmeml", "--output", FIXTURE, "--to", out, "--media", "/m",
                                    "--sound", "/s/a.wav")
        self.assertEqual(status, 0, err)
        root = ET.parse(out).getroot()
        self.assertEqual((root.tag, root.get("version")), ("xmeml", "5"))
        items = root.findall("sequence/media/video/track/clipitem")
        motion = "filter/effect[effectid='basic']/parameter[parameterid='{}']/value"
        got = [(i.findtext("name"), i.findtext("start"), i.findtext("end"), i.findtext("in"),
                i.findtext(motion.format("scale")), i.findtext(motion.format("center") + "/horiz"),
                i.findtext(motion.format("center") + "/vert")) for i in items]
        self.assertEqual(got[:2], [("camera 1", "0", "50", "0", "100", "0", "0"),
                                   ("camera 1 zoom x2", "50", "100", "50", "200", "0.5", "0")])
        self.assertEqual(len(items), 5)  # the black second is a gap
        self.assertEqual(items[0].findtext("file/pathurl"), "file:///m/cam1.avi")
        self.assertEqual(items[1].find("file").get("id"), items[0].find("file").get("id"))
        # A title with a control character still makes a well-formed file.
        status, err = self.run_tool("xmeml", "--output", FIXTURE, "--to", out, "--media", "/m",
                                    "--title", "a\x01b")
        self.assertEqual(status, 0, err)
        self.assertEqual(ET.parse(out).getroot().findtext("sequence/name"), "a b")
        status, err = self.run_tool("xmeml", "--output", FIXTURE, "--to", out, "--media", "/m",
                                    "--sound", "/s/a.wav")
        root = ET.parse(out).getroot()
        sound, = root.findall("sequence/media/audio/track/clipitem")
        self.assertEqual(sound.findtext("file/pathurl"), "file:///s/a.wav")
        # A sound file that is a playlist is refused, as in every export.
        playlist = os.path.join(self.dir, "list.m3u")
        with open(playlist, "w") as f:
            f.write("#EXTM3U\nhttp://example.com/x.wav\n")
        status, err = self.run_tool("xmeml", "--output", FIXTURE, "--to", out, "--media", "/m",
                                    "--sound", playlist)
        self.assertEqual(status, 1)
        self.assertIn("recordings refused", err)

    def test_otio_with_sound_files(self):
        out = os.path.join(self.dir, "a.otio")
        status, err = self.run_tool("otio", "--output", FIXTURE, "--to", out, "--media", "/m",
                                    "--start", "1000", "--sound", "/s/a.wav", "--sound", "/s/b.wav")
        self.assertEqual(status, 0, err)
        with open(out) as f:
            tracks = json.load(f)["tracks"]["children"]
        self.assertEqual([(t["name"], t["kind"]) for t in tracks],
                         [("Program", "Video"), ("Sound 1: a.wav", "Audio"),
                          ("Sound 2: b.wav", "Audio")])
        for track, path in zip(tracks[1:], ("/s/a.wav", "/s/b.wav")):
            clip, = track["children"]
            self.assertEqual(clip["media_reference"]["target_url"], path)
            # From the meeting's 1 s (frame 25) as long as the program.
            self.assertEqual((clip["source_range"]["start_time"]["value"],
                              clip["source_range"]["duration"]["value"]), (25, 225))

    def test_timeline(self):
        meeting = os.path.join(ROOT, "tests", "fixtures", "export", "meeting.xml")
        for name in ("t.svg", "t.html"):
            with self.subTest(name=name):
                out = os.path.join(self.dir, name)
                status, err = self.run_tool("timeline", "--input", meeting, "--output", FIXTURE,
                                            "--to", out, "--row", "4")
                self.assertEqual(status, 0)
                self.assertIn("audio fades (not drawn) (2 times, first at 4000 ms)", err)
                with open(out) as f:
                    text = f.read()
                svg = text[text.index("<svg"):text.index("</svg>") + 6]
                root = ET.fromstring(svg)
                ns = "{http://www.w3.org/2000/svg}"
                rows = root.findall(f"{ns}g[@class='row']")
                # To the meeting's end, its last event at 12 s, in rows of 4 s;
                # the recordings end at 10 s: a cut to the empty picture.
                self.assertEqual(len(rows), 3)
                self.assertIn("0:00 to 0:12", text)
                cuts = root.findall(f".//{ns}line[@class='cut']")
                self.assertEqual(len(cuts), 5)
                fades = root.findall(f".//{ns}rect[@class='fade']")
                self.assertEqual(len(fades), 1)
                self.assertTrue(root.findall(f".//{ns}rect[@class='speaking']"))

    def test_odd_values(self):
        """Values no picture can have are left out and said; a document
        claiming years of recording is refused where a picture or a list
        would grow with its length. Never a traceback, never a number that
        is not finite in what is written."""
        cases = [
            "<effect4>stack</effect4><stackcamera>nan</stackcamera>"
            "<effect5>basic</effect5><basiccamera>inf</basiccamera>",
            "<effect6>pip</effect6><pipcamera>-inf</pipcamera><pipcenterx>0.5</pipcenterx>"
            "<pipcentery>0.5</pipcentery><pipratio>1e999</pipratio>",
            "<effect2>zoom</effect2><zoomratio>1e308</zoomratio><zoomcenterx>nan</zoomcenterx>"
            "<zoomcentery>0.5</zoomcentery>",
            "<effect1>fade</effect1><fadepercent>nan</fadepercent>"
            "<audioeffect1>audiofade</audioeffect1><audiofadepercentbegin>inf"
            "</audiofadepercentbegin><audiofadepercentend>0</audiofadepercentend>",
        ]
        cam1, _, _ = self.files("m/cam1.avi", "m/cam2.avi", "m/cam3.avi")
        for n, extra in enumerate(cases):
            directed = os.path.join(self.dir, f"odd{n}.xml")
            with open(FIXTURE) as f:
                text = f.read()
            with open(directed, "w") as f:
                f.write(text.replace("<Camera>1</Camera></Parameters>",
                                     f"<Camera>1</Camera>{extra}</Parameters>", 1))
            for command in ("timeline", "mlt", "otio", "edl"):
                with self.subTest(case=extra, command=command):
                    out = os.path.join(self.dir, f"odd{n}.{command}")
                    status, err = self.run_tool(command, "--output", directed, "--to", out,
                                                *(["--media", os.path.dirname(cam1)]
                                                  if command == "mlt" else []))
                    self.assertEqual(status, 0, err)
                    self.assertIn("without usable", err)
                    if command != "otio":  # OTIO keeps the pairs as written
                        with open(out) as f:
                            self.assertNotRegex(f.read(), r"(?i)\b(nan|inf|infinity)\b")
        years = os.path.join(self.dir, "years.xml")
        with open(years, "w") as f:
            f.write('<AVEvents><File><Source Camera="1" Rate="1" Scale="1" Length="2147483647">'
                    'cam1.avi</Source></File></AVEvents>')
        for command, text in (("timeline", "rows, more than 1000"), ("edl", "24 hours")):
            with self.subTest(command=command):
                status, err = self.run_tool(command, "--output", years, "--to",
                                            os.path.join(self.dir, "years." + command))
                self.assertEqual(status, 1)
                self.assertIn(text, err)
                self.assertFalse(os.path.exists(os.path.join(self.dir, "years." + command)))

    def test_names_that_are_not_utf8(self):
        """A title or document name in bytes that are not UTF-8 is shown with
        U+FFFD; a recording path of such bytes, which melt could not open
        from a UTF-8 file, is refused."""
        latin1 = os.fsdecode(b"r\xe9union")
        directed = os.path.join(self.dir, latin1 + ".xml")
        shutil.copy(FIXTURE, directed)
        for command in ("edl", "timeline", "otio"):
            with self.subTest(command=command):
                out = os.path.join(self.dir, "names." + command)
                status, err = self.run_tool(command, "--output", directed, "--to", out)
                self.assertEqual(status, 0, err)
                with open(out, encoding="utf-8") as f:
                    text = f.read()
                if command == "otio":
                    text = json.loads(text)["name"]
                self.assertIn("r\ufffdunion", text)
        self.files(*(os.path.join(latin1, f"cam{n}.avi") for n in (1, 2, 3)))
        out = os.path.join(self.dir, "names.mlt")
        status, err = self.run_tool("mlt", "--output", directed, "--to", out,
                                    "--media", os.path.join(self.dir, latin1))
        self.assertEqual(status, 1)
        self.assertIn("not UTF-8", err)
        self.assertFalse(os.path.exists(out))

    def test_saves_follow_links_and_write_through_pipes(self):
        """A --to that is a symlink keeps it and replaces its file; a named
        pipe gets the export and stays a pipe."""
        real = os.path.join(self.dir, "real.edl")
        with open(real, "w") as f:
            f.write("old")
        link = os.path.join(self.dir, "link.edl")
        os.symlink("real.edl", link)
        status, err = self.run_tool("edl", "--output", FIXTURE, "--to", link)
        self.assertEqual(status, 0, err)
        self.assertTrue(os.path.islink(link))
        with open(real) as f:
            self.assertTrue(f.read().startswith("TITLE: directed"))
        fifo = os.path.join(self.dir, "pipe.svg")
        os.mkfifo(fifo)
        got = []

        def read():
            with open(fifo) as f:
                got.append(f.read())

        reader = threading.Thread(target=read, daemon=True)
        reader.start()
        status, err = self.run_tool("timeline", "--output", FIXTURE, "--to", fifo)
        reader.join(timeout=30)
        self.assertEqual(status, 0, err)
        self.assertTrue(got and got[0].startswith("<svg"), got)
        self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))
        self.assertEqual(sorted(os.listdir(self.dir)), ["link.edl", "pipe.svg", "real.edl"])

    def test_errors(self):
        out = os.path.join(self.dir, "keep.mlt")
        with open(out, "w") as f:
            f.write("old")
        for args, text in [
                (("mlt", "--output", os.path.join(self.dir, "none.xml"), "--to", out), "cannot read"),
                (("mlt", "--output", FIXTURE, "--to", out, "--start", "20000"), "nothing to export"),
                (("edl", "--output", os.path.join(ROOT, "tests", "fixtures", "avevents",
                                                  "wrong_root.xml"), "--to", out),
                 "not an AVEvents document")]:
            with self.subTest(args=args):
                status, err = self.run_tool(*args)
                self.assertEqual(status, 1)
                self.assertIn(text, err)
                with open(out) as f:
                    self.assertEqual(f.read(), "old")
        with redirect_stderr(io.StringIO()), self.assertRaises(SystemExit):
            avexport.main(["mlt", "--output", FIXTURE, "--to", out, "--source", "x=y"])



class TimelineViews(unittest.TestCase):
    """The timeline names close views by person and marks every change of
    the view on air, a zoom or pan inside one camera too."""

    MEETING = """<AVEvents><EventTypes>
<Type><ID>0</ID><Name>Start speaking</Name></Type><Type><ID>1</ID><Name>Stop speaking</Name></Type>
</EventTypes><File>
<Source Camera="1" Width="1000" Height="500" Rate="25" Scale="1" Length="250">c1</Source>
<Source Camera="3" Width="1000" Height="500" Rate="25" Scale="1" Length="250">c3</Source>
<TimeFormat>Milliseconds</TimeFormat>
<Event><ID>0</ID><Time>0</Time><Text>Alice Wonderland-Smith</Text><Parameters><Person>a</Person></Parameters></Event>
<Event><ID>1</ID><Time>4000</Time><Text>Alice Wonderland-Smith</Text><Parameters><Person>a</Person></Parameters></Event>
<Event><ID>0</ID><Time>4000</Time><Text>Bob</Text><Parameters><Person>b</Person></Parameters></Event>
<Event><ID>1</ID><Time>8000</Time><Text>Bob</Text><Parameters><Person>b</Person></Parameters></Event>
</File></AVEvents>"""
    # Camera 1 shows a and b; its close views 10011 (a) and 10012 (b).
    FRAGMENT = "\n".join([
        "layout_speaker(a, 'Alice Wonderland-Smith').",
        "layout_speaker(b, 'O\\'Hara \\x41\\').",
        "rule_configuration(s_fixed_virtual_cameras, 1, 11, 2, 250, 125).",
        "rule_configuration(s_fixed_virtual_cameras, 1, 12, 2, 750, 125).",
        "fixed_visible(a, 1, 0.600).", "fixed_visible(b, 1, 0.600).",
        "fixed_visible(a, 10011, 0.875).", "fixed_visible(b, 10012, 0.875).", ""])

    @staticmethod
    def zoom(time, ratio, x, y):
        return (f"<Event><ID>0</ID><Time>{time}</Time><Parameters><Camera>1</Camera><effect2>zoom</effect2>"
                f"<zoomratio>{ratio}</zoomratio><zoomcenterx>{x}</zoomcenterx><zoomcentery>{y}</zoomcentery>"
                "</Parameters></Event>")

    def directed(self):
        events = ["<Event><ID>0</ID><Time>0</Time><Parameters><Camera>1</Camera></Parameters></Event>",
                  self.zoom(1000, 1.5, 0.4, 0.4), self.zoom(1040, 2, 0.25, 0.25),      # zoom into a's view
                  self.zoom(4000, 2, 0.5, 0.25), self.zoom(4040, 2, 0.75, 0.25),       # pan to b's view
                  "<Event><ID>0</ID><Time>8000</Time><Parameters><Camera>3</Camera></Parameters></Event>"]
        return ("<AVEvents><EventTypes><Type><ID>0</ID><Name>Output</Name></Type></EventTypes><File>"
                '<Source Camera="1" Width="1000" Height="500" Rate="25" Scale="1" Length="250">c1</Source>'
                '<Source Camera="3" Width="1000" Height="500" Rate="25" Scale="1" Length="250">c3</Source>'
                "<TimeFormat>Milliseconds</TimeFormat>" + "".join(events) + "</File></AVEvents>")

    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def svg(self, *extra, directed=None):
        paths = {}
        for name, text in (("meeting.xml", self.MEETING), ("directed.xml", directed or self.directed()),
                           ("layout.pl", self.FRAGMENT)):
            paths[name] = os.path.join(self.dir, name)
            with open(paths[name], "w", encoding="utf-8") as f:
                f.write(text)
        out = os.path.join(self.dir, "t.svg")
        args = ["timeline", "--input", paths["meeting.xml"], "--output", paths["directed.xml"], "--to", out,
                "--row", "10", "--scale", "100"]
        args += [paths[e] if e in paths else e for e in extra]
        with redirect_stderr(io.StringIO()) as err:
            status = avexport.main(args)
        self.assertEqual(status, 0, err.getvalue())
        root = ET.parse(out).getroot()
        ns = "{http://www.w3.org/2000/svg}"
        texts = ["".join(t.itertext()) for t in root.iter(f"{ns}text")]
        cuts = [float(c.get("x1")) for c in root.iter(f"{ns}line") if c.get("class") == "cut"]
        speakers = [t.text for t in root.iter(f"{ns}text") if t.get("class") == "speaker"]
        self.root = root
        return texts, cuts, speakers

    def test_labels_over_their_shots_to_the_meetings_end(self):
        """Each close view's label is drawn after every shot of its row (no
        later shot hides it) and clipped to its own shot, shortened to fit;
        the page runs to the meeting's end, past a late camera's offset."""
        ns = "{http://www.w3.org/2000/svg}"
        late = self.directed().replace('<Source Camera="3" ', '<Source Camera="3" Offset="3000" ')
        # (scale px/s, directed, the page's span, the labels)
        cases = [(100, None, "0:00 to 0:10", ["Alice Wonderland-Smith close", "O'Hara A close"]),
                 (10, None, "0:00 to 0:10", ["Ali\u2026", "O'Har\u2026"]),
                 (100, late, "0:00 to 0:13", ["Alice Wonderland-Smith close", "O'Hara A close"])]
        for scale, directed, span, want in cases:
            with self.subTest(scale=scale, late=directed is not None):
                texts, _, _ = self.svg("--fragment", "layout.pl", "--scale", str(scale), directed=directed)
                self.assertIn(span, texts[0])
                row = self.root.find(f"{ns}g[@class='row']")
                kids = list(row)
                labels = [i for i, k in enumerate(kids) if k.get("class") == "label"]
                shots = [i for i, k in enumerate(kids) if k.tag == f"{ns}rect" and k.get("fill", "").startswith("#")
                         and k.get("class") is None and float(k.get("x")) > 90]
                self.assertTrue(labels and shots)
                self.assertGreater(min(labels), max(shots))
                clips = {c.get("id"): c.find(f"{ns}rect") for c in row.iter(f"{ns}clipPath")}
                got = []
                for i in labels:
                    text = kids[i].find(f"{ns}text")
                    box = clips[kids[i].get("clip-path")[len("url(#"):-1]]
                    x, width = float(box.get("x")), float(box.get("width"))
                    self.assertTrue(x <= float(text.get("x")) and 6 * len(text.text) <= width, text.text)
                    got.append(text.text)
                self.assertEqual(got, want)

    def test_close_views_named_and_cut(self):
        texts, cuts, speakers = self.svg("--fragment", "layout.pl")
        self.assertIn("Alice Wonderland-Smith close", texts)
        self.assertIn("O'Hara A close", texts)
        self.assertFalse([t for t in texts if t.startswith("x2 (")])
        # The zoom at 1 s, the pan at 4 s, camera 3 at 8 s (100 px a second).
        self.assertEqual(cuts, [90 + 100, 90 + 400, 90 + 800])
        # The names of the fragment, the long one shortened.
        self.assertEqual(speakers, ["Alice Wonderl\u2026", "O'Hara A"])

    def test_without_the_fragment(self):
        # The meeting's names; a zoom is known as a zoom only, and the cut
        # to camera 3 stays a cut.
        texts, cuts, speakers = self.svg()
        self.assertEqual(speakers, ["Alice Wonderl\u2026", "Bob"])
        self.assertIn(90 + 800, cuts)
        self.assertFalse([t for t in texts if " close " in t])

    def test_fragment_facts_read_back(self):
        path = os.path.join(self.dir, "f.pl")
        with open(path, "w", encoding="utf-8") as f:
            f.write(self.FRAGMENT + "% rule_configuration(s_fixed_virtual_cameras, 9, 9, 9, 9, 9).\n"
                    "layout_speaker(c, 'tab\\there\\nnext').\n")
        import timeline
        layout = timeline.read_fragment(path)
        self.assertEqual(layout["virtual"], [(1, 11, 2.0, 250.0, 125.0), (1, 12, 2.0, 750.0, 125.0)])
        self.assertEqual(layout["speakers"], {"a": "Alice Wonderland-Smith", "b": "O'Hara A",
                                              "c": "tab\there\nnext"})
        self.assertEqual(layout["visible"][("b", 10012)], 0.875)
        with self.assertRaises(D.ExportError):
            timeline.read_fragment(os.path.join(self.dir, "missing.pl"))

if __name__ == "__main__":
    unittest.main()
