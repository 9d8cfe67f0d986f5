"""Timeline picture of a directed meeting: an SVG in rows of fixed length
(pages one under the other, so an hour stays readable), and an HTML page
that embeds it with a zoom control.

Each row has a lane per physical camera with its shots (a virtual camera in
its parent's lane, hatched, with its zoom), a lane for the empty picture,
the fades as white over the shot (as strong as the fade), animated zooms
and compositions marked over the shot, cuts as lines, a lane per speaking
person of the input meeting, and a time axis.

A cut is a change of the view on air, whatever effect carries it: a zoom
into a close view or a pan between two close views of one camera is a cut
as much as a change of camera (the quality report's rule,
tools/meeting/report.py). With the meeting's layout fragment (written by
tools/meeting/build_meeting.py) a close view is labelled with its person
and name, "b close (Alice)"; speaker lanes show the speakers' names.
"""

import bisect
import html
import os
import re
import sys

import directed as D

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "meeting"))
import report as R  # noqa: E402

PALETTE = ["#d62728", "#2ca02c", "#1f77b4", "#ff7f0e", "#9467bd", "#8c564b",
           "#e377c2", "#17becf", "#bcbd22", "#7f7f7f"]
LABEL_W = 90
LANE_H = 20
PERSON_H = 12
GAP = 28
# Bounds of the picture, whatever the document's length: a year of meeting
# in rows of five minutes would be a hundred thousand rows.
MAX_ROWS = 1000
MAX_ROW_WIDTH = 100000


def _clock(ms):
    s = ms // 1000
    return f"{s // 3600}:{s // 60 % 60:02d}:{s % 60:02d}" if s >= 3600 else f"{s // 60}:{s % 60:02d}"


def _esc(text):
    return html.escape(str(text), quote=True)


# The facts of a layout fragment the timeline reads, as the meeting builder
# writes them, one to a line.
_NUMBER = r"(-?\d+(?:\.\d+)?(?:e[-+]?\d+)?)"
_QUOTED = r"'((?:\\x[0-9A-Fa-f]+\\|\\.|[^'\\])*)'"
_VIRTUAL_FACT = re.compile(r"^rule_configuration\(s_fixed_virtual_cameras, " + ", ".join([_NUMBER] * 5) + r"\)\.$")
_VISIBLE_FACT = re.compile(r"^fixed_visible\(([a-z]\w*), " + _NUMBER + ", " + _NUMBER + r"\)\.$")
_SPEAKER_FACT = re.compile(r"^layout_speaker\(([a-z]\w*), " + _QUOTED + r"\)\.$")


def _unquote(body):
    """The text of a quoted atom's body as the builder quotes it."""
    def one(m):
        e = m.group(0)
        if e.startswith("\\x"):
            return chr(int(e[2:-1], 16))
        return {"n": "\n", "t": "\t"}.get(e[1], e[1])
    return re.sub(r"\\x[0-9A-Fa-f]+\\|\\.", one, body)


def read_fragment(path):
    """The close views, visibilities and speaker names of a layout fragment:
    {"virtual": [(parent, id, ratio, x, y)], "visible": {(person, view):
    score}, "speakers": {person: name}}. Other lines are not read."""
    layout = {"virtual": [], "visible": {}, "speakers": {}}
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except (OSError, UnicodeDecodeError) as e:
        raise D.ExportError(f"cannot read the layout fragment {D.shown(path)}: {e}") from None
    for line in lines:
        line = line.strip()
        m = _VIRTUAL_FACT.match(line)
        if m:
            parent, vid, ratio, x, y = m.groups()
            try:
                layout["virtual"].append((int(parent), int(vid), float(ratio), float(x), float(y)))
            except ValueError:
                pass
            continue
        m = _VISIBLE_FACT.match(line)
        if m:
            try:
                layout["visible"][(m.group(1), int(m.group(2)))] = float(m.group(3))
            except ValueError:
                pass
            continue
        m = _SPEAKER_FACT.match(line)
        if m:
            layout["speakers"][m.group(1)] = _unquote(m.group(2))
    return layout


def speaker_names(meeting, layout=None):
    """{person: name}: the fragment's names, else the texts of the meeting's
    Start speaking events (the builder puts the name there)."""
    names = dict(layout["speakers"]) if layout else {}
    for e in (meeting.events if meeting else []):
        person = e.param("Person")
        if person and e.type_name.lower() == "start speaking" and e.text.strip():
            names.setdefault(person, e.text.strip())
    return names


