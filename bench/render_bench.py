#!/usr/bin/env python3
"""The render's speed against FFmpeg on the same machine, in one run: a
generated recorded meeting is directed without its video
(tools/recorded/direct_recording.py --no-render), then its MLT edit is
rendered with avexport render as direct_recording.py renders it (libx264,
the same preset and crf, AAC), and camera 1's file alone is encoded by
ffmpeg to the same codec, preset and crf for as long as the meeting. The
figure is the ratio of the two speeds (ffmpeg's time over the render's: 1
is as fast as FFmpeg, the goal is at least 1/3). Extra consumer properties
(melt's real_time, threads) can be tried side by side with --try.

    bench/render_bench.py --build build-release --work /tmp/render-bench \\
        --minutes 1 --size 640x360 --size 1280x720 --try real_time=-4 --try threads=0
"""

import argparse
import os
import shutil
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RECORDED = os.path.join(ROOT, "tools", "recorded")
AVEXPORT = os.path.join(ROOT, "tools", "export", "avexport.py")
# direct_recording.py's render: the codec, preset and quality of its video.
QUALITY = {"veryfast": ["preset=veryfast", "crf=26"], "ultrafast": ["preset=ultrafast", "crf=30"]}


def run(cmd):
    result = subprocess.run(cmd, capture_output=True, stdin=subprocess.DEVNULL, text=True)
    if result.returncode != 0:
        sys.exit(f"render_bench: {' '.join(cmd)} failed:\n{result.stderr[-2000:]}")
    return result


def timed(cmd, runs):
    best = None
    for _ in range(runs):
        start = time.monotonic()
        run(cmd)
        took = time.monotonic() - start
        best = took if best is None else min(best, took)
    return best


def seconds_of(path):
    out = run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path])
    return float(out.stdout.strip())


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", required=True, help="the build folder (avlisten, avdirector, ...)")
    ap.add_argument("--work", required=True, help="a folder for the recordings and renders")
    ap.add_argument("--minutes", type=float, default=1.0)
    ap.add_argument("--size", action="append", help="the cameras' size (repeatable; default 640x360)")
    ap.add_argument("--preset", choices=sorted(QUALITY), default="veryfast")
    ap.add_argument("--try", dest="tries", action="append", default=[], metavar="NAME=VALUE",
                    help="also render with this melt consumer property (repeatable, each alone)")
    ap.add_argument("--runs", type=int, default=1, help="best of this many runs of each")
    ap.add_argument("--property", dest="props", action="append", default=[], metavar="NAME=VALUE",
                    help="a consumer property of every render (direct_recording.py gives "
                         "real_time=-4)")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    os.makedirs(args.work, exist_ok=True)
    quality = QUALITY[args.preset]
    print(f"| size | programme | ffmpeg, one camera | avexport render | ratio (goal >= 0.33) |")
    print(f"|---|---|---|---|---|")
    for size in args.size or ["640x360"]:
        rec = os.path.join(args.work, f"rec-{size}")
        out = os.path.join(args.work, f"out-{size}")
        if not os.path.isfile(os.path.join(rec, "layout.json")):
            shutil.rmtree(rec, ignore_errors=True)
            run([sys.executable, os.path.join(RECORDED, "make_recording.py"), "--out", rec,
                 "--minutes", str(args.minutes), "--video-size", size, "--quiet"])
        mics = sorted(f for f in os.listdir(os.path.join(rec, "mics")) if f.endswith(".wav"))
        cams = sorted(f for f in os.listdir(os.path.join(rec, "cameras")) if f.endswith(".mp4"))
        run([sys.executable, os.path.join(RECORDED, "direct_recording.py"), "--build", build,
             "--layout", os.path.join(rec, "layout.json"), "--out", out, "--no-render", "--quiet",
             *[f"--mic={m[:-4]}={os.path.join(rec, 'mics', m)}" for m in mics],
             *[f"--camera={c[3:-4]}={os.path.join(rec, 'cameras', c)}" for c in cams]])
        edit = os.path.join(out, "meeting.mlt")
        video = os.path.join(args.work, f"render-{size}.mp4")
        render = [sys.executable, AVEXPORT, "render", "--edit", edit, "--to", video,
                  "vcodec=libx264", *quality, "acodec=aac", "ab=128k", *args.props]
        took = timed(render, args.runs)
        programme = seconds_of(video)
        # One camera to the same codec, preset and quality, as long as the
        # programme: what FFmpeg alone does with the same pictures.
        plain = ["ffmpeg", "-v", "error", "-nostdin", "-y", "-i", os.path.join(rec, "cameras", cams[0]),
                 "-t", f"{programme:.3f}", "-c:v", "libx264", "-preset", quality[0].split("=")[1],
                 "-crf", quality[1].split("=")[1], "-c:a", "aac", "-b:a", "128k",
                 os.path.join(args.work, f"ffmpeg-{size}.mp4")]
        base = timed(plain, args.runs)
        print(f"| {size} | {programme:.1f} s | {base:.2f} s | {took:.2f} s | {base / took:.2f} |",
              flush=True)
        for prop in args.tries:
            t = timed(render + [prop], args.runs)
            print(f"| {size}, {prop} | {programme:.1f} s | {base:.2f} s | {t:.2f} s | {base / t:.2f} |",
                  flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
