"""A directed meeting as the exporters see it: the AVEvents documents read
with xml.etree, and every "Output" event turned into a picture, a stack of
layers that a composer draws bottom to top.

The output document says which camera is on air and lists effect pairs for
the composer; what the pairs mean is this module's reading, described in
docs/export.md. Every pair that the reading does not use is kept as a note
on the picture, so that each exporter can say what it left out.
"""

import math
import re
import xml.etree.ElementTree as ET
from dataclasses import dataclass, field, replace

EMPTY = -1
# Pictures the effect steps name instead of cameras: two stacked pictures and
# the background of a composition.
STACKED = (1000000, 1000001)
BACKGROUND = 1000002
VIRTUAL_BASE = 10000
LARGEST_VALUE = 1e9


class ExportError(Exception):
    """Why an export cannot be made; the message is for the user."""


class DocumentError(ExportError):
    """A document the exporters cannot read."""


@dataclass
class Source:
    camera: int
    filename: str
    offset: int = 0
    width: int = 0
    height: int = 0
    rate: int = 1
    scale: int = 1
    length: int = 0

    def fps(self):
        return self.rate / self.scale if self.rate > 0 and self.scale > 0 else 0.0

    def length_ms(self):
        fps = self.fps()
        return round_half_away(self.length * 1000 / fps) if fps else 0


@dataclass
class Event:
    time: int
    type_name: str
    text: str
    params: list  # (name, value) pairs in document order

    def param(self, name):
        """The value of the last pair with this name (letter case ignored)."""
        value = None
        for n, v in self.params:
            if n.lower() == name.lower():
                value = v
        return value


@dataclass
class Document:
    path: str
    sources: list
    events: list
    frames: bool = False

    def source(self, camera):
        for s in self.sources:
            if s.camera == camera:
                return s
        return None

    def end_ms(self):
        """Where the meeting ends: the longest recording, else the last event."""
        end = max((s.length_ms() for s in self.sources), default=0)
        if end <= 0 and self.events:
            end = max(e.time for e in self.events) + 1000
        return end


def shown(text):
    """A name for showing in an export: a file name's bytes that are not
    UTF-8 (which Python keeps as lone surrogates) become U+FFFD."""
    return text.encode("utf-8", "surrogateescape").decode("utf-8", "replace")


def file_path(path):
    """path, for writing into an export that another program opens; a path
    that is not UTF-8 cannot be written into a UTF-8 file."""
    try:
        path.encode("utf-8")
    except UnicodeEncodeError:
        raise ExportError(f"{shown(path)}: a path that is not UTF-8 cannot be written "
                          "into the export") from None
    if not all(c in "\t\n\r" or " " <= c <= "\ud7ff" or "\ue000" <= c <= "\ufffd" or c >= "\U00010000"
               for c in path):
        raise ExportError(f"{path!r}: a path with a control character cannot be written "
                          "into the export")
    return path


def media_problem(path):
    """Why the file at path is no recording to hand to melt or an editor,
    or None. A recording is a local media file; a text file is not one
    but a document that opens others: an MLT document (melt renders it as
    a producer, with whatever producers it holds, network ones too), a
    playlist, a stream description. An SVG picture (a logo) is text and is
    taken. A file that cannot be read is left to the caller's own check."""
    try:
        with open(path, "rb") as f:
            head = f.read(4096)
    except OSError:
        return None
    if not head or b"\0" in head:
        return None
    for cut in range(4):  # the 4096 bytes may end inside a character
        try:
            text = head[:len(head) - cut].decode("utf-8")
            break
        except UnicodeDecodeError:
            continue
    else:
        return None
    if not all(c.isprintable() or c in "\t\n\r\f\v" for c in text.lstrip("\ufeff")):
        return None
    start = text.lstrip("\ufeff \t\r\n").lower()
    if path.lower().endswith(".svg") and "<svg" in start and "<mlt" not in start:
        return None
    kind = "an MLT document" if "<mlt" in start else "a text file (a playlist or a document)"
    return f"{kind}, not a media file; it may open other files or network addresses"


def round_half_away(x):
    return int(math.floor(abs(x) + 0.5)) * (1 if x >= 0 else -1)


def _int(text, default):
    try:
        return int(text.strip())
    except (AttributeError, ValueError):
        return default


def _text(element):
    return "".join(element.itertext()) if element is not None else ""


