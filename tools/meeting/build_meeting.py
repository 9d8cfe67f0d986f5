#!/usr/bin/env python3
"""Builds a complete AVEvents meeting from a who-speaks-when timeline and a
room layout, for the built-in rule base to direct.

The timeline is an RTTM file (speaker diarization reference format) or a
Transcriber transcript (.trs), read by the program's own readers (through
avfacts), so the meeting holds the speech a run of the program would read
from the timeline itself. The layout (a JSON file, see config/layouts/)
names the cameras and where each person sits in them. The builder writes:

  * the meeting document: sources (one per camera), Start/Stop speaking
    events with the speaker's name, and for a seminar the presenter's
    Teacher observations, Stand screen / Sit movements, the projection
    screen's Silverscreen corners and Prezentation exchange slide changes
    (only those the timeline carries or the options give: the builder
    does not guess when slides change);
  * a configuration fragment for the same layout: how visible each seated person is in
    each camera (fixed_visible/3, computed the way the rule base scores a
    head it sees), and a close view of every seated person as a fixed
    virtual camera (s_fixed_virtual_cameras).

Usage:
  build_meeting.py --timeline ES2011a.rttm --layout config/layouts/table4.json \
      --meeting out/meeting.xml --fragment out/layout.pl [--length-ms N] \
      [--slides-at SECONDS,...] [--slide-every-ms N]
"""

import argparse
import json
import math
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program_io import MAX_MS, ToolError, find_program, quoted_atom, read_document, save_file  # noqa: E402

# Event type names as the rule base's import reads them (after the host has
# lower-cased them and put "event_" in front).
START_SPEAKING = "Start speaking"
STOP_SPEAKING = "Stop speaking"
TEACHER = "Teacher"
SILVERSCREEN = "Silverscreen"
SLIDE = "Prezentation exchange"
SIT = "Sit"
STAND_SCREEN = "Stand screen"

# VirtualId of the close view of person a; b gets the next one, and so on.
# Kept apart from the rule base's own ranges (200-299 moving, 400-499 screen).
CLOSE_VIEW_BASE_ID = 11
# The persons a layout can seat, in the order speakers take the free seats:
# a presenter and nine in the audience of a seminar; only a to f can have a
# moving view (the rule base's letters for it).
PERSONS = "abcdefghij"
# The longest name a person may be given in the layout (or --mic NAME).
MAX_NAME = 64

# Pauses shorter than this inside one speaker's speech belong to the turn.
DEFAULT_JOIN_GAP_MS = 1000


class BuildError(ToolError):
    pass


# ---- timelines ----

def read_timeline(path, avfacts=None):
    """[(start_ms, end_ms, speaker)] as the program reads the timeline: one
    entry per stretch of speech between a person's Start and Stop speaking.
    A speaker is (name, letter): the program's person letter tells speakers
    apart, the name (an RTTM speaker's, else the letter) is for people."""
    return read_timeline_document(path, avfacts)[0]


def read_timeline_document(path, avfacts=None):
    """(turns as read_timeline gives them, the times of the slide changes
    the timeline carries). RTTM and transcripts carry none; an event
    document may."""
    _, events, frames = read_document(path, avfacts)
    if frames:
        raise BuildError(f"{path}: the timeline is timed in frames, not milliseconds")
    return speech_turns(events), sorted({time for time, kind, _, _ in events if kind.lower() == SLIDE.lower()})


def speech_turns(events):
    """The turns of read_timeline from the document's events."""
    turns, open_at = [], {}
    for time, kind, _, params in events:
        kind = kind.lower()
        if kind not in ("start speaking", "stop speaking"):
            continue
        letter = next((v for k, v in params if k == "Person"), None)
        if letter is None:
            continue
        name = next((v for k, v in params if k == "Speaker"), None) or letter
        if kind == "start speaking":
            open_at.setdefault(letter, (time, name))
        elif letter in open_at:
            start, name = open_at.pop(letter)
            turns.append((start, time, (name, letter)))
    last = events[-1][0] if events else 0
    for letter, (start, name) in open_at.items():
        turns.append((start, last, (name, letter)))
    return turns


def merge_turns(turns, join_gap_ms=0):
    """Per speaker, joins turns that overlap, touch or lie less than
    join_gap_ms apart, so that every start has its own stop and no speaker
    starts twice without stopping. Word-level timelines split a turn at
    every pause between words; the gap puts such a turn back together."""
    by_speaker = {}
    for start, end, speaker in turns:
        if end > start:
            by_speaker.setdefault(speaker, []).append((start, end))
    merged = []
    for speaker, spans in by_speaker.items():
        spans.sort()
        cur_start, cur_end = spans[0]
        for start, end in spans[1:]:
            if start <= cur_end + join_gap_ms:
                cur_end = max(cur_end, end)
            else:
                merged.append((cur_start, cur_end, speaker))
                cur_start, cur_end = start, end
        merged.append((cur_start, cur_end, speaker))
    merged.sort()
    return merged


