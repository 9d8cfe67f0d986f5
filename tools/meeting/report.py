#!/usr/bin/env python3
"""Quality report of a directed meeting.

Reads the meeting (the input document of avdirector), the directed document
(its output) and the configuration files of the run, and prints what a
viewer would notice: time on each view, cuts per minute and the shot
lengths; how much of the speech time a speaker is visible on air and in a
close view of their own; the overview's share while one person speaks;
silences of 5 s or more (on the overview? cuts to a silent close-up?), the
opening and the end; each person's figures; how soon a single speaker's
turn gets its speaker's close view; for a seminar, the screen and the
slide changes during questions from the floor.

One definition for every layout. A view is a camera, a virtual camera of
the configuration (told by the output's zoom), a screen view or a moving
view that follows a person; a zoom in motion belongs to the view it
settles on, so a cut is a change of the view on air, whatever effect
carries it. A view shows the persons the configuration's fixed_visible/3
facts see in it (a moving view: the heads of the meeting inside it); a
close view of a person shows that person and nobody else; the overview is
the camera that shows everyone (else the one that shows the most).

Speech is the meeting's Start/Stop speaking events or, with --timeline,
the timeline the meeting was built from (RTTM or Transcriber, read by the
program's own readers through avfacts), so that the builder's joined turns
do not count pauses as speech.

Usage:
  report.py --input meeting.xml --output directed.xml --prolog config/tuned.pl \
      --prolog meeting.layout.pl [--timeline raw.rttm] [--name NAME] [--elapsed SECONDS] \
      [--json] [--evaluation]

--evaluation also loads the rule base (rules/load.pl, the way avdirector loads
it), the configuration and the meeting's facts (as the program exports them,
written by avfacts) into an engine of its own,
puts the shots on air into its output history and prints what the rule
base's evaluation_tech and evaluation_est make of them; it takes about as
long again as directing the meeting.
"""

import argparse
import bisect
import json
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program_io import MAX_MS, ToolError, document_facts, quoted_atom, read_document  # noqa: E402

# How long an animated zoom or pan between views lasts when the
# configuration does not say (o_virtual_cameras_zooming_moving).
DEFAULT_ZOOM_MS = 1000
SILENCE_MS = 5000      # a silence this long is one of the figures' silences
TURN_GAP_MS = 1000     # pauses shorter than this stay inside a turn
LONG_TURN_MS = 4000    # single-speaker turns this long get their cut delay
EARLY_CUT_MS = 500     # a cut this much before a turn's start counts its distance
PERSON_SHARE = 0.05    # persons speaking this share of the meeting get their own figures
SLIDE = "prezentation exchange"


class ReportError(ToolError):
    pass


# ---- documents ----

def read_avevents(path):
    """Returns (sources, events): sources as {camera: (w, h, length_ms)},
    events as [(time, type name, [(name, value)])] in time order."""
    try:
        root = ET.parse(path).getroot()
    except (ET.ParseError, OSError) as e:
        raise ReportError(f"{path}: {e}")
    if root.tag != "AVEvents":
        raise ReportError(f"{path}: not an AVEvents document")
    types = {}
    for t in root.iter("Type"):
        if t.findtext("ID") is not None:
            types[t.findtext("ID").strip()] = (t.findtext("Name") or "").strip()
    for n in root.iter("Name"):  # the older Events section
        if n.get("ID") is not None:
            types.setdefault(n.get("ID"), (n.text or "").strip())
    sources = {}
    events = []
    f = root.find("File")
    if f is None:
        return sources, events
    frames = (f.findtext("TimeFormat") or "").strip() == "Frames"
    for s in f.findall("Source"):
        try:
            rate = int(s.get("Rate", "1"))
            scale = int(s.get("Scale", "1"))
            length = int(s.get("Length", "0"))
            sources[int(s.get("Camera"))] = (int(s.get("Width", "0")), int(s.get("Height", "0")),
                                              round(scale * 1000 * length / rate) + int(s.get("Offset", "0")))
        except (TypeError, ValueError, ZeroDivisionError, OverflowError):
            continue
    if frames:
        raise ReportError(f"{path}: frame times are not supported by the report")
    for e in f.findall("Event"):
        try:
            kind = types[e.findtext("ID").strip()]
            time = int(e.findtext("Time").strip())
        except (AttributeError, KeyError, ValueError):
            continue
        params = []
        p = e.find("Parameters")
        if p is not None:
            params += list(p.attrib.items())
            params += [(c.tag, c.text) for c in p if c.text]
        events.append((time, kind, params))
    events.sort(key=lambda ev: ev[0])
    return sources, events


def param(params, name, default=None):
    for key, value in params:
        if key == name:
            return value
    return default


# ---- configuration ----

def prolog_quoted(path):
    """A file path as a quoted Prolog atom: whatever the path holds, it
    stays one atom."""
    return quoted_atom(os.path.abspath(path))


