#!/usr/bin/env python3
"""Looks at and hands on a directed meeting: a timeline picture (SVG and an
HTML page), and the directed output as an edit for video tools (MLT XML for
melt, OpenTimelineIO JSON, Final Cut Pro 7 XML, a CMX3600 EDL). See
docs/export.md.

Each command writes one file and prints on standard error, one line each,
what the output document asks for that its format cannot carry.
"""

import argparse
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "lib"))
import directed as D  # noqa: E402
from save_file import save_file  # noqa: E402


def _camera_path(text):
    number, sep, path = text.partition("=")
    try:
        camera = int(number)
    except ValueError:
        camera = None
    if not sep or camera is None or not path:
        raise argparse.ArgumentTypeError(f"expected CAMERA=PATH, got {text!r}")
    return camera, path


def _color(text):
    t = text.lstrip("#")
    if len(t) != 6:
        raise argparse.ArgumentTypeError(f"expected a colour RRGGBB, got {text!r}")
    try:
        v = int(t, 16)
    except ValueError:
        raise argparse.ArgumentTypeError(f"expected a colour RRGGBB, got {text!r}") from None
    return ((v >> 16) & 255, (v >> 8) & 255, v & 255)


def _ms(text):
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"expected milliseconds, got {text!r}") from None
    if value < 0:
        raise argparse.ArgumentTypeError(f"expected milliseconds of 0 or more, got {text!r}")
    return value


def _positive(text):
    try:
        value = int(text)
    except ValueError:
        value = 0
    if value <= 0:
        raise argparse.ArgumentTypeError(f"expected a whole number above 0, got {text!r}")
    return value


def _fps(text):
    from fractions import Fraction
    try:
        value = Fraction(text)
    except (ValueError, ZeroDivisionError):
        value = Fraction(0)
    if not 1 <= value <= 300:
        raise argparse.ArgumentTypeError(f"expected frames per second from 1 to 300, got {text!r}")
    return value.limit_denominator(1001)


