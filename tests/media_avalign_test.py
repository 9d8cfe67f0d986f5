#!/usr/bin/env python3
"""End-to-end test of avalign: two microphones of noise bursts, and cameras
whose own sound is the room's copy of them, started 1.3 s after the
microphones (30000/1001 fps, AAC in MP4) and 0.7 s before them (25 fps,
Opus in Matroska), plus one without sound placed by --offset.

    media_avalign_test.py AVALIGN WORK_DIR
"""

import array
import json
import os
import random
import shutil
import subprocess
import sys
import wave

RATE = 16000


def bursts(seconds, seed):
    """Speech-like bursts of low-passed noise with gaps between them."""
    rnd = random.Random(seed)
    out = [0.0] * int(seconds * RATE)
    at = 0
    low = 0.0
    while at < len(out):
        length = int((0.08 + 0.25 * rnd.random()) * RATE)
        level = 0.3 * 10 ** (-rnd.random() * 0.5)
        for i in range(min(length, len(out) - at)):
            low = 0.7 * low + 0.3 * rnd.gauss(0, 1)
            out[at + i] = level * low
        at += length + int((0.05 + 0.5 * rnd.random()) * RATE)
    return out


def write_wav(path, samples):
    data = array.array("h", (max(-32767, min(32767, int(x * 32767))) for x in samples))
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(data.tobytes())


def room(mix, shift_seconds, seconds, seed):
    """What a camera started shift_seconds after the microphones hears: the
    mix at half gain with one reflection 15 ms later, and its own noise."""
    rnd = random.Random(seed)
    shift = int(round(shift_seconds * RATE))
    echo = int(0.015 * RATE)
    out = []
    for t in range(int(seconds * RATE)):
        r = t + shift
        x = mix[r] if 0 <= r < len(mix) else 0.0
        if 0 <= r - echo < len(mix):
            x += 0.4 * mix[r - echo]
        out.append(0.5 * x + 0.003 * rnd.gauss(0, 1))
    return out


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"] + list(args),
                   check=True)


def video(rate):
    return ["-f", "lavfi", "-i", "testsrc=size=64x48:rate=%s" % rate]


def fail(message):
    sys.exit("media_avalign_test: " + message)


def main():
    avalign, work = sys.argv[1], sys.argv[2]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    os.chdir(work)
    a, b = bursts(20, 1), bursts(20, 2)
    write_wav("mic_a.wav", a)
    write_wav("mic_b.wav", b)
    mix = [x + y for x, y in zip(a, b)]
    write_wav("late.wav", room(mix, 1.3, 12, 3))
    write_wav("early.wav", room(mix, -0.7, 12, 4))
    ffmpeg(*video("30000/1001"), "-i", "late.wav", "-t", "12", "-c:v", "libx264", "-preset",
           "ultrafast", "-c:a", "aac", "late.mp4")
    ffmpeg(*video("25"), "-i", "early.wav", "-t", "12", "-c:v", "libx264", "-preset",
           "ultrafast", "-c:a", "libopus", "early.mkv")
    ffmpeg(*video("50"), "-t", "4", "-c:v", "libx264", "-preset", "ultrafast", "mute.mp4")

    p = subprocess.run([avalign, "--mic", "anna=mic_a.wav", "--mic", "mic_b.wav",
                        "--offset", "mute.mp4=2.5", "late.mp4", "early.mkv", "mute.mp4"],
                       capture_output=True, text=True, timeout=120)
    if p.returncode != 0 or p.stderr:
        fail("status %d, stderr %r" % (p.returncode, p.stderr))
    cameras = json.loads(p.stdout)["cameras"]
    expected = [
        # file, rate, scale, seconds, sound, offset_ms, from
        ("late.mp4", 30000, 1001, 12, True, 1300, "sound"),
        ("early.mkv", 25, 1, 12, True, -700, "sound"),
        ("mute.mp4", 50, 1, 4, False, 2500, "option"),
    ]
    if [c["file"] for c in cameras] != [e[0] for e in expected]:
        fail("cameras %r" % cameras)
    for c, (name, rate, scale, seconds, sound, offset, source) in zip(cameras, expected):
        frames = round(seconds * rate / scale)
        if (c["rate"], c["scale"], c["width"], c["height"], c["sound"], c["from"]) != \
                (rate, scale, 64, 48, sound, source):
            fail("%s: %r" % (name, c))
        if abs(c["frames"] - frames) > 1 or \
                c["duration_ms"] != round(1000 * c["frames"] * scale / rate):
            fail("%s: %d frames, %d ms; expected about %d frames" %
                 (name, c["frames"], c["duration_ms"], frames))
        if abs(c["offset_ms"] - offset) > 10:
            fail("%s: offset %d ms, expected %d" % (name, c["offset_ms"], offset))
        if source == "sound" and c["confidence"] < 1.5:
            fail("%s: confidence %r" % (name, c["confidence"]))
        if source == "option" and c["confidence"] is not None:
            fail("%s: confidence %r for a given offset" % (name, c["confidence"]))
        print("%s: %d/%d, %d frames, offset %d ms (%s)" %
              (name, c["rate"], c["scale"], c["frames"], c["offset_ms"], c["from"]))
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
