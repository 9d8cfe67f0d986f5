"""OpenTimelineIO JSON of a directed meeting.

One video track: a clip per shot of one view (views.py: every change of
the view on air is a clip), named by the view ("b close", "camera 3"), a
gap for the empty picture. The clip carries, under the metadata namespace
"avdirector", its camera, view and transform (scale, centre x and y as
fractions of the recording's picture) and every output of the shot with
its time and its pairs as written; the effect kinds of the shot are OTIO
effects by name. Players and editors that read OTIO show the cuts; the
transform stays metadata. Sound files given (the participants'
microphones, whose time 0 is the meeting's) get one audio track each,
named by the file.
"""

import json
import os

import directed as D
import views as V

NAMESPACE = "avdirector"


def _rt(value, rate):
    return {"OTIO_SCHEMA": "RationalTime.1", "rate": rate, "value": float(value)}


def _range(start, duration, rate):
    return {"OTIO_SCHEMA": "TimeRange.1", "start_time": _rt(start, rate),
            "duration": _rt(duration, rate)}


def _sound_track(path, index, start, end, frame, rate):
    """An audio track holding the sound file from the export's start."""
    name = os.path.basename(path)
    ref = {"OTIO_SCHEMA": "ExternalReference.1", "name": name, "metadata": {},
           "target_url": D.file_path(os.path.abspath(path)), "available_range": None}
    clip = {"OTIO_SCHEMA": "Clip.1", "name": name, "metadata": {}, "effects": [], "markers": [],
            "enabled": True, "media_reference": ref,
            "source_range": _range(frame(start), frame(end) - frame(start), rate)}
    return {"OTIO_SCHEMA": "Track.1", "name": f"Sound {index}: {D.shown(name)}", "kind": "Audio",
            "metadata": {},
            "source_range": None, "effects": [], "markers": [], "enabled": True, "children": [clip]}


def export(doc, media=None, start=0, end=None, sounds=(), layout=None):
    end = doc.end_ms() if end is None else end
    src = next((s for s in doc.sources if s.fps()), None)
    rate = float(src.fps()) if src else 25.0
    folder = os.path.abspath(media if media is not None else os.path.dirname(doc.path))
    frame = lambda ms: int(ms * rate / 1000 + 0.5)  # noqa: E731
    span_list = D.spans(doc, start, end)
    children = []
    for shot in V.shots(doc, start, end):
        camera, a, b = shot.lane, shot.start, shot.stop
        fa, fb = frame(a), frame(b)
        if fb <= fa:
            continue
        inside = shot.spans
        outputs = [{"time": s.picture.time, "parameters": [[n, v] for n, v in s.picture.params]}
                   for s in inside if s.picture.params]
        kinds = []
        for s in inside:
            for k in s.picture.kinds:
                if k not in kinds:
                    kinds.append(k)
        meta = {NAMESPACE: {"camera": camera, "outputs": outputs}}
        if camera is not None:
            meta[NAMESPACE]["view"] = V.view_of(doc, shot, layout)
            meta[NAMESPACE]["transform"] = V.transform(shot)
        if camera is None:
            children.append({"OTIO_SCHEMA": "Gap.1", "name": "empty picture", "metadata": meta,
                             "source_range": _range(0, fb - fa, rate), "effects": [],
                             "markers": [], "enabled": True})
            continue
        source = doc.source(camera)
        # Program time t shows the recording at t - its offset; outside the
        # recording the spans are black (a gap), so the clip starts at or
        # after the media's first frame and ends at or before its last.
        sin = frame(a - source.offset) if source else fa
        whole = fb - fa
        if source and source.length:
            fb = min(fb, fa + frame(source.length_ms()) - sin)
        name = source.filename.replace("\\", "/").split("/")[-1] if source else ""
        ref = {"OTIO_SCHEMA": "ExternalReference.1", "name": name, "metadata": {},
               "target_url": D.file_path(os.path.join(folder, name)) if name else "",
               "available_range": _range(0, frame(source.length_ms()), rate)
               if source and source.length else None}
        if not name:
            ref = {"OTIO_SCHEMA": "MissingReference.1", "name": "", "metadata": {},
                   "available_range": None}
        children.append({
            "OTIO_SCHEMA": "Clip.1", "name": V.name(doc, shot, layout), "metadata": meta,
            "source_range": _range(max(sin, 0), fb - fa, rate),
            "effects": [{"OTIO_SCHEMA": "Effect.1", "name": k, "effect_name": k,
                         "metadata": {NAMESPACE: {"kind": k}}} for k in kinds],
            "markers": [], "enabled": True, "media_reference": ref})
        if fb - fa < whole:
            # The media ends within the last frame: the rest is a gap, so
            # that the clips after it keep their programme times.
            children.append({"OTIO_SCHEMA": "Gap.1", "name": "past the recording", "metadata": {},
                             "source_range": _range(0, whole - (fb - fa), rate), "effects": [],
                             "markers": [], "enabled": True})
    timeline = {
        "OTIO_SCHEMA": "Timeline.1",
        "name": D.shown(os.path.splitext(os.path.basename(doc.path))[0]),
        "metadata": {NAMESPACE: {"start_ms": start, "end_ms": end,
                                 "setup": [[n, v] for n, v in D.setup_pairs(doc)],
                                 "sources": [{"camera": s.camera, "file": s.filename}
                                             for s in doc.sources]}},
        "global_start_time": None,
        "tracks": {"OTIO_SCHEMA": "Stack.1", "name": "tracks", "metadata": {},
                   "source_range": None, "effects": [], "markers": [], "enabled": True,
                   "children": [{"OTIO_SCHEMA": "Track.1", "name": "Program", "kind": "Video",
                                 "metadata": {}, "source_range": None, "effects": [],
                                 "markers": [], "enabled": True, "children": children}] +
                   [_sound_track(path, i + 1, start, end, frame, rate)
                    for i, path in enumerate(sounds)]}}
    # Every pair is in the metadata; none of them is applied by OTIO readers.
    # An editor opens the references as recordings: a document or playlist
    # among them would open whatever it names.
    urls = [c["media_reference"].get("target_url") for c in children if c.get("media_reference")]
    urls += [os.path.abspath(path) for path in sounds]
    refused = sorted({f"{u} is {D.media_problem(u)}" for u in urls if u and D.media_problem(u)})
    if refused:
        raise D.ExportError(f"recordings refused ({'; '.join(refused)})")
    # A stretch outside a recording is a gap, not metadata.
    notes = [(n if n.endswith("(shown black)") else f"{n} (kept as metadata only)", c, t)
             for n, c, t in D.collect_notes(span_list)]
    seen = {}
    for s in span_list:
        for k in sorted(set(s.picture.kinds)):
            label = f"effect {k} (kept as metadata only)"
            if label in seen:
                seen[label][1] += 1
            else:
                seen[label] = [label, 1, s.start]
    notes.extend(tuple(v) for v in seen.values())
    return json.dumps(timeline, indent=2) + "\n", notes
