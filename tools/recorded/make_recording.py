#!/usr/bin/env python3
"""Generates a recorded meeting whose timeline is known: one microphone per
person, the persons' voices spoken by espeak-ng from a small script, each
microphone hearing the others' voices a little later and quieter (the bleed
of a real table), room noise and noise bursts (coughs, laughter, keyboard,
paper); and unless --no-video, three cameras that show a labelled box per
person, each with its own room sound, started at different moments and at
different frame rates.

It writes into DIR:
  mics/<person>.<ext>   one per person a, b, c, ...: 48 kHz mono 16-bit WAV,
                        or the codec --codec names (.mp3 .aac .opus .mp4)
  mixdown.wav           the microphones as the channels of one file
                        (channel k = person k), on the meeting's time line:
                        before any recorder's own start, clock or codec
  truth.rttm            every stretch each person's own voice sounds
                        (speakers a, b, c, ...), in meeting time
  truth_first_mic.rttm  the same on the first microphone's (a's) file time
                        line, the one avlisten's RTTM is written on
  truth_mics.json       per microphone: its file, codec, recorder start,
                        clock, codec delay, gain and added noises, and its
                        time line against the meeting's and against mic a's
  truth_events.json     the placed lines, noises and long silences
  cameras/cam<N>.mp4, layout.json, truth_offsets.json   (unless --no-video)

Time lines. Meeting time t is the time line of truth.rttm (and of the
cameras' offsets). Microphone k's recorder takes its first sample at
meeting time offset_s (negative: it started before time 0 and holds room
noise there); its clock runs fast by drift_ppm, so that it takes
(1 + drift_ppm/1e6) times the samples of a meeting second into a file that
plays at 48 kHz; its codec's decoder may hand out the sound codec_delay_ms
late (an MP3 without its encoder header, a raw ADTS AAC: the priming is not
told; measured here by a click through the codec, as ffmpeg decodes it).
With file_offset_s = offset_s - codec_delay_s / (1 + drift_ppm/1e6), the
meeting time at the decoded file's time 0, a meeting time t is at

    file_s = (t - file_offset_s) * (1 + drift_ppm / 1e6)

in the decoded file k. Against the first microphone a (what avlisten
reports), truth_mics.json gives for each k "relative_to_first":
    offset_ms = 1000 * file_a(file_offset_s of k): the time on mic a's file
                time line of mic k's first (decoded) sample; positive when
                k started later than a;
    drift_ppm = 1e6 * ((1 + drift_k/1e6) / (1 + drift_a/1e6) - 1): how many
                ppm k's clock runs fast against a's (a stretch of mic a's
                file lasts that much longer in k's file).
truth_first_mic.rttm is truth.rttm through file_a, clipped to mic a's file.

A camera's offset is the meeting time (the microphones' time 0) at which
its file begins: +2.3 s means the camera started 2.3 s after the
microphones, -1.1 s that it started before them.

The sample work is ffmpeg's: the synthesizer writes each line once, this
tool lays the lines of each person end to end into one plain track, and
one ffmpeg filter graph mixes the microphones, the mixdown and the
cameras' room sound from those tracks; a second ffmpeg run per microphone
gives it its recorder's start, clock (resampled by 1 + d) and codec.

The conditions of a real room (each off by default; each draws from its
own seeded generator, so the meeting itself stays the same):
  --voices espeak|festival|flite|mixed   the synthesizer (mixed: festival,
      flite and espeak-ng in turn by person); festival and flite lines are
      brought to espeak-ng's level; the truth comes from each clean line
  --gain-spread-db X   each preamp +-X dB: scales all the microphone hears,
      the room's noise on it too
  --reverb-rt60 S --drr-db D   the bleed through a room: direct sound plus
      a decaying noise tail with RT60 S, D dB direct-to-reverberant, the two
      together as loud as --bleed-db (the direct part that much lower); the
      own voice's tail at +10 dB
  --quiet-person-db X   the last person X dB quieter at the source
  --hum-db X, --fan-db X [--noisy-mic P]   mains hum (50 or 60 Hz and
      harmonics) or a fan (low-passed noise, slowly wobbling) X dB above
      the room's floor on one microphone (default the second)
  --long-silences N   N silences of 60 to 90 s where the floor is free,
      with coughs, paper and keyboard noises (not speech); the meeting gets
      that much longer than --minutes
  --mic-offsets, --mic-offset P=S, --mic-drift-ppm X   the recorders' starts
      (random 0.05 to 3 s either side of time 0, or given) and clocks (up to
      +-X ppm, whole ppm)
  --codec P=wav|mp3-noheader|adts-aac|opus|mp4, --codecs mixed

Usage:
  make_recording.py --out DIR [--bleed-db -12] [--no-noise-bursts]
      [--no-overlap] [--room-noise-db -50] [--seed N] [--minutes M]
      [--persons 4] [--no-video] [--script FILE] [conditions above]
"""

import argparse
import concurrent.futures
import json
import math
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import wave
from array import array

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_SCRIPT = os.path.join(HERE, "script.txt")
PERSONS = "abcdef"
RATE = 48000          # the microphones' and cameras' sample rate
VOICE_RATE = 22050    # espeak-ng's
# Voice, speed (words per minute), pitch (0-99) and microphone gain (dB:
# what the person's own voice reaches on their own microphone, relative to
# espeak-ng's full level). The gains differ as real microphones' do.
VOICES = [
    ("en+m3", 160, 40, -5.0),
    ("en+f2", 172, 58, -6.5),
    ("en-us+m1", 148, 32, -4.0),
    ("en+f4", 180, 66, -7.0),
    ("en+m5", 166, 48, -5.5),
    ("en+f3", 155, 62, -6.0),
]
# The clean voice counts as sounding where a 10 ms frame is above this
# level; sounding frames less than JOIN_S apart are one stretch.
TRUTH_DB = -45.0
JOIN_S = 0.2
FRAME_S = 0.01
SOUND_SPEED = 343.0   # m/s
# The bleed of the nearest seat is --bleed-db; farther seats lose up to
# this much more (by distance).
MAX_EXTRA_BLEED_DB = 6.0
NOISE_KINDS = ("cough", "laugh", "keyboard", "paper")
DEFAULT_OFFSETS = (0.8, 2.3, -1.1)
MAX_PERSONS = len(PERSONS)


class MakeError(Exception):
    """A fault of the input or of a program run: one line for the user."""


# ---- the script ----

TIMING = r"(?:\s+([+\-@])(\d+(?:\.\d+)?))?"
SAY = re.compile(r"^([a-f])" + TIMING + r"\s*:\s*(\S.*)$")
NOISE = re.compile(r"^!\s*(" + "|".join(NOISE_KINDS) + r")\s+([a-f])" + TIMING + r"\s*$")
PAUSE = re.compile(r"^pause\s+(\d+(?:\.\d+)?)\s*$")


def read_script(path):
    """The script's scenes: lists of lines, each ("say", who, mode, seconds,
    text), ("noise", who, mode, seconds, kind) or ("pause", seconds)."""
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except OSError as e:
        raise MakeError(f"{path}: {e.strerror}")
    except UnicodeDecodeError:
        raise MakeError(f"{path}: not UTF-8 text")
    scenes, scene = [], []
    for number, raw in enumerate(text.splitlines(), 1):
        line = raw.strip()
        if not line:
            if scene:
                scenes.append(scene)
            scene = []
            continue
        if line.startswith("#"):
            continue
        m = SAY.match(line)
        if m:
            scene.append(("say", m.group(1), m.group(2) or "", float(m.group(3) or 0), m.group(4)))
            continue
        m = NOISE.match(line)
        if m:
            scene.append(("noise", m.group(2), m.group(3) or "", float(m.group(4) or 0), m.group(1)))
            continue
        m = PAUSE.match(line)
        if m:
            scene.append(("pause", float(m.group(1))))
            continue
        raise MakeError(f"{path}:{number}: not a line of a script: {line[:60]!r}")
    if scene:
        scenes.append(scene)
    if not any(item[0] == "say" for s in scenes for item in s):
        raise MakeError(f"{path}: the script has no spoken line")
    return scenes


# ---- voices ----

# The other synthesizers' voices, by person: festival's (text2wave) voice,
# duration stretch and pitch factor (applied by resampling the line: these
# voices take no pitch setting), and flite's built-in voice, duration
# stretch and target pitch (Hz).
FESTIVAL_VOICES = [
    ("voice_kal_diphone", 1.00, 1.00),
    ("voice_cmu_us_slt_arctic_hts", 1.05, 1.00),
    ("voice_ked_diphone", 0.95, 1.03),
    ("voice_kal_diphone", 1.10, 0.93),
    ("voice_cmu_us_slt_arctic_hts", 0.95, 1.06),
    ("voice_ked_diphone", 1.05, 0.96),
]
FLITE_VOICES = [
    ("slt", 1.00, 175),
    ("rms", 0.95, 100),
    ("awb", 1.05, 115),
    ("kal", 1.00, 95),
    ("slt", 1.10, 195),
    ("rms", 1.05, 88),
]
SYNTHESIZERS = ("espeak", "festival", "flite")
# A line of festival or flite is brought to espeak-ng's level: this RMS
# over the whole line (dBFS), its peak at most PEAK_DB.
LINE_RMS_DB = -20.0
PEAK_DB = -1.0