def read_document(path):
    """Reads an AVEvents file: its sources, and its events with the type names
    resolved and the times in milliseconds."""
    try:
        root = ET.parse(path).getroot()
    except (OSError, ET.ParseError) as e:
        raise DocumentError(f"cannot read {path}: {e}") from None
    if root.tag != "AVEvents":
        raise DocumentError(f"{path} is not an AVEvents document (root {root.tag})")
    types = {}
    section = root.find("EventTypes")
    for t in (section.findall("Type") if section is not None else []):
        tid = _int(t.findtext("ID"), None)
        if tid is not None and tid not in types:
            types[tid] = t.findtext("Name") or ""
    sources, events, frames = [], [], False
    file_el = root.find("File")
    if file_el is not None:
        frames = (file_el.findtext("TimeFormat") or "") == "Frames"
        for s in file_el.findall("Source"):
            a = s.attrib
            sources.append(Source(
                camera=_int(a.get("Camera"), -1), filename=_text(s),
                offset=_int(a.get("Offset"), 0), width=_int(a.get("Width"), 0),
                height=_int(a.get("Height"), 0), rate=_int(a.get("Rate"), 1),
                scale=_int(a.get("Scale"), 1), length=_int(a.get("Length"), 0)))
        for e in file_el.findall("Event"):
            tid = _int(e.findtext("ID"), None)
            time = _int(e.findtext("Time"), None)
            if tid not in types or time is None:
                continue
            params = []
            p = e.find("Parameters")
            if p is not None:
                params.extend(p.attrib.items())
                params.extend((c.tag, _text(c)) for c in p if _text(c) != "")
            events.append(Event(time, types[tid], e.findtext("Text") or "", params))
    doc = Document(path, sources, events, frames)
    if frames:
        for e in events:
            cam = _int(e.param("Camera"), None)
            src = doc.source(cam) or (sources[0] if sources else None)
            if src and src.fps():
                e.time = round_half_away(e.time * 1000 / src.fps())
    events.sort(key=lambda e: e.time)  # stable: equal times keep file order
    return doc


def outputs(doc):
    """The "Output" events. The step loop stamps them with grid times, which
    count milliseconds whatever the document's time unit."""
    return [e for e in doc.events if e.type_name.lower() == "output"]


def setup_pairs(doc):
    """The pairs of the "Setup" events: settings for the composer as a whole."""
    return [pair for e in doc.events if e.type_name.lower() == "setup" for pair in e.params]


def setup_notes(doc):
    """A note for the "Setup" pairs, for formats that have no place for them."""
    pairs = setup_pairs(doc)
    if not pairs:
        return []
    text = ", ".join(f"{n}={v}" for n, v in pairs)
    return [(f"the Setup event's pairs {text}", 1, 0)]


def speaking_turns(doc, end):
    """(person, start, stop) of every speaking turn of the input document; a
    turn still open at the end of the document lasts to end."""
    open_turns, turns = {}, []
    for e in doc.events:
        kind = e.type_name.lower()
        person = e.param("Person")
        if person is None or kind not in ("start speaking", "stop speaking"):
            continue
        if kind == "start speaking":
            open_turns.setdefault(person, e.time)
        elif person in open_turns:
            turns.append((person, open_turns.pop(person), e.time))
    turns.extend((p, t, max(t, end)) for p, t in open_turns.items())
    return sorted(turns, key=lambda t: (t[1], t[0]))


def parent_of(camera):
    return camera // VIRTUAL_BASE if camera >= VIRTUAL_BASE else camera


def is_virtual(camera):
    return camera >= VIRTUAL_BASE and camera not in STACKED and camera != BACKGROUND


def parse_color(text):
    """A fade colour: a Windows colour value 0x00BBGGRR, as the rule base's
    composer takes it. Returns (r, g, b) or None."""
    try:
        value = int(text, 0)
    except (TypeError, ValueError):
        return None
    return (value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF)


@dataclass
class Layer:
    """One picture drawn into rect (x, y, w, h, fractions of the frame)."""
    source: int = None       # camera number of a recording (or a logo)
    color: tuple = None      # (r, g, b) when the layer is a plain colour
    rect: tuple = (0.0, 0.0, 1.0, 1.0)
    opacity: float = 1.0
    zoom: tuple = None       # (ratio, centre x, centre y) of the recording
    perspective: tuple = None  # (x1, y1, ..., x4, y4, aspect ratio or None)
    mirror: bool = False
    role: str = "camera"     # camera, empty, fade, background, crop, logo


