#!/usr/bin/env python3
"""Stand-in recordings for the sources of an AVEvents document, made with
ffmpeg's test sources, so that an exported edit can be rendered where the
real recordings are not at hand (and by the render test).

Each camera's picture is two plain colours, its left half and its right
half, from CAMERA_COLORS, with a white time mark at the bottom that crosses
the picture once every MARK_LAP seconds; its sound is a sine tone of its own.
"""

import argparse
import math
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "lib"))
import directed as D  # noqa: E402
from save_file import saving  # noqa: E402

MAX_SECONDS = 24 * 3600
MAX_SIDE = 7680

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
           "-c:v", "mpeg4", "-q:v", "3", "-c:a", "pcm_s16le", "-shortest"]
    # ffmpeg writes a file beside the recording, which then takes its place;
    # "file:" keeps any other reading of the name (a protocol) away.
    with saving(path) as temp:
        try:
            result = subprocess.run(cmd + ["file:" + os.path.abspath(temp)],
                                    stdin=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                    text=True, errors="replace")
        except OSError as e:
            raise D.ExportError(f"cannot run ffmpeg: {e.strerror}") from None
        if result.returncode != 0:
            lines = [l for l in result.stderr.splitlines() if l.strip()]
            raise D.ExportError(f"ffmpeg failed on {path}: "
                                f"{lines[-1].strip() if lines else result.returncode}")


def _seconds(text):
    try:
        value = float(text)
    except ValueError:
        value = math.nan
    if not 0 < value <= MAX_SECONDS:
        raise argparse.ArgumentTypeError(f"expected seconds above 0 and at most {MAX_SECONDS}, "
                                         f"got {text!r}")
    return value


def _side(text):
    try:
        value = int(text)
    except ValueError:
        value = 0
    if not 16 <= value <= MAX_SIDE:
        raise argparse.ArgumentTypeError(f"expected pixels from 16 to {MAX_SIDE}, got {text!r}")
    return value


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--document", required=True, help="AVEvents document whose sources to make")
    ap.add_argument("--folder", required=True, help="folder to write the recordings into")
    ap.add_argument("--seconds", type=_seconds, help="length (the sources' length)")
    ap.add_argument("--width", type=_side, help="picture width (the sources' width)")
    ap.add_argument("--height", type=_side, help="picture height (the sources' height)")
    args = ap.parse_args(argv)
    try:
        doc = D.read_document(args.document)
        jobs = []
        for s in doc.sources:
            name = s.filename.replace("\\", "/").split("/")[-1]
            if s.camera < 0 or not name:
                continue
            if name in (".", ".."):
                raise D.ExportError(f"camera {s.camera}: the recording's name {s.filename!r} "
                                    "is no file name")
            # The sizes and rates a document gives are used only where ffmpeg can make them.
            fps = f"{s.rate}/{s.scale}" if 0 < s.fps() <= 1000 else "25"
            seconds = args.seconds or min(max(s.length_ms() / 1000, 1), MAX_SECONDS)
            width = args.width or (s.width if 16 <= s.width <= MAX_SIDE else 320)
            height = args.height or (s.height if 16 <= s.height <= MAX_SIDE else 180)
            jobs.append((os.path.join(args.folder, name), s.camera, seconds,
                         width - width % 4, height - height % 2, fps))
        os.makedirs(args.folder, exist_ok=True)
        for job in jobs:
            make(*job)
            # The path as the file system has it, whatever its bytes.
            sys.stdout.buffer.write(os.fsencode(job[0]) + b"\n")
            sys.stdout.flush()
    except (D.ExportError, OSError) as e:
        print(f"stand_ins: error: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
