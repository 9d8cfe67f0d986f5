"""MLT XML of a directed meeting, for melt to render a preview.

One producer per recording and per plain colour. The program is one
playlist of segments; a segment is a run of outputs whose pictures have the
same layers, as a tractor: track 0 the empty colour, one track per layer,
each laid over track 0 by an affine transition whose rect (and opacity) has
a keyframe at every output. Zooms are affine filters with keyframes on the
layer's cut, perspective corrections frei0r.c0rners filters, mirrors hflip.
Only the recording at the base of the picture is heard; audio fades are
keyframes of a volume filter on it. Given sound files (the participants'
microphones), those are heard instead, all of them mixed, from the
meeting's time 0: the program playlist and one audio track per sound
file sit in one tractor, the sounds mixed into it by "mix" transitions.
"""

import math
import os
import re
import subprocess
import tempfile
import xml.etree.ElementTree as ET
from fractions import Fraction

import directed as D
from save_file import saving


IMAGE_SUFFIXES = (".png", ".jpg", ".jpeg", ".bmp", ".gif", ".svg", ".tif", ".tiff", ".webp")


class Profile:
    def __init__(self, width, height, fps):
        self.width, self.height, self.fps = width, height, Fraction(fps)

    def frame(self, ms):
        return int(math.floor(ms * self.fps / 1000 + Fraction(1, 2)))


def _num(x):
    text = f"{x:.6f}".rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


def _prop(parent, name, value):
    p = ET.SubElement(parent, "property", name=name)
    p.text = str(value)
    return p


def _homography(src, dst):
    """The 3x3 projective map (as 9 numbers) that takes the four points src
    to the four points dst; None when the points are degenerate."""
    rows, rhs = [], []
    for (x, y), (u, v) in zip(src, dst):
        rows.append([x, y, 1, 0, 0, 0, -u * x, -u * y]); rhs.append(u)
        rows.append([0, 0, 0, x, y, 1, -v * x, -v * y]); rhs.append(v)
    n = 8
    m = [r[:] + [b] for r, b in zip(rows, rhs)]
    for c in range(n):
        pivot = max(range(c, n), key=lambda r: abs(m[r][c]))
        if abs(m[pivot][c]) < 1e-12:
            return None
        m[c], m[pivot] = m[pivot], m[c]
        for r in range(n):
            if r != c:
                f = m[r][c] / m[c][c]
                m[r] = [a - f * b for a, b in zip(m[r], m[c])]
    h = [m[i][n] / m[i][i] for i in range(n)] + [1.0]
    return h


def _apply(h, x, y):
    w = h[6] * x + h[7] * y + h[8]
    if w <= 1e-9:
        return None
    return ((h[0] * x + h[1] * y + h[2]) / w, (h[3] * x + h[4] * y + h[5]) / w)


def corner_pin(corners):
    """How to stretch the quadrilateral corners (x1, y1, ..., x4, y4: top
    left, top right, bottom right, bottom left, fractions of the picture)
    over the whole picture: the picture is first cut to the quadrilateral's
    bounding box (left, top, right, bottom, fractions), then the c0rners
    parameters 0 to 7 move the box's corners. None when that cannot be done
    (a degenerate quadrilateral, or a box corner the filter cannot reach)."""
    xs = [min(max(c, 0.0), 1.0) for c in corners[0::2]]
    ys = [min(max(c, 0.0), 1.0) for c in corners[1::2]]
    box = (min(xs), min(ys), max(xs), max(ys))
    bw, bh = box[2] - box[0], box[3] - box[1]
    if bw < 1e-6 or bh < 1e-6:
        return None
    quad = [((corners[i] - box[0]) / bw, (corners[i + 1] - box[1]) / bh) for i in range(0, 8, 2)]
    frame = [(0.0, 0.0), (1.0, 0.0), (1.0, 1.0), (0.0, 1.0)]
    h = _homography(quad, frame)
    if h is None:
        return None
    params = []
    for x, y in frame:
        p = _apply(h, x, y)
        if p is None:
            return None
        for c in p:
            # The filter's corner coordinates run from -1 to 2 picture widths.
            value = (c + 1) / 3
            if not 0.0 <= value <= 1.0:
                return None
            params.append(value)
    return box, params


