"""Final Cut Pro 7 XML (xmeml, version 5) of a directed meeting, the
interchange file Premiere Pro, DaVinci Resolve and Final Cut Pro import.

One sequence at the programme's rate and picture size (the first
recording's). Its video track has a clip item per shot of one view
(views.py), named by the view ("b close"), with the Basic Motion filter
that frames the view: Scale in percent, Center the clip's centre relative
to the frame's centre in fractions of the frame (-0.5 and 0.5 its edges),
so that the view's centre is the frame's. The empty picture is no clip (a
gap). Each sound file given gets an audio track with one clip from the
meeting's time 0. Clip item start and end are programme frames; in and out
are frames of the recording at the programme's rate (from programme time -
the recording's offset), as the format counts them.
"""

import os
import re
import urllib.parse
import xml.etree.ElementTree as ET

import directed as D
import views as V


# Characters XML 1.0 cannot hold (a title is the user's text).
_NOT_XML = re.compile("[\x00-\x08\x0b\x0c\x0e-\x1f\ufffe\uffff\ud800-\udfff]")


def _text(parent, tag, value):
    e = ET.SubElement(parent, tag)
    e.text = _NOT_XML.sub(" ", str(value))
    return e


def _rate(parent, fps):
    """A rate element: timebase the whole frames a second, ntsc for the
    1000/1001 rates (29.97 is timebase 30, NTSC)."""
    r = ET.SubElement(parent, "rate")
    base = round(fps)
    ntsc = abs(fps - base * 1000 / 1001) < 1e-3 and abs(fps - base) > 1e-3
    _text(r, "timebase", base)
    _text(r, "ntsc", "TRUE" if ntsc else "FALSE")
    return r


def _motion(parent, shot, width, height):
    t = V.transform(shot)
    flt = ET.SubElement(parent, "filter")
    eff = ET.SubElement(flt, "effect")
    for tag, value in (("name", "Basic Motion"), ("effectid", "basic"),
                       ("effectcategory", "motion"), ("effecttype", "motion"),
                       ("mediatype", "video")):
        _text(eff, tag, value)
    scale = ET.SubElement(eff, "parameter")
    for tag, value in (("parameterid", "scale"), ("name", "Scale"), ("valuemin", 0),
                       ("valuemax", 1000), ("value", f"{t['scale'] * 100:g}")):
        _text(scale, tag, value)
    center = ET.SubElement(eff, "parameter")
    _text(center, "parameterid", "center")
    _text(center, "name", "Center")
    value = ET.SubElement(center, "value")
    _text(value, "horiz", f"{(0.5 - t['center_x']) * t['scale']:.6g}")
    _text(value, "vert", f"{(0.5 - t['center_y']) * t['scale']:.6g}")


def _file(parent, fid, path, fps, frames, width=None, height=None, audio=False):
    f = ET.SubElement(parent, "file", id=fid)
    _text(f, "name", D.shown(os.path.basename(path)))
    _text(f, "pathurl", "file://" + urllib.parse.quote(D.file_path(path)))
    _rate(f, fps)
    _text(f, "duration", frames)
    media = ET.SubElement(f, "media")
    if width:
        sc = ET.SubElement(ET.SubElement(media, "video"), "samplecharacteristics")
        _text(sc, "width", width)
        _text(sc, "height", height)
    if audio:
        ET.SubElement(media, "audio")
    return f


def export(doc, title, media=None, start=0, end=None, sounds=(), layout=None):
    """The xmeml text and the notes of what it leaves out."""
    end = doc.end_ms() if end is None else end
    src = next((s for s in doc.sources if s.fps()), None)
    fps = src.fps() if src else 25.0
    width = src.width if src and src.width else 640
    height = src.height if src and src.height else 360
    folder = os.path.abspath(media if media is not None else os.path.dirname(doc.path))
    frame = lambda ms: int(ms * fps / 1000 + 0.5)  # noqa: E731
    span_list = D.spans(doc, start, end)
    total = frame(end) - frame(start)

    root = ET.Element("xmeml", version="5")
    seq = ET.SubElement(root, "sequence", id="sequence-1")
    _text(seq, "name", title)
    _text(seq, "duration", total)
    _rate(seq, fps)
    media_el = ET.SubElement(seq, "media")
    video = ET.SubElement(media_el, "video")
    fmt = ET.SubElement(ET.SubElement(video, "format"), "samplecharacteristics")
    _rate(fmt, fps)
    _text(fmt, "width", width)
    _text(fmt, "height", height)
    track = ET.SubElement(video, "track")
    files = {}
    paths = []
    for n, shot in enumerate(V.shots(doc, start, end), 1):
        if shot.lane is None:
            continue
        fa, fb = frame(shot.start) - frame(start), frame(shot.stop) - frame(start)
        if fb <= fa:
            continue
        source = doc.source(shot.lane)
        if source is None or not source.filename:
            continue
        name = source.filename.replace("\\", "/").split("/")[-1]
        path = os.path.join(folder, name)
        length = frame(source.length_ms()) if source.length else None
        sin = frame(shot.start - source.offset)
        sout = sin + fb - fa
        if length is not None and sout > length:
            fb -= sout - length
            sout = length
        if fb <= fa:
            continue
        item = ET.SubElement(track, "clipitem", id=f"clipitem-{n}")
        _text(item, "name", V.name(doc, shot, layout))
        _text(item, "enabled", "TRUE")
        _text(item, "duration", length if length is not None else sout)
        _rate(item, fps)
        for tag, value in (("start", fa), ("end", fb), ("in", sin), ("out", sout)):
            _text(item, tag, value)
        fid = files.get(path)
        if fid is None:
            fid = files[path] = f"file-{len(files) + 1}"
            paths.append(path)
            _file(item, fid, path, source.fps() or fps,
                  source.length if source.length else sout, source.width, source.height,
                  audio=False)
        else:
            ET.SubElement(item, "file", id=fid)
        _motion(item, shot, width, height)
    audio = ET.SubElement(media_el, "audio")
    for k, path in enumerate(sounds, 1):
        path = os.path.abspath(path)
        paths.append(path)
        t = ET.SubElement(audio, "track")
        item = ET.SubElement(t, "clipitem", id=f"sound-{k}")
        _text(item, "name", D.shown(os.path.basename(path)))
        _text(item, "enabled", "TRUE")
        _text(item, "duration", total)
        _rate(item, fps)
        for tag, value in (("start", 0), ("end", total), ("in", frame(start)),
                           ("out", frame(start) + total)):
            _text(item, tag, value)
        _file(item, f"sound-file-{k}", path, fps, frame(start) + total, audio=True)
    # An editor opens the files as recordings: a document or playlist among
    # them would open whatever it names.
    refused = sorted({f"{p} is {D.media_problem(p)}" for p in paths if D.media_problem(p)})
    if refused:
        raise D.ExportError(f"recordings refused ({'; '.join(refused)})")
    ET.indent(root)
    text = ('<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE xmeml>\n'
            + ET.tostring(root, encoding="unicode") + "\n")
    notes = D.setup_notes(doc) + D.collect_notes(span_list)
    seen = {}
    for s in span_list:
        for k in sorted(set(s.picture.kinds)):
            if k == "zoom":
                continue  # the clip's Basic Motion
            label = f"effect {k} (xmeml carries each clip's scale and centre only)"
            if label in seen:
                seen[label][1] += 1
            else:
                seen[label] = [label, 1, s.start]
    notes.extend(tuple(v) for v in seen.values())
    return text, notes