def views_of(doc, span_list, layout=None):
    """[(view, shown persons)] of each span, by the report's rule."""
    sources = {s.camera: (s.width, s.height, s.length_ms()) for s in doc.sources}
    layout = layout or {"virtual": [], "visible": {}}
    persons_of = {}
    for (person, view), score in layout["visible"].items():
        if score > 0:
            persons_of.setdefault(view, set()).add(person)
    outputs = [(s.start, "Output", s.picture.params) for s in span_list]
    try:
        return R.output_views(outputs, sources, layout["virtual"], persons_of=persons_of)
    except R.ReportError as e:
        raise D.ExportError(str(e)) from None


def view_label(view, shown, names):
    """How a shot's view is named over it: a close view by its person's
    name ("Alice close", "b close" for a person with no name), a screen
    view, another virtual camera by number; a camera needs no label (its
    lane says it)."""
    if view < D.VIRTUAL_BASE:
        return None
    if 400 <= view % D.VIRTUAL_BASE < 500:
        return "screen"
    if len(shown) == 1:
        (person,) = shown
        kind = "moving" if 200 <= view % D.VIRTUAL_BASE < 300 else "close"
        name = names.get(person)
        return f"{name or person} {kind}"
    return str(view)


def _describe(pic):
    parts = [f"Camera {pic.camera}"]
    if pic.lane is not None and pic.lane != pic.camera:
        parts.append(f"shown from camera {pic.lane}")
    if pic.zoom:
        parts.append("zoom x%g at (%g, %g)" % pic.zoom)
    if pic.perspective:
        parts.append("perspective correction")
    if pic.mirror:
        parts.append("mirrored")
    if pic.crop:
        parts.append("crop %g %g %g %g" % pic.crop)
    if pic.fade:
        parts.append(f"fade {pic.fade:g} %")
    if "pip" in pic.kinds:
        parts.append("picture-in-picture")
    return ", ".join(parts)


def meeting_end(doc, meeting=None):
    """Where the meeting ends on the programme's time: the last moment a
    recording of the directed document covers (each camera from its offset
    for its length: a camera that starts late ends late) or an event of
    either document holds, whichever is later."""
    end = max([doc.end_ms()] + [src.offset + src.length_ms() for src in doc.sources
                                if src.length_ms() > 0])
    for d in (doc, meeting):
        if d is not None:
            end = max([end] + [e.time for e in d.events])
    return end


