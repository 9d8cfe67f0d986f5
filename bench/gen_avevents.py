#!/usr/bin/env python3
"""Writes a synthetic AVEvents document of a given size, laid out as the
program's own writer lays it out (groups, types, then File with the sources,
the time unit and the events in time order).

The default is a meeting of the given duration in which every camera sees
every person in every frame (one "Head" event each), plus hands, speaking
turns and slide changes. Each kind's count can be set on its own:

    gen_avevents.py --cameras 4 --persons 4 --duration 3600 -o hour.xml
    gen_avevents.py --head 1000000 --duration 3600 -o million.xml

The output is deterministic for the same arguments (--seed).
"""

import argparse
import random
import sys

TYPES = [  # (name, key, group, group index)
    ("Start speaking", "F2", 0, 0),
    ("Stop speaking", "F3", 0, 1),
    ("Head", None, None, None),
    ("Hand", None, None, None),
    ("Slide", "F7", None, None),
]
START, STOP, HEAD, HAND, SLIDE = range(len(TYPES))
PERSON_NAMES = ["Anna", "Bob", "Carla", "Dirk", "Eva", "Frank", "Gina", "Hugo"]


def person_name(i):
    base = PERSON_NAMES[i % len(PERSON_NAMES)]
    return base if i < len(PERSON_NAMES) else "%s%d" % (base, i // len(PERSON_NAMES))


def box_parameters(rng, camera, person):
    cx = rng.randint(80, 640)
    cy = rng.randint(60, 480)
    w = rng.randint(40, 120)
    h = rng.randint(50, 140)
    return [
        ("Camera", str(camera)),
        ("Object", str(person)),
        ("CenterX", str(cx)),
        ("CenterY", str(cy)),
        ("MinX", str(cx - w // 2)),
        ("MinY", str(cy - h // 2)),
        ("MaxX", str(cx + w // 2)),
        ("MaxY", str(cy + h // 2)),
        ("Person", person_name(person)),
    ]


def spread(count, duration_ms):
    """count times spread evenly over the duration, in order."""
    if count <= 0:
        return []
    return [i * duration_ms // count for i in range(count)]


def generate(args, out):
    rng = random.Random(args.seed)
    duration_ms = int(args.duration * 1000)
    frame_ms = 1000.0 / args.fps
    frames = int(args.duration * args.fps)
    cams = list(range(1, args.cameras + 1))
    persons = list(range(args.persons))

    head = args.head if args.head is not None else frames * len(cams) * len(persons)
    hand = args.hand if args.hand is not None else head // 10
    speaking = args.speaking if args.speaking is not None else max(1, args.duration // 5)
    slides = args.slides if args.slides is not None else max(1, args.duration // 60)

    # Events as (time, type, text, parameters), produced kind by kind and
    # merged by time; heads and hands cycle through cameras and persons.
    def boxes(kind, count):
        pairs = [(c, p) for c in cams for p in persons] or [(1, 0)]
        for i, t in enumerate(spread(count, duration_ms)):
            c, p = pairs[i % len(pairs)]
            # Snap to the frame grid so that times look like a detector's.
            yield (int(int(t / frame_ms) * frame_ms), kind, "", box_parameters(rng, c, p))

    def turns(count):
        for i, t in enumerate(spread(count, duration_ms)):
            who = person_name(persons[i % len(persons)] if persons else 0)
            yield (t, START, "words of %s" % who, [("Person", who)])
            yield (t + max(1, duration_ms // max(count, 1)) - 1, STOP, "", [("Person", who)])

    def slide_changes(count):
        for i, t in enumerate(spread(count, duration_ms)):
            yield (t, SLIDE, "", [("Slide", str(i + 1))])

    import heapq
    streams = [boxes(HEAD, head), boxes(HAND, hand), turns(speaking), slide_changes(slides)]
    merged = heapq.merge(*streams, key=lambda e: e[0])

    w = out.write
    w('<?xml version="1.0"?>\n<AVEvents>\n  <EventGroups>\n')
    w("    <Group>\n      <ID>0</ID>\n      <Name>Speaking</Name>\n"
      "      <Meaning>State</Meaning>\n      <Enabled>1</Enabled>\n    </Group>\n")
    w("  </EventGroups>\n  <EventTypes>\n")
    for i, (name, key, group, group_index) in enumerate(TYPES):
        w("    <Type>\n      <ID>%d</ID>\n      <Name>%s</Name>\n" % (i, name))
        if key:
            w("      <Key>%s</Key>\n" % key)
        if group is not None:
            w("      <Group>%d</Group>\n      <GroupIndex>%d</GroupIndex>\n" % (group, group_index))
        w("      <Offset>0</Offset>\n    </Type>\n")
    w("  </EventTypes>\n  <File>\n")
    for c in cams:
        w('    <Source Camera="%d" Width="720" Height="576" Rate="%d" Scale="1" Length="%d">'
          "camera%d.avi</Source>\n" % (c, args.fps, frames, c))
    w("    <TimeFormat>Milliseconds</TimeFormat>\n")
    count = 0
    chunk = []
    for t, kind, text, params in merged:
        chunk.append("    <Event>\n      <ID>%d</ID>\n      <Time>%d</Time>\n      <Text>%s</Text>\n"
                     % (kind, t, text))
        if params:
            chunk.append("      <Parameters>\n")
            chunk.extend("        <%s>%s</%s>\n" % (n, v, n) for n, v in params)
            chunk.append("      </Parameters>\n")
        chunk.append("    </Event>\n")
        count += 1
        if len(chunk) > 20000:
            w("".join(chunk))
            chunk = []
    w("".join(chunk))
    w("  </File>\n</AVEvents>\n")
    return count


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("-o", "--output", default="-", help="file to write (default: standard output)")
    p.add_argument("--cameras", type=int, default=4)
    p.add_argument("--persons", type=int, default=4)
    p.add_argument("--duration", type=int, default=60, help="seconds")
    p.add_argument("--fps", type=int, default=25)
    p.add_argument("--head", type=int, help="head events (default: one per camera, person and frame)")
    p.add_argument("--hand", type=int, help="hand events (default: a tenth of the heads)")
    p.add_argument("--speaking", type=int, help="speaking turns, each a start and a stop event")
    p.add_argument("--slides", type=int, help="slide changes")
    p.add_argument("--seed", type=int, default=1)
    args = p.parse_args()
    if args.output == "-":
        n = generate(args, sys.stdout)
    else:
        with open(args.output, "w", buffering=1 << 20) as out:
            n = generate(args, out)
    print("%d events" % n, file=sys.stderr)


if __name__ == "__main__":
    main()