def run_swipl(goal, what):
    """Runs goal in a fresh engine and returns its standard output. The run
    fails on any error or warning the engine prints (a clause of a file
    that does not load, an exception of the goal), not only on its status."""
    swipl = shutil.which("swipl")
    if not swipl:
        raise ReportError(f"swipl is needed for {what}")
    # The last line tells a finished goal from a run that ended early (a
    # halt/0 in a configuration file ends it with status 0).
    wrapped = ("(catch((" + goal + "), E, (print_message(error, E), halt(1))) -> true"
               " ; print_message(error, format('the goal failed', [])), halt(1)),"
               " format('~n~w~n', [av_done])")
    run = subprocess.run([swipl, "-q", "--on-error=status", "--on-warning=status",
                          "-g", wrapped, "-t", "halt"], capture_output=True)
    err = run.stderr.decode("utf-8", "replace").strip()
    if run.returncode != 0 or err:
        raise ReportError(f"{what} failed: " + (" ".join(err.split()) or f"status {run.returncode}"))
    try:
        text = run.stdout.decode("utf-8")
    except UnicodeDecodeError:
        raise ReportError(f"{what} failed: the engine wrote text that is not UTF-8")
    if not text.endswith("\nav_done\n"):
        raise ReportError(f"{what} failed: the engine ended before the goal did")
    return text[:-len("\nav_done\n")]


def read_configuration(prolog_files):
    """fixed_visible/3, fixed_person_translate/2 and the fixed virtual
    cameras of the given rule files: (visible, translate, virtual)."""
    setup = read_setup(prolog_files)
    return setup["visible"], setup["translate"], setup["virtual"]


def read_setup(prolog_files):
    """What the report needs of the configuration, read by the engine itself
    and handed over as JSON, so that any atom arrives as the text it is:
    visible {(person, view): score}, translate {name: person}, virtual
    [(parent, id, ratio, x, y)], moving_ratio (the ratio of the moving
    views, None without them) and zoom_ms (how long an animated zoom or pan
    between views lasts), speakers {person: name} (the fragment's
    layout_speaker/2: the persons' own names)."""
    goal = (
        "use_module(library(http/json)),"
        "forall(member(F, Fs), consult(F)),"
        "findall([P, C, V], catch(fixed_visible(P, C, V), _, fail), Vs),"
        "findall([N, P2], catch(fixed_person_translate(N, P2), _, fail), Ts),"
        "findall([Pa, Id, R, X, Y], catch(rule_configuration(s_fixed_virtual_cameras, Pa, Id, R, X, Y), _, fail), Ws),"
        "findall(M, catch(rule_configuration(s_moving_virtual_cameras, M, _, _, _, _, _, _, _, _, _), _, fail), Ms),"
        "findall(D, catch(rule_configuration(o_virtual_cameras_zooming_moving, D, _, _), _, fail), Ds),"
        "findall([P3, N3], catch(layout_speaker(P3, N3), _, fail), Ss),"
        "json_write(current_output, json([visible=Vs, translate=Ts, virtual=Ws, moving=Ms, zoom=Ds,"
        " speakers=Ss]),"
        " [width(0)])")
    files = "[" + ",".join(prolog_quoted(f) for f in prolog_files) + "]"
    text = run_swipl(f"Fs = {files}, {goal}", "reading the configuration")
    try:
        config = json.loads(text)
        visible = {(token_text(p), camera_number(c)): finite(v) for p, c, v in config["visible"]}
        translate = {token_text(n): token_text(p) for n, p in config["translate"]}
        virtual = [(camera_number(pa), camera_number(i), finite(r), finite(x), finite(y))
                   for pa, i, r, x, y in config["virtual"]]
        moving = [finite(m) for m in config["moving"]]
        zoom = [finite(d) for d in config["zoom"]]
        speakers = {token_text(p): token_text(n) for p, n in config["speakers"]}
    except (ValueError, TypeError, KeyError) as e:
        raise ReportError(f"the configuration's facts are not what the report reads: {e}")
    return {"visible": visible, "translate": translate, "virtual": virtual,
            "moving_ratio": moving[0] if moving else None,
            "zoom_ms": zoom[0] if zoom else DEFAULT_ZOOM_MS, "speakers": speakers}


def token_text(value):
    if isinstance(value, bool) or not isinstance(value, (str, int, float)):
        raise ValueError(f"{value!r} is not an atom or a number")
    return value if isinstance(value, str) else str(value)


def camera_number(value):
    if isinstance(value, bool) or not isinstance(value, int) or not -MAX_MS - 1 <= value <= MAX_MS:
        raise ValueError(f"{value!r} is not a camera number")
    return value


def finite(value):
    if isinstance(value, bool) or not isinstance(value, (int, float)) or not math.isfinite(value):
        raise ValueError(f"{value!r} is not a finite number")
    return float(value)


# ---- what is on air ----

def person_atom(text, translate):
    """The person a document text names, as the facts hold it: the atom the
    fact export makes (the token without the quotes PrologToken puts around
    a text with a slash), translated by fixed_person_translate/2."""
    person = prolog_token(text)
    if len(person) > 1 and person[0] == person[-1] == "'":
        person = person[1:-1]
    return translate.get(person, person)


def speech_spans(events, translate, end):
    """{person: [(start, stop)]} from Start/Stop speaking events."""
    open_at, spans = {}, {}
    for time, kind, params in events:
        name = kind.lower()
        if name not in ("start speaking", "stop speaking"):
            continue
        person = param(params, "Person")
        if person is None:
            continue
        person = person_atom(person, translate)
        if name == "start speaking":
            open_at.setdefault(person, time)
        elif person in open_at:
            start = open_at.pop(person)
            if time > start:
                spans.setdefault(person, []).append((start, time))
    for person, start in open_at.items():
        if end > start:
            spans.setdefault(person, []).append((start, end))
    return spans


