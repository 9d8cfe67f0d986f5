#!/usr/bin/env python3
"""Builds a complete AVEvents meeting from a who-speaks-when timeline and a
room layout, for the built-in rule base to direct.

The timeline is an RTTM file (speaker diarization reference format) or a
Transcriber transcript (.trs). The layout (a JSON file, see config/layouts/)
names the cameras and where each person sits in them. The builder writes:

  * the meeting document: sources (one per camera), Start/Stop speaking
    events with the speaker's name, and for a seminar the presenter's
    Teacher observations, Stand screen / Sit movements, the projection
    screen's Silverscreen corners and Prezentation exchange slide changes;
  * a configuration fragment for the same layout: how visible each seated person is in
    each camera (fixed_visible/3, computed the way the rule base scores a
    head it sees), and a close view of every seated person as a fixed
    virtual camera (s_fixed_virtual_cameras).

Usage:
  build_meeting.py --timeline ES2011a.rttm --layout config/layouts/table4.json \
      --meeting out/meeting.xml --fragment out/layout.pl [--length-ms N]
"""

import argparse
import json
import math
import os
import sys
import tempfile
import xml.etree.ElementTree as ET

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
PERSONS = "abcdef"

# Pauses shorter than this inside one speaker's speech belong to the turn.
DEFAULT_JOIN_GAP_MS = 1000


class BuildError(Exception):
    pass


# ---- timelines ----

def read_rttm(path):
    """Returns [(start_ms, end_ms, speaker)] from an RTTM file."""
    turns = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            fields = line.split()
            if not fields or fields[0].startswith("#"):
                continue
            if fields[0] != "SPEAKER" or len(fields) < 8:
                raise BuildError(f"{path}:{number}: not an RTTM SPEAKER line")
            try:
                start = float(fields[3])
                duration = float(fields[4])
            except ValueError:
                raise BuildError(f"{path}:{number}: start or duration is not a number")
            if start < 0 or duration < 0:
                raise BuildError(f"{path}:{number}: negative start or duration")
            turns.append((round_half_away(start * 1000), round_half_away((start + duration) * 1000),
                          fields[7]))
    return turns


def read_trs(path):
    """Returns [(start_ms, end_ms, speaker)] from a Transcriber transcript:
    one entry per speaker of every Turn (overlap turns name several)."""
    try:
        root = ET.parse(path).getroot()
    except ET.ParseError as e:
        raise BuildError(f"{path}: not well-formed XML: {e}")
    if root.tag != "Trans":
        raise BuildError(f"{path}: not a Transcriber transcript")
    names = {}
    for spk in root.iter("Speaker"):
        if spk.get("id"):
            names[spk.get("id")] = spk.get("name") or spk.get("id")
    turns = []
    for turn in root.iter("Turn"):
        speakers = (turn.get("speaker") or "").split()
        try:
            start = float(turn.get("startTime"))
            end = float(turn.get("endTime"))
        except (TypeError, ValueError):
            continue
        for s in speakers:
            turns.append((round_half_away(start * 1000), round_half_away(end * 1000), names.get(s, s)))
    return turns


def read_timeline(path):
    if path.endswith(".trs"):
        return read_trs(path)
    return read_rttm(path)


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
    """End of the scored region from a .uem file beside the timeline, if any."""
    uem = os.path.splitext(timeline_path)[0] + ".uem"
    if not os.path.exists(uem):
        return None
    with open(uem, encoding="utf-8") as f:
        ends = [float(line.split()[3]) for line in f if len(line.split()) >= 4]
    return round_half_away(max(ends) * 1000) if ends else None


# ---- layout ----

