#!/usr/bin/env python3
"""Writes the synthetic meeting of the rule-base benchmark: 4 cameras at 25
fps, the presenter a and the listeners b, c and d with speaking turns, the
presenter's tracker observations (Teacher) on cameras 1 and 2, slide changes
and the projection screen (Silverscreen) on camera 2, and the presenter's
movement states.

It writes the meeting as an AVEvents document (for avdirector) and, with
--facts, as the Prolog facts the program's fact export makes of it (for
running the rule base in a plain swipl, bench/rules_bench.pl).

    rules_gen_meeting.py --minutes 60 --xml hour.xml --facts hour.facts

The output is the same for the same arguments (--seed).
"""

import argparse
import random

CAMERAS = [1, 2, 3, 4]
WIDTH, HEIGHT, FPS = 720, 576, 25
PERSONS = ["A", "B", "C", "D"]

TYPES = ["Start speaking", "Stop speaking", "Teacher", "Prezentation exchange",
         "Silverscreen", "Sit", "Stand screen"]
START, STOP, TEACHER, SLIDE, SCREEN, SIT, STAND = range(len(TYPES))


def meeting(minutes, seed):
    """The events as (time ms, type, [(name, value)]) in time order."""
    rng = random.Random(seed)
    length = minutes * 60 * 1000
    events = []

    # Speaking turns: the presenter most of the time, a listener now and then,
    # with short pauses in between.
    t = 500
    while t < length - 2000:
        who = "A" if rng.random() < 0.6 else rng.choice(PERSONS[1:])
        turn = rng.randint(3000, 30000)
        end = min(t + turn, length - 1000)
        events.append((t, START, [("Person", who)]))
        events.append((end, STOP, [("Person", who)]))
        t = end + rng.randint(200, 3000)

    # The presenter's tracker, 5 observations a second on cameras 1 and 2,
    # walking slowly across the front; now and then too small to count.
    x, y = 360.0, 200.0
    for t in range(0, length, 200):
        x = min(max(x + rng.uniform(-6, 6), 40), 680)
        y = min(max(y + rng.uniform(-2, 2), 120), 300)
        size = 1200 if rng.random() < 0.05 else rng.randint(1600, 4000)
        for camera, shift in ((1, 0), (2, -80)):
            events.append((t, TEACHER, [
                ("Camera", str(camera)), ("Object", "1"),
                ("CenterX", str(int(x + shift))), ("CenterY", str(int(y))),
                ("DivergenceX", "10"), ("DivergenceY", "10"), ("Size", str(size))]))

    # A slide change about once a minute on the screen seen by camera 2, and
    # the screen's corners seen a few times.
    t = 20000
    while t < length:
        events.append((t, SLIDE, [("Camera", "2")]))
        t += rng.randint(30000, 90000)
    for t in range(1000, length, length // 4):
        jitter = rng.randint(0, 3)
        corners = [100 + jitter, 80, 620, 82 + jitter, 615, 400, 105, 398 - jitter]
        names = ["X1", "Y1", "X2", "Y2", "X3", "Y3", "X4", "Y4"]
        events.append((t, SCREEN, [("Camera", "2")] +
                       list(zip(names, map(str, corners)))))

    # The presenter stands at the screen for a while every few minutes.
    t = 60000
    while t < length:
        events.append((t, STAND, [("Individual", "A")]))
        events.append((t + 40000, SIT, [("Individual", "A")]))
        t += rng.randint(120000, 300000)

    events.sort(key=lambda e: (e[0], e[1]))
    return length, events


def write_xml(path, length, events):
    frames = length * FPS // 1000
    with open(path, "w", buffering=1 << 20) as out:
        w = out.write
        w('<?xml version="1.0"?>\n<AVEvents>\n  <EventGroups>\n  </EventGroups>\n'
          "  <EventTypes>\n")
        for i, name in enumerate(TYPES):
            w("    <Type>\n      <ID>%d</ID>\n      <Name>%s</Name>\n"
              "      <Offset>0</Offset>\n    </Type>\n" % (i, name))
        w("  </EventTypes>\n  <File>\n")
        for c in CAMERAS:
            w('    <Source Camera="%d" Width="%d" Height="%d" Rate="%d" Scale="1" '
              'Length="%d">camera%d.avi</Source>\n' % (c, WIDTH, HEIGHT, FPS, frames, c))
        w("    <TimeFormat>Milliseconds</TimeFormat>\n")
        for t, kind, params in events:
            w("    <Event>\n      <ID>%d</ID>\n      <Time>%d</Time>\n      <Text></Text>\n"
              "      <Parameters>\n" % (kind, t))
            for n, v in params:
                w("        <%s>%s</%s>\n" % (n, v, n))
            w("      </Parameters>\n    </Event>\n")
        w("  </File>\n</AVEvents>\n")


def token(text):
    """What the fact export makes of the texts used here: lower case."""
    return text.lower().replace(" ", "_")


def write_facts(path, length, events):
    with open(path, "w", buffering=1 << 20) as out:
        w = out.write
        for c in CAMERAS:
            w("camera(%d, %d, %d).\n" % (c, WIDTH, HEIGHT))
        w("begin(0).\nend(%d).\nstep(%d).\n" % (length, 1000 // FPS))
        # The export groups the facts by event type, each in time order.
        for kind, name in enumerate(TYPES):
            for t, k, params in events:
                if k == kind:
                    pairs = ", ".join("(%s, %s)" % (token(n), token(v)) for n, v in params)
                    w("event_%s(%d, [%s]).\n" % (token(name), t, pairs))


def main():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--minutes", type=int, default=60)
    p.add_argument("--xml", help="AVEvents document to write")
    p.add_argument("--facts", help="Prolog facts to write")
    p.add_argument("--seed", type=int, default=1)
    args = p.parse_args()
    length, events = meeting(args.minutes, args.seed)
    if args.xml:
        write_xml(args.xml, length, events)
    if args.facts:
        write_facts(args.facts, length, events)


if __name__ == "__main__":
    main()
