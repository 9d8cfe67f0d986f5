#!/usr/bin/env python3
"""The listening benchmark: generated meetings with a known timeline
(tools/recorded/make_recording.py) over a table of the conditions of real
rooms, avlisten and two plain level switches run on the same microphone
files, all scored per 10 ms frame against the truth on mic a's file time
line (truth_first_mic.rttm, where avlisten's RTTM lies) as the diarization
error rate counts (missed speech, false alarm and speaker confusion over
the total speech; no collar; in overlap every speaker counts; persons
matched by name), and avlisten's speed and peak memory.

    bench/listen_bench.py --build build-release [--seeds 1,2,3] [--hour]
        [--only gains,reverb] [--work DIR] [--grid] [-- AVLISTEN OPTIONS]

Rows (four persons, bleed -12 dB, room noise -50 dBFS, noise bursts and
overlapping turns unless the row says; the script's length, about 3.5
minutes, unless the row says): ROWS below, by key. --grid runs the older
table of bleed x noise bursts x overlap (espeak-ng voices, WAV files, one
clock) instead.

The level switch: per 10 ms frame, the loudest microphone speaks when its
level is above a fixed threshold (dBFS), else no one; shown at the best of
the thresholds --switch-db lists over the whole table. The bridged switch
is the same with each person's gaps under 0.3 s bridged and then pieces
under 0.2 s dropped, at its own best threshold. Both read the files as
they are (ffmpeg decodes any codec to 16 kHz mono): unaligned, as a plain
switch is.

Per row also: the longest stretch (s) in which avlisten shows a person who
is not speaking (confusion or false alarm, frames joined), the worst over
the seeds: what a viewer of the cut would feel; and, when avlisten takes
--report FILE, the largest error of the offsets (ms) and clock drifts (ppm)
it reports against truth_mics.json ("relative_to_first").

Speed: audio seconds x microphones over wall seconds, decoding included,
avlisten on one core; --hour also generates a 60 minute meeting of four
microphones, each recorder with its own start and clock (up to 100 ppm) and
its own codec, and times it, and the same hour as the four channels of one
recorder file (the generator's mixdown.wav, on the meeting's time line).

--work DIR keeps the meetings: a meeting is generated once per row's
options, seed and generator version, in a folder named by them, and
reused while its options.json matches.
"""

import argparse
import concurrent.futures
import fcntl
import hashlib
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time
import warnings

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import audioop  # the level switches' frame levels (Python before 3.13)

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
MAKE_RECORDING = os.path.join(ROOT, "tools", "recorded", "make_recording.py")
FRAME_S = 0.01
LEVEL_RATE = 16000
BRIDGE_S = 0.3
DROP_S = 0.2
DRIFT_MINUTES = 20
ALL_CODECS = ["--codec", "a=mp3-noheader", "--codec", "b=adts-aac", "--codec", "c=opus",
              "--codec", "d=mp4"]

# key, what the row is, generator options.
ROWS = [
    ("espeak", "bleed -12 dB, espeak-ng voices", []),
    ("voices", "bleed -12 dB, festival/flite voices (a festival, b flite, c espeak-ng, d festival)",
     ["--voices", "mixed"]),
    ("gains", "microphone gains spread +-10 dB", ["--gain-spread-db", "10"]),
    ("reverb", "reverberant bleed (RT60 0.4 s, DRR -8 dB)", ["--reverb-rt60", "0.4", "--drr-db", "-8"]),
    ("late50", "one microphone (b) 50 ms late", ["--mic-offset", "b=0.05"]),
    ("offsets", "each microphone its own offset 0.05 to 3 s", ["--mic-offsets"]),
    ("codecs", "codecs: a headerless MP3, b ADTS AAC, c Opus, d MP4 sound", ALL_CODECS),
    ("drift", f"drift up to 100 ppm and own offsets, {DRIFT_MINUTES} minutes",
     ["--mic-drift-ppm", "100", "--mic-offsets", "--minutes", str(DRIFT_MINUTES)]),
    ("hum", "hum 15 dB above the floor on mic b", ["--hum-db", "15"]),
    ("fan", "fan 15 dB above the floor on mic b", ["--fan-db", "15"]),
    ("quiet", "one person (d) 12 dB quieter", ["--quiet-person-db", "12"]),
    ("silences", "two silences of 60 to 90 s with coughs, paper, keys", ["--long-silences", "2"]),
    ("all", "all at once (-9 dB bleed, mixed voices)",
     ["--bleed-db", "-9", "--voices", "mixed", "--gain-spread-db", "10", "--reverb-rt60", "0.4",
      "--drr-db", "-8", "--mic-offsets", "--mic-drift-ppm", "100"] + ALL_CODECS +
     ["--hum-db", "15", "--fan-db", "15", "--quiet-person-db", "12", "--long-silences", "2"]),
]
HOUR = ["--minutes", "60", "--mic-offsets", "--mic-drift-ppm", "100"] + ALL_CODECS