def load_layout(path):
    with open(path, encoding="utf-8") as f:
        layout = json.load(f)
    cameras = layout.get("cameras")
    if not cameras:
        raise BuildError(f"{path}: a layout needs cameras")
    # Everything from the layout ends up in Prolog facts: only known person
    # letters and plain numbers get through.
    def number(value, what, positive=True):
        if isinstance(value, bool) or not isinstance(value, (int, float)) or (positive and value <= 0):
            raise BuildError(f"{path}: {what} must be a {'positive ' if positive else ''}number")

    def position(value, what):
        if not isinstance(value, list) or len(value) != 2:
            raise BuildError(f"{path}: {what} must be [x, y]")
        for v in value:
            number(v, what, positive=False)

    seated = layout.setdefault("seated", PERSONS)
    if not isinstance(seated, str) or not seated or any(p not in PERSONS for p in seated):
        raise BuildError(f"{path}: seated must be persons among {PERSONS}")
    for cam in cameras:
        for key in ("number", "width", "height"):
            if not isinstance(cam.get(key), int) or isinstance(cam.get(key), bool) or cam[key] <= 0:
                raise BuildError(f"{path}: camera {cam.get('number')}: {key} must be a positive integer")
        cam.setdefault("rate", 25)
        cam.setdefault("scale", 1)
        cam.setdefault("persons", {})
        for key in ("rate", "scale"):
            if not isinstance(cam[key], int) or cam[key] <= 0:
                raise BuildError(f"{path}: camera {cam['number']}: {key} must be a positive integer")
        if "close_ratio" in cam:
            number(cam["close_ratio"], f"camera {cam['number']}: close_ratio")
        for person, xy in cam["persons"].items():
            if person not in PERSONS:
                raise BuildError(f"{path}: camera {cam['number']}: person {person!r} is not one of {PERSONS}")
            position(xy, f"camera {cam['number']}: position of {person}")
    if "presenter" in layout:
        for number_text, xy in layout["presenter"].get("cameras", {}).items():
            if not number_text.isdigit():
                raise BuildError(f"{path}: presenter camera {number_text!r} is not a camera number")
            position(xy, f"presenter position in camera {number_text}")
    if "screen" in layout:
        screen = layout["screen"]
        if not isinstance(screen.get("camera"), int) or len(screen.get("corners", [])) != 4:
            raise BuildError(f"{path}: screen needs a camera number and four corners")
        for xy in screen["corners"]:
            position(xy, "screen corner")
    return layout


def camera_by_number(layout, number):
    for cam in layout["cameras"]:
        if cam["number"] == number:
            return cam
    raise BuildError(f"layout has no camera {number}")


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
    def __init__(self, layout, turns, length_ms):
        self.layout = layout
        self.turns = turns
        self.length_ms = length_ms
        self.events = []  # (time, type, [(name, value)])

    def add(self, time, kind, params, text=""):
        self.events.append((int(time), kind, params, text))


def assign_persons(layout, turns):
    """Speaker name -> person letter. A seminar's presenter (the speaker with
    the most speech unless the layout names one) is a; the rest follow in
    the order they first speak."""
    speech = {}
    first = {}
    for start, end, speaker in turns:
        speech[speaker] = speech.get(speaker, 0) + end - start
        first.setdefault(speaker, start)
    order = sorted(speech, key=lambda s: first[s])
    persons = {}
    letters = list(layout.get("seated", PERSONS))
    if "presenter" in layout:
        presenter = layout["presenter"].get("speaker") or max(speech, key=lambda s: speech[s])
        persons[presenter] = "a"
        letters = [p for p in letters if p != "a"]
    for speaker in order:
        if speaker in persons:
            continue
        if not letters:
            raise BuildError(f"the layout seats fewer persons than the timeline's {len(speech)} speakers")
        persons[speaker] = letters.pop(0)
    return persons


def build_speaking(meeting, persons):
    for start, end, speaker in meeting.turns:
        if start >= meeting.length_ms:
            continue
        # The person letter, not the speaker's name: any text is safe this
        # way, and the name stays in the event's text for people.
        person = persons[speaker]
        meeting.add(start, START_SPEAKING, [("Person", person)], speaker)
        meeting.add(min(end, meeting.length_ms), STOP_SPEAKING, [("Person", person)], speaker)


