#!/usr/bin/env python3
"""End to end: direct the small meeting of tests/fixtures/export with
avdirector, make stand-in recordings (two colours per camera), export MLT,
render it with melt, and check the video's length and, in the middle of
every shot, which recording (and which half of it, for a zoom) it shows.

Exits 77 (a skip for CTest) when melt, ffmpeg or ffprobe is missing.

    render_test.py --program build/avdirector --work DIR
"""

import argparse
import os
import shutil
import socket
import subprocess
import sys
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "lib"))
import directed as D  # noqa: E402
import mlt  # noqa: E402
import stand_ins  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(HERE))
FIXTURES = os.path.join(ROOT, "tests", "fixtures", "export")
W, H = 320, 180
SAMPLES = (0.1, 0.3, 0.5, 0.7, 0.9)  # horizontal positions sampled, on the middle line


def run(cmd, **kw):
    result = subprocess.run(cmd, capture_output=True, text=True, **kw)
    if result.returncode != 0:
        sys.exit(f"failed ({result.returncode}): {' '.join(cmd)}\n{result.stderr}")
    return result


def lines_at(video, y):
    """Line y of every frame of the video, by frame number (decoding all
    frames keeps the numbering exact where a seek may land a frame off)."""
    out = subprocess.run(["ffmpeg", "-loglevel", "error", "-i", video, "-vf",
                          f"scale={W}:{H},format=rgb24,crop={W}:1:0:{y}", "-f", "rawvideo",
                          "-pix_fmt", "rgb24", "-"], capture_output=True, check=True).stdout
    return [out[i:i + W * 3] for i in range(0, len(out) - W * 3 + 1, W * 3)]


def source_x(pic, u):
    """Where in its recording the picture's position u of the middle line is."""
    if pic.zoom:
        ratio, cx, _ = pic.zoom
        return cx + (u - 0.5) / ratio
    return u


def expected(pic, u):
    """The colour the picture shows at horizontal position u of the middle line."""
    left, right = stand_ins.colors_of(pic.lane)
    return left if source_x(pic, u) < 0.5 else right


def loudest_tone(video, start, seconds, cameras):
    """The camera whose stand-in tone is the loudest in the video there."""
    levels = {}
    for cam in cameras:
        out = subprocess.run(
            ["ffmpeg", "-hide_banner", "-ss", f"{start:.3f}", "-t", f"{seconds:.3f}", "-i", video,
             "-vn", "-af", f"bandpass=f={stand_ins.tone_of(cam)}:width_type=h:w=40,"
             "astats=metadata=0", "-f", "null", "-"], capture_output=True, text=True).stderr
        values = [line.rsplit(":", 1)[1].strip() for line in out.splitlines()
                  if "RMS level dB" in line]
        levels[cam] = float(values[0]) if values and values[0] != "-inf" else -1000.0
    return max(levels, key=levels.get)


def nearest(rgb, colors):
    return min(colors, key=lambda c: sum((a - b) ** 2 for a, b in zip(rgb, c)))


def close(a, b, tolerance=40):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def perspective_expected(u):
    """The colour at position u of the middle line of effects.xml's first
    output: camera 2's trapezoid stretched over a 4:3 picture in the middle
    of the 16:9 frame, black beside it."""
    quad = [(0.2, 0.1), (0.6, 0.2), (0.6, 0.8), (0.2, 0.9)]
    left = (1 - 1.3333 / (16 / 9)) / 2
    if not left + 0.02 < u < 1 - left - 0.02:
        return None if abs(u - left) < 0.02 or abs(u - 1 + left) < 0.02 else (0, 0, 0)
    v = (u - left) / (1 - 2 * left)
    h = mlt._homography([(0, 0), (1, 0), (1, 1), (0, 1)], quad)
    x, _ = mlt._apply(h, v, 0.5)
    if abs(x - 0.5) < 0.02:
        return None
    return stand_ins.colors_of(2)[0 if x < 0.5 else 1]


