"""Timeline picture of a directed meeting: an SVG in rows of fixed length
(pages one under the other, so an hour stays readable), and an HTML page
that embeds it with a zoom control.

Each row has a lane per physical camera with its shots (a virtual camera in
its parent's lane, hatched, with its zoom), a lane for the empty picture,
the fades as white over the shot (as strong as the fade), animated zooms
and compositions marked over the shot, cuts as lines, a lane per speaking
person of the input meeting, and a time axis.
"""

import bisect
import html

import directed as D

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


def render(doc, meeting=None, start=0, end=None, row_seconds=300, scale=4.0):
    """The SVG text, and the notes of what it does not draw."""
    end = doc.end_ms() if end is None else end
    span_list = D.spans(doc, start, end)
    stops = [s.stop for s in span_list]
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
        first = bisect.bisect_right(stops, r0)
        previous_lane = span_list[first - 1].picture.lane if first else "none"
        previous_zoom = span_list[first - 1].picture.zoom if first else None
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
                label = []
                if D.is_virtual(pic.camera):
                    label.append(str(pic.camera))
                if pic.zoom:
                    label.append("x%g (%.2f, %.2f)" % (round(pic.zoom[0], 2), pic.zoom[1], pic.zoom[2]))
                if pic.perspective:
                    label.append("persp.")
                if label and w > 6 * len(" ".join(label)) and (
                        pic.lane != previous_lane or pic.zoom != previous_zoom):
                    g.append(f'<text x="{x0 + 3:.1f}" y="{y + 13}" fill="#fff" font-size="10">'
                             f'{_esc(" ".join(label))}</text>')
            if pic.lane != previous_lane and previous_lane != "none" and s.start >= r0:
                g.append(f'<line class="cut" x1="{x0:.1f}" x2="{x0:.1f}" y1="16" y2="{18 + cam_h}" '
                         f'stroke="#000" stroke-width="0.8"/>')
            previous_lane, previous_zoom = pic.lane, pic.zoom
        py = 18 + cam_h + 4
        for i, person in enumerate(persons):
            y = py + i * PERSON_H
            g.append(f'<text x="4" y="{y + 10}" font-size="10">{_esc(person)}</text>')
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
                         f'height="{PERSON_H - 4}" fill="#555"><title>{_esc(person)} speaks '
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