def head_observations(events, translate):
    """{camera: {person: [(time, x, y)]}}: where the rule base sees heads,
    from Head events and from the presenter's Teacher observations (person
    a, from a size of 1500 on)."""
    heads = {}

    def number(params, name):
        try:
            value = float(param(params, name))
        except (TypeError, ValueError):
            return None
        return value if math.isfinite(value) else None

    for time, kind, params in events:
        name = kind.lower()
        if name == "teacher":
            size = number(params, "Size")
            if size is None or size < 1500:
                continue
            person = "a"
        elif name == "head" and param(params, "Person") is not None:
            person = person_atom(param(params, "Person"), translate)
        else:
            continue
        cam, x, y = number(params, "Camera"), number(params, "CenterX"), number(params, "CenterY")
        if None in (cam, x, y) or cam != int(cam):
            continue
        heads.setdefault(int(cam), {}).setdefault(person, []).append((time, x, y))
    for by_person in heads.values():
        for seen in by_person.values():
            seen.sort()
    return heads


def head_at(seen, t):
    """The latest observation at or before t of [(time, x, y)], or None."""
    i = bisect.bisect_right(seen, (t, math.inf, math.inf)) - 1
    return seen[i] if i >= 0 else None


def output_camera(params):
    """The camera number of an output event (-1 for the empty picture)."""
    text = param(params, "Camera", "-1")
    try:
        value = float(text)
    except (TypeError, ValueError):
        value = math.nan
    if not (math.isfinite(value) and value == int(value) and -MAX_MS - 1 <= value <= MAX_MS):
        raise ReportError(f"an output names the camera {text!r}, which is no camera number")
    return int(value)


def output_zoom(params):
    """(ratio, relative x, relative y) of an output's zoom, or None."""
    for r, x, y in (("ZoomVCS1Ratio", "ZoomVCS1CenterX", "ZoomVCS1CenterY"),
                    ("zoomratio", "zoomcenterx", "zoomcentery")):
        if param(params, r) is not None:
            try:
                zoom = (float(param(params, r)), float(param(params, x)), float(param(params, y)))
            except (TypeError, ValueError):
                return None
            return zoom if all(math.isfinite(v) for v in zoom) else None
    return None


def moving_view_id(person):
    """The rule base's VirtualId of a person's moving view: 200 for a up to
    205 for f; 299 for a view that follows no person the report knows."""
    return 200 + "abcdef".index(person) if len(person) == 1 and person in "abcdef" else 299


# Kinds of output, before the zooms in motion are resolved.
VIEW, MOVING, IN_MOTION = "view", "moving", "in motion"


def classify(params, sources, virtual, moving_ratio):
    """(kind, camera number, zoom) of one output: a view (a camera, a fixed
    virtual camera matched by its zoom, a screen view), a moving view's
    frame (an unmatched zoom at the moving views' ratio) or a zoom in
    motion."""
    cam = output_camera(params)
    if cam < 0:
        return VIEW, -1, None
    if cam >= 10000:  # a view named by its own number
        return VIEW, cam, None
    if param(params, "EffectPCS1") is not None:
        return VIEW, cam * 10000 + 400, None
    zoom = output_zoom(params)
    if zoom is None:
        return VIEW, cam, None
    w, h, _ = sources.get(cam, (0, 0, 0))
    for parent, vid, ratio, cx, cy in virtual:
        if parent == cam and w and h and abs(ratio - zoom[0]) < 1e-6 \
                and abs(cx / w - zoom[1]) < 1e-6 and abs(cy / h - zoom[2]) < 1e-6:
            return VIEW, parent * 10000 + vid, None
    if moving_ratio is not None and abs(zoom[0] - moving_ratio) < 1e-6:
        return MOVING, cam, zoom
    return IN_MOTION, cam, zoom


def pieces_of(outputs, sources, virtual, end, moving_ratio=None, zoom_ms=None, heads=None, persons_of=None):
    """[(start, stop, view, shown)] per output on air before end, shown
    being the persons the view shows then (see output_views)."""
    views = output_views(outputs, sources, virtual, moving_ratio, zoom_ms, heads, persons_of)
    times = [t for t, _, _ in outputs]
    pieces = []
    for i, (view, shown) in enumerate(views):
        if times[i] >= end:
            break
        stop = min(times[i + 1], end) if i + 1 < len(times) else end
        if stop > times[i]:
            pieces.append((times[i], stop, view, shown))
    return pieces


def output_views(outputs, sources, virtual, moving_ratio=None, zoom_ms=None, heads=None, persons_of=None):
    """[(view, shown)] of each output [(time, type, params)]. One rule for
    every view: a zoom in motion belongs to the view it settles on (the
    parent camera when it settles on nothing), so a cut is a change of the
    view on air, whatever effect carries it. A moving view (a zoom at the
    moving views' ratio that matches no fixed view) follows the person
    whose head is nearest its centre and shows the persons whose heads it
    holds; it is a zoom in motion only when it settles on a fixed view
    within zoom_ms (a pan between two close views of that ratio)."""
    zoom_ms = DEFAULT_ZOOM_MS if zoom_ms is None else zoom_ms
    heads = heads or {}
    persons_of = persons_of or {}
    kinds = [classify(p, sources, virtual, moving_ratio) for _, _, p in outputs]
    times = [t for t, _, _ in outputs]
    n = len(outputs)

    def settles_on_fixed(i):
        for j in range(i + 1, n):
            kind, cam, _ = kinds[j]
            if times[j] - times[i] > zoom_ms or cam != kinds[i][1] and kind != VIEW:
                return False
            if kind == VIEW:
                return cam >= 10000 and cam // 10000 == kinds[i][1]
        return False

    kinds = [(IN_MOTION, c, z) if k == MOVING and settles_on_fixed(i) else (k, c, z)
             for i, (k, c, z) in enumerate(kinds)]
    views = [None] * n
    for i in range(n - 1, -1, -1):
        kind, cam, zoom = kinds[i]
        if kind == VIEW:
            views[i] = (cam, frozenset(persons_of.get(cam, ())))
        elif kind == MOVING:
            views[i] = moving_view(cam, zoom, times[i], sources, heads)
        elif i + 1 < n and kinds[i + 1][1] // (10000 if kinds[i + 1][1] >= 10000 else 1) == cam:
            views[i] = views[i + 1]
        else:
            views[i] = (cam, frozenset(persons_of.get(cam, ())))
    return views


