#!/usr/bin/env python3
"""How well and how fast avalign places cameras: speech from espeak-ng as
the microphones' sound, and cameras whose sound is the room's version of it
(echoes, a duller tone, room noise) started at known offsets before and
after the microphones. Prints one table row per camera and the run's time.

    media_align_bench.py AVALIGN WORK_DIR [--minutes M]
"""

import argparse
import json
import os
import random
import shutil
import subprocess
import sys
import time

WORDS = ("we could move the meeting to thursday if the figures are ready by then and "
         "nobody minds the later start I think the budget looks fine but the plan for "
         "march needs another look yes right exactly let us ask the team what they think "
         "about the new layout of the office and the cameras in the big room").split()

# offset of the camera's start after the microphones (s), room noise (dB
# under the speech), echoes
CAMERAS = [
    (0.5, 40, False), (1.3, 30, True), (2.48, 20, True), (-0.7, 30, True),
    (-3.21, 20, True), (5.0, 15, True), (-4.4, 10, True), (1.7, 5, True), (-2.2, 0, True),
]
ECHOES = "aecho=0.8:0.6:23|41|67|97|131:0.5|0.4|0.3|0.2|0.12"


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"] + list(args),
                   check=True)


def speech(path, minutes, seed):
    rnd = random.Random(seed)
    sentences = []
    while len(sentences) * 3.2 < minutes * 60:
        sentences.append(" ".join(rnd.choice(WORDS) for _ in range(rnd.randint(4, 12))) + ".")
    text = path + ".txt"
    with open(text, "w") as f:
        f.write("\n".join(sentences))
    subprocess.run(["espeak-ng", "-v", "en-us", "-s", "165", "-g", "6", "-w", path, "-f", text],
                   check=True)


def camera(mic, i, offset, noise_db, echoes, seconds):
    shift = ("atrim=start=%.3f,asetpts=PTS-STARTPTS" % offset if offset >= 0
             else "adelay=%d:all=1" % round(-offset * 1000))
    room = ",".join([shift] + ([ECHOES] if echoes else []) + ["lowpass=f=3500", "volume=0.5"])
    name = "cam%d.mp4" % i
    ffmpeg("-f", "lavfi", "-i", "testsrc=size=64x48:rate=30000/1001", "-i", mic,
           "-f", "lavfi", "-i", "anoisesrc=color=pink:amplitude=%.5f" % (0.5 * 10 ** (-noise_db / 20)),
           "-filter_complex", "[1:a]%s[s];[s][2:a]amix=inputs=2:duration=first:normalize=0[a]" % room,
           "-map", "0:v", "-map", "[a]", "-t", str(seconds), "-c:v", "libx264", "-preset",
           "ultrafast", "-c:a", "aac", "-ar", "48000", name)
    return name


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("avalign")
    ap.add_argument("work")
    ap.add_argument("--minutes", type=float, default=6)
    a = ap.parse_args()
    avalign = os.path.abspath(a.avalign)
    shutil.rmtree(a.work, ignore_errors=True)
    os.makedirs(a.work)
    os.chdir(a.work)
    speech("mic.wav", a.minutes, 1)
    seconds = a.minutes * 60 - 10
    names = [camera("mic.wav", i, *c, seconds) for i, c in enumerate(CAMERAS)]
    started = time.monotonic()
    p = subprocess.run([avalign, "--mic", "mic.wav"] + names, capture_output=True, text=True)
    took = time.monotonic() - started
    if p.returncode != 0:
        sys.exit("media_align_bench: " + p.stderr.strip())
    print("| camera starts | room noise | echoes | found | error | confidence |")
    print("|---|---|---|---|---|---|")
    worst = 0
    for c, (offset, noise_db, echoes) in zip(json.loads(p.stdout)["cameras"], CAMERAS):
        error = c["offset_ms"] - round(offset * 1000)
        worst = max(worst, abs(error))
        print("| %+d ms | -%d dB | %s | %+d ms | %+d ms | %.1f |" % (
            round(offset * 1000), noise_db, "yes" if echoes else "no", c["offset_ms"], error,
            c["confidence"]))
    print("\n%d cameras of %.0f s against %.0f s of microphone: %.2f s, worst error %d ms"
          % (len(names), seconds, a.minutes * 60, took, worst))


if __name__ == "__main__":
    main()
