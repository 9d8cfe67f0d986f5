#!/usr/bin/env python3
"""End to end: avlisten on microphones that do not start together. From one
generated meeting (tools/recorded/make_recording.py, 5 minutes, three
persons) ffmpeg makes what separate recorders give: a file that starts
50 ms late, one 1.5 s early, one whose clock runs 104 ppm fast, an MP3
without its encoder header (which decodes late), a cut file. avlisten must
place each on the first microphone's time line and find the same turns as
on the original files; --report tells the offsets and drifts, --offset
takes one by hand, a microphone of another meeting is a warning, two
persons on one file an error.

    listen_align_e2e.py BUILD_DIR
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "bench"))
import listen_bench  # noqa: E402  (its RTTM reading and frame scoring)


def fail(message):
    sys.exit("listen_align_e2e: " + message)


def run(args):
    return subprocess.run(args, capture_output=True, text=True, timeout=300)


def ffmpeg(src, dst, *args):
    p = run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", src]
            + list(args) + [dst])
    if p.returncode != 0:
        fail("ffmpeg: " + p.stderr.strip())
    return dst


# Another meeting's words (the generator's default script is the first's).
OTHER_SCRIPT = """pause 0.5
a: The garden needs water before the summer starts in earnest.
b: I can bring the long hose on Saturday morning.
c: Then we plant the tomatoes along the south wall.
a: And the beans go where the roses were last year.
b @0.4: right
c: I will buy the seeds at the market on Friday.
"""


def make_meeting(out, seed, minutes, script=None):
    args = [sys.executable, os.path.join(ROOT, "tools", "recorded", "make_recording.py"),
            "--out", out, "--no-video", "--quiet", "--persons", "3", "--seed", str(seed),
            "--minutes", str(minutes)]
    if script:
        path = out + "-script.txt"
        with open(path, "w") as f:
            f.write(script)
        args += ["--script", path]
    p = run(args)
    if p.returncode != 0:
        fail("make_recording.py: " + p.stderr.strip())
    return {x: os.path.join(out, "mics", x + ".wav") for x in "abc"}


def rttm_of(text, work, name):
    path = os.path.join(work, name + ".rttm")
    with open(path, "w") as f:
        f.write(text)
    return listen_bench.read_rttm(path)


def main():
    avlisten = os.path.join(sys.argv[1], "avlisten")
    work = tempfile.mkdtemp(prefix="listen-align-e2e-")
    try:
        mics = make_meeting(os.path.join(work, "rec"), 1, 5)
        other = make_meeting(os.path.join(work, "other"), 7, 1, OTHER_SCRIPT)
        at = lambda name: os.path.join(work, name)  # noqa: E731
        late = ffmpeg(mics["b"], at("b_late.wav"), "-af", "atrim=start=0.05")
        early = ffmpeg(mics["c"], at("c_early.wav"), "-af", "adelay=1500")
        fast = ffmpeg(mics["b"], at("b_fast.wav"), "-af", "aresample=48005,asetrate=48000")
        noxing = ffmpeg(mics["c"], at("c_noxing.mp3"), "-c:a", "libmp3lame", "-write_xing", "0")
        with open(mics["b"], "rb") as f:
            whole = f.read()
        cut = at("b_cut.wav")
        with open(cut, "wb") as f:
            f.write(whole[:len(whole) * 6 // 10])

        def listen(b, c, *options):
            report = at("report.json")
            if os.path.exists(report):
                os.unlink(report)
            p = run([avlisten, "--report", report] + list(options)
                    + ["a=" + mics["a"], "b=" + b, "c=" + c])
            if p.returncode != 0:
                fail("%s %s: status %d, %s" % (b, c, p.returncode, p.stderr.strip()))
            with open(report) as f:
                placed = {m["person"]: m for m in json.load(f)["microphones"]}
            return p, placed

        base, base_placed = listen(mics["b"], mics["c"])
        base_turns = rttm_of(base.stdout, work, "base")
        frames = int(max(e for spans in base_turns.values() for _, e in spans) / 0.01) + 100

        def same_turns(p, what):
            (miss, fa, conf), _ = listen_bench.score(base_turns, rttm_of(p.stdout, work, "x"),
                                                     frames)
            print("%s: %.2f %% off the originals' turns" % (what, 100 * (miss + fa + conf)))
            if miss + fa + conf > 0.02:
                fail("%s: the turns are not the original files' (%.1f %% off)"
                     % (what, 100 * (miss + fa + conf)))

        def near(placed, person, key, want, tolerance, what):
            got = placed[person][key]
            if abs(got - want) > tolerance:
                fail("%s: %s's %s is %.2f, not %.2f +- %.2f"
                     % (what, person, key, got, want, tolerance))

        # The originals start together and share a clock: offset and drift
        # 0, whoever talks more (each microphone hears the others a few ms
        # late).
        for x in "bc":
            near(base_placed, x, "offset_ms", 0, 0.5, "originals")
            near(base_placed, x, "drift_ppm", 0, 0.5, "originals")
            if not base_placed[x]["correlated"] or base_placed[x]["by_hand"]:
                fail("originals: %s %r" % (x, base_placed[x]))
        first = base_placed["a"]
        if (first["offset_ms"], first["drift_ppm"], first["file"]) != (0, 0, mics["a"]):
            fail("the first microphone's entry: %r" % first)
        keys = {"person", "file", "offset_ms", "offset_error_ms", "drift_ppm",
                "drift_error_ppm", "windows", "windows_used", "confidence", "start_s",
                "correlated", "by_hand"}
        if set(first) != keys:
            fail("report keys %r" % sorted(first))
        c0 = base_placed["c"]["offset_ms"]

        cases = [
            # (what, b file, c file, options, b's offset, c's offset, b's drift)
            ("50 ms late, 1.5 s early", late, early, [], 50, -1500, 0),
            ("104 ppm fast", fast, mics["c"], [], 0, 0, 104.2),
            ("an MP3 without its header", mics["b"], noxing, [], 0, None, 0),
            ("50 ms late by hand", late, mics["c"], ["--offset", "b=0.05"], 50, 0, 0),
        ]
        for what, b, c, options, b_ms, c_ms, b_ppm in cases:
            p, placed = listen(b, c, *options)
            same_turns(p, what)
            print("%s: b %+.2f ms %+.2f ppm, c %+.2f ms" % (
                what, placed["b"]["offset_ms"], placed["b"]["drift_ppm"], placed["c"]["offset_ms"]))
            near(placed, "b", "offset_ms", b_ms, 0.5, what)
            if c_ms is not None:
                near(placed, "c", "offset_ms", c_ms, 0.5, what)
            near(placed, "b", "drift_ppm", b_ppm, 1, what)
            if "warning" in p.stderr:
                fail("%s: %s" % (what, p.stderr.strip()))
        # The MP3 decodes its encoder's priming first: its sound lies later
        # in the file, so the file's first sample lies earlier.
        _, placed = listen(mics["b"], noxing)
        if not -80 < placed["c"]["offset_ms"] - c0 < -15:
            fail("the headerless MP3 placed at %.1f ms" % placed["c"]["offset_ms"])
        _, placed = listen(late, mics["c"], "--offset", "b=0.05")
        if not placed["b"]["by_hand"] or placed["b"]["windows"] != 0:
            fail("--offset: %r" % placed["b"])

        # A cut file: one warning naming it and where its sound ends.
        p, _ = listen(cut, mics["c"])
        warnings = [l for l in p.stderr.splitlines() if "warning" in l]
        if len(warnings) != 1 or cut not in warnings[0] or "breaks off at" not in warnings[0]:
            fail("cut file: %r" % p.stderr)
        # A microphone of another meeting: a warning, and the run goes on.
        p, placed = listen(mics["b"], other["c"])
        warnings = [l for l in p.stderr.splitlines() if "warning" in l]
        if len(warnings) != 1 or other["c"] not in warnings[0] or placed["c"]["correlated"]:
            fail("another meeting's microphone: %r" % p.stderr)

        # A named pipe's sound can be read once: not aligned, with a warning,
        # and the run goes on.
        pipe = at("b.pipe")
        os.mkfifo(pipe)
        writer = subprocess.Popen(["sh", "-c", 'cat "$1" > "$2"', "sh", mics["b"], pipe])
        p = run([avlisten, "a=" + mics["a"], "b=" + pipe, "c=" + mics["c"]])
        writer.wait(timeout=60)
        warnings = [l for l in p.stderr.splitlines() if "warning" in l]
        if (p.returncode != 0 or len(warnings) != 1 or "not a regular file" not in warnings[0]
                or not p.stdout):
            fail("a named pipe: status %d, %r" % (p.returncode, p.stderr))

        # Two persons on one file (by another name too): an error, nothing written.
        link = at("a_link.wav")
        os.symlink(mics["a"], link)
        rttm = at("refused.rttm")
        for b in (mics["a"], link):
            p = run([avlisten, "--rttm", rttm, "a=" + mics["a"], "b=" + b])
            if (p.returncode != 1 or len(p.stderr.splitlines()) != 1
                    or "persons a and b both take" not in p.stderr or os.path.exists(rttm)):
                fail("two persons on one file: status %d, %r" % (p.returncode, p.stderr))
        p = run([avlisten, "--offset", "a=0", "--offset", "b=1", "--input", mics["a"],
                 "a=1", "b=" + mics["b"]])
        if p.returncode != 0:
            fail("--offset 0 for the first microphone: %r" % p.stderr)
        p = run([avlisten, "--offset", "a=2", "a=" + mics["a"], "b=" + mics["b"]])
        if p.returncode != 1 or "first microphone" not in p.stderr:
            fail("--offset for the first microphone: %r" % p.stderr)
        print("passed")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