def moving_view(cam, zoom, t, sources, heads):
    """(view number, shown persons) of a moving view's frame at t."""
    w, h, _ = sources.get(cam, (0, 0, 0))
    ratio, rx, ry = zoom
    x, y = rx * w, ry * h
    half_w, half_h = w / ratio / 2, h / ratio / 2
    nearest, shown = None, set()
    for person, seen in heads.get(cam, {}).items():
        at = head_at(seen, t)
        if at is None:
            continue
        distance = math.hypot(at[1] - x, at[2] - y)
        if nearest is None or distance < nearest[0]:
            nearest = (distance, person)
        if abs(at[1] - x) <= half_w and abs(at[2] - y) <= half_h:
            shown.add(person)
    if nearest is None:
        return cam * 10000 + moving_view_id(""), frozenset()
    shown.add(nearest[1])
    return cam * 10000 + moving_view_id(nearest[1]), frozenset(shown)


def shots_of(outputs, sources, virtual, end, moving_ratio=None, zoom_ms=None, heads=None):
    """[(start, stop, view)]: the pieces of pieces_of joined while the view
    stays."""
    return [(a, b, v) for a, b, v, _ in shots_of_pieces(pieces_of(outputs, sources, virtual, end, moving_ratio,
                                                                  zoom_ms, heads))]


def shots_of_pieces(pieces):
    shots = []
    for a, b, v, shown in pieces:
        if shots and shots[-1][2] == v and shots[-1][1] == a:
            shots[-1][1] = b
            shots[-1][3] |= shown
        else:
            shots.append([a, b, v, set(shown)])
    return [(a, b, v, frozenset(shown)) for a, b, v, shown in shots]


# ---- the figures ----

def join_spans(spans, gap=0):
    """Sorted spans with those that overlap or lie less than gap apart (or
    touch, for gap 0) made one."""
    joined = []
    for a, b in sorted(spans):
        if joined and a <= joined[-1][1] + gap - (1 if gap else 0):
            joined[-1][1] = max(joined[-1][1], b)
        else:
            joined.append([a, b])
    return [(a, b) for a, b in joined if b > a]


def segments(pieces, speech, end):
    """[(start, stop, speakers, piece or None)]: [0, end) cut where the
    speakers or the piece on air change."""
    cuts = {0, end}
    for a, b, _, _ in pieces:
        cuts.update((a, b))
    for spans in speech.values():
        for a, b in spans:
            cuts.update((a, b))
    points = sorted(t for t in cuts if 0 <= t <= end)
    out = []
    at = {p: 0 for p in speech}
    k = 0
    for a, b in zip(points, points[1:]):
        while k < len(pieces) and pieces[k][1] <= a:
            k += 1
        piece = pieces[k] if k < len(pieces) and pieces[k][0] <= a else None
        speakers = set()
        for p, spans in speech.items():
            while at[p] < len(spans) and spans[at[p]][1] <= a:
                at[p] += 1
            if at[p] < len(spans) and spans[at[p]][0] <= a:
                speakers.add(p)
        out.append((a, b, frozenset(speakers), piece))
    return out


def silences(spoken, end):
    """[(start, stop)] of the silences of SILENCE_MS or more in [0, end)
    between the joined spans spoken, the opening and the end included."""
    gaps, last = [], 0
    for a, b in spoken + [(end, end)]:
        if a - last >= SILENCE_MS:
            gaps.append((last, a))
        last = max(last, b)
    return gaps


def quantile(values, q):
    """The q quantile of values, interpolated between neighbours."""
    values = sorted(values)
    if not values:
        return None
    pos = q * (len(values) - 1)
    lo = math.floor(pos)
    hi = min(lo + 1, len(values) - 1)
    return values[lo] + (values[hi] - values[lo]) * (pos - lo)


def pct(part, whole):
    return 100 * part / whole if whole else None