def uem_length_ms(timeline_path):
    """End of the scored region from a .uem file beside the timeline, if any:
    lines of <file> <channel> <start s> <end s>."""
    uem = os.path.splitext(timeline_path)[0] + ".uem"
    if not os.path.exists(uem):
        return None
    ends = []
    try:
        with open(uem, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                fields = line.split()
                if not fields or fields[0].startswith("#"):
                    continue
                end = seconds_ms(fields[3] if len(fields) >= 4 else "")
                if end is None:
                    raise BuildError(f"{uem}:{number}: the end is not a time of at most {MAX_MS} ms")
                ends.append(end)
    except UnicodeDecodeError:
        raise BuildError(f"{uem}: not UTF-8 text")
    return max(ends) if ends else None


def seconds_ms(text):
    """Milliseconds of a non-negative decimal number of seconds the program
    can hold, or None."""
    try:
        seconds = float(text)
    except ValueError:
        return None
    if not math.isfinite(seconds) or seconds < 0 or seconds * 1000 > MAX_MS:
        return None
    return round_half_away(seconds * 1000)


# ---- layout ----

# The layout's schema. Everything from the layout ends up in the meeting or
# in Prolog facts: only known keys, person letters, camera numbers and
# finite numbers in range get through. A schema is a type name with its
# bounds: ("int", lo, hi), ("number", lo, hi), ("text",), ("persons",),
# ("list", item, min, max), ("xy",), ("object", {key: (schema, required)}),
# ("map", key kind, value schema).
# Cameras are numbered so that a view's number (camera * 10000 + view)
# stays a 32-bit number; sizes and positions stay within 65,535 pixels.
MAX_CAMERA = (MAX_MS - 9999) // 10000
MAX_PIXELS = 65535
XY = ("xy",)
CAMERA = ("object", {
    "number": (("int", 1, MAX_CAMERA), True),
    # Required unless the camera's file gives them (--camera N=FILE).
    "width": (("int", 1, MAX_PIXELS), False),
    "height": (("int", 1, MAX_PIXELS), False),
    "rate": (("int", 1, MAX_MS), False),
    "scale": (("int", 1, MAX_MS), False),
    "close_ratio": (("number", 1, MAX_PIXELS), False),
    "persons": (("map", "person", XY), False),
})
LAYOUT = ("object", {
    "name": (("text",), False),
    "description": (("text",), False),
    "seated": (("persons",), False),
    "cameras": (("list", CAMERA, 1, 1000), True),
    "presenter": (("object", {
        "cameras": (("map", "camera", XY), True),
        "speaker": (("text",), False),
        "size": (("number", 1, 1e6), False),
        "observe_every_ms": (("int", 40, MAX_MS), False),
        "sway_px": (("number", 0, MAX_PIXELS), False),
        "sit_after_ms": (("int", 0, MAX_MS), False),
        # Accepted so that older layouts still load, and not used: slide
        # changes come from the timeline or the builder's options.
        "slide_every_ms": (("int", 3, MAX_MS), False),
    }), False),
    "screen": (("object", {
        "camera": (("int", 1, MAX_CAMERA), True),
        "corners": (("list", XY, 4, 4), True),
    }), False),
})


def check_schema(value, schema, where):
    """Raises BuildError naming where the first value outside the schema is."""
    kind = schema[0]

    def fail(what):
        raise BuildError(f"{where}: {what}")

    def number_in(lo, hi, integer):
        if isinstance(value, bool) or not isinstance(value, int if integer else (int, float)):
            fail(f"must be {'an integer' if integer else 'a number'} from {lo} to {hi}")
        if not (math.isfinite(value) and lo <= value <= hi):
            fail(f"must be from {lo} to {hi}")

    if kind == "int":
        number_in(schema[1], schema[2], True)
    elif kind == "number":
        number_in(schema[1], schema[2], False)
    elif kind == "text":
        if not isinstance(value, str):
            fail("must be a text")
    elif kind == "persons":
        if isinstance(value, list) and value:
            for i, v in enumerate(value):
                if not isinstance(v, str) or not (v in PERSONS or is_person_name(v)):
                    fail(f"[{i}]: {person_name_rule(v)}")
            if len(set(value)) != len(value):
                fail("names a person twice")
        elif not isinstance(value, str) or not value or any(p not in PERSONS for p in value):
            fail(f"must be person letters among {PERSONS}, or a list of the persons' names")
    elif kind == "xy":
        if not isinstance(value, list) or len(value) != 2:
            fail("must be [x, y]")
        for v in value:
            check_schema(v, ("number", -MAX_PIXELS, MAX_PIXELS), where)
    elif kind == "list":
        _, item, lo, hi = schema
        if not isinstance(value, list) or not lo <= len(value) <= hi:
            fail(f"must be a list of {lo} to {hi}")
        for i, v in enumerate(value):
            check_schema(v, item, f"{where}[{i}]")
    elif kind == "object":
        if not isinstance(value, dict):
            fail("must be an object")
        for key in value:
            if key not in schema[1]:
                fail(f"{key!r} is not a layout key")
        for key, (sub, required) in schema[1].items():
            if key in value:
                check_schema(value[key], sub, f"{where}.{key}")
            elif required:
                fail(f"needs {key!r}")
    elif kind == "map":
        if not isinstance(value, dict):
            fail("must be an object")
        for key, v in value.items():
            if schema[1] == "person" and key not in PERSONS and not is_person_name(key):
                fail(person_name_rule(key))
            if schema[1] == "camera" and not (key.isascii() and key.isdigit() and 1 <= int(key) <= MAX_CAMERA):
                fail(f"{key!r} is not a camera number")
            check_schema(v, schema[2], f"{where}.{key}")


def is_person_name(text):
    """A person's own name, as the layout and --mic give it: letters and
    digits of any script, spaces, '_' and '-', on one line, with no space at
    either end. The rule base never sees it: the builder gives each named
    person a letter (name_persons) and keeps the name in the fragment."""
    return isinstance(text, str) and 0 < len(text) <= MAX_NAME and text.strip(" ") == text and \
        all(c.isalnum() or c in " _-" for c in text) and document_text(text)


def person_name_rule(text):
    return (f"{text!r} is not a person: a person is a letter among {PERSONS} or a name of letters, "
            f"digits, spaces, '_' and '-' (at most {MAX_NAME}, no space at either end)")


def name_persons(layout, path):
    """Gives each person the layout names (in seated, else in the cameras'
    persons, in the order they first appear) a free letter of PERSONS, and
    rewrites the layout with the letters: the one place where names become
    the rule base's atoms. layout["names"] is {letter: name} (empty for a
    layout of letters, whose build is unchanged)."""
    given = layout.get("seated")
    listed = list(given) if isinstance(given, list) else []
    for cam in layout["cameras"]:
        listed += list(cam.get("persons", {}))
    names = [p for p in dict.fromkeys(listed) if p not in PERSONS]
    free = [p for p in PERSONS if p not in listed]
    if len(names) > len(free):
        raise BuildError(f"{path}: the layout names more persons than the {len(PERSONS)} it can seat")
    letter = {p: p for p in PERSONS}
    letter.update(zip(names, free))
    layout["names"] = {letter[n]: n for n in names}
    for cam in layout["cameras"]:
        if "persons" in cam:
            cam["persons"] = {letter[p]: xy for p, xy in cam["persons"].items()}
    if isinstance(given, list):
        layout["seated"] = "".join(letter[p] for p in given)
    elif given is None and names:
        # The named persons first: the timeline's other speakers take the rest.
        order = [letter[p] for p in dict.fromkeys(listed)]
        layout["seated"] = "".join(order + [p for p in PERSONS if p not in order])


def person_letter(layout, text):
    """The letter of a person the layout seats, given by name or by letter;
    None for no such person."""
    for letter, name in layout["names"].items():
        if name == text:
            return letter
    return text if text in PERSONS and text in layout["seated"] else None


def person_shown(layout, letter):
    """How people call person letter: the layout's name, else the letter."""
    return layout.get("names", {}).get(letter, letter)


def load_layout(path):
    def no_constant(name):
        raise BuildError(f"{path}: {name} is not a number")

    try:
        with open(path, "rb") as f:
            layout = json.loads(f.read().decode("utf-8"), parse_constant=no_constant)
    except UnicodeDecodeError:
        raise BuildError(f"{path}: not UTF-8 text")
    except json.JSONDecodeError as e:
        raise BuildError(f"{path}: not JSON: {e}")
    except RecursionError:
        raise BuildError(f"{path}: nested too deeply")
    check_schema(layout, LAYOUT, f"{path}: layout")
    name_persons(layout, path)
    layout.setdefault("seated", PERSONS)
    numbers = [cam["number"] for cam in layout["cameras"]]
    if len(set(numbers)) != len(numbers):
        raise BuildError(f"{path}: a camera number is given twice")
    for cam in layout["cameras"]:
        cam.setdefault("rate", 25)
        cam.setdefault("scale", 1)
        cam.setdefault("persons", {})
    for number in list(layout.get("presenter", {}).get("cameras", {})) + \
            ([layout["screen"]["camera"]] if "screen" in layout else []):
        if int(number) not in numbers:
            raise BuildError(f"{path}: the layout has no camera {number}")
    return layout


def camera_by_number(layout, number):
    for cam in layout["cameras"]:
        if cam["number"] == number:
            return cam
    raise BuildError(f"layout has no camera {number}")


# ---- camera files ----

# A camera may begin this long before or after the microphones, in seconds:
# further than any recording session's set-up, and well inside what the
# program's milliseconds hold.
MAX_CAMERA_OFFSET_S = 24 * 3600


def parse_camera_file(text):
    """(camera number, path) of N=FILE."""
    number, sep, path = text.partition("=")
    if not sep or not path or not (number.isascii() and number.isdigit()) or \
            not 1 <= int(number) <= MAX_CAMERA:
        raise BuildError(f"--camera: expected N=FILE with a camera number, got {text!r}")
    return int(number), path


def parse_mic(text):
    """(name, path) of NAME=FILE."""
    name, sep, path = text.partition("=")
    if not sep or not path or not is_person_name(name):
        raise BuildError(f"--mic: expected NAME=FILE with a person's letter or name (letters, digits, "
                         f"spaces, _ or -), got {text!r}")
    return name, path


def parse_camera_offset(text):
    """(camera number, seconds) of N=SECONDS."""
    number, sep, value = text.partition("=")
    try:
        seconds = float(value)
    except ValueError:
        seconds = None
    if not sep or not (number.isascii() and number.isdigit()) or seconds is None or \
            not math.isfinite(seconds) or abs(seconds) > MAX_CAMERA_OFFSET_S:
        raise BuildError(f"--camera-offset: expected N=SECONDS (at most {MAX_CAMERA_OFFSET_S} "
                         f"either way), got {text!r}")
    return int(number), seconds


def _probe_field(entry, key, kinds, lo, hi, where):
    value = entry.get(key)
    if isinstance(value, bool) or not isinstance(value, kinds) or \
            (isinstance(value, float) and not math.isfinite(value)) or not lo <= value <= hi:
        raise BuildError(f"{where}: avalign gave {key} {value!r}, not a value from {lo} to {hi}")
    return value


def read_probe(text, files):
    """{path: probe} of avalign's answer for the camera files it was given,
    checked: rate, scale, width, height, frames, offset_ms, sound."""
    try:
        answer = json.loads(text)
    except (ValueError, RecursionError):
        raise BuildError("avalign: its answer is not JSON")
    cams = answer.get("cameras") if isinstance(answer, dict) else None
    if not isinstance(cams, list) or len(cams) != len(files):
        raise BuildError(f"avalign: its answer does not hold the {len(files)} cameras it was given")
    probes = {}
    for path, entry in zip(files, cams):
        if not isinstance(entry, dict) or entry.get("file") != path:
            raise BuildError(f"avalign: its answer does not follow the cameras it was given ({path})")
        probe = {k: _probe_field(entry, k, int, 1, MAX_MS, path) for k in ("rate", "scale")}
        for key in ("width", "height"):
            probe[key] = _probe_field(entry, key, int, 1, MAX_PIXELS, path)
        probe["frames"] = _probe_field(entry, "frames", int, 0, MAX_MS, path)
        probe["offset_ms"] = _probe_field(entry, "offset_ms", int, -2**31, MAX_MS, path)
        probe["sound"] = entry.get("sound") is True
        probe["from"] = entry.get("from") if entry.get("from") in ("sound", "option") else "sound"
        probes[path] = probe
    return probes


def align_cameras(cameras, mics, offsets, avalign=None, max_offset=None):
    """{camera number: probe} of the camera files, by one run of avalign:
    each file's rate, size and length, and its offset on the meeting's time
    line (from its sound against the microphones, or from offsets, in
    seconds, for a camera without sound)."""
    for number in offsets:
        if number not in cameras:
            raise BuildError(f"--camera-offset {number}: no --camera {number} is given")
    if not mics and any(n not in offsets for n in cameras):
        missing = min(n for n in cameras if n not in offsets)
        raise BuildError(f"camera {missing}: aligning a camera by its sound needs the microphones "
                         "(--mic NAME=FILE), or give --camera-offset")
    names = [name for name, _ in mics]
    for name in names:
        if names.count(name) > 1:
            raise BuildError(f"--mic {name}: the name is given twice")
    program = find_program("avalign", avalign)
    # Absolute paths: a file name that begins with "-" stays a file name.
    files = {n: os.path.abspath(path) for n, path in cameras.items()}
    order = sorted(files)
    args = [program]
    if max_offset is not None:
        args += ["--max-offset", repr(float(max_offset))]
    for n in order:
        if n in offsets:
            args += ["--offset", f"{files[n]}={offsets[n]!r}"]
    for name, path in mics:
        args += ["--mic", f"{name}={os.path.abspath(path)}"]
    args += [files[n] for n in order]
    try:
        run = subprocess.run(args, capture_output=True)
    except OSError as e:
        raise BuildError(f"{program}: {e.strerror}")
    err = " ".join(run.stderr.decode("utf-8", "replace").split())
    if run.returncode != 0:
        # avalign's advice in the builder's words: the camera's option.
        for n in order:
            err = err.replace(f"--offset {files[n]}=SECONDS", f"--camera-offset {n}=SECONDS")
        raise BuildError(err if err.startswith("avalign") else f"avalign: {err or f'status {run.returncode}'}")
    probes = read_probe(run.stdout.decode("utf-8", "replace"), [files[n] for n in order])
    return {n: dict(probes[files[n]], file=cameras[n]) for n in order}


def apply_probes(layout, probes):
    """Puts each probed camera's file values into the layout: rate, scale,
    picture size, frames, offset and file; the positions the layout gives
    in that camera (persons, presenter, screen corners) are scaled to the
    file's picture size."""
    for number, probe in sorted(probes.items()):
        cam = next((c for c in layout["cameras"] if c["number"] == number), None)
        if cam is None:
            raise BuildError(f"--camera {number}: the layout has no camera {number}")
        # Positions are in the layout's picture size; without one, in the
        # file's pixels.
        sx = probe["width"] / cam.get("width", probe["width"])
        sy = probe["height"] / cam.get("height", probe["height"])

        def scaled(xy):
            if sx == 1 and sy == 1:
                return xy
            return [round_half_away(xy[0] * sx), round_half_away(xy[1] * sy)]

        cam["persons"] = {p: scaled(xy) for p, xy in cam["persons"].items()}
        presenter = layout.get("presenter")
        if presenter and str(number) in presenter["cameras"]:
            presenter["cameras"][str(number)] = scaled(presenter["cameras"][str(number)])
        screen = layout.get("screen")
        if screen and screen["camera"] == number:
            screen["corners"] = [scaled(xy) for xy in screen["corners"]]
        for key in ("rate", "scale", "width", "height", "frames", "offset_ms", "file"):
            cam[key] = probe[key]


def check_overlap(layout, length_ms, warn):
    """Refuses a camera file that shows nothing of the meeting (0 to
    length_ms on the microphones' time line): it would leave the director
    no picture of it. An offset larger than the meeting, whichever way, is
    most likely milliseconds typed for seconds: warn(text) says so."""
    for cam in layout["cameras"]:
        if "file" not in cam:
            continue
        start = cam["offset_ms"]
        end = start + cam["frames"] * cam["scale"] * 1000 / cam["rate"]
        hint = ""
        if abs(start) > length_ms:
            hint = (f"; an offset of {start / 1000:g} s is larger than the meeting: "
                    "offsets are in seconds")
        if end <= max(start, 0) or start >= length_ms:
            raise BuildError(f"camera {cam['number']}: its file ({(end - start) / 1000:.1f} s from "
                             f"{start / 1000:g} s on the microphones' time line) does not overlap the "
                             f"meeting (0 to {length_ms / 1000:g} s){hint}; give --camera-offset "
                             f"{cam['number']}=SECONDS")
        if hint:
            warn(f"camera {cam['number']}: its file begins at {start / 1000:g} s, further from "
                 f"the meeting's start than the meeting lasts ({length_ms / 1000:g} s){hint}")


def document_text(text):
    """Whether an XML document can hold text as it is: no control character
    but tab and line breaks, no lone surrogate (a file name's bytes that are
    not UTF-8), no U+FFFE or U+FFFF; the program's writer refuses the same."""
    return all(c in "\t\n\r" or " " <= c <= "\ud7ff" or "\ue000" <= c <= "\ufffd" or c >= "\U00010000"
               for c in text)


def head_visibility(x, y, rect, parent):
    """The rule base's score of a head at (x, y) in a camera rectangle
    (X, Y, W, H) of the parent camera, or None when outside it."""
    rx, ry, rw, rh = rect
    if not (rx <= x < rx + rw and ry <= y < ry + rh):
        return None
    k = 0.5 if parent == 3 else 1.0
    h = 1 - abs(rx + rw / 2 - x) / (rw / 2)
    v = 1 - min((k * y - ry) / rh, 1)
    return min((h + v) / 2, 1.0)


def close_view(cam, x, y, ratio):
    """A view ratio times smaller than the camera with the head a quarter
    down from its top, kept inside the picture. Returns (cx, cy, rect)."""
    w, h = cam["width"], cam["height"]
    vw, vh = w / ratio, h / ratio
    cx = min(max(x, vw / 2), w - vw / 2)
    cy = min(max(y + vh * 0.25, vh / 2), h - vh / 2)
    cx, cy = round_half_away(cx), round_half_away(cy)
    return cx, cy, (cx - vw / 2, cy - vh / 2, vw, vh)


def round_half_away(x):
    """Rounds halves away from zero, as the rule base does."""
    return int(math.floor(abs(x) + 0.5)) * (1 if x >= 0 else -1)


# ---- building ----

class Meeting:
    def __init__(self, layout, turns, length_ms, slides=()):
        self.layout = layout
        self.turns = turns
        self.length_ms = length_ms
        self.slides = sorted(t for t in set(slides) if 0 <= t < length_ms)
        self.events = []  # (time, type, [(name, value)])

    def add(self, time, kind, params, text=""):
        self.events.append((int(time), kind, params, text))


def assign_persons(layout, turns, named=()):
    """Speaker -> person letter. A speaker whose name is among named (the
    persons whose microphones the timeline was heard from) is that person.
    A seminar's presenter (the speaker with the most speech unless the
    layout names one, by name or by the program's letter) is a; the rest
    follow in the order they first speak."""
    speech = {}
    first = {}
    for start, end, speaker in turns:
        speech[speaker] = speech.get(speaker, 0) + end - start
        first.setdefault(speaker, start)
    order = sorted(speech, key=lambda s: first[s])
    # A speaker heard from a person's microphone: the timeline names it by
    # the person's letter (or, from avlisten run by hand, by its name).
    persons = {}
    for s in order:
        letter = person_letter(layout, s[0]) if "names" in layout else s[0]
        if letter is not None and (letter in named or s[0] in layout.get("names", {}).values()):
            persons[s] = letter
    letters = [p for p in layout.get("seated", PERSONS) if p not in persons.values()]
    if "presenter" in layout and "a" in letters:
        wanted = layout["presenter"].get("speaker")
        if wanted:
            # By a speaker's name or letter, or by the layout's name of a person.
            wanted_letter = person_letter(layout, wanted) if "names" in layout else None
            presenter = next((s for s in order if wanted in s or wanted_letter in s), None)
            if presenter is None:
                raise BuildError(f"the presenter {wanted!r} does not speak in the timeline")
        else:
            presenter = max((s for s in speech if s not in persons), key=lambda s: speech[s],
                            default=None)
        if presenter is not None:
            persons[presenter] = "a"
        letters = [p for p in letters if p != "a"]
    for speaker in order:
        if speaker in persons:
            continue
        if not letters:
            raise BuildError(f"the layout seats fewer persons than the timeline's {len(speech)} speakers")
        persons[speaker] = letters.pop(0)
    return persons


def spoken_name(layout, speaker, person):
    """A speaker's name for people: the layout's name of its person where
    the timeline names it by the letter, else the timeline's name."""
    return person_shown(layout, person) if speaker[0] == person else speaker[0]


def build_speaking(meeting, persons):
    for start, end, speaker in meeting.turns:
        if start >= meeting.length_ms:
            continue
        # The person letter, not the speaker's name: any text is safe this
        # way, and the name stays in the event's text for people.
        person = persons[speaker]
        name = spoken_name(meeting.layout, speaker, person)
        meeting.add(start, START_SPEAKING, [("Person", person)], name)
        meeting.add(min(end, meeting.length_ms), STOP_SPEAKING, [("Person", person)], name)


def slide_times(every_ms, turns, presenter, length_ms):
    """Slide changes every every_ms from the presenter's first speech, each
    moved to the presenter's next speech when it would fall while the
    presenter is silent: a slide changes while the presenter talks, never
    during a question from the floor."""
    spans = sorted((s, min(e, length_ms)) for s, e, who in turns if who == presenter and s < length_ms)
    times, due = [], None
    for start, end in spans:
        if due is None:
            due = start
        if due < start:
            due = start
        while due < end:
            times.append(due)
            due += every_ms
    return times


def build_presenter(meeting, persons):
    """Teacher observations of the presenter while at the screen, movements,
    the screen's corners and the slide changes the meeting was given. The
    presenter stands at the screen while speaking and sits down after a
    long silence."""
    layout = meeting.layout
    pres = layout["presenter"]
    speaker = next(s for s, p in persons.items() if p == "a")
    spans = [(s, e) for s, e, who in meeting.turns if who == speaker and s < meeting.length_ms]
    screen = layout.get("screen")
    if screen:
        params = [("Camera", screen["camera"])]
        for i, (x, y) in enumerate(screen["corners"], 1):
            params += [(f"X{i}", x), (f"Y{i}", y)]
        meeting.add(0, SILVERSCREEN, params)
    period = pres.get("observe_every_ms", 200)
    sway = pres.get("sway_px", 60)
    size = pres.get("size", 2400)
    sit_after = pres.get("sit_after_ms", 60000)
    if screen:
        for t in meeting.slides:
            meeting.add(t, SLIDE, [("Camera", screen["camera"])])
    standing = False
    last_end = None
    for start, end in spans:
        if not standing or (last_end is not None and start - last_end >= sit_after):
            meeting.add(start, STAND_SCREEN, [("Individual", "a")], speaker[0])
            standing = True
        t = start
        while t < min(end, meeting.length_ms):
            # A slow sway between the screen and the audience.
            phase = math.sin(2 * math.pi * t / 20000.0)
            for number, (x, y) in sorted(pres["cameras"].items()):
                meeting.add(t, TEACHER, [("Camera", int(number)), ("Object", 1),
                                         ("CenterX", round_half_away(x + sway * phase)), ("CenterY", y),
                                         ("DivergenceX", 20), ("DivergenceY", 20),
                                         ("Size", size)])
            t += period
        last_end = end
    if spans:
        meeting.add(min(spans[-1][1], meeting.length_ms), SIT, [("Individual", "a")], speaker[0])


def meeting_document(meeting, name):
    """The meeting as an AVEvents text."""
    root = ET.Element("AVEvents")
    ET.SubElement(root, "EventGroups")
    types = ET.SubElement(root, "EventTypes")
    kinds = [START_SPEAKING, STOP_SPEAKING, TEACHER, SILVERSCREEN, SLIDE, SIT, STAND_SCREEN]
    used = [k for k in kinds if any(e[1] == k for e in meeting.events)]
    ids = {}
    for i, kind in enumerate(used):
        t = ET.SubElement(types, "Type")
        ET.SubElement(t, "ID").text = str(i)
        ET.SubElement(t, "Name").text = kind
        ET.SubElement(t, "Offset").text = "0"
        ids[kind] = i
    f = ET.SubElement(root, "File")
    for cam in meeting.layout["cameras"]:
        # A camera file's own length and offset; else the meeting's length.
        frames = cam.get("frames")
        if frames is None:
            frames = round_half_away(meeting.length_ms * cam["rate"] / cam["scale"] / 1000)
        s = ET.SubElement(f, "Source", {
            "Camera": str(cam["number"]), "Width": str(cam["width"]),
            "Height": str(cam["height"])})
        if cam["rate"] != 1 or cam["scale"] != 1:
            s.set("Rate", str(cam["rate"]))
            s.set("Scale", str(cam["scale"]))
        s.set("Length", str(frames))
        if "offset_ms" in cam:
            s.set("Offset", str(cam["offset_ms"]))
        s.text = cam.get("file") or f"{name}.cam{cam['number']}.avi"
    ET.SubElement(f, "TimeFormat").text = "Milliseconds"
    # Stops before starts at one time, so a speaker who stops and another
    # who starts at that moment read as a clean hand-over.
    order = {STOP_SPEAKING: 0, SIT: 1, STAND_SCREEN: 2}
    for time, kind, params, text in sorted(meeting.events, key=lambda e: (e[0], order.get(e[1], 3))):
        ev = ET.SubElement(f, "Event")
        ET.SubElement(ev, "ID").text = str(ids[kind])
        ET.SubElement(ev, "Time").text = str(time)
        ET.SubElement(ev, "Text").text = text
        p = ET.SubElement(ev, "Parameters")
        for key, value in params:
            ET.SubElement(p, key).text = str(value)
    ET.indent(root)
    return '<?xml version="1.0"?>\n' + ET.tostring(root, encoding="unicode") + "\n"


def fragment(meeting, persons, name):
    """The layout fragment as a Prolog text."""
    layout = meeting.layout
    # Texts of the meeting reach Prolog only as quoted atoms, never inside a
    # comment or a clause's text of their own.
    lines = [
        "% Layout facts for one meeting in one room, written by tools/meeting/build_meeting.py;",
        "% consult after the configuration.",
        ":- encoding(utf8).",
        ":- multifile fixed_visible/3, rule_configuration/6.",
        ":- dynamic fixed_visible/3, rule_configuration/6.",
        "",
        "% The meeting and its room; the meeting's events name persons by letter,",
        "% and the speakers were:",
        f"layout_meeting({quoted_atom(name)}, {quoted_atom(layout.get('name', ''))}).",
    ]
    for speaker, person in sorted(persons.items(), key=lambda sp: sp[1]):
        lines.append(f"layout_speaker({person}, {quoted_atom(spoken_name(layout, speaker, person))}).")
    if "presenter" in layout:
        # A room with a presenter (person a) before an audience: the
        # configuration may direct it otherwise than a table.
        lines += ["", "% The presenter of the room.", "layout_presenter(a)."]
    seated = set(persons.values())
    if "presenter" in layout:
        seated.discard("a")
    views = []
    for cam in layout["cameras"]:
        ratio = cam.get("close_ratio")
        if not ratio:
            continue
        for person, (x, y) in sorted(cam["persons"].items()):
            if person not in seated:
                continue
            vid = CLOSE_VIEW_BASE_ID + PERSONS.index(person)
            cx, cy, rect = close_view(cam, x, y, ratio)
            views.append((cam, vid, ratio, cx, cy, rect, person))
    lines += ["", "% Close view of each seated person: Parent, VirtualId, Ratio, CenterX, CenterY (pixels)."]
    for cam, vid, ratio, cx, cy, rect, person in views:
        lines.append(f"rule_configuration(s_fixed_virtual_cameras, {cam['number']}, {vid}, {ratio}, {cx}, {cy}).")
    lines += ["", "% How well each seated person is seen in each camera and close view (0 to 1)."]
    for cam in layout["cameras"]:
        full = (0, 0, cam["width"], cam["height"])
        for person, (x, y) in sorted(cam["persons"].items()):
            if person not in seated:
                continue
            vis = head_visibility(x, y, full, cam["number"])
            if vis is not None and vis > 0:
                lines.append(f"fixed_visible({person}, {cam['number']}, {vis:.3f}).")
    if "presenter" in layout:
        # The presenter's cameras see the presenter where the layout puts
        # the head; the moving view that follows the head is scored by the
        # rule base from the Teacher observations.
        for number, (x, y) in sorted(layout["presenter"]["cameras"].items()):
            cam = camera_by_number(layout, int(number))
            vis = head_visibility(x, y, (0, 0, cam["width"], cam["height"]), cam["number"])
            if vis is not None and vis > 0:
                lines.append(f"fixed_visible(a, {cam['number']}, {vis:.3f}).")
    for cam, vid, ratio, cx, cy, rect, person in views:
        number = cam["number"] * 10000 + vid
        for other, (x, y) in sorted(cam["persons"].items()):
            if other not in seated:
                continue
            vis = head_visibility(x, y, rect, cam["number"])
            if vis is not None and vis > 0:
                lines.append(f"fixed_visible({other}, {number}, {vis:.3f}).")
    spans = camera_spans(layout)
    if spans:
        # The director never puts a camera on air where its file has no
        # picture: config/editor.pl reads these spans.
        lines += ["", "% The programme times (ms) each camera's file covers: Camera, First, End.",
                  ":- multifile layout_camera_span/3.", ":- dynamic layout_camera_span/3."]
        lines += [f"layout_camera_span({n}, {a}, {b})." for n, a, b in spans]
    return "\n".join(lines) + "\n"


def camera_spans(layout):
    """(camera, first ms, end ms) of every camera recorded to a file: from its
    offset on the microphones' time line for its length, rounded as the
    exporters round it, so that the cut and the edit agree."""
    spans = []
    for cam in layout["cameras"]:
        if "file" not in cam or "offset_ms" not in cam or not cam.get("frames"):
            continue
        length = round_half_away(cam["frames"] * 1000 * cam["scale"] / cam["rate"])
        spans.append((cam["number"], cam["offset_ms"], cam["offset_ms"] + length))
    return spans


def parse_slides_at(text):
    """Milliseconds of a comma-separated list of seconds ("12.5,80")."""
    times = []
    for field in text.split(","):
        ms = seconds_ms(field.strip())
        if ms is None:
            raise BuildError(f"--slides-at: {field.strip()!r} is not a time of at most {MAX_MS} ms in seconds")
        times.append(ms)
    return times


def build(timeline, layout_path, meeting_path, fragment_path, length_ms=None, name=None,
          join_gap_ms=DEFAULT_JOIN_GAP_MS, avfacts=None, slides_at=(), slide_every_ms=None,
          cameras=None, mics=(), camera_offsets=None, avalign=None, max_offset=None,
          warn=lambda text: None):
    """Writes the meeting and its fragment; both are made in full before
    either file is saved. The slide changes are the timeline's, those at
    the times slides_at (ms) and, with slide_every_ms, those every so many
    ms of the presenter's talk (see slide_times); by default none.
    cameras ({number: path}) are the camera files, aligned against mics
    ([(name, path)]) or placed by camera_offsets ({number: seconds}); a
    camera file that does not overlap the meeting is refused, and warn(text)
    is told of an offset larger than the meeting."""
    if not 0 <= join_gap_ms <= MAX_MS:
        raise BuildError(f"the join gap must be from 0 to {MAX_MS} ms")
    if length_ms is not None and not 1 <= length_ms <= MAX_MS:
        raise BuildError(f"the length must be from 1 to {MAX_MS} ms (what the program holds)")
    if slide_every_ms is not None and not 1000 <= slide_every_ms <= MAX_MS:
        raise BuildError(f"the slide period must be from 1000 to {MAX_MS} ms")
    layout = load_layout(layout_path)
    known = ", ".join(person_shown(layout, p) for p in layout["seated"])
    lettered = []
    for person, path in mics:
        letter = person_letter(layout, person)
        if letter is None:
            raise BuildError(f"--mic {person}: the name must be the person of the layout whose "
                             f"microphone it is (one of {known})")
        lettered.append((letter, path))
    # From here on a microphone is its person's letter: avalign and the
    # timeline's speakers (avlisten was given the letters) name it so.
    mics = lettered
    if cameras:
        for number, path in sorted(cameras.items()):
            if number not in [c["number"] for c in layout["cameras"]]:
                raise BuildError(f"--camera {number}: the layout has no camera {number}")
            # The path is the Source's text: the document must hold it as given.
            if not document_text(path):
                raise BuildError(f"--camera {number}: the file name {path!r} holds a character "
                                 "a document cannot hold")
        apply_probes(layout, align_cameras(cameras, list(mics), dict(camera_offsets or {}),
                                           avalign, max_offset))
    elif camera_offsets:
        raise BuildError("--camera-offset places a camera file; give the file with --camera")
    for cam in layout["cameras"]:
        for key in ("width", "height"):
            if key not in cam:
                raise BuildError(f"{layout_path}: camera {cam['number']} needs {key!r}, or its "
                                 f"file: --camera {cam['number']}=FILE gives its picture size")
    read_turns, timeline_slides = read_timeline_document(timeline, avfacts)
    turns = merge_turns(read_turns, join_gap_ms)
    if not turns:
        raise BuildError(f"{timeline}: no speech in the timeline")
    if length_ms is None:
        length_ms = uem_length_ms(timeline) or max(e for _, e, _ in turns)
    for cam in layout["cameras"]:
        if "frames" not in cam and length_ms * cam["rate"] / cam["scale"] / 1000 > MAX_MS:
            raise BuildError(f"camera {cam['number']}: {length_ms} ms at {cam['rate']}/{cam['scale']} "
                             "frames per second are more frames than the program holds")
    name = name if name is not None else os.path.splitext(os.path.basename(timeline))[0]
    if not document_text(name):
        raise BuildError(f"the meeting name {name!r} holds a character a document cannot hold")
    check_overlap(layout, length_ms, warn)
    persons = assign_persons(layout, turns, {name for name, _ in mics})
    slides = list(timeline_slides) + list(slides_at)
    if slide_every_ms is not None and "presenter" in layout:
        presenter = next(s for s, p in persons.items() if p == "a")
        slides += slide_times(slide_every_ms, turns, presenter, length_ms)
    if (slides_at or slide_every_ms is not None) and not ("presenter" in layout and "screen" in layout):
        raise BuildError("slide changes need a layout with a presenter and a projection screen")
    meeting = Meeting(layout, turns, length_ms, slides)
    build_speaking(meeting, persons)
    if "presenter" in layout:
        build_presenter(meeting, persons)
    meeting_text = meeting_document(meeting, name)
    fragment_text = fragment(meeting, persons, name)
    for path, text in ((meeting_path, meeting_text), (fragment_path, fragment_text)):
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        save_file(path, text)
    return meeting, persons


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--timeline", required=True, help="RTTM file or Transcriber .trs")
    ap.add_argument("--layout", required=True, help="room layout (JSON)")
    ap.add_argument("--meeting", required=True, help="AVEvents file to write")
    ap.add_argument("--fragment", required=True, help="configuration fragment to write")
    ap.add_argument("--length-ms", type=int, help="meeting length (default: the .uem region or the last speech)")
    ap.add_argument("--name", help="meeting name (default: the timeline's file name)")
    ap.add_argument("--join-gap-ms", type=int, default=DEFAULT_JOIN_GAP_MS,
                    help="join one speaker's turns closer than this (default %(default)s)")
    ap.add_argument("--slides-at", type=str, metavar="SECONDS,...",
                    help="slide changes at these times in seconds (default: only the timeline's)")
    ap.add_argument("--slide-every-ms", type=int, metavar="N",
                    help="a slide change every N ms from the presenter's first speech, each while the "
                         "presenter speaks (default: none)")
    ap.add_argument("--camera", action="append", default=[], metavar="N=FILE",
                    help="the recording of camera N: its rate, size, length and offset come from "
                         "the file (repeatable)")
    ap.add_argument("--mic", action="append", default=[], metavar="NAME=FILE",
                    help="the microphone of person NAME of the layout: the time line the cameras are "
                         "aligned to; the timeline's speaker NAME is that person (repeatable)")
    ap.add_argument("--camera-offset", action="append", default=[], metavar="N=SECONDS",
                    help="where camera N's file begins on the microphones' time line, in seconds, "
                         "for a camera without sound (repeatable)")
    ap.add_argument("--max-offset", type=float, metavar="SECONDS",
                    help="search a camera's offset this far either way (default: avalign's)")
    ap.add_argument("--avfacts", help="the avfacts program (default: $AVFACTS, build/avfacts, the PATH)")
    ap.add_argument("--avalign", help="the avalign program (default: $AVALIGN, build/avalign, the PATH)")
    args = ap.parse_args(argv)
    try:
        slides_at = parse_slides_at(args.slides_at) if args.slides_at is not None else []
        cameras = {}
        for text in args.camera:
            number, path = parse_camera_file(text)
            if number in cameras:
                raise BuildError(f"--camera {number}: the camera is given twice")
            cameras[number] = path
        offsets = {}
        for text in args.camera_offset:
            number, seconds = parse_camera_offset(text)
            if number in offsets:
                raise BuildError(f"--camera-offset {number}: the camera is given twice")
            offsets[number] = seconds
        if args.max_offset is not None and not (math.isfinite(args.max_offset) and
                                                0 < args.max_offset <= MAX_CAMERA_OFFSET_S):
            raise BuildError(f"--max-offset must be above 0 and at most {MAX_CAMERA_OFFSET_S} seconds")
        mics = [parse_mic(text) for text in args.mic]
        build(args.timeline, args.layout, args.meeting, args.fragment,
              args.length_ms, args.name, args.join_gap_ms, args.avfacts, slides_at, args.slide_every_ms,
              cameras, mics, offsets, args.avalign, args.max_offset,
              lambda text: print(f"{ap.prog}: warning: {text}", file=sys.stderr))
    except (ToolError, OSError) as e:
        print(f"{ap.prog}: error: {' '.join(str(e).split())}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
