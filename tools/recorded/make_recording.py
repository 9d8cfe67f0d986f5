#!/usr/bin/env python3
"""Generates a recorded meeting whose timeline is known: one microphone per
person, the persons' voices spoken by espeak-ng from a small script, each
microphone hearing the others' voices a little later and quieter (the bleed
of a real table), room noise and noise bursts (coughs, laughter, keyboard,
paper); and unless --no-video, three cameras that show a labelled box per
person, each with its own room sound, started at different moments and at
different frame rates.

It writes into DIR:
  mics/<person>.wav     48 kHz mono 16-bit, one per person a, b, c, ...
  mixdown.wav           the same microphones as the channels of one file
                        (channel k = person k)
  truth.rttm            every stretch each person's own voice sounds
                        (speakers a, b, c, ...)
  truth_events.json     the placed lines and noises, for scoring
  cameras/cam<N>.mp4, layout.json, truth_offsets.json   (unless --no-video)

A camera's offset is the meeting time (the microphones' time 0) at which
its file begins: +2.3 s means the camera started 2.3 s after the
microphones, -1.1 s that it started before them.

The sample work is ffmpeg's: espeak-ng writes each line once, this tool
lays the lines of each person end to end into one plain track, and one
ffmpeg filter graph mixes the microphones, the mixdown and the cameras'
room sound from those tracks.

Usage:
  make_recording.py --out DIR [--bleed-db -12] [--no-noise-bursts]
      [--no-overlap] [--room-noise-db -50] [--seed N] [--minutes M]
      [--persons 4] [--no-video] [--script FILE]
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

def synthesize(text, voice, path):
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


def write_track(path, items, length_s):
    """One person's plain track (16-bit, VOICE_RATE): the items' samples at
    their times, silence between. The items must not overlap."""
    total = round(length_s * VOICE_RATE)
    at = 0
    with open(path, "wb") as f:
        for item in sorted(items, key=lambda i: i.start):
            begin = round(item.start * VOICE_RATE)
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


# ---- the mix ----

def mix_command(tracks, noise_tracks, persons, bleed_db, room_db, length_s, seed, cams, folder):
    """One ffmpeg run: every microphone, the mixdown and each camera's room
    sound from the persons' tracks."""
    gain, delay = bleed_matrix(persons, bleed_db)
    own = [VOICES[p % len(VOICES)][3] for p in range(persons)]
    samples = round(length_s * RATE)
    args = ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"]
    for path in tracks + noise_tracks:
        args += ["-f", "s16le", "-ar", str(VOICE_RATE), "-ac", "1", "-i", path]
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
    for m in range(persons):
        parts = []
        for s in range(persons):
            label = f"s{s}u{m}"
            if s == m:
                parts.append(f"[{label}]")
                continue
            lag = round(delay[m][s] * RATE)
            graph.append(f"[{label}]adelay=delays={lag}S:all=1,volume={gain[m][s]:.2f}dB[b{m}x{s}]")
            parts.append(f"[b{m}x{s}]")
        graph.append(f"anoisesrc=c=pink:r={RATE}:a={noise_amp:.8f}:s={seed * 31 + m}:d={length_s + 1:.3f}[n{m}]")
        parts.append(f"[n{m}]")
        graph.append("".join(parts) + f"amix=inputs={len(parts)}:normalize=0:duration=first,"
                     f"atrim=end_sample={samples},aformat=sample_fmts=s16:channel_layouts=mono,"
                     f"asplit=2[mic{m}][mm{m}]")
    graph.append("".join(f"[mm{m}]" for m in range(persons)) +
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
                     "aecho=0.8:0.6:29|47|71:0.30|0.20|0.12,"
                     f"atrim=end_sample={samples}[room{k}]")
    args += ["-filter_complex", ";".join(graph)]
    outputs = []
    for m in range(persons):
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