@dataclass
class Picture:
    time: int
    camera: int              # the Camera pair as written (virtual, -1, ...)
    lane: int = None         # physical camera whose recording is the base
    zoom: tuple = None
    crop: tuple = None
    perspective: tuple = None
    mirror: bool = False
    fade: float = 0.0        # strongest fade over the picture, percent
    audio_fade: tuple = None  # (percent at start, percent at end)
    kinds: list = field(default_factory=list)   # effect kinds in list order
    layers: list = field(default_factory=list)
    notes: list = field(default_factory=list)   # what this reading did not use
    params: list = field(default_factory=list)


FULL = (0.0, 0.0, 1.0, 1.0)
_EFFECT_NAME = re.compile(r"^(audio)?effect\w*$", re.IGNORECASE)
_LOWER_FIELDS = {
    "fade": ("percent", "color"), "zoom": ("ratio", "centerx", "centery"),
    "hmirror": (), "stack": ("camera",), "basic": ("camera",),
    "pip": ("camera", "centerx", "centery", "ratio"),
    "audiofade": ("percentbegin", "percentend")}
_CAP_FIELDS = {
    "AudioFade": ("PercentBegin", "PercentEnd"),
    "Perspective": ("X1", "Y1", "X2", "Y2", "X3", "Y3", "X4", "Y4", "AspectRatio?"),
    "Zoom": ("Ratio", "CenterX", "CenterY"),
    "Crop": ("Left", "Top", "Right", "Bottom"),
    "Stack": ("Camera",), "Basic": ("Camera",),
    "PIP": ("Camera", "CenterX", "CenterY", "RatioX?", "RatioY?", "Ratio?", "Transparent?"),
    "Fade": ("Percent", "Color?")}
_NUMERIC_EXCEPT = {"color"}


@dataclass
class _Step:
    kind: str     # fade, zoom, crop, perspective, hmirror, stack, basic, pip, audiofade
    family: str   # slot letters of the capitalised style, "lower" for the other
    values: dict
    label: str    # the pairs as written, for notes


def _steps(params, used, notes):
    """The effect steps of a pair list, in list order, with their fields.
    Marks every pair it reads in used."""
    steps = []
    lookup = {}
    for i, (n, _) in enumerate(params):
        lookup.setdefault(n.lower(), i)
    for i, (name, value) in enumerate(params):
        if not _EFFECT_NAME.match(name):
            continue
        used.add(i)
        if value in _LOWER_FIELDS:
            kind, family, prefix, fields = value, "lower", value, _LOWER_FIELDS[value]
        else:
            kind = next((k for k in sorted(_CAP_FIELDS, key=len, reverse=True)
                         if value.startswith(k)), None)
            if kind is None:
                notes.append(f"effect {name}={value} (unknown)")
                continue
            family = re.sub(r"\d+$", "", value[len(kind):])
            prefix, fields = value, _CAP_FIELDS[kind]
        values, missing = {}, []
        for f in fields:
            optional = f.endswith("?")
            f = f.rstrip("?")
            j = lookup.get((prefix + f).lower())
            if j is None:
                if not optional:
                    missing.append(prefix + f)
                continue
            used.add(j)
            text = params[j][1]
            key = f.lower()
            if key in _NUMERIC_EXCEPT:
                values[key] = text
                continue
            try:
                number = float(text)
            except ValueError:
                number = math.nan
            # Camera numbers reach 1000002; anything far past that (or not
            # finite) is no place, size or camera a picture can have.
            if math.isfinite(number) and abs(number) <= LARGEST_VALUE:
                values[key] = number
            else:
                missing.append(f"{params[j][0]}={text}")
        label = f"{name}={value}"
        if missing:
            notes.append(f"effect {label} without usable {', '.join(missing)}")
            continue
        steps.append(_Step(kind.lower(), family, values, label))
    return steps


def _place(layers, cx, cy, rx, ry):
    """The layers of a picture shrunk into the rect of size (rx, ry) centred
    at (cx, cy)."""
    x0, y0 = cx - rx / 2, cy - ry / 2
    return [replace(l, rect=(x0 + l.rect[0] * rx, y0 + l.rect[1] * ry,
                             l.rect[2] * rx, l.rect[3] * ry)) for l in layers]