def build_presenter(meeting, persons):
    """Teacher observations of the presenter while at the screen, movements,
    the screen's corners and slide changes. The presenter stands at the
    screen while speaking and sits down after a long silence; slides change
    when the presenter takes the floor back and every SlideEvery ms of
    presenter speech."""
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
    slide_every = pres.get("slide_every_ms", 90000)
    standing = False
    last_end = None
    last_slide = None
    for start, end in spans:
        if not standing or (last_end is not None and start - last_end >= sit_after):
            meeting.add(start, STAND_SCREEN, [("Individual", "a")], speaker)
            standing = True
        if screen and (last_slide is None or start - last_slide >= slide_every // 3):
            meeting.add(start, SLIDE, [("Camera", screen["camera"])])
            last_slide = start
        t = start
        while t < min(end, meeting.length_ms):
            if screen and t - last_slide >= slide_every:
                meeting.add(t, SLIDE, [("Camera", screen["camera"])])
                last_slide = t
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
        meeting.add(min(spans[-1][1], meeting.length_ms), SIT, [("Individual", "a")], speaker)


def write_meeting(meeting, path, name):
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
        frames = round_half_away(meeting.length_ms * cam["rate"] / cam["scale"] / 1000)
        s = ET.SubElement(f, "Source", {
            "Camera": str(cam["number"]), "Width": str(cam["width"]),
            "Height": str(cam["height"])})
        if cam["rate"] != 1 or cam["scale"] != 1:
            s.set("Rate", str(cam["rate"]))
            s.set("Scale", str(cam["scale"]))
        s.set("Length", str(frames))
        s.text = f"{name}.cam{cam['number']}.avi"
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
    atomic_write(path, '<?xml version="1.0"?>\n' + ET.tostring(root, encoding="unicode") + "\n")


def write_fragment(meeting, persons, path, name):
    layout = meeting.layout
    lines = [
        f"% Layout facts for the meeting {name} in the room \"{layout.get('name', '?')}\".",
        "% Written by tools/meeting/build_meeting.py; consult after the configuration.",
        ":- multifile fixed_visible/3, rule_configuration/6.",
        ":- dynamic fixed_visible/3, rule_configuration/6.",
        "",
        "% The meeting's events name persons by letter; the speakers were:",
    ]
    for speaker, person in sorted(persons.items(), key=lambda sp: sp[1]):
        # A name from a transcript may hold a line break: in a comment it
        # would end the comment and the rest would be read as clauses.
        name = "".join(c if c.isprintable() else " " for c in speaker)
        lines.append(f"%   {person}: {name}")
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
    atomic_write(path, "\n".join(lines) + "\n")


def atomic_write(path, text):
    """Writes beside the target and renames, so a failed write never leaves
    a half-written file in place of a good one."""
    directory = os.path.dirname(os.path.abspath(path))
    os.makedirs(directory, exist_ok=True)
    fd, tmp = tempfile.mkstemp(dir=directory, prefix=".tmp-")
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            f.write(text)
        os.chmod(tmp, 0o644)
        os.replace(tmp, path)
    except BaseException:
        os.unlink(tmp)
        raise


def build(timeline, layout_path, meeting_path, fragment_path, length_ms=None, name=None,
          join_gap_ms=DEFAULT_JOIN_GAP_MS):
    layout = load_layout(layout_path)
    turns = merge_turns(read_timeline(timeline), join_gap_ms)
    if not turns:
        raise BuildError(f"{timeline}: no speech in the timeline")
    if length_ms is None:
        length_ms = uem_length_ms(timeline) or max(e for _, e, _ in turns)
    name = name or os.path.splitext(os.path.basename(timeline))[0]
    persons = assign_persons(layout, turns)
    meeting = Meeting(layout, turns, length_ms)
    build_speaking(meeting, persons)
    if "presenter" in layout:
        build_presenter(meeting, persons)
    write_meeting(meeting, meeting_path, name)
    write_fragment(meeting, persons, fragment_path, name)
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
    args = ap.parse_args(argv)
    try:
        build(args.timeline, args.layout, args.meeting, args.fragment,
              args.length_ms, args.name, args.join_gap_ms)
    except (BuildError, OSError, json.JSONDecodeError) as e:
        print(f"build_meeting: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