def synthesizer_of(voices, person):
    """Which synthesizer speaks for the person: the one named, or for
    "mixed" festival, flite and espeak-ng in turn."""
    if voices == "mixed":
        return ("festival", "flite", "espeak")[person % 3]
    return voices


def synthesize(text, voice, path, engine="espeak", person=0):
    if engine == "festival":
        return synthesize_other(text, engine, FESTIVAL_VOICES[person % len(FESTIVAL_VOICES)], path)
    if engine == "flite":
        return synthesize_other(text, engine, FLITE_VOICES[person % len(FLITE_VOICES)], path)
    name, speed, pitch, _ = voice
    # The text goes on standard input: whatever it holds, it is never read
    # as an option.
    run = subprocess.run(["espeak-ng", "-v", name, "-s", str(speed), "-p", str(pitch),
                          "-w", path, "--stdin"], input=text.encode("utf-8"),
                         capture_output=True)
    if run.returncode != 0:
        err = " ".join(run.stderr.decode("utf-8", "replace").split()) or f"status {run.returncode}"
        raise MakeError(f"espeak-ng: {err}")
    try:
        with wave.open(path, "rb") as w:
            if w.getnchannels() != 1 or w.getsampwidth() != 2 or w.getframerate() != VOICE_RATE:
                raise MakeError(f"espeak-ng wrote {w.getnchannels()} channels of {8 * w.getsampwidth()} "
                                f"bits at {w.getframerate()} Hz, not mono 16-bit at {VOICE_RATE} Hz")
            samples = array("h", w.readframes(w.getnframes()))
    except (wave.Error, EOFError, OSError) as e:
        raise MakeError(f"espeak-ng wrote no readable sound for {text[:40]!r}: {e}")
    if sys.byteorder != "little":
        samples.byteswap()
    return samples


def synthesize_other(text, engine, voice, path):
    """One line from festival or flite, at VOICE_RATE and espeak-ng's level.
    The text goes through a file whose name we chose, never on the command
    line."""
    name, stretch, pitch = voice
    text_path = path + ".txt"
    with open(text_path, "w", encoding="utf-8") as f:
        f.write(text + "\n")
    if engine == "festival":
        args = ["text2wave", "-o", path, "-eval", f"({name})",
                "-eval", f"(Parameter.set 'Duration_Stretch {stretch})", text_path]
        factor = pitch
    else:
        args = ["flite", "-voice", name, "--setf", f"duration_stretch={stretch}",
                "--setf", f"int_f0_target_mean={pitch}", "-f", text_path, "-o", path]
        factor = 1.0
    done = subprocess.run(args, capture_output=True)
    if done.returncode != 0 or not os.path.exists(path):
        err = " ".join(done.stderr.decode("utf-8", "replace").split()) or f"status {done.returncode}"
        raise MakeError(f"{args[0]}: {err}")
    # Any rate and layout to VOICE_RATE mono; a pitch factor by declaring
    # the line faster or slower before resampling.
    rate = probe_rate(path)
    chain = f"asetrate={round(rate * factor)},aresample={VOICE_RATE}" if factor != 1.0 \
        else f"aresample={VOICE_RATE}"
    conv = subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-i", path,
                           "-af", chain, "-ac", "1", "-f", "s16le", "-"], capture_output=True)
    if conv.returncode != 0:
        raise MakeError(f"ffmpeg could not read {args[0]}'s sound for {text[:40]!r}")
    samples = array("h", conv.stdout)
    if sys.byteorder != "little":
        samples.byteswap()
    return level_line(samples)


def probe_rate(path):
    try:
        with wave.open(path, "rb") as w:
            return w.getframerate()
    except (wave.Error, EOFError, OSError) as e:
        raise MakeError(f"{path}: not a readable sound: {e}")


def level_line(samples):
    """The line at LINE_RMS_DB, its peak at most PEAK_DB."""
    if not samples:
        return samples
    rms = math.sqrt(sum(x * x for x in samples) / len(samples)) or 1.0
    peak = max(max(samples), -min(samples)) or 1
    gain = min(32768 * 10 ** (LINE_RMS_DB / 20) / rms, 32768 * 10 ** (PEAK_DB / 20) / peak)
    return array("h", (max(-32767, min(32767, round(x * gain))) for x in samples))


def sounding(samples, gain_db, rate=VOICE_RATE):
    """[(start_s, end_s)] of the stretches where the samples, at gain_db,
    are above TRUTH_DB in 10 ms frames, joined over gaps under JOIN_S."""
    # Frame energy threshold in squared sample units, gain folded in.
    level = 32768.0 * 10 ** ((TRUTH_DB - gain_db) / 20)
    threshold = level * level
    spans = []
    frames = int(len(samples) / (rate * FRAME_S))
    for k in range(frames):
        lo, hi = round(k * rate * FRAME_S), round((k + 1) * rate * FRAME_S)
        frame = samples[lo:hi]
        if sum(x * x for x in frame) >= threshold * len(frame):
            t0, t1 = k * FRAME_S, (k + 1) * FRAME_S
            if spans and t0 - spans[-1][1] < JOIN_S - 1e-9:
                spans[-1][1] = t1
            else:
                spans.append([t0, t1])
    return [(a, b) for a, b in spans]


# ---- noise bursts (standard library, at the voices' rate) ----

def noise_burst(kind, rng, rate=VOICE_RATE):
    """The samples of one noise event: broadband bursts with an envelope for
    a cough or laughter, clicks for a keyboard, slowly swelling filtered
    noise for paper. Levels as heard on the nearest microphone."""
    out = []

    def burst(length_s, peak, attack_s, smooth, pitch_hz=0.0):
        n = int(length_s * rate)
        low = 0.0
        for i in range(n):
            t = i / rate
            env = min(1.0, t / attack_s) * math.exp(-3.0 * t / length_s)
            white = rng.uniform(-1.0, 1.0)
            low += smooth * (white - low)   # one-pole low-pass: a darker noise
            x = low if smooth < 1 else white
            if pitch_hz:
                x = 0.6 * x + 0.4 * math.sin(2 * math.pi * pitch_hz * t) * (0.5 + 0.5 * white)
            out.append(peak * env * x)

    def silence(length_s):
        out.extend([0.0] * int(length_s * rate))

    if kind == "cough":
        for _ in range(rng.randint(1, 3)):
            burst(rng.uniform(0.12, 0.22), 0.55, 0.008, 0.5)
            silence(rng.uniform(0.08, 0.2))
    elif kind == "laugh":
        pitch = rng.uniform(180, 320)
        for _ in range(rng.randint(4, 7)):
            burst(rng.uniform(0.08, 0.12), 0.35, 0.01, 0.35, pitch)
            silence(rng.uniform(0.07, 0.12))
    elif kind == "keyboard":
        for _ in range(rng.randint(10, 25)):
            burst(0.012, 0.6, 0.0005, 1.0)
            silence(rng.uniform(0.06, 0.25))
    else:  # paper: band-limited noise swelling and fading
        n = int(rng.uniform(0.6, 1.4) * rate)
        prev = low = 0.0
        for i in range(n):
            env = math.sin(math.pi * i / n) * (0.6 + 0.4 * math.sin(2 * math.pi * 7 * i / rate))
            white = rng.uniform(-1.0, 1.0)
            high = white - prev     # a difference: the hiss of paper
            prev = white
            low += 0.6 * (high - low)
            out.append(0.25 * env * low)
    return array("h", (max(-32767, min(32767, int(x * 32767))) for x in out))


# ---- placing ----

class Placed:
    def __init__(self, kind, person, start, samples, what):
        self.kind = kind           # "say" or "noise"
        self.person = person       # index of the person (the seat for a noise)
        self.start = start         # seconds of meeting time
        self.samples = samples
        self.what = what           # the text, or the noise's kind

    @property
    def end(self):
        return self.start + len(self.samples) / VOICE_RATE