# The older table: bleed dB x noise bursts x overlap.
GRID = [(f"grid{bleed:g}{'b' if bursts else ''}{'o' if overlap else ''}",
         f"bleed {bleed:g} dB, bursts {'yes' if bursts else 'no'}, overlap {'yes' if overlap else 'no'}",
         ["--bleed-db", str(bleed), "--noise-bursts" if bursts else "--no-noise-bursts",
          "--overlap" if overlap else "--no-overlap"])
        for bleed in (-20, -12, -6) for bursts in (False, True) for overlap in (False, True)]


def fail(message):
    sys.exit("listen_bench: " + message)


def generator_version():
    with open(MAKE_RECORDING, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()[:12]


def meeting(work, key, options, seed, room_db):
    """The folder of the row's meeting for the seed, generated unless a
    finished one with the same options is there. The folder's name carries
    a digest of the options and the generator, so a change of either makes
    a new meeting; options.json, written last, marks it finished."""
    wanted = {"options": options, "seed": seed, "room_noise_db": room_db,
              "generator": generator_version()}
    digest = hashlib.sha256(json.dumps(wanted, sort_keys=True).encode()).hexdigest()[:10]
    folder = os.path.join(work, f"{key}_s{seed}_{digest}")
    marker = os.path.join(folder, "options.json")
    # Two benchmarks sharing the work folder make a meeting once: the
    # second waits for the first's and takes it.
    with open(folder + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            with open(marker) as f:
                if json.load(f) == wanted:
                    return folder
        except (OSError, ValueError):
            pass
        shutil.rmtree(folder, ignore_errors=True)
        args = [sys.executable, MAKE_RECORDING, "--out", folder, "--no-video", "--quiet",
                "--room-noise-db", str(room_db), "--seed", str(seed)] + options
        p = subprocess.run(args, capture_output=True, text=True)
        if p.returncode != 0:
            fail("make_recording.py failed: " + p.stderr.strip()[-500:])
        with open(marker + ".tmp", "w") as f:
            json.dump(wanted, f, indent=1)
        os.replace(marker + ".tmp", marker)
    return folder


def microphones(folder):
    """[(person, path)] in the persons' order, from truth_mics.json."""
    with open(os.path.join(folder, "truth_mics.json")) as f:
        doc = json.load(f)
    return [(m["person"], os.path.join(folder, m["file"])) for m in doc["microphones"]], doc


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
    """(miss, false alarm, confusion) as shares of the total speech, and
    the longest run (s) of frames showing someone who is not speaking."""
    ref = frame_sets(truth, frames)
    hyp = frame_sets(found, frames)
    total = miss = fa = conf = 0
    run = longest = 0
    for r, h in zip(ref, hyp):
        n_ref, n_hyp, n_ok = len(r), len(h), len(r & h)
        total += n_ref
        miss += max(0, n_ref - n_hyp)
        fa += max(0, n_hyp - n_ref)
        conf += min(n_ref, n_hyp) - n_ok
        run = run + 1 if h - r else 0
        longest = max(longest, run)
    total = max(total, 1)
    return (miss / total, fa / total, conf / total), longest * FRAME_S


def frame_levels(path):
    """The level of each 10 ms frame of any sound file, dBFS, decoded by
    ffmpeg to 16 kHz mono 16-bit."""
    p = subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-i", path,
                        "-map", "0:a:0", "-ac", "1", "-ar", str(LEVEL_RATE), "-f", "s16le", "-"],
                       capture_output=True)
    if p.returncode != 0:
        fail(f"ffmpeg could not decode {path}: {p.stderr.decode(errors='replace').strip()[-200:]}")
    data = p.stdout
    n = 2 * int(LEVEL_RATE * FRAME_S)
    levels = []
    for at in range(0, len(data) - n + 1, n):
        rms = audioop.rms(data[at:at + n], 2)
        levels.append(20 * math.log10(rms / 32768.0) if rms > 0 else -120.0)
    return levels


