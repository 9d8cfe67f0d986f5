"""CMX3600 EDL of a directed meeting: an event per view.

One video event per shot of one view (views.py: every change of the view
on air, a close view of a camera as much as another camera, is an event);
the empty picture is black (reel BL). A comment under each event names the
view and its transform ("* VIEW: b close, scale 2 centre 0.331 0.578",
the zoom an editor sets on the clip); an EDL has no field for it. Record
times count the programme's frames (the first recording's rate); source
times count each recording's own frames.

A CMX3600 event number has three digits, so an EDL holds at most 999
events. A longer cut is split, as editing systems split their own exports:
into several EDLs of up to 999 events each, numbered from 001 again, whose
record times go on from one to the next (see docs/export.md).
"""

import os
import re

import directed as D
import views as V

MAX_EVENTS = 999
TITLE_LENGTH = 70
# Timecodes have two digits of hours.
MAX_HOURS = 24


def _timecode(frame, fps):
    fps = max(1, round(fps))
    f = frame % fps
    s = frame // fps
    return "%02d:%02d:%02d:%02d" % (s // 3600, s // 60 % 60, s % 60, f)


def _reel(camera, doc):
    """The reel name of a camera's recording: letters and digits, at most 8
    (CAM1, CAMN2 for camera -2, the bare number past CAM9999), one per
    camera."""
    src = doc.source(camera)
    name = f"CAM{camera}" if camera >= 0 else f"CAMN{-camera}"
    if len(name) > 8:
        name = str(camera) if camera >= 0 else f"N{-camera}"
    if len(name) > 8:
        raise D.ExportError(f"camera {camera} has a number too long for an EDL reel name")
    return name, src


def part_paths(path, count):
    """Where the EDLs of a cut split in count parts go: path, then path with
    .002, .003, ... before its extension."""
    root, ext = os.path.splitext(path)
    return [path] + [f"{root}.{k:03d}{ext}" for k in range(2, count + 1)]


def _fps(source):
    return source.fps() if source is not None and source.fps() else None


def export(doc, title, start=0, end=None, layout=None):
    """The EDLs of the cut (one, or several of MAX_EVENTS events each) as
    texts, and the notes of what they leave out. layout: the meeting's
    layout fragment as timeline.read_fragment reads it, to name the views."""
    end = doc.end_ms() if end is None else end
    src = next((s for s in doc.sources if s.fps()), None)
    fps = src.fps() if src else 25.0
    span_list = D.spans(doc, start, end)
    frame = lambda ms: int(ms * fps / 1000 + 0.5)  # noqa: E731
    limit = MAX_HOURS * 3600 * max(1, round(fps))
    events = []
    for shot in V.shots(doc, start, end):
        a, b, camera = shot.start, shot.stop, shot.lane
        fa, fb = frame(a), frame(b)
        if fb <= fa:
            continue
        # Record times are program time.
        rin, rout = fa, fb
        comment = []
        if camera is None:
            reel, source, sin, sout, sfps = "BL", None, 0, fb - fa, fps
        else:
            reel, source = _reel(camera, doc)
            sfps = _fps(source) or fps
            sframe = lambda ms: int(ms * sfps / 1000 + 0.5)  # noqa: E731,B023
            # Program time t shows the recording at t - its offset; the
            # spans are black outside the recording, so this is never
            # before its first frame, and never past its last.
            offset = source.offset if source else 0
            sin, sout = sframe(a - offset), sframe(b - offset)
            if source is not None and source.length:
                last = sframe(source.length_ms())
                if sout > last:
                    rout -= round((sout - last) * fps / sfps)
                    sout = last
                if sout <= sin or rout <= rin:
                    continue
            t = V.transform(shot)
            comment.append(f"* VIEW: {V.name(doc, shot, layout)}, scale {t['scale']:g} "
                           f"centre {t['center_x']:.4g} {t['center_y']:.4g}")
            if abs(sfps - fps) > 1e-6:
                comment.append(f"* SOURCE FPS: {sfps:.5g}")
        if max(rout, sout) >= limit:
            raise D.ExportError(f"the shot from {a} ms reaches {MAX_HOURS} hours, past what "
                                "EDL timecodes count: export a part with --start/--end")
        event = [f"{reel:<8} V     C        {_timecode(sin, sfps)} "
                 f"{_timecode(sout, sfps)} {_timecode(rin, fps)} {_timecode(rout, fps)}"]
        if source is not None and source.filename:
            name = source.filename.replace("\\", "/").split("/")[-1]
            event.append("* FROM CLIP NAME: " + re.sub(r"[\x00-\x1f\x7f]", " ", name))
        event.extend(re.sub(r"[\x00-\x1f\x7f]", " ", c) for c in comment)
        events.append(event)
    chunks = [events[i:i + MAX_EVENTS] for i in range(0, len(events), MAX_EVENTS)] or [[]]
    texts = []
    for k, chunk in enumerate(chunks, 1):
        suffix = f" ({k} of {len(chunks)})" if len(chunks) > 1 else ""
        safe_title = re.sub(r"[\x00-\x1f\x7f]", " ", title)[:TITLE_LENGTH - len(suffix)] + suffix
        lines = [f"TITLE: {safe_title}", "FCM: NON-DROP FRAME", ""]
        for n, (first, *rest) in enumerate(chunk, 1):
            lines.append(f"{n:03d}  {first}")
            lines.extend(rest)
            lines.append("")
        texts.append("\n".join(lines).rstrip("\n") + "\n")
    notes = D.setup_notes(doc) + D.collect_notes(span_list)
    seen = {}
    for s in span_list:
        p = s.picture
        kinds = sorted(set(p.kinds))
        if p.camera != -1 and D.is_virtual(p.camera):
            kinds.append(f"virtual camera {p.camera}")
        for k in kinds:
            if k == "zoom" or (k.startswith("virtual") and p.zoom):
                continue  # the view and its transform are in the event's comment
            label = f"effect {k} (an EDL holds cuts only)" if not k.startswith("virtual") \
                else f"{k} (cut to its parent {D.parent_of(p.camera)})"
            if label in seen:
                seen[label][1] += 1
            else:
                seen[label] = [label, 1, s.start]
    notes.extend(tuple(v) for v in seen.values())
    return texts, notes
