#!/usr/bin/env python3
"""Tests of the recorded-meeting generator: the script's lines, the known
timeline of a voice, the table's bleed, the placing of turns, and one
small generated meeting measured as a detector would hear it."""

import concurrent.futures
import json
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest
import wave
from array import array

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import make_recording as M  # noqa: E402

HAVE_TOOLS = all(shutil.which(t) for t in ("espeak-ng", "ffmpeg"))


def tone(seconds, db, rate=M.VOICE_RATE, hz=300.0):
    amp = 32767 * 10 ** (db / 20) * math.sqrt(2)  # RMS at db
    return array("h", (int(amp * math.sin(2 * math.pi * hz * i / rate)) for i in range(int(seconds * rate))))


def silence(seconds, rate=M.VOICE_RATE):
    return array("h", bytes(2 * int(seconds * rate)))


class Script(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def script(self, text):
        path = os.path.join(self.dir, "s.txt")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    def test_lines(self):
        scenes = M.read_script(self.script(
            "# comment\npause 2.5\na: Hello there.\nb -0.4: Hi.\n\nc @1.5: mm-hm\n! cough d +0.3\n"
            "d +2: Right.\n"))
        self.assertEqual(scenes, [
            [("pause", 2.5), ("say", "a", "", 0.0, "Hello there."), ("say", "b", "-", 0.4, "Hi.")],
            [("say", "c", "@", 1.5, "mm-hm"), ("noise", "d", "+", 0.3, "cough"),
             ("say", "d", "+", 2.0, "Right.")]])

    def test_bad_scripts(self):
        cases = [("a Hello\n", "2: not a line"),   # line 1 is the pause
                 ("z: Hello\n", "2: not a line"),
                 ("! sneeze a\n", "2: not a line"),
                 ("a -x: Hello\n", "2: not a line"),
                 ("pause\n", "2: not a line"),
                 ("! cough a\n", "no spoken line")]
        for text, message in cases:
            with self.subTest(text=text):
                with self.assertRaisesRegex(M.MakeError, message):
                    M.read_script(self.script("pause 1\n" + text))
        path = os.path.join(self.dir, "latin1.txt")
        with open(path, "wb") as f:
            f.write(b"a: caf\xe9\n")
        with self.assertRaisesRegex(M.MakeError, "not UTF-8"):
            M.read_script(path)

    def test_shipped_script(self):
        """The shipped script has what the example needs: a monologue of
        45 s or more, back-channels, overlaps, silences of 5 to 10 s and
        noises of every kind."""
        scenes = M.read_script(M.DEFAULT_SCRIPT)
        lines = [line for s in scenes for line in s]
        words = max(len(l[4].split()) for l in lines if l[0] == "say")
        self.assertGreater(words / 170 * 60, 45)  # espeak-ng speaks about 170 words a minute
        self.assertTrue(any(l[0] == "say" and l[2] == "@" for l in lines))
        self.assertTrue(any(l[0] == "say" and l[2] == "-" for l in lines))
        self.assertTrue(any(l[0] == "pause" and 5 <= l[1] <= 10 for l in lines))
        self.assertEqual({l[4] for l in lines if l[0] == "noise"}, set(M.NOISE_KINDS))
        self.assertEqual((lines[0][0], lines[-1][0]), ("pause", "pause"))


class Truth(unittest.TestCase):
    def test_sounding_stretches(self):
        """10 ms frames above -45 dBFS (at the voice's gain), joined over
        gaps under 200 ms; espeak-ng's leading and trailing silence and
        quiet breath do not count."""
        cases = [
            ("silence", [silence(1)], 0.0, []),
            ("a tone", [silence(0.1), tone(0.5, -20), silence(0.3)], 0.0, [(0.1, 0.6)]),
            ("below the threshold", [tone(0.5, -50)], 0.0, []),
            ("above it once the gain is counted", [tone(0.5, -40)], -10.0, []),
            ("a short gap joined", [tone(0.3, -20), silence(0.15), tone(0.3, -20)], 0.0, [(0.0, 0.75)]),
            ("a long gap kept", [tone(0.3, -20), silence(0.25), tone(0.3, -20)], 0.0,
             [(0.0, 0.3), (0.55, 0.85)]),
        ]
        for what, parts, gain, want in cases:
            with self.subTest(what):
                samples = array("h")
                for p in parts:
                    samples.extend(p)
                got = M.sounding(samples, gain)
                self.assertEqual(len(got), len(want), got)
                for (a, b), (c, d) in zip(got, want):
                    self.assertAlmostEqual(a, c, delta=0.011)
                    self.assertAlmostEqual(b, d, delta=0.011)


class Room(unittest.TestCase):
    def test_bleed_at_the_table(self):
        """Every other voice 1 to 15 ms later; the nearest at the bleed,
        the others lower, all within -6 to -20 dB at the default."""
        for persons in (2, 3, 4, 6):
            with self.subTest(persons=persons):
                gain, delay = M.bleed_matrix(persons, -12.0)
                for m in range(persons):
                    others = [s for s in range(persons) if s != m]
                    self.assertEqual((gain[m][m], delay[m][m]), (0.0, 0.0))
                    self.assertEqual(max(gain[m][s] for s in others), -12.0)
                    for s in others:
                        self.assertTrue(-20 <= gain[m][s] <= -6, gain[m][s])
                        self.assertTrue(0.001 <= delay[m][s] <= 0.015, delay[m][s])
                        self.assertEqual(delay[m][s], delay[s][m])

    def test_placing(self):
        """No person talks over themselves; without overlap nobody talks
        over anybody; a back-channel falls inside the turn it answers."""
        scenes = [[("say", "a", "", 0, "long"), ("say", "b", "@", 1.0, "short"),
                   ("say", "c", "-", 0.5, "short"), ("say", "c", "-", 0.5, "short"),
                   ("noise", "d", "-", 0.2, "cough"), ("pause", 6.0), ("say", "a", "", 0, "short")]]
        length = {"long": 4.0, "short": 0.8}

        def voice(who, text):
            return silence(length[text])

        for overlap in (True, False):
            with self.subTest(overlap=overlap):
                placed, total = M.plan(scenes, None, 4, overlap, True, random.Random(1), voice,
                                       lambda kind: silence(0.3))
                said = sorted((p.start, p.end, p.person) for p in placed if p.kind == "say")
                for who in range(4):
                    own = [(a, b) for a, b, p in said if p == who]
                    self.assertTrue(all(b <= c for (_, b), (c, _) in zip(own, own[1:])), own)
                if overlap:
                    a_start, a_end = said[0][0], said[0][1]
                    self.assertAlmostEqual(said[1][0], a_start + 1.0)   # b's back-channel
                    self.assertLess(said[1][1], a_end)
                else:
                    self.assertTrue(all(b <= c for (_, b, _), (c, _, _) in zip(said, said[1:])), said)
                # The pause: 6 s of silence before a's last line.
                self.assertGreaterEqual(said[-1][0] - max(b for _, b, _ in said[:-1]), 6.0)
                self.assertAlmostEqual(total, said[-1][1])
                self.assertEqual(sum(p.kind == "noise" for p in placed), 1)

    def test_filling_a_length(self):
        scenes = M.read_script(M.DEFAULT_SCRIPT)
        placed, total = M.plan(scenes, 3.0, 4, True, True, random.Random(7),
                               lambda who, text: silence(0.06 * len(text)), lambda kind: silence(0.3))
        self.assertGreaterEqual(total, 180.0)
        self.assertLess(max(p.end for p in placed), 181.0)
        # Opening and closing kept in their places.
        said = sorted((p.start, p.what) for p in placed if p.kind == "say")
        self.assertEqual(said[0][1], "Good morning everyone. Thanks for coming in so early.")
        self.assertTrue(any(text == "Thanks everyone." for _, text in said[-4:]))


def read_wav(path):
    with wave.open(path, "rb") as w:
        params = (w.getnchannels(), w.getsampwidth(), w.getframerate())
        samples = array("h", w.readframes(w.getnframes()))
    if sys.byteorder != "little":
        samples.byteswap()
    return params, samples


def level_db(samples, start_s, end_s, rate=M.RATE, channels=1, channel=0):
    part = samples[int(start_s * rate) * channels + channel:int(end_s * rate) * channels:channels]
    power = sum(x * x for x in part) / max(1, len(part))
    return 10 * math.log10(max(power, 1e-9) / 32768 ** 2)


@unittest.skipUnless(HAVE_TOOLS, "espeak-ng and ffmpeg")
class Generated(unittest.TestCase):
    """A small generated meeting, as the listening would hear it."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp()
        cls.out = os.path.join(cls.dir, "m")
        cls.summary = M.make(cls.out, minutes=0.6, bleed_db=-12.0, room_db=-50.0, video=False, seed=3)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def test_files(self):
        names = sorted(os.listdir(self.out))
        self.assertEqual(names, ["mics", "mixdown.wav", "truth.rttm", "truth_events.json",
                                 "truth_first_mic.rttm", "truth_mics.json"])
        mics = {}
        for p in "abcd":
            params, mics[p] = read_wav(os.path.join(self.out, "mics", p + ".wav"))
            self.assertEqual(params, (1, 2, 48000))
            self.assertEqual(len(mics[p]), 36 * 48000)
        # More than two channels: WAVE_FORMAT_EXTENSIBLE, which the wave
        # module does not read; ffmpeg gives the samples as they are.
        probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=channels,sample_rate",
                                "-of", "json", os.path.join(self.out, "mixdown.wav")],
                               capture_output=True, text=True, check=True)
        stream = json.loads(probe.stdout)["streams"][0]
        self.assertEqual((stream["channels"], stream["sample_rate"]), (4, "48000"))
        raw = subprocess.run(["ffmpeg", "-v", "error", "-i", os.path.join(self.out, "mixdown.wav"),
                              "-f", "s16le", "-c:a", "pcm_s16le", "-"], capture_output=True, check=True).stdout
        mix = array("h", raw)
        if sys.byteorder != "little":
            mix.byteswap()
        for k, p in enumerate("abcd"):
            self.assertEqual(mix[k::4], mics[p])

    def test_bleed_and_noise_as_heard(self):
        """Where one person alone sounds, their own microphone is louder
        than the nearest seat's by about the bleed, and the quiet opening
        is the room noise."""
        with open(os.path.join(self.out, "truth_events.json"), encoding="utf-8") as f:
            events = json.load(f)
        truth = {}
        with open(os.path.join(self.out, "truth.rttm"), encoding="utf-8") as f:
            for line in f:
                fields = line.split()
                truth.setdefault(fields[7], []).append((float(fields[3]), float(fields[3]) + float(fields[4])))
        noises = [(n["start_ms"] / 1000, n["end_ms"] / 1000) for n in events["noises"]]
        alone = []
        for person, spans in truth.items():
            busy = [s for p, other in truth.items() if p != person for s in other] + noises
            alone += [(b - a, a, b, person) for a, b in spans
                      if b - a > 0.5 and not any(min(b, d) > max(a, c) for c, d in busy)]
        self.assertTrue(alone, truth)
        _, a, b, person = max(alone)
        own = "abcd".index(person)
        gain, _ = M.bleed_matrix(4, -12.0)
        nearest = max((m for m in range(4) if m != own), key=lambda m: gain[m][own])
        _, mic_own = read_wav(os.path.join(self.out, "mics", person + ".wav"))
        _, mic_near = read_wav(os.path.join(self.out, "mics", "abcd"[nearest] + ".wav"))
        self.assertAlmostEqual(level_db(mic_near, a, b) - level_db(mic_own, a, b), -12.0, delta=1.5)
        first = min(s for spans in truth.values() for s, _ in spans)
        self.assertGreater(first, 1.0)
        self.assertAlmostEqual(level_db(mic_own, 0.1, first - 0.1), -50.0, delta=2.0)

    def test_truth_is_the_voices(self):
        """The timeline's speech covers the placed lines' sound and no
        more: every stretch lies inside a placed line of that person."""
        with open(os.path.join(self.out, "truth_events.json"), encoding="utf-8") as f:
            lines = json.load(f)["lines"]
        with open(os.path.join(self.out, "truth.rttm"), encoding="utf-8") as f:
            for row in f:
                fields = row.split()
                start, end = float(fields[3]) * 1000, (float(fields[3]) + float(fields[4])) * 1000
                own = [l for l in lines if l["person"] == fields[7]]
                # Both ends within a line of the person's (two lines close
                # together are one stretch).
                for t in (start, end):
                    self.assertTrue(any(l["start_ms"] - 1 <= t <= l["end_ms"] + 1 for l in own), row)
        # espeak-ng's leading and trailing silence is not speech: the
        # timeline holds less than the placed lines.
        with open(os.path.join(self.out, "truth.rttm"), encoding="utf-8") as f:
            speech = sum(float(row.split()[4]) for row in f) * 1000
        self.assertLess(speech, 0.95 * sum(l["end_ms"] - l["start_ms"] for l in lines))


@unittest.skipUnless(HAVE_TOOLS, "espeak-ng and ffmpeg")
class Cameras(unittest.TestCase):
    def test_cameras_and_layout(self):
        """Three cameras at their frame rates and offsets; the layout in
        the cameras' pixels, in the builder's format."""
        folder = tempfile.mkdtemp()
        try:
            out = os.path.join(folder, "m")
            M.make(out, minutes=0.2, size=(160, 90), silent={3}, seed=2)
            with open(os.path.join(out, "truth_offsets.json"), encoding="utf-8") as f:
                cams = json.load(f)["cameras"]
            self.assertEqual([(c["number"], c["offset_ms"], c["rate"], c["scale"], c["sound"]) for c in cams],
                             [(1, 800, 25, 1, True), (2, 2300, 30000, 1001, True), (3, -1100, 25, 1, False)])
            for c in cams:
                probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries",
                                        "stream=codec_type,width,height,r_frame_rate,nb_frames",
                                        "-of", "json", os.path.join(out, c["file"])],
                                       capture_output=True, text=True, check=True)
                streams = {s["codec_type"]: s for s in json.loads(probe.stdout)["streams"]}
                self.assertEqual(sorted(streams), ["audio", "video"] if c["sound"] else ["video"])
                video = streams["video"]
                self.assertEqual((video["width"], video["height"], video["r_frame_rate"], int(video["nb_frames"])),
                                 (160, 90, f"{c['rate']}/{c['scale']}", c["frames"]))
            sys.path.insert(0, os.path.join(HERE, "..", "meeting"))
            import build_meeting as B
            layout = B.load_layout(os.path.join(out, "layout.json"))
            self.assertEqual([sorted(c["persons"]) for c in layout["cameras"]],
                             [["a", "b"], ["c", "d"], ["a", "b", "c", "d"]])
            for cam in layout["cameras"]:
                for x, y in cam["persons"].values():
                    self.assertTrue(0 < x < 160 and 0 < y < 90)
        finally:
            shutil.rmtree(folder)



def decode(path, rate):
    """Any sound file as 16-bit mono samples at rate, as ffmpeg decodes it."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:a:0", "-ac", "1",
                          "-ar", str(rate), "-f", "s16le", "-"], capture_output=True, check=True).stdout
    samples = array("h", raw)
    if sys.byteorder != "little":
        samples.byteswap()
    return samples