def interpret(event, empty_color=(0, 0, 0), background_color=(64, 64, 64)):
    """The picture an "Output" event asks for.

    The recording of the Camera pair (a virtual camera's parent; while the
    picture fades to the empty one, the lower-case camera pair) gets the
    effects that show a camera: zoom, crop, mirror, and perspective outside
    a composition. The other steps then work on the current picture in list
    order: a fade lays the fade colour over it, stack keeps it under a
    number, basic starts a new one from a camera, a kept picture or the
    background, pip shrinks a picture (kept or a camera: logos) into it.
    """
    params = list(event.params)
    used, notes = set(), []
    camera_index = None
    for i, (n, _) in enumerate(params):
        if n == "Camera":
            camera_index = i
    camera = EMPTY
    if camera_index is not None:
        used.add(camera_index)
        camera = _int(params[camera_index][1], None)
        if camera is None:
            notes.append(f"Camera={params[camera_index][1]} (not a camera number)")
            camera = EMPTY
    else:
        notes.append("an output without a Camera pair (shown as the empty picture)")
    steps = _steps(params, used, notes)
    pic = Picture(time=event.time, camera=camera, params=params)
    pic.kinds = [s.kind for s in steps]

    base = camera
    if camera == EMPTY:
        lower = [i for i, (n, _) in enumerate(params) if n == "camera"]
        if lower and any(s.kind == "fade" and s.family == "lower" for s in steps):
            value = _int(params[lower[-1]][1], None)
            if value is not None:
                used.add(lower[-1])
                base = value
    composed = {s.family for s in steps if s.kind in ("basic", "stack")}

    def camera_step(s):
        return s.kind in ("zoom", "crop", "hmirror") or (
            s.kind == "perspective" and s.family not in composed)

    own = [s for s in steps if camera_step(s)]
    rest = [s for s in steps if not camera_step(s)]
    if base == EMPTY:
        current = [Layer(color=empty_color, role="empty")]
        for s in own:
            notes.append(f"effect {s.label} on the empty picture")
    else:
        if is_virtual(base) and not own:
            notes.append(f"virtual camera {base} without a view effect "
                         f"(shown as its parent {parent_of(base)} whole)")
        pic.lane = parent_of(base)
        layer = Layer(source=pic.lane)
        for s in own:
            v = s.values
            if s.kind == "zoom":
                if layer.zoom:
                    notes.append(f"second zoom {s.label}")
                elif v["ratio"] <= 0:
                    notes.append(f"zoom {s.label} with ratio {v['ratio']:g}")
                else:
                    layer.zoom = (v["ratio"], v["centerx"], v["centery"])
            elif s.kind == "crop":
                pic.crop = (v["left"], v["top"], v["right"], v["bottom"])
            elif s.kind == "hmirror":
                layer.mirror = True
            elif s.kind == "perspective":
                layer.perspective = tuple(v[k] for k in ("x1", "y1", "x2", "y2", "x3", "y3",
                                                         "x4", "y4")) + (v.get("aspectratio"),)
        pic.zoom, pic.perspective, pic.mirror = layer.zoom, layer.perspective, layer.mirror
        current = [layer]
        if pic.crop:
            current += _crop_bars(pic.crop, empty_color)

    kept = {}
    for s in rest:
        v = s.values
        if s.kind == "fade":
            percent = min(max(v["percent"], 0.0), 100.0)
            color = parse_color(v.get("color", "0x00ffffff"))
            if color is None:
                notes.append(f"fade colour {v.get('color')} (white used)")
                color = (255, 255, 255)
            pic.fade = max(pic.fade, percent)
            # Kept at 0 % too, so that a fade's outputs share one set of layers.
            current.append(Layer(color=color, opacity=percent / 100, role="fade"))
        elif s.kind == "audiofade":
            # Two audio fades of one output (the cut's and the summary's)
            # attenuate as much as the stronger of them.
            fade = (v["percentbegin"], v["percentend"])
            if pic.audio_fade:
                fade = (max(fade[0], pic.audio_fade[0]), max(fade[1], pic.audio_fade[1]))
            pic.audio_fade = fade
        elif s.kind == "stack":
            kept[int(v["camera"])] = list(current)
        elif s.kind == "basic":
            c = int(v["camera"])
            if c in STACKED:
                if c not in kept:
                    notes.append(f"{s.label}: picture {c} was never stacked")
                current = list(kept.get(c, [Layer(color=empty_color, role="empty")]))
            elif c == BACKGROUND:
                current = [Layer(color=background_color, role="background")]
            elif c == EMPTY:
                current = [Layer(color=empty_color, role="empty")]
            else:
                current = [Layer(source=parent_of(c))]
        elif s.kind == "perspective":
            top = [l for l in current if l.source is not None and l.role == "camera"]
            if len(current) == 1 and top:
                current = [replace(top[0], perspective=tuple(
                    v[k] for k in ("x1", "y1", "x2", "y2", "x3", "y3", "x4", "y4"))
                    + (v.get("aspectratio"),))]
            else:
                notes.append(f"perspective {s.label} on a composed picture")
        elif s.kind == "pip":
            c = int(v["camera"])
            rx = v.get("ratiox", v.get("ratio"))
            ry = v.get("ratioy", v.get("ratio"))
            if rx is None or ry is None:
                notes.append(f"picture-in-picture {s.label} without a size")
                continue
            if c in STACKED:
                if c not in kept:
                    notes.append(f"{s.label}: picture {c} was never stacked")
                    continue
                inner = kept[c]
            elif c >= 0 and c != BACKGROUND:
                role = "logo" if s.family.startswith("L") else "camera"
                if v.get("transparent") == 0:
                    notes.append(f"{s.label} opaque (drawn with its picture's own transparency)")
                inner = [Layer(source=parent_of(c), role=role)]
            else:
                notes.append(f"picture-in-picture {s.label} of picture {c}")
                continue
            current = current + _place(inner, v["centerx"], v["centery"], rx, ry)
        else:
            notes.append(f"effect {s.label} inside a composition")
    pic.layers = current
    for i, (n, val) in enumerate(params):
        if i not in used:
            notes.append(f"parameter {n}={val}")
    pic.notes = notes
    return pic