def make(out, bleed_db=-12.0, noise_bursts=True, overlap=True, room_db=-50.0, seed=1,
         minutes=None, persons=4, video=True, script=DEFAULT_SCRIPT, size=(640, 360),
         offsets=DEFAULT_OFFSETS, silent=(), jobs=None, progress=None):
    """Writes the recording into the folder out (see the module's text).
    Returns a summary dict. Everything is made in a temporary folder inside
    out and moved into place at the end."""
    say = progress or (lambda text: None)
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
    scenes = read_script(script)
    rng = random.Random(seed)
    try:
        os.makedirs(out, exist_ok=True)
        work = tempfile.mkdtemp(prefix=".making-", dir=out)
    except OSError as e:
        raise MakeError(f"{out}: {e.strerror}")
    try:
        return _make(out, work, scenes, bleed_db, noise_bursts, overlap, room_db, seed, minutes,
                     persons, video, size, offsets, silent, jobs, rng, say)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def _make(out, work, scenes, bleed_db, noise_bursts, overlap, room_db, seed, minutes,
          persons, video, size, offsets, silent, jobs, rng, say):
    # Every distinct line once per voice, in parallel.
    wanted = set()
    for scene in scenes:
        for line in scene:
            if line[0] == "say":
                wanted.add((PERSONS.index(line[1]) % persons, line[4]))
    say(f"speaking {len(wanted)} lines with espeak-ng")
    voices = {}
    folder = os.path.join(work, "voices")
    os.makedirs(folder)
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs or min(8, os.cpu_count() or 1)) as pool:
        futures = {key: pool.submit(synthesize, key[1], VOICES[key[0] % len(VOICES)],
                                    os.path.join(folder, f"{i}.wav"))
                   for i, key in enumerate(sorted(wanted))}
        for key, future in futures.items():
            voices[key] = future.result()
    spans_of = {}

    def voice_of(who, text):
        return voices[(who, text)]

    def noise_of(kind):
        return noise_burst(kind, rng)

    placed, length = plan(scenes, minutes, persons, overlap, noise_bursts, rng, voice_of, noise_of)
    length = math.ceil(length * 100) / 100
    # The known timeline: where each placed line's clean voice sounds.
    truth = {p: [] for p in range(persons)}
    for item in placed:
        if item.kind != "say":
            continue
        key = (item.person, item.what)
        if key not in spans_of:
            spans_of[key] = sounding(item.samples, VOICES[item.person % len(VOICES)][3])
        truth[item.person] += [(item.start + a, item.start + b) for a, b in spans_of[key]]
    truth = {p: join_spans(s) for p, s in truth.items()}

    say(f"mixing {persons} microphones of {length:.1f} s")
    tracks, noise_tracks = [], []
    for p in range(persons):
        tracks.append(os.path.join(work, f"voice_{p}.raw"))
        write_track(tracks[-1], [i for i in placed if i.kind == "say" and i.person == p], length)
        noise_tracks.append(os.path.join(work, f"noise_{p}.raw"))
        write_track(noise_tracks[-1], [i for i in placed if i.kind == "noise" and i.person == p], length)
    os.makedirs(os.path.join(work, "mics"))
    cams = cameras_for(persons, offsets, silent) if video else []
    args, rooms = mix_command(tracks, noise_tracks, persons, bleed_db, room_db, length, seed, cams, work)
    run(args, "ffmpeg (microphones)")

    written = [os.path.join("mics", f"{PERSONS[p]}.wav") for p in range(persons)] + ["mixdown.wav"]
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
    with open(os.path.join(work, "truth_events.json"), "w", encoding="utf-8") as f:
        json.dump(events, f, indent=1)
        f.write("\n")
    written += ["truth.rttm", "truth_events.json"]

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

    # Into place, all made.
    for rel in written:
        target = os.path.join(out, rel)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        os.replace(os.path.join(work, rel), target)
    speech = sum(b - a for p in truth.values() for a, b in p)
    return {"length_s": length, "speech_s": round(speech, 3), "lines": len(events["lines"]),
            "noises": len(events["noises"]), "files": written}


def parse_offsets(text):
    try:
        values = [float(v) for v in text.split(",")]
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a list of seconds")
    if not all(math.isfinite(v) for v in values):
        raise argparse.ArgumentTypeError(f"{text!r} is not a list of seconds")
    return tuple(values)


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
    args = ap.parse_args()

    def progress(text):
        if not args.quiet:
            print(f"make_recording: {text}", file=sys.stderr, flush=True)

    try:
        summary = make(args.out, bleed_db=args.bleed_db, noise_bursts=args.noise_bursts,
                       overlap=args.overlap, room_db=args.room_noise_db, seed=args.seed,
                       minutes=args.minutes, persons=args.persons, video=not args.no_video,
                       script=args.script, size=args.video_size, offsets=args.camera_offsets,
                       silent=set(args.silent_camera), progress=progress)
    except MakeError as e:
        sys.exit(f"make_recording: {e}")
    except OSError as e:
        sys.exit(f"make_recording: {e.filename or args.out}: {e.strerror}")
    progress(f"{summary['length_s']:.1f} s, {summary['speech_s']:.1f} s of speech, "
             f"{summary['lines']} lines, {summary['noises']} noises -> {args.out}")


if __name__ == "__main__":
    main()