def level_switch(levels, persons, threshold_db, frames):
    """{person: [(start, end)]}: the loudest microphone above the threshold,
    frame by frame; a file shorter than the others is silent after its end."""
    turns = {}
    for f in range(frames):
        best, level = None, threshold_db
        for i, lv in enumerate(levels):
            if f < len(lv) and lv[f] > level:
                best, level = i, lv[f]
        if best is not None:
            spans = turns.setdefault(persons[best], [])
            if spans and abs(spans[-1][1] - f * FRAME_S) < 1e-9:
                spans[-1] = (spans[-1][0], (f + 1) * FRAME_S)
            else:
                spans.append((f * FRAME_S, (f + 1) * FRAME_S))
    return turns


def bridged(turns):
    """Each person's gaps under BRIDGE_S bridged, then pieces under DROP_S dropped."""
    out = {}
    for who, spans in turns.items():
        joined = []
        for a, b in sorted(spans):
            if joined and a - joined[-1][1] < BRIDGE_S - 1e-9:
                joined[-1] = (joined[-1][0], b)
            else:
                joined.append((a, b))
        kept = [(a, b) for a, b in joined if b - a >= DROP_S - 1e-9]
        if kept:
            out[who] = kept
    return out


def takes_report(avlisten):
    p = subprocess.run([avlisten, "--help"], capture_output=True, text=True)
    return "--report" in (p.stdout + p.stderr)


def run_avlisten(avlisten, folder, mics, extra, recorder=None, report=False):
    """(turns, wall seconds, peak memory in MB, report or None) of one run,
    pinned to one core. recorder: one file with the persons' microphones as
    its channels, in the persons' order, read with --input instead of the
    separate files."""
    out = os.path.join(folder, "found.rttm")
    report_path = os.path.join(folder, "found_report.json")
    if recorder:
        inputs = ["--input", recorder] + ["%s=%d" % (p, i + 1) for i, (p, _) in enumerate(mics)]
    else:
        inputs = ["%s=%s" % (p, path) for p, path in mics]
    args = [avlisten, "--rttm", out] + (["--report", report_path] if report else []) + extra + inputs
    if shutil.which("taskset"):
        args = ["taskset", "-c", "0"] + args
    # The peak memory of avlisten alone: a child of this process carries the
    # benchmark's own peak over its exec (wait4 would tell that), a child of
    # GNU time's does not.
    memory_path = os.path.join(folder, "found_memory.txt")
    gnu_time = "/usr/bin/time" if os.access("/usr/bin/time", os.X_OK) else None
    if gnu_time:
        args = [gnu_time, "-f", "%M", "-o", memory_path] + args
    if os.path.exists(report_path):
        os.remove(report_path)
    with tempfile.TemporaryFile() as err:
        started = time.monotonic()
        p = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=err)
        _, status, usage = os.wait4(p.pid, 0)
        wall = time.monotonic() - started
        p.returncode = os.waitstatus_to_exitcode(status)
        if p.returncode != 0:
            err.seek(0)
            fail("avlisten failed: " + err.read().decode(errors="replace").strip())
    peak_kb = usage.ru_maxrss
    if gnu_time:
        try:
            with open(memory_path) as f:
                peak_kb = int(f.read().split()[-1])
        except (OSError, ValueError, IndexError):
            pass
    found_report = None
    if report:
        try:
            with open(report_path) as f:
                found_report = json.load(f)
        except (OSError, ValueError):
            found_report = None
    return read_rttm(out), wall, peak_kb / 1024.0, found_report


