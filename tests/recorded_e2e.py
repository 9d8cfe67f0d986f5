#!/usr/bin/env python3
"""End to end: a tiny generated recorded meeting (30 s, four microphones,
three cameras of 160x90, camera 3 without sound) directed from the
recordings alone by tools/recorded/direct_recording.py, the first 10 s
rendered, and again from one recorder file whose channels are the
microphones. Checks the video's streams and length, the cameras' offsets
against the true ones, the timeline read back by the program's own
reader, the persons on their seats, the edits' sound, and that a failing
phase ends the run with one line and leaves the output folder as it was.

Exits 77 (a skip for CTest) when melt, ffmpeg, ffprobe or espeak-ng is
missing.

    recorded_e2e.py --build BUILD --work DIR
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RECORDED = os.path.join(ROOT, "tools", "recorded")
PREVIEW_S = 10


def run(cmd, expect=0):
    result = subprocess.run(cmd, capture_output=True, text=True, stdin=subprocess.DEVNULL)
    if expect is not None and result.returncode != expect:
        sys.exit(f"status {result.returncode}, expected {expect}: {' '.join(cmd)}\n{result.stderr}")
    return result


def streams(video):
    out = run(["ffprobe", "-v", "error", "-show_entries",
               "stream=codec_type,width,height,r_frame_rate,duration", "-of", "json", video]).stdout
    return {s["codec_type"]: s for s in json.loads(out)["streams"]}


def speech_events(avfacts, path, folder):
    """(time ms, kind, person, speaker) of the Start/Stop speaking events of
    a document or timeline as the program reads it."""
    saved = os.path.join(folder, "read.xml")
    run([avfacts, "--input", os.path.abspath(path), "--events", saved])
    root = ET.parse(saved).getroot()
    types = {t.findtext("ID"): t.findtext("Name") for t in root.iter("Type")}
    found = []
    for e in root.iter("Event"):
        kind = types.get(e.findtext("ID"), "")
        if kind.lower() in ("start speaking", "stop speaking"):
            found.append((int(e.findtext("Time")), kind.lower(), e.findtext("Parameters/Person"),
                          e.findtext("Parameters/Speaker") or e.findtext("Text")))
    return found


def spans(events):
    """{name: [(start, stop)]} of speaking events."""
    open_at, out = {}, {}
    for time, kind, _, name in events:
        if kind == "start speaking":
            open_at.setdefault(name, time)
        elif name in open_at:
            out.setdefault(name, []).append((open_at.pop(name), time))
    return out


def truth_spans(path):
    out = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.split()
            start, length = float(fields[3]), float(fields[4])
            out.setdefault(fields[7], []).append((round(start * 1000), round((start + length) * 1000)))
    return out


def timeline_failures(avfacts, out, true, work, failures):
    """Adds to failures what is wrong with the timeline heard into out
    and the persons' seats; returns the heard speech."""
    heard = spans(speech_events(avfacts, os.path.join(out, "meeting.rttm"), work))
    if not heard or not set(heard) <= set("abcd"):
        failures.append(f"{out}: the timeline's speakers are {sorted(heard)}")
    for name, own in heard.items():
        length = sum(b - a for a, b in own)
        if overlap(own, true.get(name, [])) < 0.6 * length:
            failures.append(f"{out}: {name}: {overlap(own, true.get(name, []))} of {length} ms heard are "
                            f"{name}'s true speech")
    seats = {(person, name) for _, _, person, name in speech_events(avfacts, os.path.join(out, "meeting.xml"),
                                                                   work)}
    if any(person != name for person, name in seats):
        failures.append(f"{out}: persons on the wrong seats: {sorted(seats)}")
    return heard