def read_truth(folder, name="truth.rttm"):
    truth = {}
    with open(os.path.join(folder, name), encoding="utf-8") as f:
        for line in f:
            fields = line.split()
            start = float(fields[3])
            truth.setdefault(fields[7], []).append((start, start + float(fields[4])))
    return truth


def best_lag(reference, signal, at, expected, window, search):
    """The lag (samples) of signal against reference at sample at of
    reference, searched within +-search of expected, and its normalized
    correlation."""
    ref = reference[at:at + window]
    ref_norm = math.sqrt(sum(x * x for x in ref)) or 1.0
    best = (-2.0, 0)
    for lag in range(expected - search, expected + search + 1):
        part = signal[at + lag:at + lag + window]
        if len(part) < window:
            continue
        norm = math.sqrt(sum(x * x for x in part)) or 1.0
        best = max(best, (sum(a * b for a, b in zip(ref, part)) / (ref_norm * norm), lag))
    return best[1], best[0]


CONDITIONED = {
    # name: conditions of the meeting made beside the plain one (same seed)
    "recorders": dict(mic_offset={"a": 0.4, "b": -1.3, "c": 0.05, "d": 2.2}, drift_ppm=900,
                      codecs={"a": "adts-aac", "b": "mp3-noheader", "c": "opus", "d": "mp4"}),
    "gains": dict(gain_spread_db=10),
    "hum": dict(hum_db=15),
    "fan": dict(fan_db=15, noisy_mic="c"),
    "quiet": dict(quiet_person_db=12),
    "reverb": dict(reverb_rt60=0.4, drr_db=-8),
    "silence": dict(long_silences=1),
}


