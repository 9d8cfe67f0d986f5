"""CMX3600 EDL of a directed meeting: the cuts only.

One video event per run of pictures from the same recording; the empty
picture is black (reel BL). Every effect is left out and named in the notes.
"""

import re

import directed as D


def _timecode(frame, fps):
    fps = max(1, round(fps))
    f = frame % fps
    s = frame // fps
    return "%02d:%02d:%02d:%02d" % (s // 3600, s // 60 % 60, s % 60, f)


def _reel(camera, doc):
    src = doc.source(camera)
    name = f"CAM{camera}"
    return re.sub(r"[^A-Z0-9_]", "", name.upper())[:8], src


def cuts(doc, start, end):
    """(camera or None, start ms, stop ms) of each shot."""
    shots = []
    for s in D.spans(doc, start, end):
        lane = s.picture.lane
        if shots and shots[-1][0] == lane and shots[-1][2] == s.start:
            shots[-1][2] = s.stop
        else:
            shots.append([lane, s.start, s.stop])
    return [tuple(x) for x in shots]


def export(doc, title, start=0, end=None):
    end = doc.end_ms() if end is None else end
    src = next((s for s in doc.sources if s.fps()), None)
    fps = src.fps() if src else 25.0
    span_list = D.spans(doc, start, end)
    frame = lambda ms: int(ms * fps / 1000 + 0.5)  # noqa: E731
    safe_title = re.sub(r"[\r\n]", " ", title)[:70]
    lines = [f"TITLE: {safe_title}", "FCM: NON-DROP FRAME", ""]
    n = 0
    for camera, a, b in cuts(doc, start, end):
        fa, fb = frame(a), frame(b)
        if fb <= fa:
            continue
        n += 1
        if camera is None:
            reel, source, sin = "BL", None, 0
        else:
            reel, source = _reel(camera, doc)
            offset = frame(source.offset) if source else 0
            sin = max(fa + frame(start) - offset, 0)
        rin, rout = fa, fb
        lines.append(f"{n:03d}  {reel:<8} V     C        {_timecode(sin, fps)} "
                     f"{_timecode(sin + fb - fa, fps)} {_timecode(rin, fps)} {_timecode(rout, fps)}")
        if source is not None and source.filename:
            name = source.filename.replace("\\", "/").split("/")[-1]
            lines.append("* FROM CLIP NAME: " + re.sub(r"[\r\n]", " ", name))
        lines.append("")
    notes = D.setup_notes(doc) + D.collect_notes(span_list)
    seen = {}
    for s in span_list:
        p = s.picture
        kinds = sorted(set(p.kinds))
        if p.camera != -1 and D.is_virtual(p.camera):
            kinds.append(f"virtual camera {p.camera}")
        for k in kinds:
            label = f"effect {k} (an EDL holds cuts only)" if not k.startswith("virtual") \
                else f"{k} (cut to its parent {D.parent_of(p.camera)})"
            if label in seen:
                seen[label][1] += 1
            else:
                seen[label] = [label, 1, s.start]
    notes.extend(tuple(v) for v in seen.values())
    return "\n".join(lines).rstrip("\n") + "\n", notes
