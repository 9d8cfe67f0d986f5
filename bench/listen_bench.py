#!/usr/bin/env python3
"""The listening benchmark: generated meetings with a known timeline
(tools/recorded/make_recording.py) over a table of conditions, avlisten and
a plain level switch run on the same microphones, both scored per 10 ms
frame against truth.rttm as the diarization error rate counts (missed
speech, false alarm and speaker confusion over the total speech; no collar;
in overlap every speaker counts), and avlisten's speed and peak memory.

    bench/listen_bench.py --build build-release [--seeds 1,2,3] [--hour]

The level switch: per 10 ms frame, the loudest microphone speaks when its
level is above a fixed threshold (dBFS), else no one; the table shows it at
the best of the thresholds --switch-db lists.
Speed: audio seconds x microphones over wall seconds, decoding included,
avlisten on one core; --hour also generates a 60 minute meeting of four
microphones and times it, as four files and as the four channels of one
recorder file (the generator's mixdown.wav); about 2.8 GB of WAV files in
the work folder.
"""

import argparse
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
MAKE_RECORDING = os.path.join(ROOT, "tools", "recorded", "make_recording.py")
FRAME_S = 0.01

# bleed dB, noise bursts, overlap (room noise is on in all of them)
CONDITIONS = [(bleed, bursts, overlap)
              for bleed in (-20, -12, -6)
              for bursts in (False, True)
              for overlap in (False, True)]


def fail(message):
    sys.exit("listen_bench: " + message)


def generate(out, bleed, bursts, overlap, seed, room_db, minutes=None):
    args = [sys.executable, MAKE_RECORDING, "--out", out, "--no-video", "--quiet",
            "--bleed-db", str(bleed), "--room-noise-db", str(room_db), "--seed", str(seed),
            "--noise-bursts" if bursts else "--no-noise-bursts",
            "--overlap" if overlap else "--no-overlap"]
    if minutes:
        args += ["--minutes", str(minutes)]
    p = subprocess.run(args, capture_output=True, text=True)
    if p.returncode != 0:
        fail("make_recording.py failed: " + p.stderr.strip()[-500:])


def persons_of(folder):
    mics = os.path.join(folder, "mics")
    return sorted(f[:-4] for f in os.listdir(mics) if f.endswith(".wav"))


def read_rttm(path):
    """{speaker: [(start_s, end_s)]}"""
    turns = {}
    with open(path) as f:
        for line in f:
            p = line.split()
            if len(p) >= 8 and p[0] == "SPEAKER":
                start, dur = float(p[3]), float(p[4])
                turns.setdefault(p[7], []).append((start, start + dur))
    return turns


def frame_sets(turns, frames):
    """Per frame, the set of speakers whose turns cover the frame's middle."""
    sets = [set() for _ in range(frames)]
    for speaker, spans in turns.items():
        for start, end in spans:
            first = max(0, int(math.ceil(start / FRAME_S - 0.5)))
            last = min(frames, int(math.ceil(end / FRAME_S - 0.5)))
            for f in range(first, last):
                sets[f].add(speaker)
    return sets


def score(truth, found, frames):
    """(miss, false alarm, confusion) as shares of the total speech."""
    ref = frame_sets(truth, frames)
    hyp = frame_sets(found, frames)
    total = miss = fa = conf = 0
    for r, h in zip(ref, hyp):
        n_ref, n_hyp, n_ok = len(r), len(h), len(r & h)
        total += n_ref
        miss += max(0, n_ref - n_hyp)
        fa += max(0, n_hyp - n_ref)
        conf += min(n_ref, n_hyp) - n_ok
    total = max(total, 1)
    return miss / total, fa / total, conf / total


def frame_levels(path):
    """The level of each 10 ms frame of a 16-bit WAV file, dBFS."""
    import audioop  # only the level switch needs it (Python before 3.13)
    levels = []
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2:
            fail(path + ": not 16-bit")
        n = int(w.getframerate() * FRAME_S)
        ch = w.getnchannels()
        while True:
            data = w.readframes(n)
            if len(data) < n * 2 * ch:
                break
            rms = audioop.rms(data, 2)
            levels.append(20 * math.log10(rms / 32768.0) if rms > 0 else -120.0)
    return levels


def level_switch(levels, persons, threshold_db):
    frames = min(len(lv) for lv in levels)
    turns = {}
    for f in range(frames):
        best = max(range(len(persons)), key=lambda i: levels[i][f])
        if levels[best][f] > threshold_db:
            turns.setdefault(persons[best], []).append((f * FRAME_S, (f + 1) * FRAME_S))
    return turns, frames


def run_avlisten(avlisten, folder, persons, extra, recorder=None):
    """(turns, wall seconds, peak memory in MB) of one run, pinned to one core.
    recorder: one file with the persons' microphones as its channels, in the
    persons' order, read with --input instead of the separate files."""
    out = os.path.join(folder, "found.rttm")
    if recorder:
        inputs = ["--input", recorder] + ["%s=%d" % (p, i + 1) for i, p in enumerate(persons)]
    else:
        inputs = ["%s=%s" % (p, os.path.join(folder, "mics", p + ".wav")) for p in persons]
    args = [avlisten, "--rttm", out] + extra + inputs
    if shutil.which("taskset"):
        args = ["taskset", "-c", "0"] + args
    with tempfile.TemporaryFile() as err:
        started = time.monotonic()
        p = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=err)
        # wait4 gives this one child's own peak memory (kB).
        _, status, usage = os.wait4(p.pid, 0)
        wall = time.monotonic() - started
        p.returncode = os.waitstatus_to_exitcode(status)
        if p.returncode != 0:
            err.seek(0)
            fail("avlisten failed: " + err.read().decode(errors="replace").strip())
    return read_rttm(out), wall, usage.ru_maxrss / 1024.0