def aspect_rect(rect, aspect, frame_aspect):
    """rect narrowed (or flattened) to the aspect ratio, centred in it."""
    x, y, w, h = rect
    if not aspect or aspect <= 0:
        return rect
    if aspect < frame_aspect * w / h:
        nw = h * aspect / frame_aspect
        return (x + (w - nw) / 2, y, nw, h)
    nh = w * frame_aspect / aspect
    return (x, y + (h - nh) / 2, w, nh)


def _zoom_rect(zoom, profile):
    ratio, cx, cy = zoom
    W, H = profile.width, profile.height
    return (W * (0.5 - cx * ratio), H * (0.5 - cy * ratio), W * ratio, H * ratio)


def _level(percent):
    gain = 1 - min(max(percent, 0.0), 100.0) / 100
    return -60.0 if gain <= 0.001 else max(20 * math.log10(gain), -60.0)


def _signature(pic):
    """What must stay the same for outputs to share one segment."""
    sig = []
    for l in pic.layers:
        corners = None
        if l.perspective:
            corners = tuple(round(c, 6) for c in l.perspective[:8])
        sig.append((l.source, l.color, l.role, l.zoom is not None, corners, l.mirror))
    return tuple(sig)


def _color_id(rgb):
    return "color_%02x%02x%02x" % rgb