def figures(pieces, speech, end, everyone, overview, screen=frozenset(), presenter=None, slides=()):
    """The figures of one directed meeting.

    pieces: [(start, stop, view, shown)] on air (pieces_of); speech:
    {person: [(start, stop)]} who speaks when; everyone: the persons of the
    meeting; overview: the view that shows them all; screen: the views that
    show the projection screen; presenter: a seminar's presenter; slides:
    the times of the slide changes. A close view of a person is a view
    that shows that person and nobody else; an overview shot is the
    overview or any view that shows everyone."""
    speech = {p: join_spans((max(a, 0), min(b, end)) for a, b in spans) for p, spans in speech.items()}
    everyone = frozenset(everyone)
    shots = shots_of_pieces(pieces)

    def wide(piece):
        return piece is not None and (piece[2] == overview or (everyone and everyone <= piece[3]))

    def close_of(piece, person):
        return piece is not None and piece[3] == {person}

    segs = segments(pieces, speech, end)
    total = dict(speech=0, seen=0, close=0, single=0, single_wide=0, questions=0, question_screen=0)
    per = {p: dict(speech=0, seen=0, close=0) for p in speech}
    for a, b, speakers, piece in segs:
        d = b - a
        if not speakers:
            continue
        shown = piece[3] if piece else frozenset()
        total["speech"] += d
        total["seen"] += d if speakers & shown else 0
        total["close"] += d if any(shown == {p} for p in speakers) else 0
        if len(speakers) == 1:
            total["single"] += d
            total["single_wide"] += d if wide(piece) else 0
        for p in speakers:
            per[p]["speech"] += d
            per[p]["seen"] += d if p in shown else 0
            per[p]["close"] += d if shown == {p} else 0
        if presenter is not None and speakers - {presenter}:
            total["questions"] += d
            total["question_screen"] += d if piece and piece[2] in screen else 0

    # Silences of 5 s or more, the opening and the end of the meeting.
    spoken = join_spans([span for spans in speech.values() for span in spans])
    gaps = silences(spoken, end)
    silence = silence_wide = silent_close_cuts = 0
    for s, e in gaps:
        silence += e - s
        for a, b, _, piece in segs:
            if s <= a and b <= e and wide(piece):
                silence_wide += b - a
        silent_close_cuts += sum(1 for a, _, _, shown in shots[1:] if s <= a < e and len(shown) == 1)
    first_speech = spoken[0][0] if spoken else None
    first_cut_away = None
    if shots:
        away = next((sh for sh in shots if not wide(sh)), None)
        first_cut_away = away[0] if away else None
    last_shot = shots[-1] if shots else None
    ends_on_silent = bool(last_shot) and not wide(last_shot) and not any(
        a < last_shot[1] and b > last_shot[0] for p in last_shot[3] for a, b in speech.get(p, []))

    # Single-speaker turns of 4 s or more and how soon their speaker is on
    # air in their own close view.
    joined = {p: join_spans(spans, TURN_GAP_MS) for p, spans in speech.items()}
    turns = []
    for a, b, speakers, _ in segments([], joined, end):
        if len(speakers) == 1:
            (p,) = speakers
            if turns and turns[-1][2] == p and turns[-1][1] == a:
                turns[-1][1] = b
            else:
                turns.append([a, b, p])
    delays = []
    for s, e, p in turns:
        if e - s < LONG_TURN_MS:
            continue
        own = [(a, b) for a, b, _, shown in shots if shown == {p}]
        delay = e - s
        for a, b in own:
            if a <= s < b:
                delay = s - a if s - a <= EARLY_CUT_MS else 0
                break
            if s < a < e:
                delay = a - s
                break
        delays.append(delay / 1000)

    lengths = [b - a for a, b, _, _ in shots]
    cuts = max(len(shots) - 1, 0)
    minutes = end / 60000
    on_view = {}
    for a, b, v, _ in pieces:
        on_view[v] = on_view.get(v, 0) + b - a
    persons = {}
    for p in sorted(per):
        f = per[p]
        if f["speech"] >= PERSON_SHARE * end:
            persons[p] = {"speech_s": f["speech"] / 1000, "speech_pct": pct(f["speech"], end),
                          "visible_pct": pct(f["seen"], f["speech"]), "close_pct": pct(f["close"], f["speech"])}
    worst_visible = min(persons, key=lambda p: persons[p]["visible_pct"], default=None)
    worst_close = min(persons, key=lambda p: persons[p]["close_pct"], default=None)
    out = {
        "speech_s": total["speech"] / 1000,
        "time_on_camera_s": {str(k): v / 1000 for k, v in sorted(on_view.items())},
        "cuts": cuts,
        "cuts_per_minute": cuts / minutes if minutes else 0,
        "shots": len(shots),
        "shot_shortest_s": min(lengths) / 1000 if lengths else 0,
        "shot_median_s": statistics.median(lengths) / 1000 if lengths else 0,
        "shot_longest_s": max(lengths) / 1000 if lengths else 0,
        "shots_1s_or_less": sum(1 for x in lengths if x <= 1000),
        "shots_1s_or_less_pct": pct(sum(1 for x in lengths if x <= 1000), len(lengths)) or 0,
        "shots_30s_or_more": sum(1 for x in lengths if x >= 30000),
        "shots_30s_or_more_pct": pct(sum(1 for x in lengths if x >= 30000), len(lengths)) or 0,
        "speaker_visible_pct": pct(total["seen"], total["speech"]) or 0,
        "speaker_close_pct": pct(total["close"], total["speech"]) or 0,
        "overview": overview,
        "single_speaker_s": total["single"] / 1000,
        "overview_single_speaker_pct": pct(total["single_wide"], total["single"]),
        "silences_5s": len(gaps),
        "silence_5s_s": silence / 1000,
        "silence_overview_pct": pct(silence_wide, silence),
        "silence_close_cuts": silent_close_cuts,
        "first_speech_s": first_speech / 1000 if first_speech is not None else None,
        "first_shot": shots[0][2] if shots else None,
        "first_cut_away_s": first_cut_away / 1000 if first_cut_away is not None else None,
        "opens_away_before_speech": first_cut_away is not None and first_speech is not None
        and first_cut_away < first_speech,
        "last_shot": last_shot[2] if last_shot else None,
        "last_shot_shows": sorted(last_shot[3]) if last_shot else [],
        "ends_on_silent": ends_on_silent,
        "persons_5pct": persons,
        "worst_visible_person": worst_visible,
        "worst_visible_pct": persons[worst_visible]["visible_pct"] if worst_visible else None,
        "worst_close_person": worst_close,
        "worst_close_pct": persons[worst_close]["close_pct"] if worst_close else None,
        "turns_4s": len(delays),
        "cut_delay_median_s": quantile(delays, 0.5),
        "cut_delay_p90_s": quantile(delays, 0.9),
    }
    if presenter is not None:
        questions = [(a, b) for a, b, speakers, _ in segs if speakers - {presenter}]
        out.update({
            "presenter": presenter,
            "question_s": total["questions"] / 1000,
            "question_screen_pct": pct(total["question_screen"], total["questions"]),
            "question_slide_changes": sum(1 for t in slides if any(a <= t < b for a, b in questions)),
        })
    return out