class Planner:
    """Places the lines one after another on the meeting's time line."""

    def __init__(self, persons, overlap, noise_bursts, rng, voice_of, noise_of):
        self.persons = persons
        self.overlap = overlap
        self.noise_bursts = noise_bursts
        self.rng = rng
        self.voice_of = voice_of        # (person index, text) -> samples
        self.noise_of = noise_of        # kind -> samples
        self.floor = 0.0                # when the floor is free
        self.previous_start = 0.0
        self.own_end = [0.0] * persons  # a person never talks over themselves
        self.noise_end = [0.0] * persons
        self.placed = []

    def person(self, letter):
        # A script written for more persons than the meeting has gives the
        # extra persons' lines to the others in turn.
        return PERSONS.index(letter) % self.persons

    def start_of(self, mode, seconds):
        gap = self.rng.uniform(0.25, 0.7)
        if mode == "+":
            return self.floor + seconds
        if not self.overlap and mode in "-@":
            return self.floor + gap
        if mode == "-":
            return max(self.floor - seconds, self.previous_start + 0.3, 0.0)
        if mode == "@":
            return self.previous_start + seconds
        return self.floor + gap

    def add(self, line):
        if line[0] == "pause":
            self.floor += line[1]
            return
        kind, letter, mode, seconds, what = line
        who = self.person(letter)
        start = self.start_of(mode, seconds)
        if kind == "noise":
            if not self.noise_bursts:
                return
            start = max(start, self.noise_end[who] + 0.05, 0.0)
            item = Placed("noise", who, start, self.noise_of(what), what)
            self.noise_end[who] = item.end
        else:
            start = max(start, self.own_end[who] + 0.1)
            if not self.overlap:
                start = max(start, self.floor + 0.2)
            item = Placed("say", who, start, self.voice_of(who, what), what)
            self.own_end[who] = item.end
            self.floor = max(self.floor, item.end)
            self.previous_start = start
        self.placed.append(item)

    @property
    def length(self):
        return max([self.floor] + [p.end for p in self.placed])

    def snapshot(self):
        return (self.floor, self.previous_start, list(self.own_end), list(self.noise_end),
                len(self.placed))

    def restore(self, state):
        self.floor, self.previous_start, own, noise, count = state
        self.own_end, self.noise_end = list(own), list(noise)
        del self.placed[count:]

    def fits(self, line, end):
        """Whether line, placed now, ends by end (seconds)."""
        state = self.snapshot()
        self.add(line)
        fits = self.length <= end
        self.restore(state)
        return fits


def plan(scenes, minutes, persons, overlap, noise_bursts, rng, voice_of, noise_of):
    """The placed lines and the meeting's length in seconds."""
    def planner():
        return Planner(persons, overlap, noise_bursts, rng, voice_of, noise_of)

    if minutes is None:
        p = planner()
        for line in (line for s in scenes for line in s):
            p.add(line)
        return p.placed, p.length
    target = minutes * 60.0
    if len(scenes) >= 3:
        opening, middle, closing = scenes[0], scenes[1:-1], scenes[-1]
    else:
        opening, middle, closing = [], scenes, []
    # The closing scene's own length, to know when to stop filling.
    probe = planner()
    for line in closing:
        probe.add(line)
    closing_length = probe.length
    # Whole scenes while they fit, shuffled again each time round; then,
    # line by line, whatever still fits before the closing scene, so that
    # the meeting does not end in a long silence.
    p = planner()
    for line in opening:
        if not p.fits(line, target - closing_length):
            break
        p.add(line)
    whole = True
    while True:
        order = list(middle)
        rng.shuffle(order)
        placed_before = len(p.placed)
        for scene in order:
            if whole:
                state = p.snapshot()
                for line in scene:
                    p.add(line)
                if p.length > target - closing_length:
                    p.restore(state)
                    whole = False
            if not whole:
                for line in scene:
                    if p.fits(line, target - closing_length):
                        p.add(line)
        if len(p.placed) == placed_before and not whole:
            break
    for line in closing:
        p.add(line)
    # The meeting lasts the length asked for, at least its last sound.
    return p.placed, max(p.length, target)


# ---- the room ----

def seats(persons):
    """(x, y) in metres of each person at a table: the first half on one
    side, the rest across, 1.1 m apart along the table, 1.4 m across."""
    first = (persons + 1) // 2
    return [(1.1 * i, 0.0) if i < first else (1.1 * (i - first), 1.4) for i in range(persons)]


def bleed_matrix(persons, bleed_db):
    """gain_db[m][s], delay_s[m][s]: how microphone m hears source s (the
    person's voice or a noise at their seat). The own voice at 0 dB and no
    delay; the nearest other seat at bleed_db, farther seats lower."""
    where = seats(persons)
    dist = [[math.dist(where[m], where[s]) for s in range(persons)] for m in range(persons)]
    gain = [[0.0] * persons for _ in range(persons)]
    delay = [[0.0] * persons for _ in range(persons)]
    for m in range(persons):
        others = [dist[m][s] for s in range(persons) if s != m]
        nearest = min(others) if others else 1.0
        for s in range(persons):
            if s == m:
                continue
            extra = min(MAX_EXTRA_BLEED_DB, 20 * math.log10(dist[m][s] / nearest))
            gain[m][s] = bleed_db - extra
            delay[m][s] = dist[m][s] / SOUND_SPEED
    return gain, delay


def write_track(path, items, length_s, lead_s=0.0):
    """One person's plain track (16-bit, VOICE_RATE) from lead_s before the
    meeting's time 0: the items' samples at their times, silence between.
    The items must not overlap."""
    lead = round(lead_s * VOICE_RATE)
    total = round(length_s * VOICE_RATE) + lead
    at = 0
    with open(path, "wb") as f:
        for item in sorted(items, key=lambda i: i.start):
            begin = round(item.start * VOICE_RATE) + lead
            if begin < at:
                raise MakeError("internal: a track's items overlap")
            f.write(bytes(2 * (begin - at)))
            data = item.samples
            if sys.byteorder != "little":
                data = array("h", data)
                data.byteswap()
            f.write(data.tobytes())
            at = begin + len(item.samples)
        if at < total:
            f.write(bytes(2 * (total - at)))


# ---- cameras ----

class Camera:
    def __init__(self, number, persons, rate, scale, offset_s, tail_s, room_gain_db, sound):
        self.number = number
        self.persons = persons      # person indexes the camera shows
        self.rate, self.scale = rate, scale
        self.offset_s = offset_s
        self.tail_s = tail_s
        self.room_gain_db = room_gain_db
        self.sound = sound

    @property
    def file(self):
        return f"cameras/cam{self.number}.mp4"


def cameras_for(persons, offsets, silent):
    first = (persons + 1) // 2
    pair_a, pair_b, everyone = list(range(first)), list(range(first, persons)), list(range(persons))
    shows = [pair_a, pair_b, everyone] if pair_b else [pair_a, everyone]
    rates = [(25, 1), (30000, 1001), (25, 1)]
    tails = [1.0, 0.4, 1.7]
    gains = [0.0, -3.0, 2.0]
    return [Camera(i + 1, shows[i], rates[i][0], rates[i][1], offsets[i % len(offsets)],
                   tails[i], gains[i], (i + 1) not in silent)
            for i in range(len(shows))]


def boxes(cam, size, persons):
    """person index -> (x, y, w, h) of the person's box, and its centre (the
    head position the layout gives) in the camera's pixels."""
    width, height = size
    overview = len(cam.persons) == persons and persons > 1 and cam.number > 2
    bw = width * (0.16 if overview else 0.26)
    bh = height * (0.30 if overview else 0.52)
    cy = height * (0.64 if overview else 0.46)
    out = {}
    k = len(cam.persons)
    for i, p in enumerate(cam.persons):
        cx = width * (i + 1) / (k + 1)
        x, y = round(cx - bw / 2), round(cy - bh / 2)
        out[p] = ((x, y, round(bw), round(bh)), (round(cx), round(cy)))
    return out


def layout_for(cams, size, persons):
    layout = {
        "name": "recorded",
        "description": "The generated recorded meeting: camera 1 shows the first half of the "
                       "table, camera 2 the other half, camera 3 the overview of all. Positions "
                       "are the centres of the persons' boxes in pixels.",
        "seated": PERSONS[:persons],
        "cameras": [],
    }
    for cam in cams:
        entry = {"number": cam.number, "width": size[0], "height": size[1],
                 "rate": cam.rate, "scale": cam.scale}
        if cam.number <= 2:
            entry["close_ratio"] = 2
        entry["persons"] = {PERSONS[p]: list(centre) for p, (_, centre) in boxes(cam, size, persons).items()}
        layout["cameras"].append(entry)
    return layout


def frames_of(cam, length_s):
    return math.floor(camera_duration(cam, length_s) * cam.rate / cam.scale)


def camera_duration(cam, length_s):
    return length_s - cam.offset_s + cam.tail_s


def outline_expression(spans, offset_s):
    """ffmpeg's enable expression: lit while the person speaks (meeting
    time t + offset on a camera that began at offset). Pauses under a
    second are bridged: it is a picture, not the timeline."""
    merged = []
    for a, b in sorted(spans):
        if merged and a - merged[-1][1] < 1.0:
            merged[-1][1] = max(merged[-1][1], b)
        else:
            merged.append([a, b])
    terms = [f"between(t,{a - offset_s:.3f},{b - offset_s:.3f})" for a, b in merged]
    return "+".join(terms) or "0"