def _crop_bars(crop, color):
    """Bars of the empty colour over what a crop leaves out."""
    left, top, right, bottom = crop
    bars = [(0.0, 0.0, left, 1.0), (right, 0.0, 1.0 - right, 1.0),
            (left, 0.0, right - left, top), (left, bottom, right - left, 1.0 - bottom)]
    return [Layer(color=color, rect=b, role="crop") for b in bars if b[2] > 1e-9 and b[3] > 1e-9]


@dataclass
class Span:
    """A picture with the time it stays on air: [start, stop) in ms."""
    start: int
    stop: int
    picture: Picture


def spans(doc, start=0, end=None, **colors):
    """The pictures of the output document from start to end (ms). Before the
    first output the picture is empty."""
    end = doc.end_ms() if end is None else end
    events = outputs(doc)
    result = []
    first = Picture(time=start, camera=EMPTY,
                    layers=[Layer(color=colors.get("empty_color", (0, 0, 0)), role="empty")])
    if events and events[0].time > start:
        first.notes.append("no camera on air before the first output (shown black)")
    timeline = [(start, first)] + [(e.time, interpret(e, **colors)) for e in events]
    # A later event at the same time replaces the earlier one.
    for i, (t, pic) in enumerate(timeline):
        stop = timeline[i + 1][0] if i + 1 < len(timeline) else end
        a, b = max(t, start), min(stop, end)
        if b > a:
            result.extend(_covered(doc, Span(a, b, pic), colors.get("empty_color", (0, 0, 0))))
    return result


def recorded(doc, camera):
    """(first ms, end ms) of the programme a camera's recording covers: from
    its offset for its length (end None when the length is unknown); None
    for a camera the document has no source of."""
    src = doc.source(camera)
    if src is None:
        return None
    length = src.length_ms()
    return (src.offset, src.offset + length if length > 0 else None)


def _covered(doc, span, empty_color):
    """The span cut where its camera's recording begins or ends; where the
    recording is not there, the empty picture with a note. Programme time t
    shows the recording at t - offset, so before the offset or past the
    length there is nothing to show: black, not the first or last frame."""
    pic = span.picture
    bounds = recorded(doc, pic.lane) if pic.lane is not None else None
    if bounds is None:
        return [span]
    first, last = bounds
    cuts = sorted({x for x in (first, last) if x is not None and span.start < x < span.stop})
    edges = [span.start] + cuts + [span.stop]
    pieces = []
    for a, b in zip(edges, edges[1:]):
        if a < first or (last is not None and a >= last):
            when = "before its recording begins" if a < first else "after its recording ends"
            black = Picture(time=pic.time, camera=EMPTY, params=pic.params,
                            layers=[Layer(color=empty_color, role="empty")],
                            notes=[f"camera {pic.lane} on air {when} (shown black)"])
            pieces.append(Span(a, b, black))
        else:
            pieces.append(Span(a, b, pic))
    return pieces


def collect_notes(span_list):
    """(note, count, first time) of every note, in the order first seen."""
    seen = {}
    for s in span_list:
        for n in s.picture.notes:
            if n in seen:
                seen[n][1] += 1
            else:
                seen[n] = [n, 1, s.start]
    return [tuple(v) for v in seen.values()]


def print_notes(tool, notes, stream):
    for note, count, first in notes:
        times = "once" if count == 1 else f"{count} times"
        print(f"{tool}: not represented: {note} ({times}, first at {first} ms)", file=stream)