def check_effects(work, failures):
    """Renders effects.xml with a logo picture for camera 9 and checks the
    middle line of one frame of each output against what it must show."""
    directed = os.path.join(FIXTURES, "effects.xml")
    run([sys.executable, os.path.join(HERE, "stand_ins.py"), "--document", directed,
         "--folder", work])
    logo = os.path.join(work, "logo.png")
    run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=c=0xff8000:s=32x18",
         "-frames:v", "1", logo])
    edit = os.path.join(work, "effects.mlt")
    run([sys.executable, os.path.join(HERE, "avexport.py"), "mlt", "--output", directed,
         "--to", edit, "--media", work, "--source", f"9={logo}"])
    video = os.path.join(work, "effects.mp4")
    render(edit, video, audio=False)
    lines = lines_at(video, H // 2)
    red, yellow = stand_ins.colors_of(1)
    green, cyan = stand_ins.colors_of(2)
    blue, magenta = stand_ins.colors_of(3)
    black, orange = (0, 0, 0), (255, 128, 0)
    table = [
        (1000, "perspective", {u: perspective_expected(u) for u in (0.05, 0.2, 0.4, 0.6, 0.75, 0.95)}),
        (3000, "mirror", {0.1: yellow, 0.4: yellow, 0.6: red, 0.9: red}),
        (5000, "crop", {0.1: black, 0.3: red, 0.7: yellow, 0.9: black}),
        (7000, "picture-in-picture and logo", {0.1: green, 0.4: cyan, 0.7: magenta, 0.9: orange}),
        (9000, "half fade to white", {0.1: (128, 128, 255), 0.7: (255, 128, 255)}),
    ]
    for ms, what, points in table:
        line = lines[ms * 25 // 1000]
        for u, want in points.items():
            if want is None:
                continue
            i = int(u * W) * 3
            got = tuple(line[i:i + 3])
            if not close(got, want):
                failures.append(f"{what} at {ms} ms, x {u}: {got}, expected {want}")


def check_unloadable(work, failures):
    """melt renders a producer it cannot load as its INVALID test card and
    exits 0. An export with a relative --media, run from another folder than
    the edit's, must render the recordings; a recording that is no video
    must fail the render with one line and leave the older video whole."""
    directed = os.path.join(FIXTURES, "directed.xml")
    run([sys.executable, os.path.join(HERE, "stand_ins.py"), "--document", directed,
         "--folder", os.path.join(work, "media"), "--seconds", "10"])
    edits = os.path.join(work, "edits")
    os.makedirs(edits)
    run([sys.executable, os.path.join(HERE, "avexport.py"), "mlt", "--output", directed,
         "--to", "edits/relative.mlt", "--media", "media"], cwd=work)
    video = os.path.join(edits, "relative.mp4")
    run([sys.executable, os.path.join(HERE, "avexport.py"), "render", "--edit",
         "edits/relative.mlt", "--to", "edits/relative.mp4", "an=1", "vcodec=mpeg4"], cwd=work)
    # Camera 1 is on air for the first two seconds: its red left half.
    got = tuple(lines_at(video, H // 2)[12][int(0.1 * W) * 3:int(0.1 * W) * 3 + 3])
    if not close(got, stand_ins.colors_of(1)[0]):
        failures.append(f"relative --media: {got} at 0.5 s, expected camera 1's red")
    with open(video, "rb") as f:
        before = f.read()
    with open(os.path.join(work, "media", "cam1.avi"), "w") as f:
        f.write("no video")
    result = subprocess.run([sys.executable, os.path.join(HERE, "avexport.py"), "render",
                             "--edit", os.path.join(edits, "relative.mlt"), "--to", video],
                            capture_output=True, text=True)
    lines = result.stderr.splitlines()
    if result.returncode == 0 or len(lines) != 1 or "cam1.avi" not in result.stderr:
        failures.append(f"render of an unloadable recording: status {result.returncode}, "
                        f"{result.stderr!r}")
    with open(video, "rb") as f:
        if f.read() != before:
            failures.append("a failed render replaced the older video")
    if sorted(os.listdir(edits)) != ["relative.mlt", "relative.mp4"]:
        failures.append(f"a failed render left {sorted(os.listdir(edits))}")


def check_network_producers(work, failures):
    """A recording that is an MLT document holding a network producer: the
    export refuses it, and so does render in an edit that names it; melt
    never connects to the listener the producer names (it did, and waited
    on it)."""
    directed = os.path.join(FIXTURES, "directed.xml")
    media = os.path.join(work, "media")
    run([sys.executable, os.path.join(HERE, "stand_ins.py"), "--document", directed,
         "--folder", media, "--seconds", "10"])
    edit = os.path.join(work, "edit.mlt")
    run([sys.executable, os.path.join(HERE, "avexport.py"), "mlt", "--output", directed,
         "--to", edit, "--media", media])
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    listener.setblocking(False)
    # melt takes a .mlt file for an MLT document, whatever it holds.
    nested = os.path.join(media, "cam1.mlt")
    with open(nested, "w", encoding="utf-8") as f:
        f.write(f'<?xml version="1.0"?>\n<mlt><producer id="net"><property name="resource">'
                f'http://127.0.0.1:{listener.getsockname()[1]}/cam.mp4</property></producer></mlt>\n')
    tree = ET.parse(edit)
    for prop in tree.getroot().iter("property"):
        if prop.get("name") == "resource" and prop.text == os.path.join(media, "cam1.avi"):
            prop.text = nested
    tree.write(edit)
    video = os.path.join(work, "edit.mp4")
    for what, cmd in (("mlt", ["mlt", "--output", directed, "--to", os.path.join(work, "n.mlt"),
                               "--media", media, "--source", f"1={nested}"]),
                      ("render", ["render", "--edit", edit, "--to", video, "an=1", "vcodec=mpeg4"])):
        try:
            result = subprocess.run([sys.executable, os.path.join(HERE, "avexport.py"), *cmd],
                                    capture_output=True, text=True, timeout=30)
            said = result.stderr
            if result.returncode != 1 or "is an MLT document" not in said or said.count("\n") != 1:
                failures.append(f"{what} of a nested MLT recording: status {result.returncode}, {said!r}")
        except subprocess.TimeoutExpired:
            failures.append(f"{what} of a nested MLT recording: still running after 30 s")
    try:
        listener.accept()
        failures.append("melt connected to the network producer of a nested MLT recording")
    except BlockingIOError:
        pass
    listener.close()
    if sorted(os.listdir(work)) != ["edit.mlt", "media"]:
        failures.append(f"the refused exports left {sorted(os.listdir(work))}")


def sound_level(video, start, seconds, hz=None):
    """RMS level (dB) of the video's sound from start (s), around hz if given."""
    band = f"bandpass=f={hz}:width_type=h:w=40," if hz else ""
    out = subprocess.run(
        ["ffmpeg", "-hide_banner", "-ss", f"{start:.3f}", "-t", f"{seconds:.3f}", "-i", video,
         "-vn", "-af", f"{band}astats=metadata=0", "-f", "null", "-"],
        capture_output=True, text=True).stderr
    values = [line.rsplit(":", 1)[1].strip() for line in out.splitlines() if "RMS level dB" in line]
    return float(values[0]) if values and values[0] != "-inf" else -1000.0


def check_sound_files(work, failures):
    """An edit with a sound file (a tone that starts 1 s into the meeting):
    the render carries that tone from the meeting's time line, as long as
    the picture, and nothing else: before the tone starts, while cameras
    with tones of their own are on air, it is silent."""
    directed = os.path.join(work, "small.directed.xml")
    sound = os.path.join(work, "voice.wav")
    run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
         "aevalsrc=sin(2*PI*1500*t)*0.3*gte(t\\,1):s=48000:d=20", sound])
    edit, video = os.path.join(work, "sound.mlt"), os.path.join(work, "sound.mp4")
    run([sys.executable, os.path.join(HERE, "avexport.py"), "mlt", "--output", directed,
         "--to", edit, "--start", "500", "--end", "4500", "--sound", sound])
    length = render(edit, video)
    if abs(length - 4) > 0.08:
        failures.append(f"{video}: length {length:.3f} s, expected 4 s")
    # The export starts at the meeting's 0.5 s: the tone from the video's 0.5 s.
    before, during = sound_level(video, 0.05, 0.35), sound_level(video, 0.6, 0.35, 1500)
    if before > -60 or during < -30:
        failures.append(f"{video}: {before:.1f} dB before the sound file's tone starts, "
                        f"the tone at {during:.1f} dB after")


def check_example(args):
    """The documented commands of the example meeting: a first minute of
    video and a timeline picture of the whole meeting."""
    run([os.path.join(HERE, "example.sh"), os.path.dirname(os.path.abspath(args.program)),
         args.work])
    video = os.path.join(args.work, "ES2011a.first-minute.mp4")
    length = float(run(["ffprobe", "-v", "error", "-show_entries", "format=duration",
                        "-of", "csv=p=0", video]).stdout)
    failures = []
    if abs(length - 60) > 0.08:
        failures.append(f"the first minute lasts {length:.3f} s")
    with open(os.path.join(args.work, "ES2011a.timeline.svg"), encoding="utf-8") as f:
        svg = f.read()
    rows = svg.count('class="row"')
    if rows != 4:  # 18.5 minutes in rows of 5
        failures.append(f"{rows} timeline rows, expected 4")
    for f in failures:
        print(f)
    print(f"example: first minute {length:.3f} s")
    return 1 if failures else 0


def render(edit, video, audio=True):
    try:
        mlt.render(edit, video, ["vcodec=libx264", "preset=ultrafast"]
                   + (["acodec=aac"] if audio else ["an=1"]))
    except D.ExportError as e:
        sys.exit(f"render failed: {e}")
    return float(run(["ffprobe", "-v", "error", "-show_entries", "format=duration",
                      "-of", "csv=p=0", video]).stdout)


def check_cut(doc, video, start, end, failures, audio=True):
    """Checks the render of doc from start to end (ms): its length, and for
    every output its first frame: the colours of the middle line (which
    recording, and where a zoom puts the seam of its two colours), the time
    mark of a whole recording (which moment of it), and the tone heard
    mid-shot. Returns the number of outputs sampled."""
    length = float(run(["ffprobe", "-v", "error", "-show_entries", "format=duration",
                        "-of", "csv=p=0", video]).stdout)
    if abs(length * 1000 - (end - start)) > 80:
        failures.append(f"{video}: length {length:.3f} s, expected {(end - start) / 1000:.3f} s")
    all_colors = [c for cam in range(1, 5) for c in stand_ins.colors_of(cam)] + [(0, 0, 0)]
    span_list = D.spans(doc, start, end)
    lanes = {s.picture.lane for s in D.spans(doc)} - {None}
    fps = doc.sources[0].fps()
    middle = lines_at(video, H // 2)
    marks = lines_at(video, H - stand_ins.MARK[1] // 2)
    frame0 = int(start * fps / 1000 + 0.5)
    sampled = 0
    for s in span_list:
        # The middle of the output's first frame: animated zooms change every frame.
        first = int(s.start * fps / 1000 + 0.5)
        if (first + 1) * 1000 / fps > s.stop + 1 or first * 1000 / fps >= end:
            continue  # shorter than a frame
        n = first - frame0
        t = (first + 0.5) / fps
        if n >= len(middle):
            failures.append(f"{video}: no frame {n}")
            continue
        sampled += 1
        pic = s.picture
        for u in SAMPLES:
            if pic.lane is None:
                want = (0, 0, 0)
            else:
                x = source_x(pic, u)
                if abs(x - 0.5) < 0.02:
                    continue  # on the seam of the two colours
                want = expected(pic, u)
            i = int(u * W) * 3
            got = nearest(tuple(middle[n][i:i + 3]), all_colors)
            if got != want:
                failures.append(f"{video} at {t:.3f} s, x {u}: {got}, expected {want} "
                                f"(camera {pic.camera}, zoom {pic.zoom})")
        if pic.lane is not None and pic.zoom is None and len(pic.layers) == 1:
            white = [x for x in range(W) if min(marks[n][x * 3:x * 3 + 3]) > 200]
            want = stand_ins.mark_x(first / fps, W)
            if not white or abs(white[0] - want) > 3:
                failures.append(f"{video} at {t:.3f} s: the time mark at {white[:1]}, expected "
                                f"{want:.0f}: the recording is not shown at program time")
        if audio and s.stop - s.start >= 400 and pic.lane is not None:
            loudest = loudest_tone(video, (s.start + s.stop - 2 * start) / 2000 - 0.1, 0.2,
                                   sorted(lanes))
            if loudest != pic.lane:
                failures.append(f"{video} at {t:.3f} s the sound of camera {loudest} is heard, "
                                f"not that of camera {pic.lane}")
    return sampled


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--example", action="store_true",
                    help="run tools/export/example.sh with the program's folder instead")
    args = ap.parse_args()
    missing = [t for t in ("melt", "ffmpeg", "ffprobe") if shutil.which(t) is None]
    if missing:
        print(f"SKIP: the render test needs {', '.join(missing)} "
              "(Debian packages melt and ffmpeg)")
        return 77
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    if args.example:
        return check_example(args)
    directed = os.path.join(args.work, "small.directed.xml")
    run([args.program, "-input", os.path.join(FIXTURES, "meeting.xml"), "-output", directed,
         "-built_in", "0", "-prolog", os.path.join(FIXTURES, "config.pl")])
    run([sys.executable, os.path.join(HERE, "stand_ins.py"), "--document", directed,
         "--folder", args.work])
    doc = D.read_document(directed)
    failures = []
    span_list = D.spans(doc)
    lanes = {s.picture.lane for s in span_list}
    zooms = {s.picture.zoom for s in span_list if s.picture.zoom}
    if len(lanes) < 2 or len(zooms) < 3:
        failures.append(f"the directed meeting should cut between cameras and zoom "
                        f"in steps: cameras {lanes}, {len(zooms)} zooms")
    sampled = 0
    # The whole meeting, and a part of it that starts inside a shot.
    for name, start, end in (("small", 0, doc.end_ms()), ("part", 7000, 10800)):
        edit = os.path.join(args.work, f"{name}.mlt")
        video = os.path.join(args.work, f"{name}.mp4")
        run([sys.executable, os.path.join(HERE, "avexport.py"), "mlt", "--output", directed,
             "--to", edit, "--start", str(start), "--end", str(end)])
        render(edit, video)
        sampled += check_cut(doc, video, start, end, failures)
    check_sound_files(args.work, failures)
    check_effects(args.work, failures)
    check_unloadable(os.path.join(args.work, "unloadable"), failures)
    check_network_producers(os.path.join(args.work, "network"), failures)
    for f in failures:
        print(f)
    print(f"{sampled} outputs sampled")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