def camera_command(cam, size, persons, truth, length_s, room_wav, out_path, seed):
    width, height = size
    duration = camera_duration(cam, length_s)
    frames = frames_of(cam, length_s)
    rate = f"{cam.rate}/{cam.scale}"
    fontsize = max(8, height // 14)
    # One frame more than the camera holds, cut to the exact count.
    chain = [f"color=c=0x1e2630:s={width}x{height}:r={rate}:d={duration + 1:.6f}"]
    for p, ((x, y, w, h), _) in boxes(cam, size, persons).items():
        thick = max(2, width // 160)
        chain.append(f"drawbox=x={x}:y={y}:w={w}:h={h}:color=0x4a5668:t=fill")
        chain.append(f"drawbox=x={x}:y={y}:w={w}:h={h}:color=0xffd040:t={thick}"
                     f":enable='{outline_expression(truth[p], cam.offset_s)}'")
        chain.append(f"drawtext=text={PERSONS[p]}:fontcolor=white:fontsize={max(8, h // 3)}"
                     f":x={x}+({w}-text_w)/2:y={y}+({h}-text_h)/2")
    chain.append(f"drawtext=text='camera {cam.number}':fontcolor=0xa0b0c0:fontsize={fontsize}:x=8:y=6")
    chain.append(f"drawtext=text='%{{pts\\:hms}}':fontcolor=0xa0b0c0:fontsize={fontsize}"
                 f":x=w-text_w-8:y=6")
    chain.append(f"trim=end_frame={frames}")
    args = ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
            "-f", "lavfi", "-i", ",".join(chain)]
    maps = ["-map", "0:v"]
    if cam.sound:
        # The room as this camera heard it: from its own start, its own
        # noise, until it stopped.
        samples = round(frames * cam.scale * RATE / cam.rate)
        if cam.offset_s >= 0:
            place = f"atrim=start_sample={round(cam.offset_s * RATE)},asetpts=PTS-STARTPTS"
        else:
            place = f"adelay=delays={round(-cam.offset_s * RATE)}S:all=1"
        noise_amp = 10 ** ((-52 + 14.4) / 20)
        args += ["-i", room_wav, "-filter_complex",
                 f"[1:a]{place},apad[r];"
                 f"anoisesrc=c=brown:r={RATE}:a={noise_amp:.6f}:s={seed + 97 * cam.number}[n];"
                 f"[r][n]amix=inputs=2:normalize=0:duration=first,atrim=end_sample={samples}[a]"]
        maps += ["-map", "[a]", "-c:a", "aac", "-b:a", "96k"]
    args += maps + ["-c:v", "libx264", "-preset", "ultrafast",
                    "-crf", "30", "-pix_fmt", "yuv420p", "-g", str(max(1, round(2 * cam.rate / cam.scale))),
                    "-movflags", "+faststart", out_path]
    return args


# ---- the conditions of a real room ----

CODECS = ("wav", "mp3-noheader", "adts-aac", "opus", "mp4")
EXTENSION = {"wav": "wav", "mp3-noheader": "mp3", "adts-aac": "aac", "opus": "opus", "mp4": "mp4"}
# --codecs mixed: the persons' codecs in turn.
MIXED_CODECS = ("wav", "mp3-noheader", "adts-aac", "opus", "mp4", "wav")
OWN_DRR_DB = 10.0      # the own voice's tail on a close-talking microphone
TAIL_PREDELAY_S = 0.004
SILENCE_S = (60.0, 90.0)
SILENCE_NOISES = ("cough", "paper", "keyboard")


class Conditions:
    """The generator's options beyond the table's bleed: which voices, and
    what the microphones, their preamps and their recorders do. The
    defaults make the same files as before these options existed."""

    def __init__(self, voices="espeak", gain_spread_db=0.0, reverb_rt60=0.0, drr_db=-8.0,
                 quiet_person_db=0.0, hum_db=None, fan_db=None, noisy_mic=None, long_silences=0,
                 mic_offsets=False, mic_offset=None, drift_ppm=0.0, codecs=None, codecs_mixed=False):
        self.voices = voices
        self.gain_spread_db = gain_spread_db
        self.reverb_rt60 = reverb_rt60
        self.drr_db = drr_db
        self.quiet_person_db = quiet_person_db
        self.hum_db = hum_db
        self.fan_db = fan_db
        self.noisy_mic = noisy_mic
        self.long_silences = long_silences
        self.mic_offsets = mic_offsets
        self.mic_offset = dict(mic_offset or {})
        self.drift_ppm = drift_ppm
        self.codecs = dict(codecs or {})
        self.codecs_mixed = codecs_mixed

    def check(self, persons):
        if self.voices not in SYNTHESIZERS + ("mixed",):
            raise MakeError("--voices must be espeak, festival, flite or mixed")
        if not 0 <= self.gain_spread_db <= 30:
            raise MakeError("--gain-spread-db must be from 0 to 30")
        if self.reverb_rt60 and not 0.05 <= self.reverb_rt60 <= 3:
            raise MakeError("--reverb-rt60 must be from 0.05 to 3 seconds")
        if not -30 <= self.drr_db <= 30:
            raise MakeError("--drr-db must be from -30 to 30")
        if not 0 <= self.quiet_person_db <= 40:
            raise MakeError("--quiet-person-db must be from 0 to 40")
        for name, value in (("--hum-db", self.hum_db), ("--fan-db", self.fan_db)):
            if value is not None and not -20 <= value <= 60:
                raise MakeError(f"{name} must be from -20 to 60")
        if self.noisy_mic is not None and self.noisy_mic not in PERSONS[:persons]:
            raise MakeError(f"--noisy-mic must be one of the persons {PERSONS[:persons]}")
        if not 0 <= self.long_silences <= 20:
            raise MakeError("--long-silences must be from 0 to 20")
        if not 0 <= self.drift_ppm <= 1000:
            raise MakeError("--mic-drift-ppm must be from 0 to 1000")
        for who, value in self.mic_offset.items():
            if who not in PERSONS[:persons]:
                raise MakeError(f"--mic-offset names {who!r}, not one of the persons {PERSONS[:persons]}")
            if not -30 <= value <= 30:
                raise MakeError("--mic-offset must be from -30 to 30 seconds")
        for who, codec in self.codecs.items():
            if who not in PERSONS[:persons]:
                raise MakeError(f"--codec names {who!r}, not one of the persons {PERSONS[:persons]}")
            if codec not in CODECS:
                raise MakeError(f"--codec must be one of {', '.join(CODECS)}")


class Mic:
    """What one person's microphone and recorder do (see the module's text
    for the time line)."""

    def __init__(self, person):
        self.person = person
        self.spread_db = 0.0        # the preamp's gain on top of the seat's
        self.offset_s = 0.0         # meeting time of the recorder's first sample
        self.drift_ppm = 0.0        # how fast the recorder's clock runs
        self.codec = "wav"
        self.hum = None             # (mains Hz, [(harmonic, amplitude)])
        self.fan = None             # (wobble Hz, phase)
        self.codec_delay_s = 0.0    # of the decoded file, measured

    @property
    def file(self):
        return f"mics/{PERSONS[self.person]}.{EXTENSION[self.codec]}"

    @property
    def file_offset_s(self):
        """Meeting time at the decoded file's time 0."""
        return self.offset_s - self.codec_delay_s / (1 + self.drift_ppm * 1e-6)

    def file_time(self, t):
        return (t - self.file_offset_s) * (1 + self.drift_ppm * 1e-6)

    @property
    def processed(self):
        """Whether the file is made from the meeting's time line by a second run."""
        return self.offset_s != 0 or self.drift_ppm != 0 or self.codec != "wav"


def draw_mics(persons, cond, seed):
    """The microphones' gains, offsets, clocks, codecs and noises. Each
    condition draws from its own seeded generator, so that turning one on
    leaves the others' draws (and the meeting itself) as they were."""
    mics = [Mic(p) for p in range(persons)]
    if cond.gain_spread_db:
        r = random.Random(f"{seed}:gains")
        for mic in mics:
            mic.spread_db = round(r.uniform(-cond.gain_spread_db, cond.gain_spread_db), 2)
    if cond.mic_offsets:
        r = random.Random(f"{seed}:offsets")
        for mic in mics:
            mic.offset_s = round(r.choice((-1, 1)) * r.uniform(0.05, 3.0), 4)
    for who, value in cond.mic_offset.items():
        mics[PERSONS.index(who)].offset_s = value
    if cond.drift_ppm:
        r = random.Random(f"{seed}:drift")
        for mic in mics:
            # Whole ppm: the resampling works in steps of one.
            mic.drift_ppm = float(round(r.uniform(-cond.drift_ppm, cond.drift_ppm)))
    if cond.codecs_mixed:
        for mic in mics:
            mic.codec = MIXED_CODECS[mic.person % len(MIXED_CODECS)]
    for who, codec in cond.codecs.items():
        mics[PERSONS.index(who)].codec = codec
    noisy = PERSONS.index(cond.noisy_mic) if cond.noisy_mic else min(1, persons - 1)
    if cond.hum_db is not None:
        r = random.Random(f"{seed}:hum")
        mains = r.choice((50, 60))
        harmonics = [(1, 1.0)] + [(h, r.uniform(0.15, 0.6) / h ** 0.5) for h in (2, 3, 4, 5, 6)]
        mics[noisy].hum = (mains, harmonics)
    if cond.fan_db is not None:
        r = random.Random(f"{seed}:fan")
        mics[noisy].fan = (r.uniform(0.08, 0.3), r.uniform(0, 2 * math.pi))
    return mics


def hum_graph(mic, rms_db, length_s, label):
    """The mains hum: the base and its harmonics, together at rms_db."""
    mains, harmonics = mic.hum
    total = math.sqrt(sum(a * a for _, a in harmonics) / 2)
    scale = 10 ** (rms_db / 20) / total
    graph, parts = [], []
    for h, amp in harmonics:
        # ffmpeg's sine source is at 1/8 of full scale.
        graph.append(f"sine=frequency={mains * h}:sample_rate={RATE}:duration={length_s:.3f},"
                     f"volume={8 * amp * scale:.8f}[{label}h{h}]")
        parts.append(f"[{label}h{h}]")
    graph.append("".join(parts) + f"amix=inputs={len(parts)}:normalize=0[{label}]")
    return graph


FAN_CUTOFF_HZ = 250
FAN_DEPTH = 0.3
_fan_level = {}


def fan_source(amp, seed, length_s, wobble_hz=0.0, phase=0.0):
    return (f"anoisesrc=c=pink:r={RATE}:a={amp:.8f}:s={seed}:d={length_s:.3f},"
            f"lowpass=f={FAN_CUTOFF_HZ}:p=1,"
            f"volume='1+{FAN_DEPTH}*sin(2*PI*{wobble_hz:.4f}*t+{phase:.4f})':eval=frame")


def fan_level_db():
    """The RMS (dBFS) of the fan's chain at amplitude 1, measured once."""
    if "db" not in _fan_level:
        _fan_level["db"] = measure_rms_db(fan_source(1.0, 5, 60.0, 0.2, 0.0))
    return _fan_level["db"]


def fan_graph(mic, rms_db, length_s, seed, label):
    amp = 10 ** ((rms_db - fan_level_db()) / 20)
    if amp > 1:
        raise MakeError("--fan-db is too loud for the room's noise floor")
    return [fan_source(amp, seed * 53 + mic.person + 7, length_s, *mic.fan) + f"[{label}]"]


def measure_rms_db(source):
    done = subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-f", "lavfi", "-i", source,
                           "-af", "astats=measure_perchannel=none:measure_overall=RMS_level",
                           "-f", "null", "-"], capture_output=True)
    m = re.findall(r"RMS level dB: (-?[0-9.]+)", done.stderr.decode("utf-8", "replace"))
    if done.returncode != 0 or not m:
        raise MakeError("ffmpeg could not measure a noise's level")
    return float(m[-1])