def alignment_errors(found_report, truth_doc):
    """(largest offset error ms, largest drift error ppm) of the microphones
    the report names, against truth_mics.json; None where it tells none."""
    if not isinstance(found_report, dict) or not isinstance(found_report.get("microphones"), list):
        return None, None
    truth = {m["person"]: m["relative_to_first"] for m in truth_doc["microphones"]}
    offset = drift = None
    for mic in found_report["microphones"]:
        if not isinstance(mic, dict) or mic.get("person") not in truth:
            continue
        want = truth[mic["person"]]
        if isinstance(mic.get("offset_ms"), (int, float)):
            e = abs(mic["offset_ms"] - want["offset_ms"])
            offset = e if offset is None else max(offset, e)
        if isinstance(mic.get("drift_ppm"), (int, float)):
            e = abs(mic["drift_ppm"] - want["drift_ppm"])
            drift = e if drift is None else max(drift, e)
    return offset, drift


def seconds_of(levels):
    return len(levels) * FRAME_S


def pct(x):
    return "%.1f" % (100 * x)


def worst(a, b):
    if a is None:
        return b
    return a if b is None else max(a, b)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", default="build-release", help="the build folder with avlisten")
    ap.add_argument("--seeds", default="1,2,3", help="meetings per row, by seed")
    ap.add_argument("--room-noise-db", type=float, default=-50)
    ap.add_argument("--switch-db", default="-50,-47,-45,-43,-40",
                    help="the level switches' thresholds to try, dBFS; the table shows "
                         "the one with the least error over the table (default -50,-47,-45,-43,-40)")
    ap.add_argument("--hour", action="store_true", help="also time an hour of four microphones")
    ap.add_argument("--work", help="keep the generated meetings in this folder and reuse them")
    ap.add_argument("--only", help="rows by key, comma-separated: " + ",".join(k for k, _, _ in ROWS))
    ap.add_argument("--grid", action="store_true",
                    help="the older table of bleed x noise bursts x overlap instead of the rows")
    ap.add_argument("--jobs", type=int, default=3, help="meetings generated at a time (default 3)")
    ap.add_argument("avlisten_args", nargs="*", help="more avlisten options, after --")
    a = ap.parse_args()
    avlisten = os.path.join(a.build, "avlisten")
    if not os.access(avlisten, os.X_OK):
        fail(avlisten + " not found: build it first")
    seeds = [int(s) for s in a.seeds.split(",")]
    table = GRID if a.grid else ROWS
    if a.only:
        keys = {k for k, _, _ in table}
        wanted = a.only.split(",")
        unknown = [k for k in wanted if k not in keys]
        if unknown:
            fail(f"no row {', '.join(unknown)}: the rows are {', '.join(k for k, _, _ in table)}")
        table = [row for row in table if row[0] in wanted]
    work = a.work or tempfile.mkdtemp(prefix="listen-bench-")
    os.makedirs(work, exist_ok=True)
    thresholds = [float(t) for t in a.switch_db.split(",")]
    report = takes_report(avlisten)
    # Every meeting first, some at a time; then the runs, one at a time, so
    # that the timing has the core to itself.
    wanted = [(key, options, seed) for key, _, options in table for seed in seeds]
    if a.hour:
        wanted.append(("hour", HOUR, 1))
    with concurrent.futures.ThreadPoolExecutor(max_workers=a.jobs) as pool:
        folders = {(key, seed): pool.submit(meeting, work, key, options, seed, a.room_noise_db)
                   for key, options, seed in wanted}
        folders = {k: f.result() for k, f in folders.items()}
    audio_mic_s = wall_s = 0.0
    peak_mb = 0.0
    rows = []
    for key, what, options in table:
        mine = [0.0] * 3
        switch = {t: [0.0] * 3 for t in thresholds}
        smooth = {t: [0.0] * 3 for t in thresholds}
        longest = 0.0
        offset_err = drift_err = None
        for seed in seeds:
            folder = folders[(key, seed)]
            mics, truth_doc = microphones(folder)
            persons = [p for p, _ in mics]
            truth = read_rttm(os.path.join(folder, "truth_first_mic.rttm"))
            levels = [frame_levels(path) for _, path in mics]
            found, wall, peak, found_report = run_avlisten(avlisten, folder, mics, a.avlisten_args,
                                                           report=report)
            audio_mic_s += sum(seconds_of(lv) for lv in levels)
            wall_s += wall
            peak_mb = max(peak_mb, peak)
            # Scored over mic a's file: the time line of the truth and of avlisten.
            frames = len(levels[0])
            shares, stretch = score(truth, found, frames)
            longest = max(longest, stretch)
            for i, x in enumerate(shares):
                mine[i] += x / len(seeds)
            for t in thresholds:
                turns = level_switch(levels, persons, t, frames)
                for target, found_turns in ((switch, turns), (smooth, bridged(turns))):
                    for i, x in enumerate(score(truth, found_turns, frames)[0]):
                        target[t][i] += x / len(seeds)
            o, d = alignment_errors(found_report, truth_doc)
            offset_err, drift_err = worst(offset_err, o), worst(drift_err, d)
        rows.append((key, what, mine, switch, smooth, longest, offset_err, drift_err))
    best = min(thresholds, key=lambda t: sum(sum(r[3][t]) for r in rows))
    best_smooth = min(thresholds, key=lambda t: sum(sum(r[4][t]) for r in rows))
    head = ("| row | avlisten miss / FA / conf | avlisten error | longest wrong person (s) "
            f"| level switch ({best:g} dBFS) error | bridged switch ({best_smooth:g} dBFS) error")
    if report:
        head += " | offset error (ms) | drift error (ppm)"
    print(head + " |")
    print("|---" * (head.count("|")) + "|")
    for key, what, mine, switch, smooth, longest, offset_err, drift_err in rows:
        cells = [f"{what} (`{key}`)", "%s / %s / %s" % tuple(pct(x) for x in mine),
                 pct(sum(mine)) + " %", "%.2f" % longest,
                 pct(sum(switch[best])) + " %", pct(sum(smooth[best_smooth])) + " %"]
        if report:
            cells += ["-" if offset_err is None else "%.1f" % offset_err,
                      "-" if drift_err is None else "%.1f" % drift_err]
        print("| " + " | ".join(cells) + " |")
    print()
    for name, column in (("level switch", 3), ("bridged switch", 4)):
        print(f"{name} error over the table by threshold: " + ", ".join(
            "%g dBFS %.1f %%" % (t, 100 * sum(sum(r[column][t]) for r in rows) / len(rows))
            for t in thresholds))
    if not report:
        print("(avlisten takes no --report: no offset and drift columns)")
    print()
    print("speed over the table: %.0fx real time per microphone-second "
          "(%.0f s of sound x microphones in %.2f s), peak memory %.1f MB"
          % (audio_mic_s / max(wall_s, 1e-9), audio_mic_s, wall_s, peak_mb))
    if a.hour:
        folder = folders[("hour", 1)]
        mics, truth_doc = microphones(folder)
        seconds = max(m["length_s"] for m in truth_doc["microphones"])
        files, wall, peak, found_report = run_avlisten(avlisten, folder, mics, a.avlisten_args,
                                                       report=report)
        o, d = alignment_errors(found_report, truth_doc)
        aligned = "" if o is None else ", offsets within %.1f ms, drifts within %s ppm" % (
            o, "-" if d is None else "%.1f" % d)
        print("an hour (own starts, clocks up to 100 ppm, MP3/AAC/Opus/MP4): %d microphones x "
              "%.0f s in %.2f s: %.0fx real time (%.0fx per microphone), peak memory %.1f MB%s"
              % (len(mics), seconds, wall, seconds / wall, seconds * len(mics) / wall, peak, aligned))
        # The generator's mixdown.wav: the microphones as the channels of one file.
        recorder = os.path.join(folder, "mixdown.wav")
        _, wall, peak, _ = run_avlisten(avlisten, folder, mics, a.avlisten_args, recorder=recorder)
        print("the same hour as one recorder file of %d channels: %.2f s: %.0fx real time "
              "(%.0fx per microphone), peak memory %.1f MB"
              % (len(mics), wall, seconds / wall, seconds * len(mics) / wall, peak))
    if not a.work:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
