"""What the meeting tools share: reading documents through the program's
own readers (the avfacts program), saving files the way the program saves
them, and writing texts into Prolog as quoted atoms.

avfacts is found, in this order: the path given to the tool (--avfacts),
the AVFACTS environment variable, build/avfacts beside the sources, avfacts
on the PATH. The other programs the tools run (avalign, avlisten,
avdirector) are found the same way, each by its own option and upper-case
environment variable.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from save_file import save_file  # noqa: E402,F401  (the tools save through it)

# The program keeps times in signed 32-bit milliseconds.
MAX_MS = 2**31 - 1


class ToolError(Exception):
    """A fault of the input or of a program run: one line for the user."""


def quoted_atom(text):
    """text as a Prolog quoted atom that reads back as exactly text: the
    quote and the backslash escaped, a line feed as \\n, a tab as \\t, any
    other character that is not printable as \\xHH\\. Only valid text is
    written (a lone surrogate has no character to read back)."""
    try:
        text.encode("utf-8")
    except UnicodeEncodeError:
        raise ToolError(f"{text!r} is not valid text")
    out = ["'"]
    for c in text:
        if c == "\\":
            out.append("\\\\")
        elif c == "'":
            out.append("\\'")
        elif c == "\n":
            out.append("\\n")
        elif c == "\t":
            out.append("\\t")
        elif c.isprintable() and c != "\x7f":
            out.append(c)
        else:
            out.append(f"\\x{ord(c):X}\\")
    out.append("'")
    return "".join(out)


def find_program(name, given=None):
    """The path of the program name (avfacts, avalign, ...): given, else
    $NAME, else build/name beside the sources, else name on the PATH."""
    # A program named by the caller is that one or none: falling back to
    # another build would run a program the user did not ask for.
    if given:
        if os.path.isfile(given) and os.access(given, os.X_OK):
            return given
        raise ToolError(f"{given}: no {name} program there")
    for path in (os.environ.get(name.upper()), os.path.join(ROOT, "build", name)):
        if path and os.path.isfile(path) and os.access(path, os.X_OK):
            return path
    found = shutil.which(name)
    if not found:
        raise ToolError(f"{name} is needed (build it with scripts/build.sh, or name it with --{name})")
    return found


def find_avfacts(given=None):
    return find_program("avfacts", given)


def _run_avfacts(avfacts, path, args):
    # An absolute path: the program reads it as a file whatever it looks like
    # (a leading "-" or "*HUB*" stays part of a file name).
    run = subprocess.run([avfacts, "--input", os.path.abspath(path)] + args,
                         capture_output=True)
    err = run.stderr.decode("utf-8", "replace").strip()
    if run.returncode != 0 or err:
        line = " ".join(err.split()) or f"status {run.returncode}"
        raise ToolError(f"{path}: {line}")
    return run.stdout


def document_facts(path, avfacts=None):
    """The facts the program exports for the document at path, as a Prolog
    text (UTF-8 bytes) the engine wrote."""
    return _run_avfacts(find_avfacts(avfacts), path, ["--facts"])


def read_document(path, avfacts=None):
    """The document at path (any file the program reads) as the program
    holds it: (sources, events, frames). sources as [{attribute: value}],
    events as [(time, type name, text, [(name, value)])] in the program's
    order; frames is True for a document timed in frames."""
    program = find_avfacts(avfacts)
    with tempfile.TemporaryDirectory() as tmp:
        saved = os.path.join(tmp, "document.xml")
        _run_avfacts(program, path, ["--events", saved])
        root = ET.parse(saved).getroot()
    types = {t.findtext("ID"): t.findtext("Name") or "" for t in root.iter("Type")}
    f = root.find("File")
    sources = [dict(s.attrib) for s in f.findall("Source")]
    frames = (f.findtext("TimeFormat") or "") == "Frames"
    events = []
    for e in f.findall("Event"):
        found = e.find("Parameters")
        params = [] if found is None else [(p.tag, p.text or "") for p in found]
        events.append((int(e.findtext("Time")), types.get(e.findtext("ID"), ""),
                       e.findtext("Text") or "", params))
    return sources, events, frames