def impulse_response(path, rt60, drr_db, rng):
    """A room's response as raw 32-bit float at RATE: the direct sound at
    sample 0 and a diffuse tail, exponentially decaying noise falling by
    60 dB in rt60, whose energy is drr_db below the direct sound's. The two
    together carry the energy of the sound itself, so that the bleed stays
    as loud as --bleed-db says and only its spread in time changes."""
    pre = round(TAIL_PREDELAY_S * RATE)
    n = round(rt60 * RATE)
    decay = -6.907755 / n          # ln(10^-3) per sample: amplitude -60 dB at rt60
    tail = [rng.gauss(0.0, 1.0) * math.exp(decay * i) for i in range(n)]
    energy = sum(x * x for x in tail)
    ratio = 10 ** (-drr_db / 10)   # tail energy over direct energy
    direct = math.sqrt(1 / (1 + ratio))
    scale = direct * math.sqrt(ratio / energy)
    ir = array("f", [direct] + [0.0] * (pre - 1) + [x * scale for x in tail])
    if sys.byteorder != "little":
        ir.byteswap()
    with open(path, "wb") as f:
        f.write(ir.tobytes())


_afir_gain = {}


def afir_gain(work):
    """How much ffmpeg's afir (without its own gain control) scales the
    sound beyond the response's own gain; measured once on a click through
    a plain delayed response, so that the room's levels stay as stated."""
    if "gain" not in _afir_gain:
        click = array("f", [0.0] * RATE)
        click[RATE // 4] = 0.25
        response = array("f", [1.0] + [0.0] * (RATE // 10))
        paths = [os.path.join(work, "afir_click.f32"), os.path.join(work, "afir_response.f32")]
        for path, data in zip(paths, (click, response)):
            if sys.byteorder != "little":
                data.byteswap()
            with open(path, "wb") as f:
                f.write(data.tobytes())
        done = subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error"] +
                              sum((["-f", "f32le", "-ar", str(RATE), "-ac", "1", "-i", p] for p in paths), []) +
                              ["-filter_complex", "[0:a][1:a]afir=gtype=none", "-f", "f32le", "-"],
                              capture_output=True)
        out = array("f", done.stdout)
        if sys.byteorder != "little":
            out.byteswap()
        if done.returncode != 0 or not out or max(abs(x) for x in out) <= 0:
            raise MakeError("ffmpeg's afir filter did not run")
        _afir_gain["gain"] = max(abs(x) for x in out) / 0.25
    return _afir_gain["gain"]


# ---- the mix ----

def mix_command(tracks, noise_tracks, persons, bleed_db, room_db, length_s, seed, cams, folder,
                cond=None, mics=None, lead_s=0.0, irs=None):
    """One ffmpeg run: every microphone, the mixdown and each camera's room
    sound from the persons' tracks. The tracks begin lead_s before the
    meeting's time 0 (recorders started early hear the room there); the
    microphones a second run turns into their files are written as
    meet_<person>.wav from that moment, the others, the mixdown and the
    rooms from time 0."""
    cond = cond or Conditions()
    mics = mics or [Mic(p) for p in range(persons)]
    gain, delay = bleed_matrix(persons, bleed_db)
    own = [VOICES[p % len(VOICES)][3] for p in range(persons)]
    if cond.quiet_person_db:
        own[persons - 1] -= cond.quiet_person_db
    samples = round(length_s * RATE)
    lead = round(lead_s * RATE)
    total = samples + lead
    args = ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"]
    for path in tracks + noise_tracks:
        args += ["-f", "s16le", "-ar", str(VOICE_RATE), "-ac", "1", "-i", path]
    ir_input = {}
    for key, path in (irs or {}).items():
        ir_input[key] = len(tracks) + len(noise_tracks) + len(ir_input)
        args += ["-f", "f32le", "-ar", str(RATE), "-ac", "1", "-i", path]
    afir = afir_gain(folder) if irs else 1.0
    rooms = [c for c in cams if c.sound]
    users = persons + len(rooms)
    graph = []
    for s in range(persons):
        # A person's voice, at their own microphone's gain, with the noises
        # at their seat (heard as loud as a voice from that seat).
        graph.append(f"[{s}:a]volume={own[s]}dB[v{s}];"
                     f"[v{s}][{persons + s}:a]amix=inputs=2:normalize=0,"
                     f"aresample={RATE},asplit={users}" + "".join(f"[s{s}u{u}]" for u in range(users)))
    noise_amp = 10 ** ((room_db + 14.4) / 20)
    trim_lead = f"atrim=start_sample={lead},asetpts=PTS-STARTPTS," if lead else ""
    for m in range(persons):
        parts = []
        bleeds = []
        for s in range(persons):
            label = f"s{s}u{m}"
            if s == m:
                if irs:
                    graph.append(f"[{label}][{ir_input[('own', m)]}:a]afir=gtype=none,"
                                 f"volume={1 / afir:.6f}[o{m}]")
                    parts.append(f"[o{m}]")
                else:
                    parts.append(f"[{label}]")
                continue
            lag = round(delay[m][s] * RATE)
            graph.append(f"[{label}]adelay=delays={lag}S:all=1,volume={gain[m][s]:.2f}dB[b{m}x{s}]")
            bleeds.append(f"[b{m}x{s}]")
        if irs and bleeds:
            # The others through the room: their direct sound and its tail.
            graph.append("".join(bleeds) + f"amix=inputs={len(bleeds)}:normalize=0[bm{m}];"
                         f"[bm{m}][{ir_input[('bleed', m)]}:a]afir=gtype=none,"
                         f"volume={1 / afir:.6f}[br{m}]")
            parts.append(f"[br{m}]")
        else:
            parts += bleeds
        graph.append(f"anoisesrc=c=pink:r={RATE}:a={noise_amp:.8f}:s={seed * 31 + m}"
                     f":d={length_s + lead_s + 1:.3f}[n{m}]")
        parts.append(f"[n{m}]")
        mic = mics[m]
        # A hum or a fan on this microphone, above the room's floor on it.
        if mic.hum:
            graph += hum_graph(mic, room_db + cond.hum_db, length_s + lead_s + 1, f"hum{m}")
            parts.append(f"[hum{m}]")
        if mic.fan:
            graph += fan_graph(mic, room_db + cond.fan_db, length_s + lead_s + 1, seed, f"fan{m}")
            parts.append(f"[fan{m}]")
        # The preamp scales all the microphone hears, the room's noise too.
        preamp = f"volume={mic.spread_db:.2f}dB," if mic.spread_db else ""
        graph.append("".join(parts) + f"amix=inputs={len(parts)}:normalize=0:duration=first,"
                     f"{preamp}atrim=end_sample={total},aformat=sample_fmts=s16:channel_layouts=mono,"
                     f"asplit=2[mic{m}][mm{m}]")
        if lead:
            graph.append(f"[mm{m}]{trim_lead}anull[mt{m}]")
    mm = "mt" if lead else "mm"
    graph.append("".join(f"[{mm}{m}]" for m in range(persons)) +
                 (f"amerge=inputs={persons}[mix]" if persons > 1 else "anull[mix]"))
    for k, cam in enumerate(rooms):
        u = persons + k
        parts = []
        for s in range(persons):
            # Closer to the persons it shows; a room's echo on everything.
            near = 3.0 if s in cam.persons else -2.0
            graph.append(f"[s{s}u{u}]volume={-own[s] - 14 + near + cam.room_gain_db:.2f}dB[r{k}x{s}]")
            parts.append(f"[r{k}x{s}]")
        graph.append("".join(parts) + f"amix=inputs={persons}:normalize=0:duration=first,"
                     f"{trim_lead}aecho=0.8:0.6:29|47|71:0.30|0.20|0.12,"
                     f"atrim=end_sample={samples}[room{k}]")
    args += ["-filter_complex", ";".join(graph)]
    outputs = []
    for m in range(persons):
        if mics[m].processed:
            path = os.path.join(folder, f"meet_{PERSONS[m]}.wav")
        else:
            path = os.path.join(folder, "mics", f"{PERSONS[m]}.wav")
        args += ["-map", f"[mic{m}]", "-c:a", "pcm_s16le", path]
        outputs.append(path)
    args += ["-map", "[mix]", "-c:a", "pcm_s16le", os.path.join(folder, "mixdown.wav")]
    room_files = {}
    for k, cam in enumerate(rooms):
        path = os.path.join(folder, f"room{cam.number}.wav")
        args += ["-map", f"[room{k}]", "-c:a", "pcm_s16le", path]
        room_files[cam.number] = path
    return args, room_files


def codec_args(codec, seconds):
    """ffmpeg's output options for a microphone's file in the codec (the
    black picture of an MP4 comes from a second input, number 1)."""
    if codec == "wav":
        return ["-c:a", "pcm_s16le", "-f", "wav"]
    if codec == "mp3-noheader":
        # No Xing/LAME/Info frame: the decoder is not told the encoder's delay.
        return ["-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0", "-id3v2_version", "0",
                "-f", "mp3"]
    if codec == "adts-aac":
        return ["-c:a", "aac", "-b:a", "128k", "-f", "adts"]
    if codec == "opus":
        return ["-c:a", "libopus", "-b:a", "96k", "-f", "ogg"]
    return ["-map", "1:v", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
            "-c:a", "aac", "-b:a", "128k", "-t", f"{seconds:.6f}", "-f", "mp4"]


def recorder_command(source, mic, start_sample, out_path, seconds):
    """The second run of a microphone: its recorder's start, its clock and
    its codec. A clock fast by d ppm takes (1 + d) times the samples in a
    second of meeting time: the sound is resampled by that ratio (declared
    at 1 MHz so that a ppm is one hertz) and declared at RATE again."""
    chain = [f"atrim=start_sample={start_sample}", "asetpts=PTS-STARTPTS"]
    if mic.drift_ppm:
        chain += ["asetrate=1000000", f"aresample={1000000 + round(mic.drift_ppm)}:resampler=soxr",
                  f"asetrate={RATE}"]
    args = ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", source]
    if mic.codec == "mp4":
        args += ["-f", "lavfi", "-i", f"color=c=black:s=64x64:r=5:d={seconds + 1:.3f}"]
    args += ["-filter_complex", f"[0:a]{','.join(chain)}[a]", "-map", "[a]"]
    return args + codec_args(mic.codec, seconds) + [out_path]


_codec_delay = {}


def codec_delay_s(codec, work):
    """How late the codec's decoded sound is, in seconds, as ffmpeg decodes
    it: a click at 0.5 s encoded and decoded, and where it comes out."""
    if codec == "wav":
        return 0.0
    if codec not in _codec_delay:
        probe = os.path.join(work, f"probe_{codec}.wav")
        click = array("h", bytes(2 * RATE))
        click[RATE // 2] = 30000
        if sys.byteorder != "little":
            click.byteswap()
        with wave.open(probe, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes(click.tobytes())
        encoded = os.path.join(work, f"probe_{codec}.{EXTENSION[codec]}")
        run(recorder_command(probe, _probe_mic(codec), 0, encoded, 1.0), f"ffmpeg (probing {codec})")
        decoded = decode_s16(encoded, RATE)
        at = max(range(len(decoded)), key=lambda i: abs(decoded[i]))
        _codec_delay[codec] = (at - RATE // 2) / RATE
    return _codec_delay[codec]


def _probe_mic(codec):
    mic = Mic(0)
    mic.codec = codec
    return mic


def decode_s16(path, rate):
    """Any sound file as 16-bit mono samples at rate, by ffmpeg."""
    done = subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-i", path,
                           "-map", "0:a:0", "-ac", "1", "-ar", str(rate), "-f", "s16le", "-"],
                          capture_output=True)
    if done.returncode != 0:
        raise MakeError(f"ffmpeg could not decode {path}")
    samples = array("h", done.stdout)
    if sys.byteorder != "little":
        samples.byteswap()
    return samples


def run(args, what):
    result = subprocess.run(args, capture_output=True)
    if result.returncode != 0:
        err = " ".join(result.stderr.decode("utf-8", "replace").split())[-300:]
        raise MakeError(f"{what}: {err or f'status {result.returncode}'}")


# ---- writing ----

def rttm_text(truth, persons, name):
    lines = []
    for p in range(persons):
        for a, b in truth[p]:
            lines.append((a, f"SPEAKER {name} 1 {a:.3f} {b - a:.3f} <NA> <NA> {PERSONS[p]} <NA> <NA>"))
    return "".join(line + "\n" for _, line in sorted(lines))


def join_spans(spans):
    out = []
    for a, b in sorted(spans):
        if out and a - out[-1][1] < JOIN_S - 1e-9:
            out[-1][1] = max(out[-1][1], b)
        else:
            out.append([a, b])
    return [(round(a, 3), round(b, 3)) for a, b in out]


def add_silences(placed, length, count, persons, seed):
    """count silences of 60 to 90 s, each where the floor is free at about
    the (k+1)-th of count+1 parts of the meeting: everything after moves
    later, and inside lie coughs, paper and keyboard noises (not speech).
    Returns the placed items, the new length and the silences."""
    if not count:
        return placed, length, []
    r = random.Random(f"{seed}:silences")
    ordered = sorted(placed, key=lambda i: i.start)
    # Where a line begins with nothing sounding: a free floor.
    free, end = [], 0.0
    for item in ordered:
        if item.kind == "say" and item.start > end + 0.2:
            free.append(end + 0.1)
        end = max(end, item.end)
    if not free:
        free = [end + 0.1]
    cuts = []
    for k in range(count):
        want = length * (k + 1) / (count + 1)
        choices = [t for t in free if t not in cuts] or [free[-1]]
        cuts.append(min(choices, key=lambda t: abs(t - want)))
    cuts.sort()
    silences = []
    shift = 0.0
    for cut in cuts:
        silences.append((cut + shift, r.uniform(*SILENCE_S)))
        shift += silences[-1][1]
    moved = []
    for item in placed:
        later = sum(span for (at, span), cut in zip(silences, cuts) if item.start >= cut)
        item.start += later
        moved.append(item)
    seat_end = [0.0] * persons
    for item in moved:
        if item.kind == "noise":
            seat_end[item.person] = max(seat_end[item.person], item.end)
    for at, span in silences:
        t = at + r.uniform(2.0, 6.0)
        while t < at + span - 4.0:
            seat = r.randrange(persons)
            kind = r.choice(SILENCE_NOISES)
            samples = noise_burst(kind, r)
            if t >= seat_end[seat] + 0.05 and t + len(samples) / VOICE_RATE < at + span - 1.0:
                item = Placed("noise", seat, t, samples, kind)
                moved.append(item)
                seat_end[seat] = item.end
            t += r.uniform(4.0, 12.0)
    return moved, length + shift, [(round(a, 3), round(a + b, 3)) for a, b in silences]


def make(out, bleed_db=-12.0, noise_bursts=True, overlap=True, room_db=-50.0, seed=1,
         minutes=None, persons=4, video=True, script=DEFAULT_SCRIPT, size=(640, 360),
         offsets=DEFAULT_OFFSETS, silent=(), jobs=None, progress=None, conditions=None):
    """Writes the recording into the folder out (see the module's text).
    Returns a summary dict. Everything is made in a temporary folder inside
    out and moved into place at the end."""
    say = progress or (lambda text: None)
    cond = conditions or Conditions()
    if not 1 <= persons <= MAX_PERSONS:
        raise MakeError(f"--persons must be from 1 to {MAX_PERSONS}")
    if not -60 <= bleed_db <= 0:
        raise MakeError("--bleed-db must be from -60 to 0")
    if not -120 <= room_db <= -10:
        raise MakeError("--room-noise-db must be from -120 to -10")
    if minutes is not None and not 0.1 <= minutes <= 600:
        raise MakeError("--minutes must be from 0.1 to 600")
    if any(not -30 <= o <= 30 for o in offsets) or not offsets:
        raise MakeError("camera offsets must be from -30 to 30 seconds")
    if size[0] < 16 or size[1] < 16 or size[0] % 2 or size[1] % 2 or max(size) > 4096:
        raise MakeError("the video size must be even numbers from 16 to 4096")
    cond.check(persons)
    scenes = read_script(script)
    rng = random.Random(seed)
    try:
        os.makedirs(out, exist_ok=True)
        work = tempfile.mkdtemp(prefix=".making-", dir=out)
    except OSError as e:
        raise MakeError(f"{out}: {e.strerror}")
    try:
        return _make(out, work, scenes, bleed_db, noise_bursts, overlap, room_db, seed, minutes,
                     persons, video, size, offsets, silent, jobs, rng, say, cond)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def _make(out, work, scenes, bleed_db, noise_bursts, overlap, room_db, seed, minutes,
          persons, video, size, offsets, silent, jobs, rng, say, cond):
    # Every distinct line once per voice, in parallel.
    wanted = set()
    for scene in scenes:
        for line in scene:
            if line[0] == "say":
                wanted.add((PERSONS.index(line[1]) % persons, line[4]))
    engines = sorted({synthesizer_of(cond.voices, p) for p in range(persons)})
    say(f"speaking {len(wanted)} lines with {', '.join(engines)}")
    voices = {}
    folder = os.path.join(work, "voices")
    os.makedirs(folder)
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs or min(8, os.cpu_count() or 1)) as pool:
        futures = {key: pool.submit(synthesize, key[1], VOICES[key[0] % len(VOICES)],
                                    os.path.join(folder, f"{i}.wav"),
                                    synthesizer_of(cond.voices, key[0]), key[0])
                   for i, key in enumerate(sorted(wanted))}
        for key, future in futures.items():
            voices[key] = future.result()
    spans_of = {}

    def voice_of(who, text):
        return voices[(who, text)]

    def noise_of(kind):
        return noise_burst(kind, rng)

    placed, length = plan(scenes, minutes, persons, overlap, noise_bursts, rng, voice_of, noise_of)
    placed, length, silences = add_silences(placed, length, cond.long_silences, persons, seed)
    length = math.ceil(length * 100) / 100
    # The known timeline: where each placed line's clean voice sounds (at
    # the seat's own gain: a preamp's or a quiet voice's level does not
    # change when the person speaks).
    truth = {p: [] for p in range(persons)}
    for item in placed:
        if item.kind != "say":
            continue
        key = (item.person, item.what)
        if key not in spans_of:
            spans_of[key] = sounding(item.samples, VOICES[item.person % len(VOICES)][3])
        truth[item.person] += [(item.start + a, item.start + b) for a, b in spans_of[key]]
    truth = {p: join_spans(s) for p, s in truth.items()}

    mics = draw_mics(persons, cond, seed)
    lead_s = max([0.0] + [-m.offset_s for m in mics])
    say(f"mixing {persons} microphones of {length:.1f} s")
    tracks, noise_tracks = [], []
    for p in range(persons):
        tracks.append(os.path.join(work, f"voice_{p}.raw"))
        write_track(tracks[-1], [i for i in placed if i.kind == "say" and i.person == p], length, lead_s)
        noise_tracks.append(os.path.join(work, f"noise_{p}.raw"))
        write_track(noise_tracks[-1], [i for i in placed if i.kind == "noise" and i.person == p],
                    length, lead_s)
    irs = {}
    if cond.reverb_rt60:
        r = random.Random(f"{seed}:reverb")
        for m in range(persons):
            for kind, drr in (("own", OWN_DRR_DB), ("bleed", cond.drr_db)):
                irs[(kind, m)] = os.path.join(work, f"ir_{kind}_{m}.f32")
                impulse_response(irs[(kind, m)], cond.reverb_rt60, drr, r)
    os.makedirs(os.path.join(work, "mics"))
    cams = cameras_for(persons, offsets, silent) if video else []
    args, rooms = mix_command(tracks, noise_tracks, persons, bleed_db, room_db, length, seed, cams, work,
                              cond, mics, lead_s, irs)
    run(args, "ffmpeg (microphones)")

    # Each recorder's own start, clock and codec, from the meeting's time line.
    later = [m for m in mics if m.processed]
    if later:
        say(f"recording {len(later)} microphones with their own starts, clocks and codecs")
        for mic in later:
            mic.codec_delay_s = codec_delay_s(mic.codec, work)
        with concurrent.futures.ThreadPoolExecutor(max_workers=len(later)) as pool:
            done = [pool.submit(run, recorder_command(
                os.path.join(work, f"meet_{PERSONS[mic.person]}.wav"), mic,
                round((mic.offset_s + lead_s) * RATE), os.path.join(work, mic.file),
                (length - mic.offset_s) * (1 + mic.drift_ppm * 1e-6)),
                f"ffmpeg (microphone {PERSONS[mic.person]})") for mic in later]
            for job in done:
                job.result()

    written = [mic.file for mic in mics] + ["mixdown.wav"]
    name = os.path.basename(os.path.abspath(out)) or "meeting"
    name = re.sub(r"[^A-Za-z0-9_.-]", "_", name)
    with open(os.path.join(work, "truth.rttm"), "w", encoding="utf-8") as f:
        f.write(rttm_text(truth, persons, name))
    events = {
        "length_ms": round(length * 1000),
        "persons": PERSONS[:persons],
        "bleed_db": bleed_db, "room_noise_db": room_db, "seed": seed,
        "lines": [{"person": PERSONS[i.person], "start_ms": round(i.start * 1000),
                   "end_ms": round(i.end * 1000), "text": i.what} for i in placed if i.kind == "say"],
        "noises": [{"kind": i.what, "seat": PERSONS[i.person], "start_ms": round(i.start * 1000),
                    "end_ms": round(i.end * 1000)} for i in placed if i.kind == "noise"],
    }
    if silences:
        events["silences"] = [{"start_ms": round(a * 1000), "end_ms": round(b * 1000)}
                              for a, b in silences]
    with open(os.path.join(work, "truth_events.json"), "w", encoding="utf-8") as f:
        json.dump(events, f, indent=1)
        f.write("\n")
    written += ["truth.rttm", "truth_events.json"]
    mics_doc = mics_document(mics, cond, room_db, length)
    first = mics[0]
    with open(os.path.join(work, "truth_mics.json"), "w", encoding="utf-8") as f:
        json.dump(mics_doc, f, indent=1)
        f.write("\n")
    first_truth = {p: [] for p in range(persons)}
    first_length = first.file_time(length)
    for p, spans in truth.items():
        for a, b in spans:
            a, b = max(0.0, first.file_time(a)), min(first_length, first.file_time(b))
            if b > a:
                first_truth[p].append((round(a, 3), round(b, 3)))
    with open(os.path.join(work, "truth_first_mic.rttm"), "w", encoding="utf-8") as f:
        f.write(rttm_text(first_truth, persons, name))
    written += ["truth_mics.json", "truth_first_mic.rttm"]

    if video:
        say(f"rendering {len(cams)} cameras at {size[0]}x{size[1]}")
        os.makedirs(os.path.join(work, "cameras"))
        with concurrent.futures.ThreadPoolExecutor(max_workers=len(cams)) as pool:
            jobs_ = [pool.submit(run, camera_command(cam, size, persons, truth, length,
                                                     rooms.get(cam.number), os.path.join(work, cam.file),
                                                     seed), f"ffmpeg (camera {cam.number})")
                     for cam in cams]
            for job in jobs_:
                job.result()
        layout = layout_for(cams, size, persons)
        offsets_doc = {"cameras": [{
            "number": cam.number, "file": cam.file, "offset_ms": round(cam.offset_s * 1000),
            "rate": cam.rate, "scale": cam.scale, "width": size[0], "height": size[1],
            "frames": frames_of(cam, length), "sound": cam.sound} for cam in cams]}
        for file_name, doc in (("layout.json", layout), ("truth_offsets.json", offsets_doc)):
            with open(os.path.join(work, file_name), "w", encoding="utf-8") as f:
                json.dump(doc, f, indent=1)
                f.write("\n")
        written += [cam.file for cam in cams] + ["layout.json", "truth_offsets.json"]

    # Into place, all made; a microphone file of another codec left by an
    # earlier run in the same folder goes, so that mics/ holds one per person.
    for mic in mics:
        for ext in set(EXTENSION.values()) - {EXTENSION[mic.codec]}:
            stale = os.path.join(out, "mics", f"{PERSONS[mic.person]}.{ext}")
            if os.path.exists(stale):
                os.remove(stale)
    for rel in written:
        target = os.path.join(out, rel)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        os.replace(os.path.join(work, rel), target)
    speech = sum(b - a for p in truth.values() for a, b in p)
    return {"length_s": length, "speech_s": round(speech, 3), "lines": len(events["lines"]),
            "noises": len(events["noises"]), "files": written}


def mics_document(mics, cond, room_db, length):
    """truth_mics.json: each microphone's file and what was done to it, and
    its time line against the meeting's and against the first microphone's
    (see the module's text)."""
    first = mics[0]
    ratio_first = 1 + first.drift_ppm * 1e-6
    doc = {
        "time_map": "file_s = (t - file_offset_s) * (1 + drift_ppm / 1e6), t in meeting seconds",
        "first_mic": PERSONS[first.person],
        "microphones": [],
    }
    for mic in mics:
        ratio = 1 + mic.drift_ppm * 1e-6
        noise = [{"kind": "room", "rms_db": round(room_db + mic.spread_db, 2)}]
        if mic.hum:
            noise.append({"kind": "hum", "mains_hz": mic.hum[0],
                          "rms_db": round(room_db + cond.hum_db + mic.spread_db, 2)})
        if mic.fan:
            noise.append({"kind": "fan", "rms_db": round(room_db + cond.fan_db + mic.spread_db, 2),
                          "wobble_hz": round(mic.fan[0], 3)})
        doc["microphones"].append({
            "person": PERSONS[mic.person],
            "file": mic.file,
            "codec": mic.codec,
            "offset_s": mic.offset_s,
            "drift_ppm": mic.drift_ppm,
            "codec_delay_ms": round(mic.codec_delay_s * 1000, 3),
            "file_offset_s": round(mic.file_offset_s, 6),
            "length_s": round((length - mic.offset_s) * ratio + mic.codec_delay_s, 3),
            "gain_db": round(VOICES[mic.person % len(VOICES)][3] + mic.spread_db, 2),
            "gain_spread_db": mic.spread_db,
            "noise": noise,
            "relative_to_first": {
                "offset_ms": round((mic.file_offset_s - first.file_offset_s) * ratio_first * 1000, 3),
                "drift_ppm": round(((ratio / ratio_first) - 1) * 1e6, 3),
            },
        })
    return doc


def parse_offsets(text):
    try:
        values = [float(v) for v in text.split(",")]
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a list of seconds")
    if not all(math.isfinite(v) for v in values):
        raise argparse.ArgumentTypeError(f"{text!r} is not a list of seconds")
    return tuple(values)


def parse_person_value(kind):
    def parse(text):
        who, sep, value = text.partition("=")
        if not sep or len(who) != 1 or who not in PERSONS:
            raise argparse.ArgumentTypeError(f"{text!r} is not PERSON=VALUE (PERSON one of {PERSONS})")
        try:
            parsed = kind(value)
        except ValueError:
            raise argparse.ArgumentTypeError(f"{text!r}: {value!r} is not a {kind.__name__}")
        if kind is float and not math.isfinite(parsed):
            raise argparse.ArgumentTypeError(f"{text!r}: {value!r} is not a number")
        return who, parsed
    return parse


def parse_size(text):
    m = re.fullmatch(r"(\d{1,4})x(\d{1,4})", text)
    if not m:
        raise argparse.ArgumentTypeError(f"{text!r} is not WIDTHxHEIGHT")
    return int(m.group(1)), int(m.group(2))


def main():
    ap = argparse.ArgumentParser(description="Generate a recorded meeting with a known timeline.")
    ap.add_argument("--out", required=True, help="the folder to write into")
    ap.add_argument("--bleed-db", type=float, default=-12.0,
                    help="how loud the nearest other person is on a microphone, dB (default -12)")
    ap.add_argument("--noise-bursts", action=argparse.BooleanOptionalAction, default=True,
                    help="coughs, laughter, keyboard and paper noises (default on)")
    ap.add_argument("--overlap", action=argparse.BooleanOptionalAction, default=True,
                    help="overlapping turns and back-channels (default on)")
    ap.add_argument("--room-noise-db", type=float, default=-50.0,
                    help="room noise on every microphone, dBFS RMS (default -50)")
    ap.add_argument("--seed", type=int, default=1, help="the random seed (default 1)")
    ap.add_argument("--minutes", type=float, help="fill this length by repeating the script's scenes")
    ap.add_argument("--persons", type=int, default=4, help=f"1 to {MAX_PERSONS} (default 4)")
    ap.add_argument("--no-video", action="store_true", help="microphones and timeline only")
    ap.add_argument("--script", default=DEFAULT_SCRIPT, help="the script (default tools/recorded/script.txt)")
    ap.add_argument("--video-size", type=parse_size, default=(640, 360),
                    help="the cameras' picture size (default 640x360)")
    ap.add_argument("--camera-offsets", type=parse_offsets, default=DEFAULT_OFFSETS,
                    help="seconds each camera starts after the microphones, by camera "
                         "(default 0.8,2.3,-1.1)")
    ap.add_argument("--silent-camera", type=int, action="append", default=[],
                    help="a camera number recorded without sound (repeatable)")
    ap.add_argument("--quiet", action="store_true", help="no progress lines")
    room = ap.add_argument_group("the conditions of a real room")
    room.add_argument("--voices", choices=SYNTHESIZERS + ("mixed",), default="espeak",
                      help="the persons' synthesizer: espeak (espeak-ng), festival, flite, or mixed "
                           "(festival, flite and espeak-ng in turn) (default espeak)")
    room.add_argument("--gain-spread-db", type=float, default=0.0, metavar="X",
                      help="each microphone's preamp gain drawn in +-X dB (scales all it hears)")
    room.add_argument("--reverb-rt60", type=float, default=0.0, metavar="S",
                      help="the bleed reverberant with this RT60, seconds (default none)")
    room.add_argument("--drr-db", type=float, default=-8.0, metavar="D",
                      help="the bleed's direct-to-reverberant ratio, dB (default -8)")
    room.add_argument("--quiet-person-db", type=float, default=0.0, metavar="X",
                      help="the last person's voice X dB quieter at the source")
    room.add_argument("--hum-db", type=float, metavar="X",
                      help="mains hum X dB above the room's floor on the noisy microphone")
    room.add_argument("--fan-db", type=float, metavar="X",
                      help="a fan X dB above the room's floor on the noisy microphone")
    room.add_argument("--noisy-mic", metavar="PERSON",
                      help="the microphone with the hum or fan (default the second person)")
    room.add_argument("--long-silences", type=int, default=0, metavar="N",
                      help="N silences of 60 to 90 s between scenes, with coughs, paper and keys")
    room.add_argument("--mic-offsets", action="store_true",
                      help="each recorder starts 0.05 to 3 s before or after the meeting's time 0")
    room.add_argument("--mic-offset", type=parse_person_value(float), action="append", default=[],
                      metavar="PERSON=SECONDS", help="one recorder's start in meeting time (repeatable)")
    room.add_argument("--mic-drift-ppm", type=float, default=0.0, metavar="X",
                      help="each recorder's clock off by up to +-X ppm")
    room.add_argument("--codec", type=parse_person_value(str), action="append", default=[],
                      metavar="PERSON=CODEC", help=f"a microphone's file: {', '.join(CODECS)} (repeatable)")
    room.add_argument("--codecs", choices=("mixed",),
                      help="mixed: the persons' files in different codecs in turn")
    args = ap.parse_args()
    conditions = Conditions(
        voices=args.voices, gain_spread_db=args.gain_spread_db, reverb_rt60=args.reverb_rt60,
        drr_db=args.drr_db, quiet_person_db=args.quiet_person_db, hum_db=args.hum_db,
        fan_db=args.fan_db, noisy_mic=args.noisy_mic, long_silences=args.long_silences,
        mic_offsets=args.mic_offsets, mic_offset=dict(args.mic_offset), drift_ppm=args.mic_drift_ppm,
        codecs=dict(args.codec), codecs_mixed=args.codecs == "mixed")

    def progress(text):
        if not args.quiet:
            print(f"make_recording: {text}", file=sys.stderr, flush=True)

    try:
        summary = make(args.out, bleed_db=args.bleed_db, noise_bursts=args.noise_bursts,
                       overlap=args.overlap, room_db=args.room_noise_db, seed=args.seed,
                       minutes=args.minutes, persons=args.persons, video=not args.no_video,
                       script=args.script, size=args.video_size, offsets=args.camera_offsets,
                       silent=set(args.silent_camera), progress=progress, conditions=conditions)
    except MakeError as e:
        sys.exit(f"make_recording: {e}")
    except OSError as e:
        sys.exit(f"make_recording: {e.filename or args.out}: {e.strerror}")
    progress(f"{summary['length_s']:.1f} s, {summary['speech_s']:.1f} s of speech, "
             f"{summary['lines']} lines, {summary['noises']} noises -> {args.out}")


if __name__ == "__main__":
    main()