@unittest.skipUnless(HAVE_TOOLS, "espeak-ng and ffmpeg")
class Conditions(unittest.TestCase):
    """Short meetings under the conditions of real rooms, each against the
    same meeting made plainly (the conditions draw from their own seeds,
    so the voices and their times are the same)."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp()
        cls.out = {name: os.path.join(cls.dir, name) for name in ["plain"] + list(CONDITIONED)}
        jobs = {"plain": M.Conditions()}
        jobs.update({name: M.Conditions(**kw) for name, kw in CONDITIONED.items()})
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            done = [pool.submit(M.make, cls.out[name], minutes=0.5, video=False, seed=5, jobs=2,
                                conditions=cond) for name, cond in jobs.items()]
            for job in done:
                job.result()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def mics(self, name):
        with open(os.path.join(self.out[name], "truth_mics.json"), encoding="utf-8") as f:
            return {m["person"]: m for m in json.load(f)["microphones"]}

    def test_plain_time_lines(self):
        """Without recorder conditions the first microphone's time line is
        the meeting's."""
        self.assertEqual(read_truth(self.out["plain"]), read_truth(self.out["plain"], "truth_first_mic.rttm"))
        for m in self.mics("plain").values():
            self.assertEqual((m["codec"], m["offset_s"], m["drift_ppm"], m["relative_to_first"]),
                             ("wav", 0.0, 0.0, {"offset_ms": 0.0, "drift_ppm": 0.0}))

    def test_recorder_time_lines(self):
        """Where a moment of the meeting lies in each decoded file, found by
        correlating the file with the plain meeting's microphone, is where
        truth_mics.json's time map says, early and late in the meeting;
        and the offsets and drifts against mic a follow from those places."""
        rate = 8000
        mics = self.mics("recorders")
        truth = read_truth(self.out["plain"])
        found = {}
        for person, mic in mics.items():
            self.assertEqual(mic["file"], f"mics/{person}.{M.EXTENSION[mic['codec']]}")
            plain = decode(os.path.join(self.out["plain"], "mics", person + ".wav"), rate)
            # The plain file's sample of meeting time t stands at t; the
            # conditioned file's at the time map's place.
            shifted = decode(os.path.join(self.out["recorders"], mic["file"]), rate)
            ratio = 1 + mic["drift_ppm"] / 1e6
            # Where anyone speaks: the mic hears them, own voice or bleed.
            spans = sorted(s for spans in truth.values() for s in spans
                           if s[1] - s[0] > 0.4 and s[0] > mic["offset_s"] + 0.2)
            self.assertGreaterEqual(len(spans), 2, person)
            places = []
            for a, _ in (spans[0], spans[-1]):
                t = a + 0.1
                want = (t - mic["file_offset_s"]) * ratio
                # Correlate plain[t..] with shifted[want..]: the lag is
                # (want - t) samples if the map is right.
                lag, corr = best_lag(plain, shifted, round(t * rate), round((want - t) * rate),
                                     round(0.25 * rate), round(0.02 * rate))
                self.assertGreater(corr, 0.8, (person, t))
                self.assertAlmostEqual((lag / rate + t), want, delta=0.6e-3, msg=(person, t))
                places.append((t, want))
            found[person] = places
        self.assertGreater(mics["b"]["codec_delay_ms"], 10)   # the MP3's delay is not told
        self.assertGreater(mics["a"]["codec_delay_ms"], 10)   # nor the raw AAC's priming
        self.assertLess(abs(mics["d"]["codec_delay_ms"]), 1)  # the MP4 tells its own
        self.assertGreater(max(abs(m["drift_ppm"]) for m in mics.values()), 200)
        # Against mic a: a's file time of each mic's file time 0.
        (ta1, fa1), (ta2, fa2) = found["a"]
        for person, ((t1, f1), (t2, f2)) in found.items():
            rel = mics[person]["relative_to_first"]
            k_rate = (f2 - f1) / (t2 - t1)
            a_rate = (fa2 - fa1) / (ta2 - ta1)
            t0 = t1 - f1 / k_rate                    # meeting time of k's file time 0
            self.assertAlmostEqual((fa1 + (t0 - ta1) * a_rate) * 1000, rel["offset_ms"], delta=1.5)
            self.assertAlmostEqual((k_rate / a_rate - 1) * 1e6, rel["drift_ppm"], delta=120)
        # truth_first_mic.rttm: the truth through mic a's time map.
        a = mics["a"]
        first = read_truth(self.out["recorders"], "truth_first_mic.rttm")
        for person, spans in truth.items():
            mapped = [((s - a["file_offset_s"]) * (1 + a["drift_ppm"] / 1e6),
                       (e - a["file_offset_s"]) * (1 + a["drift_ppm"] / 1e6)) for s, e in spans]
            mapped = [(max(0.0, s), e) for s, e in mapped if e > 0]
            self.assertEqual(len(first[person]), len(mapped))
            for got, want in zip(first[person], mapped):
                self.assertAlmostEqual(got[0], want[0], delta=0.002)
                self.assertAlmostEqual(got[1], want[1], delta=0.002)

    def test_headerless_mp3(self):
        """The MP3 begins with a plain audio frame: no ID3 tag, no Xing,
        Info or LAME frame to tell the decoder the encoder's delay."""
        with open(os.path.join(self.out["recorders"], "mics", "b.mp3"), "rb") as f:
            head = f.read(8192)
        self.assertEqual((head[0], head[1] & 0xE0), (0xFF, 0xE0))
        for tag in (b"ID3", b"Xing", b"Info", b"LAME"):
            self.assertNotIn(tag, head)

    def level_change(self, name, person, spans):
        """The level of the person's microphone over spans (meeting time),
        conditioned minus plain, dB."""
        out = []
        for folder in (self.out[name], self.out["plain"]):
            _, samples = read_wav(os.path.join(folder, "mics", person + ".wav"))
            power = sum(10 ** (level_db(samples, a, b) / 10) * (b - a) for a, b in spans)
            out.append(10 * math.log10(power / sum(b - a for a, b in spans)))
        return out[0] - out[1]

    def test_levels(self):
        """Each condition changes the levels it says and no other: the
        preamp's gain on voice and room noise alike, hum and fan on their
        microphone's quiet opening, a quiet person on their own voice, the
        reverberant bleed's tail after another person's voice."""
        truth = read_truth(self.out["plain"])
        first = min(s for spans in truth.values() for s, _ in spans)
        opening = [(0.1, first - 0.1)]
        speech = {p: [s for s in spans if s[1] - s[0] > 0.3] for p, spans in truth.items()}
        others = {p: [s for q, spans in truth.items() if q != p for s in spans] for p in truth}
        alone = {p: [(a, b) for a, b in speech[p]
                     if not any(min(b, d) > max(a, c) for c, d in others[p])] for p in truth}
        spread = {p: m["gain_spread_db"] for p, m in self.mics("gains").items()}
        self.assertGreater(max(spread.values()) - min(spread.values()), 2)
        cases = [("gains", p, opening, spread[p], 0.3) for p in "abcd"]
        cases += [("gains", p, speech[p], spread[p], 0.5) for p in "abcd"]
        above = 10 * math.log10(1 + 10 ** 1.5)   # 15 dB over the floor, with the floor
        cases += [("hum", "b", opening, above, 1.0), ("hum", "a", opening, 0.0, 0.2),
                  ("fan", "c", opening, above, 1.0), ("fan", "b", opening, 0.0, 0.2),
                  ("quiet", "d", speech["d"], -12.0, 1.0), ("quiet", "a", speech["a"], 0.0, 0.2)]
        listener = {"a": "b", "b": "a", "c": "d", "d": "c"}
        direct = []
        for person, spans in alone.items():
            for a, b in spans:
                # The reverberant bleed as loud as the plain one...
                cases.append(("reverb", listener[person], [(a, b)], 0.0, 1.5))
                # ...but only its direct part (at -8 dB DRR, 0.35 of the
                # amplitude) is the plain bleed: the rest is the tail.
                mics = [read_wav(os.path.join(self.out[n], "mics", listener[person] + ".wav"))[1]
                        for n in ("reverb", "plain")]
                x, y = (m[round(a * M.RATE):round(b * M.RATE)] for m in mics)
                direct.append(sum(p * q for p, q in zip(x, y)) /
                              math.sqrt(sum(p * p for p in x) * sum(q * q for q in y)))
        self.assertTrue(direct)
        for share in direct:
            self.assertAlmostEqual(share, math.sqrt(1 / (1 + 10 ** 0.8)), delta=0.12)
        for name, person, spans, change, delta in cases:
            with self.subTest(condition=name, mic=person):
                self.assertTrue(spans)
                self.assertAlmostEqual(self.level_change(name, person, spans), change, delta=delta)
        self.assertEqual(self.mics("hum")["b"]["noise"][1]["kind"], "hum")

    def test_long_silence(self):
        """A silence of 60 to 90 s with noises in it and no speech; the
        meeting longer by it and the same before it."""
        with open(os.path.join(self.out["silence"], "truth_events.json"), encoding="utf-8") as f:
            events = json.load(f)
        with open(os.path.join(self.out["plain"], "truth_events.json"), encoding="utf-8") as f:
            plain = json.load(f)
        (silence,) = events["silences"]
        start, end = silence["start_ms"] / 1000, silence["end_ms"] / 1000
        self.assertTrue(60 <= end - start <= 90)
        self.assertAlmostEqual(events["length_ms"] - plain["length_ms"], (end - start) * 1000, delta=15)
        inside = [n for n in events["noises"] if start * 1000 <= n["start_ms"] and n["end_ms"] <= end * 1000]
        self.assertGreaterEqual(len(inside), 3)
        self.assertTrue({n["kind"] for n in inside} <= {"cough", "paper", "keyboard"})
        for spans in read_truth(self.out["silence"]).values():
            for a, b in spans:
                self.assertTrue(b <= start or a >= end, (a, b))
        before = [l for l in plain["lines"] if l["end_ms"] <= start * 1000]
        self.assertTrue(before)
        self.assertEqual(before, events["lines"][:len(before)])

    def test_text_is_never_an_option(self):
        """festival and flite speak a line that looks like options."""
        for engine, voice in (("festival", M.FESTIVAL_VOICES[0]), ("flite", M.FLITE_VOICES[1])):
            with self.subTest(engine=engine):
                if not shutil.which("text2wave" if engine == "festival" else engine):
                    self.skipTest(engine)
                samples = M.synthesize_other("-o /dev/null --help", engine, voice,
                                             os.path.join(self.dir, engine + ".wav"))
                self.assertGreater(len(samples), 0.5 * M.VOICE_RATE)
                peak = max(max(samples), -min(samples))
                self.assertLessEqual(20 * math.log10(peak / 32768), M.PEAK_DB + 0.1)


if __name__ == "__main__":
    unittest.main()