# ---- the meeting ----

def raw_timeline_spans(path, meeting_spans, avfacts=None):
    """{person: [(start, stop)]}: the speech of the timeline the meeting was
    built from, read by the program's own readers, each speaker as the
    meeting's person whose speech holds most of theirs."""
    _, events, frames = read_document(path, avfacts)
    if frames:
        raise ReportError(f"{path}: the timeline is timed in frames, not milliseconds")
    open_at, by_speaker = {}, {}
    last = events[-1][0] if events else 0
    for time, kind, _, params in events:
        kind = kind.lower()
        letter = next((v for k, v in params if k == "Person"), None)
        if letter is None or kind not in ("start speaking", "stop speaking"):
            continue
        if kind == "start speaking":
            open_at.setdefault(letter, time)
        elif letter in open_at:
            by_speaker.setdefault(letter, []).append((open_at.pop(letter), time))
    for letter, start in open_at.items():
        by_speaker.setdefault(letter, []).append((start, last))
    spans = {}
    for letter, own in by_speaker.items():
        own = join_spans(own)
        overlap = {p: sum(max(0, min(b, d) - max(a, c)) for a, b in own for c, d in theirs)
                   for p, theirs in meeting_spans.items()}
        person = max(overlap, key=lambda p: overlap[p], default=None)
        if person is None or overlap[person] == 0:
            continue  # none of it in the meeting (past its end)
        spans.setdefault(person, []).extend(own)
    return {p: join_spans(s) for p, s in spans.items()}


def report(input_path, output_path, prolog_files, name=None, evaluation=False,
           rules_dir=os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "rules"),
           avfacts=None, timeline=None):
    sources, in_events = read_avevents(input_path)
    if not sources:
        raise ReportError(f"{input_path}: no sources")
    _, out_events = read_avevents(output_path)
    setup = read_setup(prolog_files)
    visible, translate, virtual = setup["visible"], setup["translate"], setup["virtual"]
    if not visible:
        raise ReportError("the configuration says of no person how well a camera sees them "
                          "(no fixed_visible/3): give the meeting's layout fragment with --prolog")
    end = max(length for _, _, length in sources.values())
    if not 0 < end <= MAX_MS:
        raise ReportError(f"{input_path}: the sources last {end} ms; the program holds 1 to {MAX_MS} ms")
    outputs = [e for e in out_events if e[1] == "Output"]
    persons_of = {}
    for (person, cam), v in visible.items():
        if v > 0:
            persons_of.setdefault(cam, set()).add(person)
    heads = head_observations(in_events, translate)
    pieces = pieces_of(outputs, sources, virtual, end, setup["moving_ratio"], setup["zoom_ms"], heads, persons_of)
    spans = speech_spans(in_events, translate, end)
    speech = raw_timeline_spans(timeline, spans, avfacts) if timeline else spans
    everyone = set(spans) | set(speech)
    physical = sorted(c for c in sources)
    showing_all = [c for c in physical if everyone <= persons_of.get(c, set())]
    overview = showing_all[0] if showing_all else max(
        physical, key=lambda c: (len(persons_of.get(c, set()) & everyone), -c))
    screens = {int(c) for t, kind, params in in_events if kind.lower() == "silverscreen"
               for c in [param(params, "Camera")] if c is not None and c.strip().lstrip("-").isdigit()}
    screen_views = screens | {c * 10000 + 400 + k for c in screens | set(physical) for k in range(100)}
    presenter = None
    if screens:
        teacher = any(kind.lower() == "teacher" for _, kind, _ in in_events)
        presenter = "a" if teacher else max(speech, key=lambda p: sum(b - a for a, b in speech[p]), default=None)
    slides = [t for t, kind, _ in in_events if kind.lower() == SLIDE]
    r = figures(pieces, speech, end, everyone, overview, screen_views, presenter, slides)
    own = rule_base_evaluation(input_path, [(a, b, v) for a, b, v, _ in shots_of_pieces(pieces)],
                               prolog_files, rules_dir, avfacts) if evaluation else None
    return {
        "meeting": name or os.path.splitext(os.path.basename(input_path))[0],
        "length_s": end / 1000,
        "cameras": len(sources),
        "persons": len(spans),
        "speech_from": "timeline" if timeline else "meeting",
        # The persons' own names (the fragment's), and the one person of
        # each close view: the printed report names persons and views so.
        "names": {p: n for p, n in setup["speakers"].items() if n and n != p},
        "close_persons": {str(v): next(iter(ps)) for v, ps in persons_of.items()
                          if v >= 10000 and len(ps) == 1},
        **r,
        # No camera shows everyone (a podcast of close cameras): the figures
        # of the overview are those of the widest camera.
        "has_overview": bool(showing_all),
        **({"rule_base_evaluation": own} if own is not None else {}),
    }


