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
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import directed as D  # noqa: E402
import stand_ins  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(HERE))
FIXTURES = os.path.join(ROOT, "tests", "fixtures", "export")
W, H = 320, 180
SAMPLES = (0.2, 0.8)  # horizontal positions sampled, on the middle line


def run(cmd, **kw):
    result = subprocess.run(cmd, capture_output=True, text=True, **kw)
    if result.returncode != 0:
        sys.exit(f"failed ({result.returncode}): {' '.join(cmd)}\n{result.stderr}")
    return result


def frame_at(video, seconds):
    out = subprocess.run(["ffmpeg", "-loglevel", "error", "-ss", f"{seconds:.3f}", "-i", video,
                          "-frames:v", "1", "-s", f"{W}x{H}", "-f", "rawvideo",
                          "-pix_fmt", "rgb24", "-"], capture_output=True, check=True).stdout
    if len(out) != W * H * 3:
        sys.exit(f"no frame at {seconds} s of {video}")
    return out


def expected(pic, u):
    """The colour the picture shows at horizontal position u of the middle line."""
    left, right = stand_ins.colors_of(pic.lane)
    x = u
    if pic.zoom:
        ratio, cx, _ = pic.zoom
        x = cx + (u - 0.5) / ratio
    return left if x < 0.5 else right


def nearest(rgb, colors):
    return min(colors, key=lambda c: sum((a - b) ** 2 for a, b in zip(rgb, c)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--work", required=True)
    args = ap.parse_args()
    missing = [t for t in ("melt", "ffmpeg", "ffprobe") if shutil.which(t) is None]
    if missing:
        print(f"SKIP: the render test needs {', '.join(missing)} "
              "(Debian packages melt and ffmpeg)")
        return 77
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    directed = os.path.join(args.work, "small.directed.xml")
    run([args.program, "-input", os.path.join(FIXTURES, "meeting.xml"), "-output", directed,
         "-built_in", "0", "-prolog", os.path.join(FIXTURES, "config.pl")])
    run([sys.executable, os.path.join(HERE, "stand_ins.py"), "--document", directed,
         "--folder", args.work])
    edit = os.path.join(args.work, "small.mlt")
    run([sys.executable, os.path.join(HERE, "avexport.py"), "mlt", "--output", directed,
         "--to", edit])
    video = os.path.join(args.work, "small.mp4")
    run(["melt", "-silent", edit, "-consumer", f"avformat:{video}", "vcodec=libx264",
         "acodec=aac", "preset=ultrafast"])

    doc = D.read_document(directed)
    end = doc.end_ms()
    length = float(run(["ffprobe", "-v", "error", "-show_entries", "format=duration",
                        "-of", "csv=p=0", video]).stdout)
    failures = []
    if abs(length * 1000 - end) > 80:
        failures.append(f"length {length:.3f} s, expected {end / 1000:.3f} s")
    all_colors = [c for cam in range(1, 5) for c in stand_ins.colors_of(cam)] + [(0, 0, 0)]
    shots = [s for s in D.spans(doc) if s.stop - s.start >= 400]
    lanes = {s.picture.lane for s in shots}
    if len(lanes) < 2 or not any(s.picture.zoom for s in shots):
        failures.append(f"the directed meeting should cut between cameras and zoom: {lanes}")
    for s in shots:
        t = (s.start + s.stop) / 2000
        image = frame_at(video, t)
        for u in SAMPLES:
            i = ((H // 2) * W + int(u * W)) * 3
            got = nearest(tuple(image[i:i + 3]), all_colors)
            want = expected(s.picture, u) if s.picture.lane is not None else (0, 0, 0)
            if got != want:
                failures.append(f"at {t:.2f} s, x {u}: {got}, expected {want} "
                                f"(camera {s.picture.camera})")
    for f in failures:
        print(f)
    print(f"{len(shots)} shots sampled, video {length:.3f} s")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