class Exporter:
    def __init__(self, doc, profile, media=None, overrides=None, start=0, end=None,
                 empty_color=(0, 0, 0), background_color=(64, 64, 64), sounds=()):
        self.doc, self.profile = doc, profile
        # melt reads a relative path from the .mlt file's folder, not from
        # where the export ran: every path is written absolute.
        self.media = os.path.abspath(media if media is not None else os.path.dirname(doc.path))
        self.overrides = {c: os.path.abspath(p) for c, p in (overrides or {}).items()}
        self.start = start
        self.end = doc.end_ms() if end is None else end
        self.colors = dict(empty_color=empty_color, background_color=background_color)
        # Sound files whose time 0 is the meeting's: heard instead of the cameras.
        self.sounds = [os.path.abspath(path) for path in sounds]

    def resource(self, camera):
        if camera in self.overrides:
            return self.overrides[camera]
        src = self.doc.source(camera)
        if src is None:
            return None
        name = src.filename.replace("\\", "/").split("/")[-1]
        return os.path.join(self.media, name) if name else None

    def build(self):
        """The MLT document as text, and the notes of what it leaves out."""
        p = self.profile
        span_list = D.spans(self.doc, self.start, self.end, **self.colors)
        root = ET.Element("mlt", LC_NUMERIC="C", producer="main")
        fa = p.width / p.height
        ET.SubElement(root, "profile", description="avdirector preview",
                      width=str(p.width), height=str(p.height),
                      frame_rate_num=str(p.fps.numerator), frame_rate_den=str(p.fps.denominator),
                      progressive="1", sample_aspect_num="1", sample_aspect_den="1",
                      display_aspect_num=str(Fraction(p.width, p.height).numerator),
                      display_aspect_den=str(Fraction(p.width, p.height).denominator),
                      colorspace="709")
        total = p.frame(self.end) - p.frame(self.start)

        # Pictures cut to whole frames; a picture shorter than a frame is skipped.
        pictures = []
        for s in span_list:
            f0, f1 = p.frame(s.start) - p.frame(self.start), p.frame(s.stop) - p.frame(self.start)
            if f1 > f0:
                pictures.append((f0, f1, s.picture))
        segments = []
        for f0, f1, pic in pictures:
            sig = _signature(pic)
            if segments and segments[-1][0] == sig and segments[-1][2] == f0:
                segments[-1][2] = f1
                segments[-1][3].append((f0, pic))
            else:
                segments.append([sig, f0, f1, [(f0, pic)]])

        producers = {}
        missing = set()
        refused = []

        def producer_for(layer):
            if layer.color is not None:
                pid = _color_id(layer.color)
                if pid not in producers:
                    producers[pid] = ("color", "0x%02x%02x%02xff" % layer.color)
                return pid
            pid = f"camera{layer.source}"
            if pid not in producers:
                res = self.resource(layer.source)
                if res is None:
                    return None
                producers[pid] = ("file", res)
                if not (os.path.isfile(res) and os.access(res, os.R_OK)):
                    missing.add((layer.source, res))
                elif D.media_problem(res):
                    refused.append(f"camera {layer.source}: {res} is {D.media_problem(res)}")
            return pid

        seg_elements = []
        dropped = []
        for n, (sig, f0, f1, pics) in enumerate(segments):
            length = f1 - f0
            tractor = ET.Element("tractor", id=f"segment{n}", **{"in": "0", "out": str(length - 1)})
            multi = ET.SubElement(tractor, "multitrack")
            bg = producer_for(D.Layer(color=self.colors["empty_color"], role="empty"))
            pl = ET.Element("playlist", id=f"segment{n}_track0")
            ET.SubElement(pl, "entry", producer=bg, **{"in": "0", "out": str(length - 1)})
            tracks = [(pl, "audio")]
            first = pics[0][1]
            audio_layer = next((i for i, l in enumerate(first.layers)
                                if l.source is not None and l.source == first.lane
                                and l.role == "camera"), None)
            transitions = []
            for k, layer in enumerate(first.layers):
                pid = producer_for(layer)
                pl = ET.Element("playlist", id=f"segment{n}_track{k + 1}")
                if pid is None:
                    dropped.append((f"camera {layer.source} (no such recording)", f0))
                    ET.SubElement(pl, "blank", length=str(length))
                    tracks.append((pl, "both"))
                    continue
                src = self.doc.source(layer.source) if layer.color is None else None
                if src is not None:
                    cut_in = f0 + p.frame(self.start) - p.frame(src.offset)
                    if cut_in < 0:
                        dropped.append((f"camera {layer.source} before its recording starts", f0))
                        cut_in = 0
                else:
                    cut_in = 0  # a colour, or a picture given for a camera that records nothing
                span = {"in": str(cut_in), "out": str(cut_in + length - 1)}
                entry = ET.SubElement(pl, "entry", producer=pid, **span)
                rect_layer = layer.rect
                pinned = False
                if layer.perspective:
                    pin = corner_pin(layer.perspective[:8])
                    if pin is None:
                        dropped.append(("a perspective correction the corner pin cannot reach", f0))
                    else:
                        box, params = pin
                        if box != (0.0, 0.0, 1.0, 1.0):
                            flt = ET.SubElement(entry, "filter", mlt_service="crop", **span)
                            for name, v in (("left", box[0] * p.width), ("top", box[1] * p.height),
                                            ("right", (1 - box[2]) * p.width),
                                            ("bottom", (1 - box[3]) * p.height)):
                                _prop(flt, name, str(int(round(v))))
                            _prop(flt, "use_profile", "1")
                        flt = ET.SubElement(entry, "filter", mlt_service="frei0r.c0rners", **span)
                        for i, v in enumerate(params):
                            _prop(flt, str(i), _num(v))
                        pinned = True
                if layer.zoom:
                    flt = ET.SubElement(entry, "filter", mlt_service="affine", **span)
                    frames = []
                    for t, pic in pics:
                        z = pic.layers[k].zoom
                        x, y, w, h = _zoom_rect(z, p)
                        frames.append(f"{t - f0}|={_num(x)} {_num(y)} {_num(w)} {_num(h)} 1")
                    _prop(flt, "transition.rect", ";".join(frames))
                    _prop(flt, "transition.fill", "1")
                    _prop(flt, "transition.distort", "1")
                if layer.mirror:
                    ET.SubElement(entry, "filter", mlt_service="avfilter.hflip", **span)
                if k == audio_layer and any(pic.audio_fade for _, pic in pics):
                    flt = ET.SubElement(entry, "filter", mlt_service="volume", **span)
                    frames = []
                    for i, (t, pic) in enumerate(pics):
                        a = pic.audio_fade or (0.0, 0.0)
                        stop = pics[i + 1][0] if i + 1 < len(pics) else f1
                        frames.append(f"{t - f0}={_num(_level(a[0]))}")
                        if stop - 1 > t:
                            frames.append(f"{stop - 1 - f0}={_num(_level(a[1]))}")
                    _prop(flt, "level", ";".join(frames))
                heard = k == audio_layer and not self.sounds
                tracks.append((pl, None if heard else "audio"))
                # A lone, opaque layer filling the picture needs no
                # transition: the tractor shows its top track as it is, and
                # the affine transition would cost half the render.
                whole = all(pic.layers[k].rect == (0.0, 0.0, 1.0, 1.0) and pic.layers[k].opacity >= 1
                            for _, pic in pics)
                fits = layer.zoom or (src is not None and src.width * p.height == src.height * p.width)
                if len(first.layers) == 1 and whole and fits and not pinned:
                    continue
                tr = ET.Element("transition", mlt_service="affine",
                                **{"in": "0", "out": str(length - 1)})
                _prop(tr, "a_track", "0")
                _prop(tr, "b_track", str(k + 1))
                frames = []
                for t, pic in pics:
                    l = pic.layers[k]
                    r = l.rect
                    if pinned and l.perspective[8]:
                        r = aspect_rect(r, l.perspective[8], fa)
                    frames.append(f"{t - f0}|={_num(r[0] * p.width)} {_num(r[1] * p.height)} "
                                  f"{_num(r[2] * p.width)} {_num(r[3] * p.height)} {_num(l.opacity)}")
                _prop(tr, "rect", ";".join(frames))
                _prop(tr, "fill", "1")
                _prop(tr, "distort", "1")
                transitions.append(tr)
            for pl, hide in tracks:
                seg_elements.append(pl)
                attrs = {"producer": pl.get("id")}
                if hide:
                    attrs["hide"] = hide
                ET.SubElement(multi, "track", **attrs)
            for tr in transitions:
                tractor.append(tr)
            seg_elements.append(tractor)

        for pid, (kind, res) in producers.items():
            if kind == "color":
                prod = ET.SubElement(root, "producer", id=pid,
                                     **{"in": "0", "out": str(max(total, 1))})
                _prop(prod, "mlt_service", "color")
                _prop(prod, "length", str(max(total, 1) + 1))
            elif res.lower().endswith(IMAGE_SUFFIXES):
                # A still picture (a logo) lasts as long as the program.
                prod = ET.SubElement(root, "producer", id=pid,
                                     **{"in": "0", "out": str(max(total, 1))})
                _prop(prod, "length", str(max(total, 1) + 1))
            else:
                # A recording keeps its own length: cuts far into it must not be clipped.
                prod = ET.SubElement(root, "producer", id=pid)
            _prop(prod, "resource", res if kind == "color" else D.file_path(res))
        root.extend(seg_elements)
        main = ET.SubElement(root, "playlist", id="program" if self.sounds else "main")
        for n, (sig, f0, f1, pics) in enumerate(segments):
            ET.SubElement(main, "entry", producer=f"segment{n}",
                          **{"in": "0", "out": str(f1 - f0 - 1)})
        if self.sounds:
            self._add_sounds(root, total, missing)
        refused += [f"sound: {path} is {D.media_problem(path)}" for path in self.sounds
                    if D.media_problem(path)]
        if refused:
            raise D.ExportError(f"recordings refused ({'; '.join(refused)})")
        if missing:
            # melt would render each of them as its INVALID test card and succeed.
            listed = "; ".join(f"camera {c}: {r}" if c is not None else f"sound: {r}"
                               for c, r in sorted(missing, key=lambda m: (m[0] is None, m)))
            raise D.ExportError(f"recordings not found ({listed})")
        ET.indent(root)
        text = '<?xml version="1.0" encoding="utf-8"?>\n' + ET.tostring(root, encoding="unicode") + "\n"

        notes = D.setup_notes(self.doc) + D.collect_notes(span_list)
        seen = {}
        for what, frame in dropped:
            seen.setdefault(what, [what, 0, self.start + int(frame * 1000 / p.fps)])[1] += 1
        notes.extend(tuple(v) for v in seen.values())
        if self.sounds and any(pic.audio_fade for _, _, pic in pictures):
            notes.append(("audio fades (the sound files are heard throughout)", 1, self.start))
        return text, notes

    def _add_sounds(self, root, total, missing):
        """The tractor "main": the program's pictures (track 0) and one track
        per sound file from the export's start, each mixed into track 0 at
        an equal share of the power, so that several microphones together
        are about as loud as one."""
        p = self.profile
        cut_in = p.frame(self.start)
        share = -10 * math.log10(len(self.sounds))
        tractor = ET.SubElement(root, "tractor", id="main",
                                **{"in": "0", "out": str(max(total, 1) - 1)})
        multi = ET.SubElement(tractor, "multitrack")
        ET.SubElement(multi, "track", producer="program")
        for i, path in enumerate(self.sounds):
            if not (os.path.isfile(path) and os.access(path, os.R_OK)):
                missing.add((None, path))
            prod = ET.Element("producer", id=f"sound{i}")
            _prop(prod, "resource", D.file_path(path))
            root.insert(list(root).index(root.find("profile")) + 1 + i, prod)
            pl = ET.Element("playlist", id=f"sound{i}_track")
            span = {"in": str(cut_in), "out": str(cut_in + max(total, 1) - 1)}
            entry = ET.SubElement(pl, "entry", producer=f"sound{i}", **span)
            if share:
                flt = ET.SubElement(entry, "filter", mlt_service="volume", **span)
                _prop(flt, "level", _num(share))
            root.insert(list(root).index(tractor), pl)
            ET.SubElement(multi, "track", producer=pl.get("id"), hide="video")
        for i in range(len(self.sounds)):
            tr = ET.SubElement(tractor, "transition", mlt_service="mix",
                               **{"in": "0", "out": str(max(total, 1) - 1)})
            _prop(tr, "a_track", "0")
            _prop(tr, "b_track", str(i + 1))
            _prop(tr, "sum", "1")
            _prop(tr, "always_active", "1")