def overlap(a, b):
    return sum(max(0, min(y, d) - max(x, c)) for x, y in a for c, d in b)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--work", required=True)
    args = ap.parse_args()
    missing = [t for t in ("melt", "ffmpeg", "ffprobe", "espeak-ng") if shutil.which(t) is None]
    if missing:
        print(f"SKIP: the recorded example needs {', '.join(missing)}")
        return 77
    build = os.path.abspath(args.build)
    avfacts = os.path.join(build, "avfacts")
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    rec = os.path.join(args.work, "rec")
    out = os.path.join(args.work, "out")
    run([sys.executable, os.path.join(RECORDED, "make_recording.py"), "--out", rec, "--minutes", "0.5",
         "--video-size", "160x90", "--silent-camera", "3", "--quiet"])
    with open(os.path.join(rec, "truth_offsets.json"), encoding="utf-8") as f:
        truth = {c["number"]: c for c in json.load(f)["cameras"]}
    mics = [f"--mic={p}={os.path.join(rec, 'mics', p + '.wav')}" for p in "abcd"]
    cameras = [f"--camera={n}={os.path.join(rec, truth[n]['file'])}" for n in sorted(truth)]
    command = [sys.executable, os.path.join(RECORDED, "direct_recording.py"), "--build", build,
               "--layout", os.path.join(rec, "layout.json"), "--preview-seconds", str(PREVIEW_S),
               *mics, *cameras]
    result = run(command + ["--out", out, f"--camera-offset=3={truth[3]['offset_ms'] / 1000}"])
    failures = []
    phases = [l.split(":")[1].strip() for l in result.stderr.splitlines() if l.startswith("direct_recording:")]
    for phase in ("listen", "build", "direct", "edit", "render"):
        if phase not in phases:
            failures.append(f"no progress line of the {phase} phase: {result.stderr!r}")

    # The video: picture and sound, as long as asked, the first camera's size.
    found = streams(os.path.join(out, "meeting.mp4"))
    if set(found) != {"video", "audio"}:
        failures.append(f"meeting.mp4 has the streams {sorted(found)}")
    for kind, s in found.items():
        if abs(float(s.get("duration", 0)) - PREVIEW_S) > 0.1:
            failures.append(f"meeting.mp4: the {kind} lasts {s.get('duration')} s, not {PREVIEW_S} s")
    video = found.get("video", {})
    if (video.get("width"), video.get("height"), video.get("r_frame_rate")) != (160, 90, "25/1"):
        failures.append(f"meeting.mp4: {video.get('width')}x{video.get('height')} at {video.get('r_frame_rate')}")

    # The sources: each camera's rate and length from its file, its offset
    # within a frame of the true one (camera 3's from the option, exact).
    root = ET.parse(os.path.join(out, "meeting.xml")).getroot()
    for s in root.iter("Source"):
        cam = truth[int(s.get("Camera"))]
        error = abs(int(s.get("Offset")) - cam["offset_ms"])
        frame_ms = 1000 * cam["scale"] / cam["rate"]
        if error >= (1 if cam["number"] == 3 else frame_ms):
            failures.append(f"camera {cam['number']}: offset {s.get('Offset')} ms, true {cam['offset_ms']} ms")
        if (int(s.get("Rate")), int(s.get("Scale")), int(s.get("Length"))) != \
                (cam["rate"], cam["scale"], cam["frames"]):
            failures.append(f"camera {cam['number']}: {s.get('Rate')}/{s.get('Scale')} fps, "
                            f"{s.get('Length')} frames; the file has {cam['rate']}/{cam['scale']}, {cam['frames']}")

    # The timeline as the program reads it: the persons' names; most of each
    # one's speech is their own true speech; in the meeting each is on the
    # layout's seat of the same name.
    true = truth_spans(os.path.join(rec, "truth.rttm"))
    heard = timeline_failures(avfacts, out, true, args.work, failures)

    # The edits carry the microphones' sound.
    with open(os.path.join(out, "meeting.otio"), encoding="utf-8") as f:
        tracks = json.load(f)["tracks"]["children"]
    if [t["kind"] for t in tracks] != ["Video"] + ["Audio"] * 4:
        failures.append(f"meeting.otio: tracks {[t['kind'] for t in tracks]}")
    edit = ET.parse(os.path.join(out, "meeting.mlt")).getroot()
    if len(edit.findall("tractor[@id='main']/transition[@mlt_service='mix']")) != 4:
        failures.append("meeting.mlt: the four microphones are not mixed in")
    if not os.path.isfile(os.path.join(out, "meeting.edl")):
        failures.append("no meeting.edl")

    # One recorder file whose channels are the microphones (the mixdown:
    # channel k is person k), not in the order of the persons: the same
    # persons heard, each from their own channel, and the edit hears the
    # channels as files of their own in the output folder.
    # Into a folder holding an older run's render and a link for the EDL:
    # the render of the earlier run goes (this run renders none), the EDL
    # replaces the file the link points to. avdirector's grid is bounded
    # by the meeting (the microphones' length).
    multi = os.path.join(args.work, "multi")
    os.makedirs(multi)
    with open(os.path.join(multi, "meeting.mp4"), "w") as f:
        f.write("an older render")
    kept_edl = os.path.join(args.work, "kept.edl")
    with open(kept_edl, "w") as f:
        f.write("an older cut")
    os.symlink(kept_edl, os.path.join(multi, "meeting.edl"))
    wrapped = os.path.join(args.work, "build")
    os.makedirs(wrapped)
    for program in ("avlisten", "avalign", "avfacts"):
        os.symlink(os.path.join(build, program), os.path.join(wrapped, program))
    director_args = os.path.join(args.work, "avdirector.args")
    with open(os.path.join(wrapped, "avdirector"), "w") as f:
        f.write(f"#!/bin/sh\necho \"$@\" > '{director_args}'\nexec '{build}/avdirector' \"$@\"\n")
    os.chmod(os.path.join(wrapped, "avdirector"), 0o755)
    mixdown = os.path.join(rec, "mixdown.wav")
    channels = [f"--mic={p}={k}" for p, k in (("c", 3), ("a", 1), ("d", 4), ("b", 2))]
    run([wrapped if a == build else a for a in command if a not in mics + ["--preview-seconds", str(PREVIEW_S)]]
        + channels + ["--input", mixdown, "--out", multi, "--no-render", "--quiet",
           f"--camera-offset=3={truth[3]['offset_ms'] / 1000}"])
    if os.path.exists(os.path.join(multi, "meeting.mp4")):
        failures.append("an older render stayed beside a new edit")
    with open(kept_edl) as f:
        if not (os.path.islink(os.path.join(multi, "meeting.edl")) and f.read().startswith("TITLE:")):
            failures.append("the EDL did not replace the file its link in --out points to")
    mixdown_ms = round(float(run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                  "csv=p=0", mixdown]).stdout) * 1000)
    with open(director_args) as f:
        told = f.read().split()
    if "-length" not in told or abs(int(told[told.index("-length") + 1]) - mixdown_ms) > 50:
        failures.append(f"avdirector's grid is not bounded by the meeting's {mixdown_ms} ms: {told}")
    timeline_failures(avfacts, multi, true, args.work, failures)
    flacs = [os.path.join(os.path.abspath(multi), f"mic-{p}.flac") for p in "cadb"]
    with open(os.path.join(multi, "meeting.otio"), encoding="utf-8") as f:
        heard_files = [c["media_reference"]["target_url"] for t in json.load(f)["tracks"]["children"]
                       if t["kind"] == "Audio" for c in t["children"] if c.get("media_reference")]
    if sorted(set(heard_files)) != sorted(flacs) \
            or not all(os.path.isfile(f) for f in flacs):
        failures.append(f"the recorder's channels as heard by the edit: {sorted(set(heard_files))}")

    # A failing phase: one line naming it; the output folder as it was.
    before = {n: os.path.getmtime(os.path.join(out, n)) for n in os.listdir(out)}
    # The layout against the inputs is checked before any phase ("error").
    cases = [("error", mics[:3] + [f"--mic=d={os.path.join(rec, 'nothing.wav')}"], cameras, []),
             ("listen", mics[:3] + [f"--mic=d={os.path.join(rec, 'layout.json')}"], cameras, []),
             ("build", mics, cameras, []),  # camera 3 has no sound and no offset
             # Camera 1 placed wholly before the microphones (a black cut, status 0, before).
             ("build", mics, cameras, ["--camera-offset=1=-300", f"--camera-offset=3={truth[3]['offset_ms'] / 1000}"]),
             ("error", channels[:3] + ["--mic=e=2"], cameras, ["--input", mixdown]),  # no person e
             ("error", mics, cameras[:2], []),  # the layout's camera 3 without its file
             ("listen", channels[:3] + ["--mic=b=5"], cameras, ["--input", mixdown])]  # 4 channels
    for phase, mic_args, camera_args, extra in cases:
        bad = [a for a in command if a not in mics + cameras] + mic_args + camera_args + extra
        result = run(bad + ["--out", out, "--quiet"], expect=1)
        lines = result.stderr.splitlines()
        if len(lines) != 1 or not lines[0].startswith(f"direct_recording: {phase}: "):
            failures.append(f"a failing {phase} phase: {result.stderr!r}")
        after = {n: os.path.getmtime(os.path.join(out, n)) for n in os.listdir(out)}
        if after != before:
            failures.append(f"a failing {phase} phase changed the output folder: {sorted(after)}")

    for f in failures:
        print(f)
    print(f"recorded example: {len(heard)} speakers heard, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
