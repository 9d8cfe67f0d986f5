#!/usr/bin/env python3
"""End to end: cameras in time from the programme's first frame. A tiny
generated meeting (18 s, 320x180) whose camera 1 starts 2.5 s and camera 3
3.0 s after the microphones, and whose camera 2 ends at 12 s, directed and
rendered by tools/recorded/direct_recording.py. Checks that the director
puts no camera on air outside its recording, that the EDL and OTIO clips
start at programme time - offset and end within their media, and that the
rendered frames at the programme's start and end, and in the middle of every
shot, are the on-air camera's frame at programme time - offset (found by the
burned-in source time the generator draws in each camera's top right).
Then, with camera 2 placed at 1 s so that no camera covers the first
second: black video there, a BL event and an OTIO gap, and a warning; that
run is a --draft at --fps 30000/1001 (640 wide, that rate) whose render
says its progress, with the automix for its sound, within 1 LU of -16 LUFS. Last,
a one-camera table (the wide camera alone, a close view of each person):
every change of view is an EDL event, an OTIO clip and an xmeml clip item,
named by its view, the OTIO objects of known schema versions, the xmeml
clip items with their scale and centre, an audio track per microphone.

The layout has no close views, so every shot shows a camera whole and its
frames compare with the file's.

Exits 77 (a skip for CTest) when melt, ffmpeg, ffprobe or espeak-ng is
missing.

    recorded_time_e2e.py --build BUILD --work DIR
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RECORDED = os.path.join(ROOT, "tools", "recorded")
OFFSETS = {1: 2.5, 2: 0.0, 3: 3.0}
CAMERA_2_ENDS_S = 12.0
W, H = 320, 180
# The burned-in source time: the top right of the picture, its light
# text told from the dark ground.
STAMP = (160, 0, 160, 26)
INK = 110


def run(cmd, expect=0):
    result = subprocess.run(cmd, capture_output=True, stdin=subprocess.DEVNULL)
    if expect is not None and result.returncode != expect:
        sys.exit(f"status {result.returncode}, expected {expect}: {' '.join(cmd)}\n"
                 f"{result.stderr.decode(errors='replace')}")
    return result


def frames(video, start_s, seconds):
    """(pts s, gray bytes) of the frames of a video from start_s on."""
    start_s = max(start_s, 0)
    result = run(["ffmpeg", "-nostdin", "-hide_banner", "-ss", f"{start_s:.3f}", "-copyts",
                  "-i", video, "-frames:v", str(int(seconds * 30) + 1), "-vf", f"scale={W}:{H},showinfo",
                  "-f", "rawvideo", "-pix_fmt", "gray", "-"])
    raw = result.stdout
    times = re.findall(r"pts_time:\s*([0-9.]+)", result.stderr.decode(errors="replace"))
    size = W * H
    pics = [raw[i:i + size] for i in range(0, len(raw) - size + 1, size)]
    return [(float(t), p) for t, p in zip(times, pics) if float(t) >= start_s - 1e-3]


def stamp_distance(a, b):
    x0, y0, w, h = STAMP
    return sum((a[y * W + x] > INK) != (b[y * W + x] > INK)
               for y in range(y0, y0 + h) for x in range(x0, x0 + w))


def outputs(directed):
    """(time ms, camera) of the Output events."""
    root = ET.parse(directed).getroot()
    found = []
    for e in root.iter("Event"):
        cam = e.findtext("Parameters/Camera")
        if cam is not None:
            found.append((int(e.findtext("Time")), int(cam)))
    return found


OTIO_SCHEMAS = {"Timeline.1", "Stack.1", "Track.1", "Clip.1", "Gap.1", "ExternalReference.1",
                "MissingReference.1", "Effect.1", "RationalTime.1", "TimeRange.1"}


def otio_schemas(node, found):
    if isinstance(node, dict):
        if "OTIO_SCHEMA" in node:
            found.add(node["OTIO_SCHEMA"])
        for v in node.values():
            otio_schemas(v, found)
    elif isinstance(node, list):
        for v in node:
            otio_schemas(v, found)
    return found


# The table's persons by their own names, as a user names them: the layout
# and the microphones say "host", the rule base still sees a.
NAMES = {"a": "host", "b": "guest one", "c": "Zo\u00eb", "d": "d-4"}


def table_failures(work, rec, build, failures):
    """A one-camera table: the wide camera 3 alone, with a close view of
    each person, the persons named in the layout and on the microphones.
    Every change of view is an event of the EDL, a clip of the OTIO and of
    the xmeml file, each named by its view and its person's name; the
    timeline page names the close views so; the rule base's facts keep
    the letters."""
    with open(os.path.join(rec, "layout.json"), encoding="utf-8") as f:
        layout = json.load(f)
    layout["cameras"] = [dict(c, close_ratio=4, persons={NAMES[p]: xy for p, xy in c["persons"].items()})
                         for c in layout["cameras"] if c["number"] == 3]
    layout["seated"] = [NAMES[p] for p in layout["seated"]]
    path = os.path.join(work, "one.json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(layout, f)
    out = os.path.join(work, "one")
    said = run([sys.executable, os.path.join(RECORDED, "direct_recording.py"), "--build", build,
                "--layout", path, "--out", out, "--no-render",
                *[f"--mic={NAMES[p]}={os.path.join(rec, 'mics', p + '.wav')}" for p in "abcd"],
                f"--camera=3={os.path.join(rec, 'cameras', 'cam3.mp4')}", "--camera-offset=3=3.0"]).stderr.decode()
    if "aligning 1 camera\n" not in said or "listen: 4 microphones\n" not in said:
        failures.append(f"the one-camera run's progress: {said!r}")
    with open(os.path.join(out, "layout.pl"), encoding="utf-8") as f:
        facts = [l for l in f.read().splitlines() if l.startswith(("fixed_visible(", "layout_speaker("))]
    speakers = sorted(l for l in facts if l.startswith("layout_speaker("))
    if speakers != sorted(f"layout_speaker({p}, '{n}')." for p, n in NAMES.items()) or \
            any(n in l for l in facts if l.startswith("fixed_") for n in NAMES.values()):
        failures.append(f"the fragment's persons: {facts}")
    root = ET.parse(os.path.join(out, "directed.xml")).getroot()
    views = []
    for e in root.iter("Event"):
        p = e.find("Parameters")
        if p is not None and p.findtext("Camera") is not None:
            # A close view is a zoom of the camera, in either of the rule
            # base's spellings.
            view = (p.findtext("Camera"), p.findtext("zoomcenterx") or p.findtext("ZoomVCS1CenterX"),
                    p.findtext("zoomcentery") or p.findtext("ZoomVCS1CenterY"))
            if not views or views[-1] != view:
                views.append(view)
    close = sum(1 for v in views if v[1] is not None)
    if close < 2:
        failures.append(f"the one-camera table shows {close} close views; the test needs some")
    with open(os.path.join(out, "meeting.edl"), encoding="utf-8") as f:
        text = f.read()
    events = [l for l in text.splitlines() if l[:1].isdigit() and " BL " not in l]
    named = [l[len("* VIEW: "):].split(",")[0] for l in text.splitlines() if l.startswith("* VIEW: ")]
    if len(events) != len(views):
        failures.append(f"the EDL has {len(events)} camera events for {len(views)} views")
    if sum(1 for n in named if n.endswith(" close")) != close:
        failures.append(f"the EDL names the views {named}, {close} of them close views")
    if not {n[:-len(" close")] for n in named if n.endswith(" close")} <= set(NAMES.values()):
        failures.append(f"the EDL's close views {named} are not named by the persons' names")
    with open(os.path.join(out, "meeting.otio"), encoding="utf-8") as f:
        otio = json.load(f)
    unknown = otio_schemas(otio, set()) - OTIO_SCHEMAS
    if unknown:
        failures.append(f"OTIO objects of no known schema version: {sorted(unknown)}")
    clips = [c for c in otio["tracks"]["children"][0]["children"] if c["OTIO_SCHEMA"] == "Clip.1"]
    if [c["name"] for c in clips] != named:
        failures.append(f"OTIO clips {[c['name'] for c in clips]}, EDL views {named}")
    sound = [t for t in otio["tracks"]["children"] if t["kind"] == "Audio"]
    if len(sound) != 4:
        failures.append(f"OTIO has {len(sound)} audio tracks for 4 microphones")
    fcp = ET.parse(os.path.join(out, "meeting.fcp.xml")).getroot()
    items = fcp.findall("sequence/media/video/track/clipitem")
    if fcp.tag != "xmeml" or [i.findtext("name") for i in items] != named:
        failures.append(f"xmeml clip items {[i.findtext('name') for i in items]}, EDL views {named}")
    for i in items:
        scale = i.findtext("filter/effect/parameter[parameterid='scale']/value")
        centre = i.find("filter/effect/parameter[parameterid='center']/value")
        start, stop = int(i.findtext("start")), int(i.findtext("end"))
        cut_in, cut_out = int(i.findtext("in")), int(i.findtext("out"))
        if scale is None or centre is None or stop <= start or cut_out - cut_in != stop - start:
            failures.append(f"xmeml clip item {i.get('id')}: scale {scale}, {start}-{stop}, "
                            f"in {cut_in}-{cut_out}")
        elif i.findtext("name").endswith(" close") != (float(scale) == 400):
            failures.append(f"xmeml clip item {i.findtext('name')} at scale {scale}")
    if len(fcp.findall("sequence/media/audio/track")) != 4:
        failures.append("the xmeml file has no audio track per microphone")
    page = os.path.join(work, "one.svg")
    run([sys.executable, os.path.join(ROOT, "tools", "export", "avexport.py"), "timeline",
         "--input", os.path.join(out, "meeting.xml"), "--output", os.path.join(out, "directed.xml"),
         "--fragment", os.path.join(out, "layout.pl"), "--to", page, "--scale", "40"])
    labels = {"".join(t.itertext()) for t in ET.parse(page).getroot().iter("{http://www.w3.org/2000/svg}text")}
    closes = {n for n in named if n.endswith(" close")}
    # A label too long for its shot is shortened with an ellipsis.
    shown = lambda name: any(l == name or (l.endswith("\u2026") and name.startswith(l[:-1])) for l in labels)
    lettered = {f"{p} close" for p in NAMES} & labels
    if not all(shown(n) for n in closes) or lettered:
        failures.append(f"the timeline page has the labels {sorted(labels)}, not the views {sorted(closes)}")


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
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    rec = os.path.join(args.work, "rec")
    out = os.path.join(args.work, "out")
    run([sys.executable, os.path.join(RECORDED, "make_recording.py"), "--out", rec,
         "--minutes", "0.3", "--video-size", f"{W}x{H}", "--quiet",
         "--camera-offsets", ",".join(str(OFFSETS[n]) for n in sorted(OFFSETS))])
    cam = {n: os.path.join(rec, "cameras", f"cam{n}.mp4") for n in OFFSETS}
    # Camera 2 stops early: its file cut at 12 s.
    cut = os.path.join(rec, "cameras", "cam2-cut.mp4")
    run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-i", cam[2], "-t", str(CAMERA_2_ENDS_S),
         "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", cut])
    cam[2] = cut
    with open(os.path.join(rec, "layout.json"), encoding="utf-8") as f:
        layout = json.load(f)
    for c in layout["cameras"]:
        c.pop("close_ratio", None)
    wide = os.path.join(args.work, "wide.json")
    with open(wide, "w", encoding="utf-8") as f:
        json.dump(layout, f)
    def direct(folder, offsets, extra=("--quiet",)):
        return run([sys.executable, os.path.join(RECORDED, "direct_recording.py"), "--build", build,
                    "--layout", wide, "--out", folder, *extra,
                    *[f"--mic={p}={os.path.join(rec, 'mics', p + '.wav')}" for p in "abcd"],
                    *[f"--camera={n}={cam[n]}" for n in sorted(cam)],
                    *[f"--camera-offset={n}={offsets[n]}" for n in sorted(cam)]])

    result = direct(out, OFFSETS)
    failures = []
    if b"warning" in result.stderr:
        failures.append(f"a warning where every moment has a camera: {result.stderr!r}")

    # With camera 2 placed at 1 s, nothing covers the first second: black
    # in the video, BL in the EDL, a gap in OTIO, and a warning line.
    bare = os.path.join(args.work, "bare")
    # A draft at another rate, with the render's progress said as it goes.
    result = direct(bare, {**OFFSETS, 2: 1.0}, ["--draft", "--fps", "30000/1001", "--sound", "automix"])
    said = re.findall(rb"direct_recording: render: (\d+) % \(frame \d+\), \d+:\d\d left",
                      result.stderr)
    if not said or [int(p) for p in said] != sorted(int(p) for p in said):
        failures.append(f"no render progress in order: {result.stderr!r}")
    draft = run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                 "stream=width,r_frame_rate", "-of", "csv=p=0",
                 os.path.join(bare, "meeting.mp4")]).stdout.decode().strip()
    if draft != "640,30000/1001":
        failures.append(f"the draft is {draft}, not 640 wide at 30000/1001")
    # Its sound is the automix, at -16 LUFS (EBU R128, measured by ffmpeg).
    meter = run(["ffmpeg", "-nostdin", "-hide_banner", "-i", os.path.join(bare, "meeting.mp4"),
                 "-af", "ebur128", "-f", "null", "-"]).stderr.decode(errors="replace")
    found = re.findall(r"I:\s*(-?[0-9.]+) LUFS", meter)
    if not found or abs(float(found[-1]) + 16) > 1:
        failures.append(f"the automixed video is at {found[-1] if found else '?'} LUFS, not -16 +- 1")
    said = re.search(rb"direct_recording: edit: warning: [^\n]* \(shown black\) \(once, first at 0 ms\)",
                     result.stderr)
    if not said:
        failures.append(f"no warning of the black start: {result.stderr!r}")
    black = frames(os.path.join(bare, "meeting.mp4"), 0.2, 0.04)
    if not black or max(black[0][1]) > 40:
        failures.append("the uncovered start of the video is not black")
    with open(os.path.join(bare, "meeting.edl"), encoding="utf-8") as f:
        first = next(l.split() for l in f if l[:1].isdigit())
    if first[1] != "BL" or first[6] != "00:00:00:00":
        failures.append(f"the EDL starts with {first}, not a black event at 0")
    with open(os.path.join(bare, "meeting.otio"), encoding="utf-8") as f:
        clip = json.load(f)["tracks"]["children"][0]["children"][0]
    if clip["OTIO_SCHEMA"] != "Gap.1":
        failures.append(f"the OTIO track starts with a {clip['OTIO_SCHEMA']}, not a gap")

    # The sources as the builder found them: offset and length in ms.
    root = ET.parse(os.path.join(out, "meeting.xml")).getroot()
    span = {}
    for s in root.iter("Source"):
        n = int(s.get("Camera"))
        length = int(s.get("Length")) * 1000 * int(s.get("Scale", "1")) / int(s.get("Rate", "1"))
        span[n] = (int(s.get("Offset", "0")), int(s.get("Offset", "0")) + length)

    # The director: no camera on air outside its recording (the output
    # stands until the next, which comes on the next grid step of 33 ms).
    shots = outputs(os.path.join(out, "directed.xml"))
    stops = [t for t, _ in shots[1:]] + [18000]  # the microphones' 18 s
    for (t, c), stop in zip(shots, stops):
        first, last = span[c]
        if t < first or stop > last + 33:
            failures.append(f"camera {c} on air {t}-{stop} ms, its recording covers "
                            f"{first}-{last:.0f} ms")

    # The EDL: source in = record in - offset, within the media.
    # Each event with the frame rate its source times count (its comment).
    events, rates = [], []
    with open(os.path.join(out, "meeting.edl"), encoding="utf-8") as f:
        for line in f:
            if line[:1].isdigit():
                events.append(line.split())
                rates.append(25)
            elif line.startswith("* SOURCE FPS: "):
                rates[-1] = float(line.split(": ")[1])

    def tc(text, fps=25):
        h, m, s, fr = (int(x) for x in text.split(":"))
        return (h * 3600 + m * 60 + s) * 1000 + fr * 1000 / round(fps)

    for e, fps in zip(events, rates):
        if e[1].startswith("CAM"):
            n = int(e[1][3:])
            # Timecode counts round(fps) frames a second: source times in ms
            # of the recording's own frames.
            sin = tc(e[4], fps) * round(fps) / fps
            sout = tc(e[5], fps) * round(fps) / fps
            rin = tc(e[6])
            if abs(sin - (rin - span[n][0])) > 40:
                failures.append(f"EDL event {e[0]}: source in {e[4]}, record in {e[6]}, "
                                f"camera {n}'s offset {span[n][0]} ms")
            if sout > span[n][1] - span[n][0] + 40:
                failures.append(f"EDL event {e[0]}: source out {e[5]} past camera {n}'s media")

    # OTIO: no clip starts before its media or runs past its end.
    with open(os.path.join(out, "meeting.otio"), encoding="utf-8") as f:
        otio = json.load(f)
    for clip in otio["tracks"]["children"][0]["children"]:
        if clip["OTIO_SCHEMA"] != "Clip.1":
            continue
        r, avail = clip["source_range"], clip["media_reference"]["available_range"]
        start, dur = r["start_time"]["value"], r["duration"]["value"]
        if start < 0 or (avail and start + dur > avail["duration"]["value"]):
            failures.append(f"OTIO clip {clip['name']}: {start}+{dur} frames, media "
                            f"{avail and avail['duration']['value']} frames")

    # The render: at the programme's start and end and mid-shot, the on-air
    # camera's frame of source time = programme time - offset.
    video = os.path.join(out, "meeting.mp4")
    length_s = float(run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                          "csv=p=0", video]).stdout.decode().strip())
    moments = [0.2, length_s - 0.5] + [(t + s) / 2000 for (t, _), s in zip(shots, stops)]
    for t in sorted(set(round(m, 2) for m in moments)):
        on = [c for s, c in shots if s <= t * 1000][-1]
        rendered = frames(video, t, 0.04)
        if not rendered:
            failures.append(f"no rendered frame at {t} s")
            continue
        t_r, pic = rendered[0]
        expected = t_r - span[on][0] / 1000
        source = frames(cam[on], expected - 1.0, 2.0)
        best = min(source, key=lambda f: stamp_distance(pic, f[1]))
        if abs(best[0] - expected) > 0.045:
            failures.append(f"programme {t_r:.3f} s shows camera {on} at {best[0]:.3f} s of its "
                            f"file, not {expected:.3f} s")

    table_failures(args.work, rec, build, failures)

    for f in failures:
        print("FAIL:", f)
    if not failures:
        print(f"ok: {len(shots)} shots, {len(events)} EDL events, frames in time")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
