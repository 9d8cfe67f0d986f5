#!/usr/bin/env python3
"""Stand-in recordings for the sources of an AVEvents document, made with
ffmpeg's test sources, so that an exported edit can be rendered where the
real recordings are not at hand (and by the render test).

Each camera's picture is two plain colours, its left half and its right
half, from CAMERA_COLORS, with a white time mark at the bottom that crosses
the picture once every MARK_LAP seconds; its sound is a sine tone of its own.
"""

import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import directed as D  # noqa: E402

# (left half, right half) of cameras 1, 2, 3, ...; the camera of a number
# beyond the table takes the colours of number modulo its length.
CAMERA_COLORS = [
    ((255, 0, 0), (255, 255, 0)),
    ((0, 255, 0), (0, 255, 255)),
    ((0, 0, 255), (255, 0, 255)),
    ((255, 128, 0), (128, 0, 255)),
]


def colors_of(camera):
    return CAMERA_COLORS[(camera - 1) % len(CAMERA_COLORS)]


MARK = (8, 12)  # width and height of the time mark, pixels
MARK_LAP = 10


def mark_x(seconds, width):
    """Left edge of the time mark at that time of a recording."""
    return (seconds % MARK_LAP) / MARK_LAP * (width - MARK[0])


def tone_of(camera):
    """Frequency (Hz) of the camera's sine tone."""
    return 220 * camera


def make(path, camera, seconds, width, height, fps):
    left, right = colors_of(camera)
    half = f"{width // 2}x{height}"
    hexa = "0x%02x%02x%02x"
    cmd = ["ffmpeg", "-loglevel", "error", "-y",
           "-f", "lavfi", "-i", f"color=c={hexa % left}:s={half}:r={fps}:d={seconds}",
           "-f", "lavfi", "-i", f"color=c={hexa % right}:s={half}:r={fps}:d={seconds}",
           "-f", "lavfi", "-i", f"sine=frequency={tone_of(camera)}:sample_rate=48000:duration={seconds}",
           "-f", "lavfi", "-i", f"color=c=white:s={MARK[0]}x{MARK[1]}:r={fps}:d={seconds}",
           "-filter_complex", "[0:v][1:v]hstack=inputs=2[p];"
           f"[p][3:v]overlay=x='mod(t,{MARK_LAP})/{MARK_LAP}*(W-w)':y=H-h:eval=frame[v]",
           "-map", "[v]", "-map", "2:a",
           "-c:v", "mpeg4", "-q:v", "3", "-c:a", "pcm_s16le", "-shortest", path]
    subprocess.run(cmd, check=True)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--document", required=True, help="AVEvents document whose sources to make")
    ap.add_argument("--folder", required=True, help="folder to write the recordings into")
    ap.add_argument("--seconds", type=float, help="length (the sources' length)")
    ap.add_argument("--width", type=int, help="picture width (the sources' width)")
    ap.add_argument("--height", type=int, help="picture height (the sources' height)")
    args = ap.parse_args(argv)
    try:
        doc = D.read_document(args.document)
    except D.DocumentError as e:
        print(f"stand_ins: error: {e}", file=sys.stderr)
        return 1
    os.makedirs(args.folder, exist_ok=True)
    for s in doc.sources:
        name = s.filename.replace("\\", "/").split("/")[-1]
        if s.camera < 0 or not name:
            continue
        fps = f"{s.rate}/{s.scale}" if s.fps() else "25"
        seconds = args.seconds if args.seconds else max(s.length_ms() / 1000, 1)
        width = args.width or s.width or 320
        height = args.height or s.height or 180
        path = os.path.join(args.folder, name)
        make(path, s.camera, seconds, width - width % 4, height - height % 2, fps)
        print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
