#!/usr/bin/env python3
"""Quality report of a directed meeting.

Reads the meeting (the input document of avdirector), the directed document
(its output) and the configuration files of the run, and prints what a
viewer would notice: time on each camera, cuts and cuts per minute, the
shot lengths, the share of speech time in which a speaking person is
visible on air, and the share in which the speaker is in a close view of
their own (a view in which the configuration sees nobody else).
Visibilities are the configuration's fixed_visible/3 facts; a view on air is
told by the output's effect pairs: a zoom is matched to the configured fixed
virtual cameras, a zoom in motion belongs to the view it settles on, and a
zoom that matches none (a moving view that follows a person) counts as its
parent camera.

Usage:
  report.py --input meeting.xml --output directed.xml --prolog config/tuned.pl \
      --prolog meeting.layout.pl [--name NAME] [--elapsed SECONDS] [--json] [--evaluation]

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
from program_io import MAX_MS, ToolError, document_facts, quoted_atom  # noqa: E402

GRID_MS = 40  # sampling of the shares: one frame at 25 fps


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
    cameras of the given rule files, read by the engine itself and handed
    over as JSON, so that any atom arrives as the text it is."""
    goal = (
        "use_module(library(http/json)),"
        "forall(member(F, Fs), consult(F)),"
        "findall([P, C, V], catch(fixed_visible(P, C, V), _, fail), Vs),"
        "findall([N, P2], catch(fixed_person_translate(N, P2), _, fail), Ts),"
        "findall([Pa, Id, R, X, Y], catch(rule_configuration(s_fixed_virtual_cameras, Pa, Id, R, X, Y), _, fail), Ws),"
        "json_write(current_output, json([visible=Vs, translate=Ts, virtual=Ws]), [width(0)])")
    files = "[" + ",".join(prolog_quoted(f) for f in prolog_files) + "]"
    text = run_swipl(f"Fs = {files}, {goal}", "reading the configuration")
    try:
        config = json.loads(text)
        visible = {(token_text(p), camera_number(c)): finite(v) for p, c, v in config["visible"]}
        translate = {token_text(n): token_text(p) for n, p in config["translate"]}
        virtual = [(camera_number(pa), camera_number(i), finite(r), finite(x), finite(y))
                   for pa, i, r, x, y in config["virtual"]]
    except (ValueError, TypeError, KeyError) as e:
        raise ReportError(f"the configuration's facts are not what the report reads: {e}")
    return visible, translate, virtual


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
        # The atom the fact export makes: the token without the quotes
        # PrologToken puts around a text with a slash.
        person = prolog_token(person)
        if len(person) > 1 and person[0] == person[-1] == "'":
            person = person[1:-1]
        person = translate.get(person, person)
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


def view_of(params, sources, virtual):
    """The view an output event puts on air: a camera number (a virtual
    camera's when its zoom matches one), None for a zoom in motion."""
    cam = output_camera(params)
    if cam < 0:
        return -1
    if param(params, "EffectPCS1") is not None:
        return cam * 10000 + 400
    zoom = None
    for r, x, y in (("ZoomVCS1Ratio", "ZoomVCS1CenterX", "ZoomVCS1CenterY"),
                    ("zoomratio", "zoomcenterx", "zoomcentery")):
        if param(params, r) is not None:
            try:
                zoom = (float(param(params, r)), float(param(params, x)), float(param(params, y)))
            except (TypeError, ValueError):
                zoom = None
            break
    if zoom is None:
        return cam
    w, h, _ = sources.get(cam, (0, 0, 0))
    for parent, vid, ratio, cx, cy in virtual:
        if parent == cam and w and h and abs(ratio - zoom[0]) < 1e-6 \
                and abs(cx / w - zoom[1]) < 1e-6 and abs(cy / h - zoom[2]) < 1e-6:
            return parent * 10000 + vid
    if abs(zoom[0] - 1) < 1e-9:
        return None
    return None


def shots_of(outputs, sources, virtual, end):
    """[(start, stop, view)]: a zoom in motion belongs to the view it
    settles on (or to the parent camera when it settles on nothing)."""
    views = [view_of(p, sources, virtual) for _, _, p in outputs]
    resolved = []
    for i, v in enumerate(views):
        if v is None:
            cam = param(outputs[i][2], "Camera")
            v = next((w for w, o in zip(views[i + 1:], outputs[i + 1:])
                      if w is not None or param(o[2], "Camera") != cam), None)
            if v is None:
                v = output_camera(outputs[i][2])
        resolved.append(v)
    shots = []
    for (time, _, _), v in zip(outputs, resolved):
        if time >= end:
            break
        if shots and shots[-1][2] == v:
            continue
        if shots:
            shots[-1][1] = time
        shots.append([time, end, v])
    return [tuple(s) for s in shots if s[1] > s[0]]


