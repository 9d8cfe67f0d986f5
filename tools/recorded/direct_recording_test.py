#!/usr/bin/env python3
"""Tests of direct_recording.py's own parts: how a run's files go into
--out (all or none, older outputs taken away, links followed), what it
refuses before any phase runs, and how it tells an empty cut. The whole
run on a generated meeting is tests/recorded_e2e.py."""

import io
import os
import re
import shutil
import stat
import sys
import tempfile
import unittest
from contextlib import redirect_stderr
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import direct_recording as R  # noqa: E402


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return path


def contents(folder):
    """{name: text, or '-> target' for a link, or '/' for a folder} of a folder."""
    found = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if os.path.islink(path):
            found[name] = "-> " + os.readlink(path)
        elif os.path.isdir(path):
            found[name] = "/"
        else:
            with open(path, encoding="utf-8") as f:
                found[name] = f.read()
    return found


class Placing(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.out = os.path.join(self.dir, "out")
        self.work = os.path.join(self.out, ".direct-x")
        for name in ("meeting.mlt", "meeting.xml", "meeting.edl"):
            write(os.path.join(self.work, name), "new " + name)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def place(self):
        said = []
        placed = R.place(self.work, self.out, said.append)
        shutil.rmtree(self.work)
        return placed, said

    def test_only_this_runs_outputs_stay(self):
        """An older render, EDL part, microphone file and sound of an earlier
        run go; the user's own files and folders stay."""
        write(os.path.join(self.out, "meeting.mp4"), "old render")
        write(os.path.join(self.out, "meeting.xml"), "old meeting")
        write(os.path.join(self.out, "meeting.002.edl"), "old part")
        write(os.path.join(self.out, "mic-a.flac"), "old mic")
        write(os.path.join(self.out, "camera2-sound.wav"), "old sound")
        write(os.path.join(self.out, "notes.txt"), "mine")
        os.mkdir(os.path.join(self.out, "stills"))
        placed, said = self.place()
        self.assertEqual(contents(self.out), {
            "meeting.edl": "new meeting.edl", "meeting.mlt": "new meeting.mlt",
            "meeting.xml": "new meeting.xml", "notes.txt": "mine", "stills": "/"})
        self.assertEqual(sorted(placed), ["meeting.edl", "meeting.mlt", "meeting.xml"])
        self.assertEqual(len(said), 4, said)
        self.assertTrue(all("left from an earlier run" in s for s in said), said)

    def test_links_are_followed(self):
        """A name in --out that is a link: the file it points to is replaced,
        with its mode; the link stays."""
        real = write(os.path.join(self.dir, "kept", "cut.edl"), "old cut")
        os.chmod(real, 0o640)
        os.makedirs(self.out, exist_ok=True)
        os.symlink(os.path.join("..", "kept", "cut.edl"), os.path.join(self.out, "meeting.edl"))
        self.place()
        self.assertTrue(os.path.islink(os.path.join(self.out, "meeting.edl")))
        self.assertEqual(contents(os.path.join(self.dir, "kept")), {"cut.edl": "new meeting.edl"})
        self.assertEqual(stat.S_IMODE(os.stat(real).st_mode), 0o640)

    def test_all_or_nothing(self):
        """A target that is a folder (or a link to one), or a rename that fails
        half way: --out is left exactly as it was, with no file of the run."""
        elsewhere = os.path.join(self.dir, "elsewhere")
        real_replace = os.replace

        def fail_second(calls=[]):
            def replace(src, dst):
                calls.append(dst)
                if len(calls) == 2:
                    raise OSError(28, "No space left on device", dst)
                return real_replace(src, dst)
            return replace

        cases = [("folder", lambda: os.mkdir(os.path.join(self.out, "meeting.mlt")), real_replace,
                  "meeting.mlt is a folder; the run saves its meeting.mlt there"),
                 ("link to a folder", lambda: os.symlink(elsewhere, os.path.join(self.out, "meeting.edl")),
                  real_replace, f"meeting.edl (a link to {elsewhere}) is a folder"),
                 ("a rename fails", lambda: None, fail_second(), "No space left on device")]
        for what, make, replace, message in cases:
            with self.subTest(what):
                shutil.rmtree(self.out)
                self.setUp()
                os.makedirs(elsewhere, exist_ok=True)
                write(os.path.join(self.out, "meeting.xml"), "old meeting")
                write(os.path.join(self.out, "meeting.mp4"), "old render")
                make()
                before = contents(self.out)
                with mock.patch.object(R.os, "replace", replace):
                    with self.assertRaisesRegex(R.ToolError, "^--out: .*" + re.escape(message)):
                        R.place(self.work, self.out, lambda text: None)
                self.assertEqual(contents(self.out), before)
                self.assertEqual(contents(elsewhere), {})


class BeforeAnyPhase(unittest.TestCase):
    """Faults found from the command line alone: one line, status 1, no
    phase run and --out as it was."""

    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.build = os.path.join(self.dir, "build")
        self.ran = os.path.join(self.dir, "ran")
        for name in ("avlisten", "avalign", "avfacts", "avdirector"):
            path = write(os.path.join(self.build, name), f"#!/bin/sh\necho {name} >> '{self.ran}'\nexit 1\n")
            os.chmod(path, 0o755)
        self.layout = write(os.path.join(self.dir, "layout.json"),
                            '{"seated": "ab", "cameras": [{"number": 1, "width": 160, "height": 90, '
                            '"persons": {"a": [40, 40], "b": [120, 40]}}]}')
        self.mic = write(os.path.join(self.dir, "a.wav"), "")
        self.cam = write(os.path.join(self.dir, "cam1.mp4"), "")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_refused(self):
        out = os.path.join(self.dir, "out")
        os.makedirs(os.path.join(out, "meeting.otio"))
        common = ["--build", self.build, "--layout", self.layout, "--quiet"]
        cases = [
            (["--mic", f"a={self.mic}", "--camera", f"1={self.cam}", "--out", out],
             f"--out: {out}/meeting.otio is a folder; the run saves its meeting.otio there"),
            (["--mic", f"a={self.dir}/a\x01.wav", "--camera", f"1={self.cam}", "--out", out + "2"],
             re.escape(f"--mic a: the file name '{self.dir}/a\\x01.wav'") + " holds a character a document "
             "cannot hold"),
            (["--mic", f"a={self.mic}", "--camera", f"1={self.dir}/c\x1b[0m.mp4", "--out", out + "2"],
             "--camera 1: the file name .* holds a character a document cannot hold"),
        ]
        # The layout against what is given: refused before listening.
        two = write(os.path.join(self.dir, "two.json"),
                    '{"seated": "ab", "cameras": [{"number": 1, "persons": {"a": [1, 1]}}, '
                    '{"number": 2, "persons": {"b": [1, 1]}}]}')
        given = ["--mic", f"a={self.mic}", "--out", out + "2"]
        cases += [
            (["--camera", f"1={self.cam}", "--camera", f"3={self.cam}", *given],
             re.escape("--camera 3: the layout has no camera 3 (it has 1)")),
            (["--camera", f"1={self.cam}", "--layout", two, *given],
             re.escape("the layout's camera 2 has no recording: give --camera 2=FILE, or take "
                       "camera 2 out of the layout")),
            (["--camera", f"1={self.cam}", "--mic", f"host={self.mic}", *given],
             re.escape("--mic host: a microphone is named by the person of the layout whose it "
                       "is, one of a, b (docs/layout.md)")),
            (["--camera", f"1={self.cam}", "--sound", "automix", "--loudness", "0", *given],
             re.escape("--loudness: expected LUFS from -70 to -5 (-16, -23), got 0")),
            (["--camera", f"1={self.cam}", "--camera-offset", "2=1.5", *given],
             re.escape("--camera-offset 2: no --camera 2 is given")),
            (["--camera", f"1={self.dir}/none.mp4", *given],
             re.escape(f"--camera 1: {self.dir}/none.mp4: no such file")),
            (["--camera", f"1={self.cam}", "--mic", f"b={self.dir}/none.wav", *given],
             re.escape(f"--mic b: {self.dir}/none.wav: no such file")),
            (["--camera", f"1={self.cam}", "--layout", write(os.path.join(self.dir, "bad.json"),
                                                              '{"cameras": []}'), *given],
             "--layout: .*bad.json: layout.cameras: must be a list of 1 to 1000 "
             r"\(docs/layout.md\)"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                err = io.StringIO()
                with redirect_stderr(err):
                    status = R.main(common + args)
                self.assertEqual(status, 1)
                self.assertRegex(err.getvalue(), f"^direct_recording: error: {message}\n$")
                self.assertFalse(os.path.exists(self.ran), "a phase ran")
                self.assertEqual(os.listdir(out), ["meeting.otio"])
                self.assertFalse(os.path.exists(out + "2"))


class Automix(unittest.TestCase):
    def test_turns_of_the_timeline(self):
        with tempfile.TemporaryDirectory() as folder:
            rttm = write(os.path.join(folder, "m.rttm"),
                         "SPEAKER m 1 0.50 1.25 <NA> <NA> a <NA> <NA>\n"
                         "SPKR-INFO m 1 <NA> <NA> <NA> unknown a <NA> <NA>\n"
                         "SPEAKER m 1 3 2 <NA> <NA> b <NA> <NA>\n"
                         "SPEAKER m 1 6 1 <NA> <NA> a <NA> <NA>\n")
            self.assertEqual(R.turns_of(rttm), {"a": [(0.5, 1.75), (6.0, 7.0)], "b": [(3.0, 5.0)]})


class EmptyCut(unittest.TestCase):
    def test_cameras_on_air(self):
        head = ('<AVEvents><EventTypes><Type><ID>0</ID><Name>Setup</Name></Type>'
                '<Type><ID>1</ID><Name>Output</Name></Type></EventTypes><File>')
        cases = [("", 0),
                 ('<Event><ID>0</ID><Time>0</Time><Parameters><Camera>1</Camera></Parameters></Event>', 0),
                 ('<Event><ID>1</ID><Time>0</Time><Parameters><Camera>-1</Camera></Parameters></Event>', 0),
                 ('<Event><ID>1</ID><Time>0</Time><Parameters><Camera>-1</Camera></Parameters></Event>'
                  '<Event><ID>1</ID><Time>40</Time><Parameters><Camera>20011</Camera></Parameters></Event>', 1)]
        with tempfile.TemporaryDirectory() as folder:
            for events, shown in cases:
                with self.subTest(events=events):
                    path = write(os.path.join(folder, "directed.xml"), head + events + "</File></AVEvents>")
                    self.assertEqual(R.cameras_on_air(path), shown)


if __name__ == "__main__":
    unittest.main()