# ---- the rule base's own evaluation ----

def prolog_token(text, is_type=False):
    """PrologToken of the host: a document text as one Prolog token."""
    if text == "":
        return "''"
    out, quote = [], False
    for c in text:
        if c == ",":
            c = "."
        elif c == "." and is_type:
            c = "_"
        elif c in " ()[]":
            c = "_"
        elif c in "/\\":
            quote = True
        out.append(c.lower() if "A" <= c <= "Z" else c)
    token = "".join(out)
    return "'" + token + "'" if quote else token


def rule_base_evaluation(input_path, shots, prolog_files, rules_dir, avfacts=None):
    """evaluation_tech and evaluation_est of the rule base over the shots
    on air: {counter: value}. The meeting's facts are the program's own
    fact export of the input (avfacts), so every text of the document is
    the atom a run sees."""
    facts_text = document_facts(input_path, avfacts)
    with tempfile.TemporaryDirectory() as tmp:
        facts = os.path.join(tmp, "facts.pl")
        with open(facts, "wb") as f:
            f.write(facts_text)
        shots_file = os.path.join(tmp, "shots.pl")
        with open(shots_file, "w", encoding="utf-8") as f:
            f.write(":- dynamic av_shot/2.\n")
            f.write("".join(f"av_shot({int(a)}, {int(v)}).\n" for a, _, v in shots))
        quote = prolog_quoted
        configs = "[" + ",".join(quote(p) for p in prolog_files) + "]"
        goal = (f"consult({quote(os.path.join(rules_dir, 'load.pl'))}), "
                f"forall(member(F, {configs}), consult(F)), consult({quote(facts)}), "
                f"consult({quote(shots_file)}), "
                "with_output_to(string(_), ignore(init)), "
                "forall(av_shot(T, C), assertz(output(T, C, []))), "
                "evaluation_tech, evaluation_est")
        text = run_swipl(goal, "the rule base's evaluation")
    values = {}
    for line in text.splitlines():
        f = line.split()
        if len(f) == 2:
            try:
                values[f[0]] = float(f[1])
            except ValueError:
                values[f[0]] = None
    return values


def view_name(view, r=None):
    """camera 1, camera 1 close view (10011); with the report r, a close
    view of one named person says whose (camera 1 close view of host)."""
    v = int(view)
    if r is not None and str(v) in r.get("close_persons", {}):
        person = r["close_persons"][str(v)]
        if person in r.get("names", {}):
            return f"camera {v // 10000} close view of {r['names'][person]} ({v})"
    if v < 0:
        return "empty picture"
    if v < 10000:
        return f"camera {v}"
    parent, vid = divmod(v, 10000)
    if 400 <= vid < 500:
        return f"camera {parent} screen view ({v})"
    if 200 <= vid < 300:
        return f"camera {parent} moving view ({v})"
    return f"camera {parent} close view ({v})"


def fmt_pct(value):
    return "-" if value is None else f"{value:.1f}%"


def clock(seconds):
    m, s = divmod(seconds, 60)
    return f"{int(m)}:{s:04.1f}"


