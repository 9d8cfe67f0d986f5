"""The shots of a directed meeting by view, as an editor cuts them: every
change of the view on air (another camera, another close view of one
camera, the camera whole again) starts a shot. Each shot has its recording,
its transform (the zoom ratio and the centre, fractions of the recording's
picture, that it settles on) and a name: "b close" (or the person's name,
"host close") where the layout fragment sees one person in the view, "camera 3" for a camera whole.

An animated move (a zoom or pan the configuration asks for) is a run of
outputs a grid step apart; it belongs to the shot it moves to, whose
transform is the settled one.
"""

from dataclasses import dataclass, field

import directed as D

# Pictures this short are the steps of an animated move, not shots.
MOVE_STEP_MS = 100


@dataclass
class Shot:
    start: int
    stop: int
    lane: int = None        # the recording's camera; None for the empty picture
    zoom: tuple = None      # (ratio, centre x, centre y) settled on, or None: the whole picture
    spans: list = field(default_factory=list)

    def key(self):
        return (self.lane, self.zoom)


def shots(doc, start=0, end=None):
    """The shots from start to end (ms), split at every change of view."""
    raw = []
    for s in D.spans(doc, start, end):
        pic = s.picture
        lane = pic.lane  # a fade to the empty picture still shows its camera
        shot = Shot(s.start, s.stop, lane, pic.zoom if lane is not None else None, [s])
        if raw and raw[-1].stop == s.start and raw[-1].key() == shot.key():
            raw[-1].stop = s.stop
            raw[-1].spans.append(s)
        else:
            raw.append(shot)
    # The steps of a move go with the view it settles on.
    result = []
    for shot in reversed(raw):
        nxt = result[-1] if result else None
        if nxt and shot.stop - shot.start < MOVE_STEP_MS and shot.lane is not None \
                and shot.lane == nxt.lane and shot.stop == nxt.start:
            nxt.start = shot.start
            nxt.spans[:0] = shot.spans
        else:
            result.append(shot)
    return result[::-1]


def view_persons(layout, camera):
    """The persons the fragment sees in a view (visibility above 0)."""
    if not layout:
        return set()
    return {p for (p, view), score in layout["visible"].items() if view == camera and score > 0}


def view_of(doc, shot, layout):
    """The view number of a shot (the camera, or its close view's number as
    the rule base numbers it), from the fragment's close views."""
    if shot.lane is None:
        return None
    if shot.zoom is None or not layout:
        return shot.lane
    src = doc.source(shot.lane)
    if not src or not src.width or not src.height:
        return shot.lane
    ratio, cx, cy = shot.zoom
    for parent, vid, r, x, y in layout["virtual"]:
        if parent == shot.lane and abs(r - ratio) < 1e-6 \
                and abs(x / src.width - cx) < 1e-3 and abs(y / src.height - cy) < 1e-3:
            return parent * D.VIRTUAL_BASE + vid
    return shot.lane


def name(doc, shot, layout=None):
    """How an editor sees the shot named: "host close" (the fragment's name
    of the person, else "b close"), "camera 1", "camera 1
    zoom x2" for a zoom the fragment does not name, "black"."""
    if shot.lane is None:
        return "black"
    view = view_of(doc, shot, layout)
    if view != shot.lane:
        seen = view_persons(layout, view)
        if len(seen) == 1:
            (person,) = seen
            # The person's own name where the fragment has one ("host close").
            return f"{layout.get('speakers', {}).get(person) or person} close"
    if shot.zoom is None:
        return f"camera {shot.lane}"
    return f"camera {shot.lane} zoom x{shot.zoom[0]:g}"


def transform(shot):
    """The shot's transform: scale and centre (fractions of the recording's
    picture) that the view shows in the middle of the frame."""
    ratio, cx, cy = shot.zoom if shot.zoom else (1.0, 0.5, 0.5)
    return {"scale": ratio, "center_x": cx, "center_y": cy}