# What render lets melt read: the elements and services this module's
# export writes. A producer reads a local media file (no service named:
# melt picks one by the file) or is a colour; anything else may open more
# than local files: a nested MLT document ("xml", "xml-string"), a URL, a
# consumer, a filter that loads a producer of its own (watermark).
FILE_SERVICES = {None, "avformat", "avformat-novalidate", "qimage", "pixbuf"}
COLOR_SERVICES = {"color", "colour"}
FILTER_SERVICES = {"crop", "frei0r.c0rners", "affine", "avfilter.hflip", "volume"}
TRANSITION_SERVICES = {"affine", "mix"}
ELEMENTS = {"mlt", "profile", "producer", "playlist", "entry", "blank", "tractor", "multitrack",
            "track", "filter", "transition", "property"}
# melt reads "service:resource" and URLs in a resource, and a producer
# named in properties such as affine's background.
_SERVICE_OR_URL = re.compile(r"^\s*[A-Za-z][A-Za-z0-9+.-]*:|://")
_PROPERTY = re.compile(r"^[A-Za-z_][A-Za-z0-9_.]*=")


def _refused(root, folder):
    """What melt must not be given in an MLT document: elements, services
    and properties of other kinds than the export writes, and recordings
    that are not local media files (a relative path read from folder, as
    melt reads it). Returns (refused, missing): texts naming each."""
    refused, missing = [], []
    for element in root.iter():
        if element.tag not in ELEMENTS:
            refused.append(f"<{element.tag}>")
            continue
        if element.tag == "property":
            continue
        # Properties are elements or attributes alike for melt.
        props = {k: v for k, v in element.attrib.items()}
        props.update({p.get("name"): (p.text or "") for p in element.findall("property")})
        service = props.get("mlt_service")
        name = f"{element.tag} {element.get('id') or '?'}"
        allowed = {"producer": FILE_SERVICES | COLOR_SERVICES, "filter": FILTER_SERVICES,
                   "transition": TRANSITION_SERVICES}.get(element.tag)
        if allowed is not None and service not in allowed:
            refused.append(f"{name}: service {service or 'none'}")
            continue
        if element.tag == "producer" and service not in COLOR_SERVICES:
            resource = props.get("resource", "")
            path = os.path.join(folder, resource)
            if not resource or _SERVICE_OR_URL.search(resource):
                refused.append(f"{name}: {resource!r} is not a local file")
            elif not (os.path.isfile(path) and os.access(path, os.R_OK)):
                missing.append(f"{name[9:]}: {path}")
            elif D.media_problem(path):
                refused.append(f"{name}: {path} is {D.media_problem(path)}")
            continue
        for key, value in props.items():
            if key not in ("mlt_service", "id", "in", "out", "root", "title", "description") \
                    and value and _SERVICE_OR_URL.search(value):
                refused.append(f"{name}: {key}={value!r}")
    return refused, missing