def print_report(r, out=sys.stdout):
    pct = lambda n, d: 100 * n / d if d else 0
    counted = lambda n, word: f"{n} {word}" if n == 1 else f"{n} {word}s"
    # A person by their own name where the layout fragment gives one.
    who = lambda person: r.get("names", {}).get(person, person)
    print(f"Meeting {r['meeting']}: {clock(r['length_s'])}, {counted(r['cameras'], 'camera')}, "
          f"{counted(r['persons'], 'person')}, speech {clock(r['speech_s'])} "
          f"({pct(r['speech_s'], r['length_s']):.1f}%)", file=out)
    print("Time on each camera:", file=out)
    for view, secs in r["time_on_camera_s"].items():
        print(f"  {view_name(view, r):34s} {clock(secs):>8s}  {pct(secs, r['length_s']):5.1f}%", file=out)
    print(f"Cuts: {r['cuts']} ({r['cuts_per_minute']:.2f} per minute)", file=out)
    print(f"Shots: {r['shots']}; shortest {r['shot_shortest_s']:.1f} s, median {r['shot_median_s']:.1f} s, "
          f"longest {r['shot_longest_s']:.1f} s", file=out)
    print(f"  1 s or less: {r['shots_1s_or_less']} ({pct(r['shots_1s_or_less'], r['shots']):.1f}%); "
          f"30 s or more: {r['shots_30s_or_more']} ({pct(r['shots_30s_or_more'], r['shots']):.1f}%)", file=out)
    print(f"Speaking person visible on air: {r['speaker_visible_pct']:.1f}% of speech time", file=out)
    print(f"Speaker in a close view of their own: {r['speaker_close_pct']:.1f}% of speech time", file=out)
    if r.get("has_overview", True):
        print(f"Overview ({view_name(r['overview'])}) while one person speaks: "
              f"{fmt_pct(r['overview_single_speaker_pct'])} of {clock(r['single_speaker_s'])}", file=out)
    else:
        print(f"Overview: no overview (no camera shows everyone); the widest, "
              f"{view_name(r['overview'])}, while one person speaks: "
              f"{fmt_pct(r['overview_single_speaker_pct'])} of {clock(r['single_speaker_s'])}", file=out)
    print(f"Silences of 5 s or more: {r['silences_5s']}, {clock(r['silence_5s_s'])}; on the overview "
          f"{fmt_pct(r['silence_overview_pct'])}; cuts to a silent close view {r['silence_close_cuts']}", file=out)
    first = "no speech" if r["first_speech_s"] is None else f"first speech at {r['first_speech_s']:.2f} s"
    away = "never" if r["first_cut_away_s"] is None else f"at {r['first_cut_away_s']:.2f} s"
    print(f"Opening: {view_name(r['first_shot'], r) if r['first_shot'] is not None else 'nothing on air'}, "
          f"first cut away from the overview {away}, {first}", file=out)
    if r["last_shot"] is not None:
        shows = ", ".join(who(p) for p in r["last_shot_shows"]) or "nobody"
        print(f"End: {view_name(r['last_shot'], r)} showing {shows}"
              f"{' (silent)' if r['ends_on_silent'] else ''}", file=out)
    print(f"Persons speaking at least 5% of the meeting (visible, own close view):", file=out)
    for person, f in r["persons_5pct"].items():
        print(f"  {who(person):10s} speech {clock(f['speech_s'])} ({f['speech_pct']:.1f}%): "
              f"{fmt_pct(f['visible_pct'])}, {fmt_pct(f['close_pct'])}", file=out)
    if r["persons_5pct"]:
        print(f"  worst: visible {who(r['worst_visible_person'])} {fmt_pct(r['worst_visible_pct'])}, "
              f"close {who(r['worst_close_person'])} {fmt_pct(r['worst_close_pct'])}", file=out)
    if r["turns_4s"]:
        print(f"Cut delay to the speaker's close view, {r['turns_4s']} single-speaker turns of 4 s or more: "
              f"median {r['cut_delay_median_s']:.2f} s, 90th percentile {r['cut_delay_p90_s']:.2f} s", file=out)
    if "presenter" in r:
        print(f"Questions from the floor (not {who(r['presenter'])}): {clock(r['question_s'])}, screen on air "
              f"{fmt_pct(r['question_screen_pct'])}, slide changes {r['question_slide_changes']}", file=out)
    own = r.get("rule_base_evaluation")
    if own:
        fmt = lambda v: "error" if v is None else f"{v:.1f}%"
        print("The rule base's own evaluation (evaluation_tech, evaluation_est):", file=out)
        print(f"  speaking persons visible (each, at least one): {fmt(own.get('speaking_percent'))}, "
              f"{fmt(own.get('speaking_percent2'))}", file=out)
        print(f"  cuts {own.get('shot_count', 0):.0f}, of them short {own.get('shot_short', 0):.0f}, "
              f"long {own.get('shot_long', 0):.0f}, between views of one camera {own.get('shot_vsp', 0):.0f}, "
              f"to a view of another camera {own.get('shot_vpr', 0):.0f}, to the overview without need "
              f"{own.get('shot_move', 0):.0f}: {fmt(own.get('shot_percent'))} of the cuts flagged", file=out)
    if "elapsed_s" in r:
        print(f"Directed in {r['elapsed_s']:.1f} s: {r['times_real_time']:.0f} times real time", file=out)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--input", required=True, help="the meeting (avdirector's input)")
    ap.add_argument("--output", required=True, help="the directed document (avdirector's output)")
    ap.add_argument("--prolog", action="append", default=[], help="a configuration file of the run (repeatable)")
    ap.add_argument("--name", help="the meeting's name (default: the input's file name)")
    ap.add_argument("--elapsed", type=float, help="seconds the run took: adds its speed")
    ap.add_argument("--evaluation", action="store_true",
                    help="also run the rule base's evaluation_tech and evaluation_est over the shots")
    ap.add_argument("--json", action="store_true", help="print the figures as JSON")
    ap.add_argument("--timeline", help="the timeline the meeting was built from (RTTM or .trs): measure "
                                       "against its speech instead of the meeting's joined turns")
    ap.add_argument("--avfacts", help="the avfacts program (default: $AVFACTS, build/avfacts, the PATH)")
    args = ap.parse_args(argv)
    try:
        if args.elapsed is not None and not (math.isfinite(args.elapsed) and args.elapsed > 0):
            raise ReportError("--elapsed must be a positive number of seconds")
        r = report(args.input, args.output, args.prolog, args.name, args.evaluation, avfacts=args.avfacts,
                   timeline=args.timeline)
    except (ToolError, OSError) as e:
        print(f"{ap.prog}: error: {' '.join(str(e).split())}", file=sys.stderr)
        return 1
    if args.elapsed:
        r["elapsed_s"] = args.elapsed
        r["times_real_time"] = r["length_s"] / args.elapsed
    if args.json:
        print(json.dumps(r, indent=1))
    else:
        print_report(r)
    return 0


if __name__ == "__main__":
    sys.exit(main())