class _Progress:
    """Says how far a render is: at every tenth of it, and at most every
    10 s between, with the time left at the pace so far."""

    def __init__(self, tool, stream):
        self.tool, self.stream = tool, stream
        self.started = time.monotonic()
        self.said_at, self.said = self.started, -1

    def __call__(self, frame, percent):
        now = time.monotonic()
        if percent <= 0 or (percent // 10 == self.said // 10 and now - self.said_at < 10):
            return
        left = (now - self.started) * (100 - percent) / percent
        print(f"{self.tool}: {percent} % (frame {frame}), {int(left) // 60}:{int(left) % 60:02d} left",
              file=self.stream, flush=True)
        self.said_at, self.said = now, percent


def _scale(text):
    try:
        value = float(text)
    except ValueError:
        value = 0.0
    if not 0 < value <= 1000:
        raise argparse.ArgumentTypeError(f"expected pixels per second above 0, got {text!r}")
    return value


def _range_args(p):
    p.add_argument("--start", type=_ms, default=0, help="first millisecond exported (0)")
    p.add_argument("--end", type=_ms, help="end in milliseconds (the end of the recordings)")


def _fragment_arg(p):
    p.add_argument("--fragment", help="the meeting's layout fragment: views named by person "
                                      "(\"b close\"); optional")


def _edit_args(p, suffix):
    """What the editors' exports (OTIO, xmeml) share: the document, the file
    to write, the recordings and the sound tracks."""
    p.add_argument("--output", required=True, help="the directed output document")
    p.add_argument("--to", required=True, help=suffix + " file to write")
    p.add_argument("--media", help="folder of the recordings (the output document's folder)")
    p.add_argument("--sound", action="append", default=[], metavar="PATH",
                   help="a sound file from the meeting's time 0, on an audio track of its own "
                        "(repeatable)")


def _parser():
    ap = argparse.ArgumentParser(prog="avexport", description=__doc__.split("\n\n")[0])
    sub = ap.add_subparsers(dest="command", required=True)

    t = sub.add_parser("timeline", help="timeline picture: SVG, and HTML when the path ends .html")
    t.add_argument("--input", help="the input meeting (speaking persons); optional")
    t.add_argument("--fragment", help="the meeting's layout fragment (close views named by person); optional")
    t.add_argument("--output", required=True, help="the directed output document")
    t.add_argument("--to", required=True, help="SVG or HTML file to write")
    t.add_argument("--row", type=_positive, default=300, help="seconds per row (300)")
    t.add_argument("--scale", type=_scale, default=4.0, help="pixels per second (4)")
    _range_args(t)

    m = sub.add_parser("mlt", help="MLT XML that melt renders")
    m.add_argument("--output", required=True, help="the directed output document")
    m.add_argument("--to", required=True, help="MLT file to write")
    m.add_argument("--media", help="folder of the recordings (the output document's folder)")
    m.add_argument("--source", type=_camera_path, action="append", default=[],
                   metavar="CAMERA=PATH", help="the recording (or logo picture) of a camera")
    m.add_argument("--sound", action="append", default=[], metavar="PATH",
                   help="a sound file heard instead of the cameras, from the meeting's time 0 "
                        "(repeatable: mixed)")
    m.add_argument("--width", type=_positive, help="picture width (the first recording's)")
    m.add_argument("--height", type=_positive, help="picture height (the first recording's)")
    m.add_argument("--fps", type=_fps, help="frame rate, e.g. 25 or 30000/1001 (the first recording's)")
    m.add_argument("--empty-color", type=_color, default=(0, 0, 0), metavar="RRGGBB",
                   help="colour of the empty picture (000000)")
    m.add_argument("--background-color", type=_color, default=(64, 64, 64), metavar="RRGGBB",
                   help="colour of a composition's background picture (404040)")
    _range_args(m)

    o = sub.add_parser("otio", help="OpenTimelineIO JSON")
    _edit_args(o, ".otio")
    _fragment_arg(o)
    _range_args(o)

    x = sub.add_parser("xmeml", help="Final Cut Pro 7 XML (xmeml) with each clip's scale and centre")
    _edit_args(x, ".xml")
    x.add_argument("--title", help="the sequence's name (the output document's name)")
    _fragment_arg(x)
    _range_args(x)

    r = sub.add_parser("render", help="render an MLT file with melt, checking what melt loads")
    r.add_argument("--edit", required=True, help="the MLT file (of avexport mlt)")
    r.add_argument("--to", required=True, help="video file to write; its extension names the format")
    r.add_argument("--progress", action="store_true",
                   help="say on standard error how far the render is and the time left")
    r.add_argument("property", nargs="*", metavar="NAME=VALUE",
                   help="properties of melt's avformat consumer (vcodec=libx264 acodec=aac)")

    e = sub.add_parser("edl", help="CMX3600 EDL with the cuts")
    e.add_argument("--output", required=True, help="the directed output document")
    e.add_argument("--to", required=True, help=".edl file to write")
    e.add_argument("--title", help="the EDL's title (the output document's name)")
    _fragment_arg(e)
    _range_args(e)
    return ap


def _profile(doc, args):
    import mlt
    src = next((s for s in doc.sources if s.fps()), None)
    from fractions import Fraction
    fps = args.fps or (Fraction(src.rate, src.scale) if src else Fraction(25))
    width = args.width or (src.width if src and src.width else 640)
    height = args.height or (src.height if src and src.height else 360)
    if args.width and not args.height and src and src.width and src.height:
        height = max(2, round(args.width * src.height / src.width / 2) * 2)
    if args.height and not args.width and src and src.width and src.height:
        width = max(2, round(args.height * src.width / src.height / 2) * 2)
    return mlt.Profile(width, height, fps)


def _save_edls(tool, path, texts):
    """Saves the EDLs of a cut: the first at path, the others beside it
    (NAME.002.edl, ...), the first last, so that path is replaced only once
    the rest is in place."""
    import edl
    paths = edl.part_paths(path, len(texts))
    if len(texts) > 1:
        real = os.path.realpath(path)
        if os.path.exists(real) and not os.path.isfile(real):
            raise D.ExportError(f"the cut needs {len(texts)} EDLs of at most {edl.MAX_EVENTS} "
                                f"events; {path} is no file to put the others beside")
    for p, text in reversed(list(zip(paths, texts))):
        save_file(p, text)
    if len(texts) > 1:
        print(f"{tool}: more than {edl.MAX_EVENTS} events, written as {len(texts)} EDLs: "
              f"{paths[0]} to {paths[-1]}", file=sys.stderr)
    stale = edl.part_paths(path, len(texts) + 1)[-1]
    if os.path.isfile(stale):
        print(f"{tool}: {stale} is left from an earlier export and is not part of this cut",
              file=sys.stderr)


def _fragment(args):
    import timeline
    return timeline.read_fragment(args.fragment) if args.fragment else None


def main(argv=None):
    args = _parser().parse_args(argv)
    tool = f"avexport {args.command}"
    if args.command == "render":
        import mlt
        try:
            mlt.render(args.edit, args.to, args.property,
                       progress=_Progress(tool, sys.stderr) if args.progress else None)
        except (D.ExportError, OSError) as e:
            print(f"{tool}: error: {e}", file=sys.stderr)
            return 1
        return 0
    try:
        doc = D.read_document(args.output)
        end = args.end if args.end is not None else doc.end_ms()
        if end <= args.start:
            raise D.DocumentError(f"nothing to export: the end ({end} ms) is not after "
                                  f"the start ({args.start} ms)")
        if args.command == "mlt":
            import mlt
            exporter = mlt.Exporter(doc, _profile(doc, args), media=args.media,
                                    overrides=dict(args.source), start=args.start, end=end,
                                    empty_color=args.empty_color,
                                    background_color=args.background_color,
                                    sounds=args.sound)
            text, notes = exporter.build()
        elif args.command == "otio":
            import otio
            text, notes = otio.export(doc, media=args.media, start=args.start, end=end,
                                      sounds=args.sound, layout=_fragment(args))
        elif args.command == "xmeml":
            import xmeml
            title = D.shown(args.title or os.path.splitext(os.path.basename(args.output))[0])
            text, notes = xmeml.export(doc, title, media=args.media, start=args.start, end=end,
                                       sounds=args.sound, layout=_fragment(args))
        elif args.command == "edl":
            import edl
            title = D.shown(args.title or os.path.splitext(os.path.basename(args.output))[0])
            texts, notes = edl.export(doc, title, start=args.start, end=end,
                                      layout=_fragment(args))
            _save_edls(tool, args.to, texts)
            D.print_notes(tool, notes, sys.stderr)
            return 0
        else:
            import timeline
            meeting = D.read_document(args.input) if args.input else None
            layout = timeline.read_fragment(args.fragment) if args.fragment else None
            if args.end is None:
                # The page runs to the meeting's end, not the longest file's.
                end = timeline.meeting_end(doc, meeting)
            svg, notes = timeline.render(doc, meeting, start=args.start, end=end,
                                         row_seconds=args.row, scale=args.scale, layout=layout)
            if args.to.lower().endswith((".html", ".htm")):
                text = timeline.html_page(svg, D.shown(os.path.basename(args.output)))
            else:
                text = svg
        save_file(args.to, text)
    except (D.ExportError, OSError) as e:
        print(f"{tool}: error: {e}", file=sys.stderr)
        return 1
    D.print_notes(tool, notes, sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