def wav_seconds(path):
    with wave.open(path, "rb") as w:
        return w.getnframes() / float(w.getframerate())


def pct(x):
    return "%.1f" % (100 * x)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", default="build-release", help="the build folder with avlisten")
    ap.add_argument("--seeds", default="1,2,3", help="meetings per condition, by seed")
    ap.add_argument("--room-noise-db", type=float, default=-50)
    ap.add_argument("--switch-db", default="-50,-47,-45,-43,-40",
                    help="the level switch's thresholds to try, dBFS; the table shows "
                         "the one with the least error over the table (default -50,-47,-45,-43,-40)")
    ap.add_argument("--hour", action="store_true", help="also time an hour of four microphones")
    ap.add_argument("--work", help="keep the generated meetings in this folder")
    ap.add_argument("--only", help="conditions as bleed:bursts:overlap, e.g. -12:1:1,-6:0:1")
    ap.add_argument("avlisten_args", nargs="*", help="more avlisten options, after --")
    a = ap.parse_args()
    avlisten = os.path.join(a.build, "avlisten")
    if not os.access(avlisten, os.X_OK):
        fail(avlisten + " not found: build it first")
    seeds = [int(s) for s in a.seeds.split(",")]
    conditions = CONDITIONS
    if a.only:
        conditions = []
        for c in a.only.split(","):
            b, bu, ov = c.split(":")
            conditions.append((float(b), bu == "1", ov == "1"))
    work = a.work or tempfile.mkdtemp(prefix="listen-bench-")
    thresholds = [float(t) for t in a.switch_db.split(",")]
    audio_mic_s = wall_s = 0.0
    peak_mb = 0.0
    rows = []
    for bleed, bursts, overlap in conditions:
        mine = [0.0] * 3
        switch = {t: [0.0] * 3 for t in thresholds}
        for seed in seeds:
            folder = os.path.join(work, "m_%g_%d_%d_%d" % (bleed, bursts, overlap, seed))
            if not os.path.exists(os.path.join(folder, "truth.rttm")):
                generate(folder, bleed, bursts, overlap, seed, a.room_noise_db)
            persons = persons_of(folder)
            truth = read_rttm(os.path.join(folder, "truth.rttm"))
            levels = [frame_levels(os.path.join(folder, "mics", p + ".wav")) for p in persons]
            found, wall, peak = run_avlisten(avlisten, folder, persons, a.avlisten_args)
            seconds = wav_seconds(os.path.join(folder, "mics", persons[0] + ".wav"))
            audio_mic_s += seconds * len(persons)
            wall_s += wall
            peak_mb = max(peak_mb, peak)
            frames = min(len(lv) for lv in levels)
            for i, x in enumerate(score(truth, found, frames)):
                mine[i] += x / len(seeds)
            for t in thresholds:
                turns, _ = level_switch(levels, persons, t)
                for i, x in enumerate(score(truth, turns, frames)):
                    switch[t][i] += x / len(seeds)
        rows.append(((bleed, bursts, overlap), mine, switch))
    best = min(thresholds, key=lambda t: sum(sum(r[2][t]) for r in rows))
    print("| bleed | bursts | overlap | avlisten miss / FA / conf | avlisten error "
          "| level switch (%g dBFS) miss / FA / conf | level switch error |" % best)
    print("|---|---|---|---|---|---|---|")
    for (bleed, bursts, overlap), mine, switch in rows:
        cells = []
        for s_ in (mine, switch[best]):
            cells += ["%s / %s / %s" % tuple(pct(x) for x in s_), pct(sum(s_)) + " %"]
        print("| %g dB | %s | %s | %s |" % (bleed, "yes" if bursts else "no",
                                           "yes" if overlap else "no", " | ".join(cells)))
    print()
    print("level switch error over the table by threshold: " + ", ".join(
        "%g dBFS %.1f %%" % (t, 100 * sum(sum(r[2][t]) for r in rows) / len(rows))
        for t in thresholds))
    print()
    print("speed over the table: %.0fx real time per microphone-second "
          "(%.0f s of sound x microphones in %.2f s), peak memory %.1f MB"
          % (audio_mic_s / max(wall_s, 1e-9), audio_mic_s, wall_s, peak_mb))
    if a.hour:
        folder = os.path.join(work, "hour")
        if not os.path.exists(os.path.join(folder, "truth.rttm")):
            generate(folder, -12, True, True, 1, a.room_noise_db, minutes=60)
        persons = persons_of(folder)
        seconds = wav_seconds(os.path.join(folder, "mics", persons[0] + ".wav"))
        files, wall, peak = run_avlisten(avlisten, folder, persons, a.avlisten_args)
        print("an hour: %d microphones x %.0f s in %.2f s: %.0fx real time "
              "(%.0fx per microphone), peak memory %.1f MB"
              % (len(persons), seconds, wall, seconds / wall, seconds * len(persons) / wall, peak))
        # The generator's mixdown.wav: the microphones as the channels of one file.
        recorder = os.path.join(folder, "mixdown.wav")
        channels, wall, peak = run_avlisten(avlisten, folder, persons, a.avlisten_args,
                                            recorder=recorder)
        print("the same hour as one recorder file of %d channels: %.2f s: %.0fx real time "
              "(%.0fx per microphone), peak memory %.1f MB, %s"
              % (len(persons), wall, seconds / wall, seconds * len(persons) / wall, peak,
                 "the same turns" if channels == files else "OTHER TURNS than the files"))
    if not a.work:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
