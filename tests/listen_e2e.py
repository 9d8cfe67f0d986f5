#!/usr/bin/env python3
"""End to end: avlisten on a small generated meeting (three persons' voices
from espeak-ng, bleed, room noise, a cough; tools/recorded/make_recording.py).
The plain form writes RTTM that matches the known timeline; the channels of
the recorder file give the same RTTM as the separate files; --rttm and
--events write the same timeline the program's own RTTM reader makes of
that RTTM (avfacts reads it back and saves it).

    listen_e2e.py BUILD_DIR
"""

import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "bench"))
import listen_bench  # noqa: E402  (its RTTM reading and frame scoring)

SCRIPT = """pause 1.0
a: Good morning everyone, let us look at the plan for the launch.
b: Morning. The hardware is two weeks late.
c -0.4: That is a problem for the shop.
! cough a +0.3
a: Then we move the date and tell the shops this week.
b @0.6: yeah
c: I will write to them this afternoon.
"""


def fail(message):
    sys.exit("listen_e2e: " + message)


def run(args, **kw):
    p = subprocess.run(args, capture_output=True, text=True, timeout=300, **kw)
    return p


def main():
    build = sys.argv[1]
    avlisten = os.path.join(build, "avlisten")
    avfacts = os.path.join(build, "avfacts")
    work = tempfile.mkdtemp(prefix="listen-e2e-")
    try:
        script = os.path.join(work, "script.txt")
        with open(script, "w") as f:
            f.write(SCRIPT)
        rec = os.path.join(work, "rec")
        p = run([sys.executable, os.path.join(ROOT, "tools", "recorded", "make_recording.py"),
                 "--out", rec, "--no-video", "--quiet", "--persons", "3", "--script", script])
        if p.returncode != 0:
            fail("make_recording.py: " + p.stderr.strip())
        mics = ["%s=%s" % (x, os.path.join(rec, "mics", x + ".wav")) for x in "abc"]

        plain = run([avlisten] + mics)
        # Standard error holds the microphones' placements, one line each,
        # and no warning: the generated files start together and are whole.
        told = plain.stderr.splitlines()
        if (plain.returncode != 0 or len(told) != 2
                or any(not l.startswith("avlisten: ") or "warning" in l for l in told)):
            fail("plain form: status %d, %r" % (plain.returncode, plain.stderr))
        found_path = os.path.join(work, "found.rttm")
        with open(found_path, "w") as f:
            f.write(plain.stdout)
        truth = listen_bench.read_rttm(os.path.join(rec, "truth.rttm"))
        found = listen_bench.read_rttm(found_path)
        if sorted(found) != ["a", "b", "c"]:
            fail("speakers %r" % sorted(found))
        frames = int(max(e for spans in truth.values() for _, e in spans) / 0.01) + 100
        (miss, fa, conf), _ = listen_bench.score(truth, found, frames)
        print("error %.1f %% (miss %.1f, false alarm %.1f, confusion %.1f)"
              % (100 * (miss + fa + conf), 100 * miss, 100 * fa, 100 * conf))
        # Not the benchmark's goal: a check that the timeline is this meeting's.
        if miss + fa + conf > 0.25:
            fail("the found timeline is far from the known one")

        # The same sound read two ways: the separate files as they are (the
        # alignment would move them by the bleed's few ms), the recorder
        # file's channels (one clock, nothing to align).
        as_they_are = run([avlisten, "--no-align"] + mics)
        mapped = run([avlisten, "--input", os.path.join(rec, "mixdown.wav"),
                      "c=3", "a=1", "b=2"])
        if mapped.returncode != 0 or mapped.stderr:
            fail("channel map: %r" % mapped.stderr)
        if sorted(mapped.stdout.splitlines()) != sorted(as_they_are.stdout.splitlines()):
            fail("the recorder file's channels gave another timeline than the files")

        rttm, events = os.path.join(work, "out.rttm"), os.path.join(work, "out.xml")
        p = run([avlisten, "--rttm", rttm, "--events", events, "--progress"] + mics)
        if p.returncode != 0 or p.stdout:
            fail("--rttm/--events: status %d, stdout %r" % (p.returncode, p.stdout[:200]))
        if not p.stderr.startswith("avlisten: "):
            fail("--progress wrote no progress: %r" % p.stderr)
        with open(rttm) as f:
            if f.read() != plain.stdout:
                fail("--rttm wrote another text than standard output got")
        back = os.path.join(work, "back.xml")
        p = run([avfacts, "--input", rttm, "--events", back])
        if p.returncode != 0:
            fail("avfacts: " + p.stderr)
        with open(events, "rb") as a, open(back, "rb") as b:
            if a.read() != b.read():
                fail("--events differs from what the RTTM reader makes of the RTTM")

        p = run([avlisten, "--help"])
        if p.returncode != 0 or "PERSON=FILE" not in p.stdout:
            fail("--help")
        print("passed")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