def report(input_path, output_path, prolog_files, name=None, evaluation=False,
           rules_dir=os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "rules"),
           avfacts=None):
    sources, in_events = read_avevents(input_path)
    if not sources:
        raise ReportError(f"{input_path}: no sources")
    _, out_events = read_avevents(output_path)
    visible, translate, virtual = read_configuration(prolog_files)
    if not visible:
        raise ReportError("the configuration says of no person how well a camera sees them "
                          "(no fixed_visible/3): give the meeting's layout fragment with --prolog")
    end = max(length for _, _, length in sources.values())
    if not 0 < end <= MAX_MS:
        raise ReportError(f"{input_path}: the sources last {end} ms; the program holds 1 to {MAX_MS} ms")
    outputs = [e for e in out_events if e[1] == "Output"]
    shots = shots_of(outputs, sources, virtual, end)
    spans = speech_spans(in_events, translate, end)

    # Per grid point: who speaks, what is on air.
    starts = [s[0] for s in shots]
    speech = seen = close = 0
    persons_of = {}
    for (person, cam), v in visible.items():
        if v > 0:
            persons_of.setdefault(cam, set()).add(person)
    # Spans of one person never overlap (a start while speaking is ignored).
    span_starts = {p: [a for a, _ in sorted(ss)] for p, ss in spans.items()}
    span_ends = {p: [b for _, b in sorted(ss)] for p, ss in spans.items()}

    def speaking(p, t):
        i = bisect.bisect_right(span_starts[p], t) - 1
        return i >= 0 and t < span_ends[p][i]

    for t in range(0, end, GRID_MS):
        speakers = [p for p in spans if speaking(p, t)]
        if not speakers:
            continue
        speech += 1
        i = bisect.bisect_right(starts, t) - 1
        view = shots[i][2] if i >= 0 else -1
        shown = persons_of.get(view, set())
        if shown & set(speakers):
            seen += 1
            if len(shown) == 1:
                close += 1

    on_camera = {}
    for a, b, v in shots:
        on_camera[v] = on_camera.get(v, 0) + b - a
    lengths = [b - a for a, b, _ in shots]
    own = rule_base_evaluation(input_path, shots, prolog_files, rules_dir, avfacts) if evaluation else None
    cuts = max(len(shots) - 1, 0)
    minutes = end / 60000
    return {
        "meeting": name or os.path.splitext(os.path.basename(input_path))[0],
        "length_s": end / 1000,
        "cameras": len(sources),
        "persons": len(spans),
        "speech_s": speech * GRID_MS / 1000,
        "time_on_camera_s": {str(k): v / 1000 for k, v in sorted(on_camera.items())},
        "cuts": cuts,
        "cuts_per_minute": cuts / minutes if minutes else 0,
        "shots": len(shots),
        "shot_shortest_s": min(lengths) / 1000 if lengths else 0,
        "shot_median_s": statistics.median(lengths) / 1000 if lengths else 0,
        "shot_longest_s": max(lengths) / 1000 if lengths else 0,
        "shots_1s_or_less": sum(1 for x in lengths if x <= 1000),
        "shots_30s_or_more": sum(1 for x in lengths if x >= 30000),
        "speaker_visible_pct": 100 * seen / speech if speech else 0,
        "speaker_close_pct": 100 * close / speech if speech else 0,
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


def view_name(view):
    v = int(view)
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


def clock(seconds):
    m, s = divmod(seconds, 60)
    return f"{int(m)}:{s:04.1f}"


def print_report(r, out=sys.stdout):
    pct = lambda n, d: 100 * n / d if d else 0
    print(f"Meeting {r['meeting']}: {clock(r['length_s'])}, {r['cameras']} cameras, "
          f"{r['persons']} persons, speech {clock(r['speech_s'])} "
          f"({pct(r['speech_s'], r['length_s']):.1f}%)", file=out)
    print("Time on each camera:", file=out)
    for view, secs in r["time_on_camera_s"].items():
        print(f"  {view_name(view):34s} {clock(secs):>8s}  {pct(secs, r['length_s']):5.1f}%", file=out)
    print(f"Cuts: {r['cuts']} ({r['cuts_per_minute']:.2f} per minute)", file=out)
    print(f"Shots: {r['shots']}; shortest {r['shot_shortest_s']:.1f} s, median {r['shot_median_s']:.1f} s, "
          f"longest {r['shot_longest_s']:.1f} s", file=out)
    print(f"  1 s or less: {r['shots_1s_or_less']} ({pct(r['shots_1s_or_less'], r['shots']):.1f}%); "
          f"30 s or more: {r['shots_30s_or_more']} ({pct(r['shots_30s_or_more'], r['shots']):.1f}%)", file=out)
    print(f"Speaking person visible on air: {r['speaker_visible_pct']:.1f}% of speech time", file=out)
    print(f"Speaker in a close view of their own: {r['speaker_close_pct']:.1f}% of speech time", file=out)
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
    ap.add_argument("--avfacts", help="the avfacts program (default: $AVFACTS, build/avfacts, the PATH)")
    args = ap.parse_args(argv)
    try:
        if args.elapsed is not None and not (math.isfinite(args.elapsed) and args.elapsed > 0):
            raise ReportError("--elapsed must be a positive number of seconds")
        r = report(args.input, args.output, args.prolog, args.name, args.evaluation, avfacts=args.avfacts)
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