_PROGRESS = re.compile(r"Current Frame:\s*(\d+), percentage:\s*(\d+)")


def read_progress(chunk):
    """(frame, percent) of each of melt's progress reports in a piece of its
    standard error (melt writes them after a carriage return), and the
    text that is not one."""
    found, rest = [], []
    for piece in re.split(r"[\r\n]", chunk):
        m = _PROGRESS.search(piece)
        if m:
            found.append((int(m.group(1)), int(m.group(2))))
        elif piece.strip():
            rest.append(piece)
    return found, rest


def render(edit, video, properties=(), melt="melt", progress=None):
    """Renders the MLT file edit into video with melt's avformat consumer and
    the consumer properties given (name=value). melt renders a producer it
    cannot load as a test card saying INVALID and still exits 0, so every
    file the edit reads is checked first and melt's remarks are read after.
    The video is saved through save_file, so a failed render leaves an older
    one whole. progress(frame, percent), when given, hears melt's progress
    as it renders. Returns melt's remarks; raises D.ExportError."""
    for prop in properties:
        if not _PROPERTY.match(prop) or prop.split("=", 1)[0] == "target":
            raise D.ExportError(f"expected a consumer property NAME=VALUE, got {prop!r}")
    try:
        tree = ET.parse(edit)
    except (OSError, ET.ParseError) as e:
        raise D.ExportError(f"cannot read {edit}: {e}") from None
    root = tree.getroot()
    if root.tag != "mlt":
        raise D.ExportError(f"{edit} is not an MLT document (root {root.tag})")
    # melt takes a path with "=" for a property and cuts one at "?": it reads
    # a copy in a folder of our own, told where the original's relative
    # paths start.
    folder = root.get("root") or os.path.dirname(os.path.abspath(edit))
    root.set("root", folder)
    refused, missing = _refused(root, folder)
    if refused:
        raise D.ExportError(f"{edit}: melt is given only local media files, colours and the "
                            f"export's own filters; refused: {'; '.join(refused)}")
    if missing:
        raise D.ExportError(f"{edit}: files not found ({'; '.join(missing)})")
    with tempfile.TemporaryDirectory(prefix="avexport-") as work:
        copy = os.path.join(work, "edit.mlt")
        tree.write(copy, encoding="utf-8", xml_declaration=True)
        if any(c in copy for c in "=?"):
            raise D.ExportError(f"melt cannot be given the path {copy} (set TMPDIR)")
        with saving(video) as temp:
            cmd = [melt, "-progress" if progress else "-silent", "xml:" + copy, "-consumer",
                   "avformat", "target=" + temp] + list(properties)
            try:
                proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE)
            except OSError as e:
                raise D.ExportError(f"cannot run {melt}: {e.strerror}") from None
            kept, tail = [], b""
            with proc:
                while True:
                    chunk = proc.stderr.read1(65536)
                    if not chunk:
                        break
                    # A report may be cut between two reads: keep the part
                    # after the last line end for the next.
                    text, cut, tail = (tail + chunk).rpartition(b"\r") if b"\r" in tail + chunk \
                        else (b"", b"", tail + chunk)
                    found, rest = read_progress(text.decode("utf-8", "replace"))
                    kept += rest
                    for frame, percent in found:
                        if progress:
                            progress(frame, percent)
            found, rest = read_progress(tail.decode("utf-8", "replace"))
            kept += rest
            remarks = "\n".join(kept) + ("\n" if kept else "")
            failed = [l.strip() for l in remarks.splitlines() if "failed to load" in l.lower()]
            if proc.returncode != 0:
                raise D.ExportError(f"melt failed (status {proc.returncode}): "
                                    f"{_last_line(remarks)}")
            if failed:
                raise D.ExportError(f"melt could not load everything: {failed[0]}")
            if os.path.getsize(temp) == 0:
                raise D.ExportError("melt wrote no video")
    return remarks


def _last_line(text):
    lines = [l.strip() for l in text.splitlines() if l.strip()]
    return lines[-1] if lines else "no message"