def _fit(text, room):
    """text shortened with an ellipsis to about room pixels of the labels'
    10-pixel font; "" where not even a letter fits."""
    chars = int(room // 6)
    if len(text) <= chars:
        return text
    return text[:chars - 1] + "\u2026" if chars >= 2 else ""


def render(doc, meeting=None, start=0, end=None, row_seconds=300, scale=4.0, layout=None):
    """The SVG text, and the notes of what it does not draw. layout: the
    meeting's layout fragment as read_fragment reads it, for the close
    views' persons and the speakers' names."""
    end = doc.end_ms() if end is None else end
    span_list = D.spans(doc, start, end)
    stops = [s.stop for s in span_list]
    views = views_of(doc, span_list, layout)
    names = speaker_names(meeting, layout)
    # The end of the shot each span belongs to (a run of spans of one view).
    shot_stop = [0] * len(span_list)
    for n in range(len(span_list) - 1, -1, -1):
        same = n + 1 < len(span_list) and views[n + 1][0] == views[n][0]
        shot_stop[n] = shot_stop[n + 1] if same else span_list[n].stop
    cameras = sorted({s.camera for s in doc.sources if s.camera >= 0} |
                     {s.picture.lane for s in span_list if s.picture.lane is not None})
    lanes = {c: i for i, c in enumerate(cameras)}
    empty_lane = len(cameras)
    turns = D.speaking_turns(meeting, end) if meeting else []
    persons = sorted({p for p, _, _ in turns})
    by_person = {p: [] for p in persons}
    for p, a, b in turns:
        by_person[p].append((a, b))
    row_ms = row_seconds * 1000
    rows = max(1, -(-(end - start) // row_ms))
    if rows > MAX_ROWS:
        raise D.ExportError(f"the timeline would have {rows} rows, more than {MAX_ROWS}: "
                            "give a longer --row or a shorter --start/--end")
    if row_seconds * scale > MAX_ROW_WIDTH:
        raise D.ExportError(f"a row would be {row_seconds * scale:.0f} pixels wide, more than "
                            f"{MAX_ROW_WIDTH}: give a shorter --row or a smaller --scale")
    width = LABEL_W + int(row_seconds * scale) + 20
    cam_h = (len(cameras) + 1) * LANE_H
    row_h = 18 + cam_h + 4 + len(persons) * PERSON_H + 20
    height = rows * (row_h + GAP) + 30
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
           f'viewBox="0 0 {width} {height}" font-family="sans-serif" font-size="11">',
           '<defs><pattern id="virtual" width="6" height="6" patternUnits="userSpaceOnUse" '
           'patternTransform="rotate(45)"><rect width="3" height="6" fill="#000" '
           'fill-opacity="0.35"/></pattern>'
           '<pattern id="empty" width="6" height="6" patternUnits="userSpaceOnUse">'
           '<rect width="6" height="6" fill="#eee"/><circle cx="3" cy="3" r="1" fill="#999"/>'
           '</pattern></defs>',
           f'<rect width="{width}" height="{height}" fill="#fff"/>',
           f'<text x="4" y="16" font-size="13" font-weight="bold">{_esc(D.shown(doc.path))}: '
           f'{_clock(start)} to {_clock(end)}</text>']

    def x_of(ms, row):
        return LABEL_W + (ms - start - row * row_ms) * scale / 1000

    for row in range(rows):
        r0, r1 = start + row * row_ms, min(start + (row + 1) * row_ms, end)
        top = 30 + row * (row_h + GAP)
        g = [f'<g class="row" transform="translate(0,{top})">']
        g.append(f'<text x="4" y="12" font-weight="bold">{_clock(r0)}</text>')
        lane_y = lambda i: 18 + i * LANE_H  # noqa: E731
        for c, i in lanes.items():
            g.append(f'<text x="4" y="{lane_y(i) + 14}">Camera {c}</text>')
            g.append(f'<rect x="{LABEL_W}" y="{lane_y(i)}" width="{x_of(r1, row) - LABEL_W:.1f}" '
                     f'height="{LANE_H - 2}" fill="#f6f6f6"/>')
        g.append(f'<text x="4" y="{lane_y(empty_lane) + 14}">empty (-1)</text>')
        # The spans of the row: from the first that ends after its start.
        # Labels are drawn after every shot of the row, so that no later
        # shot covers them, each clipped to its own shot.
        labels = []
        first = bisect.bisect_right(stops, r0)
        previous_lane = span_list[first - 1].picture.lane if first else "none"
        previous_zoom = span_list[first - 1].picture.zoom if first else None
        previous_view = views[first - 1][0] if first else None
        for n in range(first, len(span_list)):
            s = span_list[n]
            if s.start >= r1:
                break
            following = span_list[n + 1].picture if n + 1 < len(span_list) else None
            a, b = max(s.start, r0), min(s.stop, r1)
            x0, x1 = x_of(a, row), x_of(b, row)
            w = max(x1 - x0, 0.3)
            pic = s.picture
            tip = f"<title>{_clock(s.start)}.{s.start % 1000:03d} to {_clock(s.stop)}.{s.stop % 1000:03d}: {_esc(_describe(pic))}</title>"
            if pic.lane is None:
                y = lane_y(empty_lane)
                g.append(f'<rect x="{x0:.1f}" y="{y}" width="{w:.1f}" height="{LANE_H - 2}" '
                         f'fill="url(#empty)" stroke="#999" stroke-width="0.5">{tip}</rect>')
            else:
                y = lane_y(lanes[pic.lane])
                color = PALETTE[cameras.index(pic.lane) % len(PALETTE)]
                g.append(f'<rect x="{x0:.1f}" y="{y}" width="{w:.1f}" height="{LANE_H - 2}" '
                         f'fill="{color}">{tip}</rect>')
                if pic.zoom or D.is_virtual(pic.camera) or pic.perspective:
                    g.append(f'<rect x="{x0:.1f}" y="{y}" width="{w:.1f}" height="{LANE_H - 2}" '
                             f'fill="url(#virtual)"/>')
                if pic.fade:
                    g.append(f'<rect class="fade" x="{x0:.1f}" y="{y}" width="{w:.1f}" '
                             f'height="{LANE_H - 2}" fill="#fff" fill-opacity="{pic.fade / 100:.2f}"/>')
                # An animated zoom: a zoom that the next output on the lane changes.
                if following and following.lane == pic.lane and pic.zoom and following.zoom \
                        and following.zoom != pic.zoom:
                    g.append(f'<rect class="transition" x="{x0:.1f}" y="{y + LANE_H - 5}" '
                             f'width="{w:.1f}" height="3" fill="#000"/>')
                if any(k in ("pip", "stack", "basic") for k in pic.kinds):
                    g.append(f'<rect class="composition" x="{x0:.1f}" y="{y}" width="{w:.1f}" '
                             f'height="3" fill="#000" fill-opacity="0.6"/>')
                view, shown = views[n]
                named = view_label(view, shown, names)
                if named is not None:
                    # Named once over its shot, where the shot (or the row) begins.
                    label = [named] if view != previous_view or n == first else []
                    room = x_of(min(shot_stop[n], r1), row) - x0
                else:
                    label = []
                    if D.is_virtual(pic.camera):
                        label.append(str(pic.camera))
                    if pic.zoom:
                        label.append("x%g (%.2f, %.2f)" % (round(pic.zoom[0], 2), pic.zoom[1], pic.zoom[2]))
                    if pic.perspective:
                        label.append("persp.")
                    if pic.lane == previous_lane and pic.zoom == previous_zoom:
                        label = []
                    room = w
                text = _fit(" ".join(label), room - 4)
                if text:
                    labels.append((x0, y, room, text, " ".join(label)))
            # A cut: the view changes (a zoom or pan to another view of the
            # same camera too), or the picture moves to another lane.
            changed = pic.lane != previous_lane or views[n][0] != previous_view
            if changed and previous_lane != "none" and s.start >= r0:
                g.append(f'<line class="cut" x1="{x0:.1f}" x2="{x0:.1f}" y1="16" y2="{18 + cam_h}" '
                         f'stroke="#000" stroke-width="0.8"/>')
            previous_lane, previous_zoom, previous_view = pic.lane, pic.zoom, views[n][0]
        for k, (x0, y, room, text, whole) in enumerate(labels):
            clip = f"label-{row}-{k}"
            g.append(f'<clipPath id="{clip}"><rect x="{x0:.1f}" y="{y}" width="{room:.1f}" '
                     f'height="{LANE_H - 2}"/></clipPath>')
            g.append(f'<g class="label" clip-path="url(#{clip})"><title>{_esc(whole)}</title>'
                     f'<text x="{x0 + 3:.1f}" y="{y + 13}" fill="#fff" font-size="10">{_esc(text)}</text></g>')
        py = 18 + cam_h + 4
        for i, person in enumerate(persons):
            y = py + i * PERSON_H
            name = names.get(person, person)
            shown_name = name if len(name) <= 14 else name[:13] + "\u2026"
            g.append(f'<text class="speaker" x="4" y="{y + 10}" font-size="10">{_esc(shown_name)}'
                     f'<title>{_esc(person)}: {_esc(name)}</title></text>')
            # A person's turns follow one another: the one before the first
            # that starts in the row may still go on into it.
            own = by_person[person]
            for k in range(max(bisect.bisect_left(own, (r0,)) - 1, 0), len(own)):
                a, b = own[k]
                if a >= r1:
                    break
                if b <= r0:
                    continue
                x0, x1 = x_of(max(a, r0), row), x_of(min(b, r1), row)
                g.append(f'<rect class="speaking" x="{x0:.1f}" y="{y + 2}" width="{max(x1 - x0, 0.5):.1f}" '
                         f'height="{PERSON_H - 4}" fill="#555"><title>{_esc(name)} speaks '
                         f'{_clock(a)} to {_clock(b)}</title></rect>')
        ay = py + len(persons) * PERSON_H + 2
        g.append(f'<line x1="{LABEL_W}" x2="{x_of(r1, row):.1f}" y1="{ay}" y2="{ay}" stroke="#000"/>')
        tick = 10000 if row_seconds <= 900 else 60000
        t = (r0 + tick - 1) // tick * tick
        while t <= r1:
            x = x_of(t, row)
            major = t % 60000 == 0
            g.append(f'<line x1="{x:.1f}" x2="{x:.1f}" y1="{ay}" y2="{ay + (6 if major else 3)}" stroke="#000"/>')
            if major or scale * tick / 1000 >= 40:
                g.append(f'<text x="{x:.1f}" y="{ay + 16}" text-anchor="middle" font-size="10">{_clock(t)}</text>')
            t += tick
        g.append("</g>")
        out.extend(g)
    out.append("</svg>")
    notes = D.setup_notes(doc) + D.collect_notes(span_list)
    fades = [s.start for s in span_list if s.picture.audio_fade]
    if fades:
        notes.append(("audio fades (not drawn)", len(fades), fades[0]))
    return "\n".join(out) + "\n", notes


def html_page(svg, title):
    return f"""<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>{_esc(title)}: timeline</title>
<style>body{{font-family:sans-serif;margin:1em}} #view{{overflow:auto;border:1px solid #ccc}}
#view svg{{transform-origin:0 0}}</style></head>
<body><h1>{_esc(title)}</h1>
<p>Shots per camera (hatched: a virtual camera or zoom in its parent's lane; white: a fade;
black bar below: an animated zoom; black bar above: a composition), the empty picture,
speaking persons and the time. Zoom:
<input id="zoom" type="range" min="0.5" max="8" step="0.25" value="1">
<span id="factor">1x</span></p>
<div id="view">
{svg}</div>
<script>
const svg = document.querySelector('#view svg');
const w = svg.width.baseVal.value, h = svg.height.baseVal.value;
document.getElementById('zoom').addEventListener('input', e => {{
  const f = parseFloat(e.target.value);
  svg.setAttribute('width', w * f); svg.setAttribute('height', h * f);
  document.getElementById('factor').textContent = f + 'x';
}});
</script></body></html>
"""
