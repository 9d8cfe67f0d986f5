#!/usr/bin/env python3
"""From the recordings to a directed video, in one command.

Takes one microphone per person and the camera files of a meeting, with
the room layout (who each camera shows and where), and runs, one phase
after the other:

  listen   avlisten: who speaks when, from the microphones (meeting.rttm)
  build    build_meeting.py: the meeting from that timeline and the
           cameras, each camera probed and aligned to the microphones by
           its sound (avalign) (meeting.xml, layout.pl)
  direct   avdirector with the configuration and the layout's facts
           (directed.xml, director.log)
  edit     avexport mlt, otio, edl: the cut, with the participants' sound
           (meeting.mlt, meeting.otio, meeting.edl, meeting.fcp.xml)
  render   avexport render: melt renders the cut (meeting.mp4), unless
           --no-render

Each phase prints a line on standard error as it starts. A phase that
fails ends the run with one line naming the phase and status 1; the
files are made in a folder of their own inside --out and moved into
place only when every phase has succeeded, so a failed run leaves --out
as it was.

The microphones' time line is the meeting's: the sound of the edit starts
at the meeting's time 0. --sound chooses what is heard: "mix" (all
microphones, the default), a person's name (that microphone alone),
"camera N" (camera N's own sound throughout, aligned) or "cameras" (the
sound of the camera on air, as the edit of a meeting without microphones
has it).

A recorder that writes every microphone as a channel of one file is
--input FILE with --mic NAME=CHANNEL (1 is the first channel): the listen
phase first writes each person's channel as a file of its own
(mic-NAME.flac in DIR), which the later phases and the edit use as any
other microphone.

Usage:
  direct_recording.py --mic a=mics/a.wav --mic b=mics/b.wav ... \\
      --camera 1=cam1.mp4 --camera 2=cam2.mp4 ... --layout layout.json --out DIR \\
      [--config config/tuned.pl] [--sound mix|PERSON|camera N|cameras] [--build BUILD]
  direct_recording.py --input recorder.wav --mic a=1 --mic b=2 ... --camera ... --out DIR
"""

import argparse
import json
import os
import re
import secrets
import shutil
import stat
import subprocess
import sys
import tempfile
import time
from fractions import Fraction

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
TOOLS = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(TOOLS, "meeting"))
from program_io import ToolError, find_program  # noqa: E402
sys.path.insert(0, os.path.join(TOOLS, "lib"))
from save_file import saving  # noqa: E402
from build_meeting import BuildError, document_text, is_person_name, load_layout, person_letter, \
    person_shown  # noqa: E402

BUILD_MEETING = os.path.join(TOOLS, "meeting", "build_meeting.py")
AVEXPORT = os.path.join(TOOLS, "export", "avexport.py")
DEFAULT_CONFIG = os.path.join(ROOT, "config", "tuned.pl")
CAMERA_SOUND = re.compile(r"camera\s*=?\s*(\d{1,9})")


class PhaseError(Exception):
    """A phase that failed: its name and one line of why."""

    def __init__(self, phase, line):
        super().__init__(f"{phase}: {line}")


def counted(n, word):
    """'1 camera', '3 cameras': a count in a progress line."""
    return f"{n} {word}" if n == 1 else f"{n} {word}s"


def one_line(text):
    lines = [l.strip() for l in text.splitlines() if l.strip()]
    return " ".join(lines[-1].split()) if lines else ""


def run_phase(phase, args, stdout_path=None):
    """Runs a program of a phase; its output on standard output goes to
    stdout_path if given. Raises PhaseError with the program's last line."""
    try:
        if stdout_path:
            with open(stdout_path, "wb") as out:
                result = subprocess.run(args, stdout=out, stderr=subprocess.PIPE,
                                        stdin=subprocess.DEVNULL)
        else:
            result = subprocess.run(args, capture_output=True, stdin=subprocess.DEVNULL)
    except OSError as e:
        raise PhaseError(phase, f"cannot run {args[0]}: {e.strerror}")
    err = result.stderr.decode("utf-8", "replace")
    if result.returncode != 0:
        raise PhaseError(phase, one_line(err) or f"{os.path.basename(args[0])} ended with status "
                                                  f"{result.returncode}")
    return err


# The threads melt renders the pictures with (its real_time=-N).
RENDER_THREADS = max(1, min(4, os.cpu_count() or 1))
# A draft's picture width (its height by the first camera's aspect).
DRAFT_WIDTH = 640
PROGRESS_LINE = re.compile(r"^avexport render: (\d+ % .*)$")


def run_render(args, say):
    """Runs the render, passing its progress lines on to say as they come
    (the render is most of a run's time); raises PhaseError with the
    render's last other line."""
    try:
        proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, text=True, errors="replace")
    except OSError as e:
        raise PhaseError("render", f"cannot run {args[0]}: {e.strerror}")
    other = []
    with proc:
        for line in proc.stderr:
            m = PROGRESS_LINE.match(line.rstrip("\n"))
            if m:
                say(f"render: {m.group(1)}")
            else:
                other.append(line)
    if proc.returncode != 0:
        raise PhaseError("render", one_line("".join(other)) or f"the render ended with status "
                                                               f"{proc.returncode}")


def pairs(texts, what, key_check):
    """{key: path} of KEY=PATH texts, in the given order."""
    found = {}
    for text in texts:
        key, sep, path = text.partition("=")
        if not sep or not path or not key_check(key):
            raise ToolError(f"--{what}: expected {'N' if what == 'camera' else 'NAME'}=FILE, got {text!r}")
        key = int(key) if what == "camera" else key
        if key in found:
            raise ToolError(f"--{what} {key}: given twice")
        found[key] = path
    return found


def recorder_channels(mics):
    """{name: channel} of --mic NAME=CHANNEL texts given with --input."""
    channels = {}
    for person, text in mics.items():
        if not (text.isascii() and text.isdigit() and 0 < int(text) < 2**31):
            raise ToolError(f"--mic {person}={text}: with --input, expected NAME=CHANNEL "
                            "(a channel number, 1 the first)")
        channel = int(text)
        if channel in channels.values():
            raise ToolError(f"--mic {person}={text}: channel {channel} is given twice")
        channels[person] = channel
    return channels


def ffprobe_json(path, entries, error, ffprobe="ffprobe"):
    """ffprobe's JSON answer for the entries (-show_entries and the like)
    of path, None when it gave none, and its error text in one line;
    error(text) is the exception raised when ffprobe cannot run."""
    try:
        result = subprocess.run([ffprobe, "-v", "error", *entries, "-of", "json", os.path.abspath(path)],
                                capture_output=True, stdin=subprocess.DEVNULL)
    except OSError as e:
        raise error(f"cannot run {ffprobe}: {e.strerror}")
    try:
        answer = json.loads(result.stdout)
    except ValueError:
        answer = None
    return answer, one_line(result.stderr.decode("utf-8", "replace"))


def media_length_ms(path):
    """The length of a recording in milliseconds, as ffprobe reads it."""
    answer, problem = ffprobe_json(path, ["-show_entries", "format=duration"], ToolError)
    try:
        seconds = float(answer["format"]["duration"])
    except (ValueError, KeyError, TypeError):
        raise ToolError(f"{path}: {problem or 'no length'}")
    if not 0 < seconds < 2**31 / 1000:
        raise ToolError(f"{path}: a length of {seconds} s")
    return round(seconds * 1000)


def audio_channels(path):
    """How many channels the first sound stream of a file has."""
    answer, problem = ffprobe_json(path, ["-select_streams", "a:0", "-show_entries", "stream=channels"],
                                   lambda text: PhaseError("listen", text))
    try:
        streams = answer["streams"]
        count = int(streams[0]["channels"]) if streams else 0
    except (ValueError, KeyError, TypeError, IndexError):
        raise PhaseError("listen", f"{path}: {problem or 'unreadable'}")
    if count < 1:
        raise PhaseError("listen", f"{path}: has no sound")
    return count


def split_channels(recorder, channels, target_of):
    """Writes each person's channel of the recorder file ({name: channel,
    1 the first}) as a mono FLAC file at target_of(name); returns {name:
    path}. One ffmpeg run reads the file once."""
    count = audio_channels(recorder)
    for name, channel in channels.items():
        if channel > count:
            raise PhaseError("listen", f"{recorder}: --mic {name}={channel}, but the file has "
                                       f"{count} channel{'s' if count != 1 else ''}")
    names = list(channels)
    graph = f"[0:a:0]asplit={len(names)}" + "".join(f"[in{i}]" for i in range(len(names)))
    outputs, paths = [], {}
    for i, name in enumerate(names):
        graph += f";[in{i}]pan=mono|c0=c{channels[name] - 1}[out{i}]"
        paths[name] = target_of(name)
        outputs += ["-map", f"[out{i}]", "-c:a", "flac", "-f", "flac", paths[name]]
    run_phase("listen", ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                         "-i", os.path.abspath(recorder), "-filter_complex", graph, *outputs])
    return paths


def camera_sound(camera_file, offset_ms, length_ms, target):
    """Camera's sound put on the meeting's time line (silence where the
    camera did not record), saved at target."""
    if offset_ms >= 0:
        place = f"adelay=delays={round(offset_ms * 48)}S:all=1"
    else:
        place = f"atrim=start_sample={round(-offset_ms * 48)},asetpts=PTS-STARTPTS"
    with saving(target) as temp:
        run_phase("edit", ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                           "-i", os.path.abspath(camera_file), "-vn", "-af",
                           f"aresample=48000,{place},apad,atrim=end_sample={round(length_ms * 48)}",
                           "-ac", "1", "-c:a", "pcm_s16le", "-f", "wav", temp])


# The automix: a microphone is open from a little before its person's turn
# to a little after it, with short fades, and this much lower otherwise.
AUTOMIX_OPEN_S = (0.2, 0.3)
AUTOMIX_FADE_S = 0.05
AUTOMIX_CLOSED = 0.25  # -12 dB


def turns_of(rttm):
    """{person: [(start s, end s)]} of an RTTM file's speaker turns."""
    turns = {}
    with open(rttm, encoding="utf-8") as f:
        for line in f:
            fields = line.split()
            if len(fields) >= 8 and fields[0].upper() == "SPEAKER":
                start = float(fields[3])
                turns.setdefault(fields[7], []).append((start, start + float(fields[4])))
    return turns


def automix(mics, rttm, length_ms, target, loudness, folder):
    """The microphones mixed as the listener heard them: each open while its
    person speaks and AUTOMIX_CLOSED otherwise (the bleed of the others is
    not summed in), then normalised to loudness (LUFS, EBU R128) by
    FFmpeg's loudnorm in two passes, the second linear. Saved at target;
    returns the integrated loudness measured on the result."""
    turns = turns_of(rttm)
    lead, hang = AUTOMIX_OPEN_S
    graph = []
    for k, person in enumerate(mics):
        ramps = "+".join(f"clip((t-{a - lead:.3f})/{AUTOMIX_FADE_S},0,1)*"
                         f"clip(({b + hang:.3f}-t)/{AUTOMIX_FADE_S},0,1)"
                         for a, b in turns.get(person, [])) or "0"
        graph.append(f"[{k}:a]aresample=48000,aformat=channel_layouts=mono,"
                     f"volume='{AUTOMIX_CLOSED}+{1 - AUTOMIX_CLOSED}*min(1,{ramps})':eval=frame[m{k}]")
    graph.append("".join(f"[m{k}]" for k in range(len(mics))) +
                 f"amix=inputs={len(mics)}:normalize=0:duration=longest,"
                 f"atrim=end_sample={round(length_ms * 48)}[mix]")
    script = os.path.join(folder, "automix.ffgraph")
    with open(script, "w", encoding="utf-8") as f:
        f.write(";\n".join(graph))
    raw = os.path.join(folder, "automix-raw.wav")
    inputs = [a for path in mics.values() for a in ("-i", os.path.abspath(path))]
    base = ["ffmpeg", "-nostdin", "-hide_banner", "-y"]
    run_phase("edit", base + ["-loglevel", "error", *inputs, "-filter_complex_script", script,
                              "-map", "[mix]", "-c:a", "pcm_s24le", raw])
    norm = f"loudnorm=I={loudness}:TP=-1.5:LRA=11"
    measured = loudnorm_json(run_phase("edit", base + ["-i", raw, "-af", norm + ":print_format=json",
                                                       "-f", "null", "-"]))
    second = (f"{norm}:linear=true:measured_I={measured['input_i']}:measured_TP={measured['input_tp']}"
              f":measured_LRA={measured['input_lra']}:measured_thresh={measured['input_thresh']}"
              f":offset={measured['target_offset']}:print_format=json")
    with saving(target) as temp:
        done = loudnorm_json(run_phase("edit", base + ["-i", raw, "-af", second, "-ar", "48000",
                                                       "-c:a", "pcm_s16le", "-f", "wav", temp]))
    os.remove(raw)
    os.remove(script)
    return float(done["output_i"])


def loudnorm_json(err):
    """The JSON that loudnorm prints last on standard error."""
    start = err.rfind("{")
    try:
        return json.loads(err[start:err.rfind("}") + 1])
    except ValueError:
        raise PhaseError("edit", "ffmpeg's loudnorm gave no measurement") from None


def point_sounds(edit, moves):
    """Points the MLT edit's producers that read a file of moves ({old
    path: new path}) at the new path."""
    import xml.etree.ElementTree as ET
    tree = ET.parse(edit)
    for prop in tree.getroot().iter("property"):
        if prop.get("name") == "resource" and prop.text in moves:
            prop.text = moves[prop.text]
    tree.write(edit, encoding="utf-8", xml_declaration=True)


def cameras_on_air(directed):
    """How many Output events of the directed document show a camera (any
    but the empty picture, -1)."""
    import xml.etree.ElementTree as ET
    try:
        root = ET.parse(directed).getroot()
    except (OSError, ET.ParseError) as e:
        raise PhaseError("direct", f"{directed}: {e}")
    output = {t.findtext("ID") for t in root.iter("Type") if (t.findtext("Name") or "") == "Output"}
    shown = 0
    for event in root.iter("Event"):
        if event.findtext("ID") in output:
            camera = (event.findtext("Parameters/Camera") or "").strip()
            shown += camera not in ("", "-1")
    return shown


# The files a run writes into --out: its own outputs, and the kinds of file
# it writes per person, per camera or per EDL part. A file of such a name
# that the run did not write is left from an earlier one.
OUTPUTS = ("meeting.rttm", "meeting.xml", "layout.pl", "directed.xml", "director.log",
           "meeting.mlt", "meeting.otio", "meeting.edl", "meeting.fcp.xml", "meeting.mp4")
OUTPUT_NAME = re.compile(r"mic-[\w -]{1,64}\.flac|camera\d{1,9}-sound\.wav|meeting\.\d{3,}\.edl")


def is_output_name(file_name):
    return file_name in OUTPUTS or bool(OUTPUT_NAME.fullmatch(file_name))


def check_targets(out, names):
    """Refuses an --out where one of the names cannot be saved as a file
    (a folder of that name, a device, a pipe, a link to one): found before
    any phase runs, not half way through putting the files in place."""
    for file_name in names:
        path = os.path.join(out, file_name)
        real = os.path.realpath(path)
        if os.path.lexists(path) and os.path.exists(real) and not os.path.isfile(real):
            what = "a folder" if os.path.isdir(real) else "not a regular file"
            shown = path if real == os.path.abspath(path) else f"{path} (a link to {real})"
            raise ToolError(f"--out: {shown} is {what}; the run saves its {file_name} there")


def place(work, out, say):
    """Moves every file of the work folder (a folder inside out) into out,
    all or none: a name in out that is a symlink has the file it points to
    replaced, the link staying a link, as every tool saves; a file of an
    output name that this run did not write is taken away. The old files
    are kept aside until every new one is in place, so a failure puts out
    back as it was. Returns {name: path in out}."""
    made = sorted(os.listdir(work))
    check_targets(out, made)
    stale = sorted(n for n in os.listdir(out) if n not in made and is_output_name(n) and
                   (os.path.islink(os.path.join(out, n)) or os.path.isfile(os.path.join(out, n))))
    here = os.path.dirname(os.path.realpath(work))
    moves, aside, placed = [], [], []  # (new file, target); (old file kept, its place); targets
    try:
        for file_name in made:
            source = os.path.join(work, file_name)
            target = os.path.realpath(os.path.join(out, file_name))
            if os.path.dirname(target) != here:
                # A link to another folder: the file goes beside its target
                # first, where a rename puts it in place.
                fd, temp = tempfile.mkstemp(prefix=f".{file_name}.", suffix=".tmp",
                                            dir=os.path.dirname(target))
                moves.append((temp, target))
                with open(source, "rb") as f, open(fd, "wb") as o:
                    shutil.copyfileobj(f, o)
                    o.flush()
                    os.fsync(o.fileno())
            else:
                moves.append((source, target))
        for source, target in moves:
            os.chmod(source, stat.S_IMODE(os.stat(target).st_mode) if os.path.isfile(target)
                     else new_file_mode())
            if os.path.isfile(target):
                kept = aside_name(target)
                os.link(target, kept)
                aside.append((kept, target))
        for file_name in stale:
            path = os.path.join(out, file_name)
            kept = aside_name(path)
            os.rename(path, kept)
            aside.append((kept, path))
        for source, target in moves:
            os.replace(source, target)
            placed.append(target)
    except OSError as e:
        # Back as it was: new files without an old one out, the old ones in.
        for source, _ in moves:
            if not source.startswith(work + os.sep) and os.path.exists(source):
                os.unlink(source)
        had_old = {original for _, original in aside}
        for target in placed:
            if target not in had_old:
                os.unlink(target)
        for kept, original in aside:
            # A rename between two links of one file does nothing: a target
            # not replaced yet only loses the link kept aside.
            if os.path.lexists(original) and os.path.samefile(kept, original):
                os.unlink(kept)
            else:
                os.replace(kept, original)
        raise ToolError(f"--out: {e.filename or out}: {e.strerror}") from None
    for kept, _ in aside:
        os.unlink(kept)
    for file_name in stale:
        say(f"{file_name}, left from an earlier run, is taken away: it is not part of this one")
    return {file_name: os.path.join(out, file_name) for file_name in made}


def aside_name(path):
    """A name beside path, not taken, for keeping its old file aside."""
    return os.path.join(os.path.dirname(path),
                        f".{os.path.basename(path)}.{secrets.token_hex(6)}.old")


def new_file_mode():
    mask = os.umask(0)
    os.umask(mask)
    return 0o666 & ~mask


def sources_of(meeting):
    """{camera: (file, offset ms)} of the meeting's sources."""
    import xml.etree.ElementTree as ET
    root = ET.parse(meeting).getroot()
    return {int(s.get("Camera")): (s.text or "", int(s.get("Offset", "0")))
            for s in root.iter("Source")}


def check_inputs(layout_path, mics, cameras, camera_offsets, recorder):
    """Everything the phases would find wrong with the layout against the
    cameras and microphones given, found before the first phase runs, so
    that a mistake costs no listening: the layout itself, a camera of the
    layout without its file or a file for no camera of it, a microphone
    of no person of the layout, an offset for no camera given, a file that
    is not there. Returns {microphone's name: its person's letter}, the
    builder's letters that avlisten and the builder are given."""
    try:
        layout = load_layout(layout_path)
    except BuildError as e:
        raise ToolError(f"--layout: {e} (docs/layout.md)") from None
    numbers = [c["number"] for c in layout["cameras"]]
    listed = ", ".join(str(n) for n in numbers)
    for n in sorted(cameras):
        if n not in numbers:
            raise ToolError(f"--camera {n}: the layout has no camera {n} (it has {listed})")
    for n in numbers:
        if n not in cameras:
            raise ToolError(f"the layout's camera {n} has no recording: give --camera {n}=FILE, "
                            f"or take camera {n} out of the layout")
    for n in dict(camera_offsets):
        if n not in cameras:
            raise ToolError(f"--camera-offset {n}: no --camera {n} is given")
    letters = {}
    for person in mics:
        letters[person] = person_letter(layout, person)
        if letters[person] is None:
            known = ", ".join(person_shown(layout, p) for p in layout["seated"])
            raise ToolError(f"--mic {person}: a microphone is named by the person of the layout "
                            f"whose it is, one of {known} (docs/layout.md)")
        if list(letters.values()).count(letters[person]) > 1:
            raise ToolError(f"--mic {person}: the person's microphone is given twice")
    files = [(f"--camera {n}", f) for n, f in sorted(cameras.items())]
    if recorder is None:
        files += [(f"--mic {p}", f) for p, f in mics.items()]
    for option, path in files:
        if not os.path.isfile(path):
            raise ToolError(f"{option}: {path}: no such file")
    return letters


def direct(mics, cameras, layout, out, config=DEFAULT_CONFIG, sound="mix", build=None,
           camera_offsets=(), name=None, preview_seconds=None, max_offset=None, render=True,
           say=lambda text: None, recorder=None, size=None, fps=None, draft=False, loudness=-16.0):
    """Runs every phase (see the module's text); returns {output: path}.
    mics is {name: file}, or with recorder (a file whose channels are the
    microphones) {name: channel}, 1 the first. size ((width, height)) and
    fps (text, "25" or "30000/1001") set the video's, else the first
    camera's; draft renders fast and small (640 wide unless size says)."""
    if not mics:
        raise ToolError("--mic: at least one microphone is needed")
    if not cameras:
        raise ToolError("--camera: at least one camera file is needed")
    camera_choice = CAMERA_SOUND.fullmatch(sound)
    if sound not in ("mix", "automix", "cameras") and sound not in mics and not camera_choice:
        raise ToolError(f"--sound: {sound!r} is neither mix, automix, cameras, camera N nor a "
                        "microphone's name")
    if not -70 <= loudness <= -5:
        raise ToolError(f"--loudness: expected LUFS from -70 to -5 (-16, -23), got {loudness:g}")
    if camera_choice and int(camera_choice.group(1)) not in cameras:
        raise ToolError(f"--sound: no --camera {camera_choice.group(1)} is given")
    for path in [config, layout] + ([recorder] if recorder is not None else []):
        if not os.path.isfile(path):
            raise ToolError(f"{path}: no such file")
    # Recording paths are written into the meeting and the edits as text.
    named = [(f"--camera {n}", f) for n, f in sorted(cameras.items())]
    named += [("--input", recorder)] if recorder is not None else [(f"--mic {p}", f) for p, f in mics.items()]
    for option, path in named:
        if not document_text(path):
            raise ToolError(f"{option}: the file name {path!r} holds a character a document cannot hold")

    def program(name_):
        if build:
            path = os.path.join(build, name_)
            if not (os.path.isfile(path) and os.access(path, os.X_OK)):
                raise ToolError(f"{path}: no {name_} program there")
            return path
        try:
            return find_program(name_)
        except ToolError:
            raise ToolError(f"{name_} is needed (build it with scripts/build.sh, or name the build "
                            "folder with --build)") from None

    avlisten, avdirector = program("avlisten"), program("avdirector")
    avfacts, avalign = program("avfacts"), program("avalign")
    name = name or os.path.basename(os.path.abspath(out)) or "meeting"
    outputs = [n for n in OUTPUTS if render or n != "meeting.mp4"]
    outputs += [f"mic-{p}.flac" for p in mics] if recorder is not None else []
    outputs += [f"camera{camera_choice.group(1)}-sound.wav"] if camera_choice else []
    outputs += ["automix.wav"] if sound == "automix" else []
    check_targets(out, outputs)
    letters = check_inputs(layout, mics, cameras, camera_offsets, recorder)
    created = not os.path.exists(out)
    try:
        os.makedirs(out, exist_ok=True)
        work = tempfile.mkdtemp(prefix=".direct-", dir=os.path.abspath(out))
    except OSError as e:
        raise ToolError(f"{out}: {e.strerror}")
    files = {}
    try:
        def at(file_name):
            files[file_name] = os.path.join(work, file_name)
            return files[file_name]

        def placed(path):
            """Where a file of this run is once the run is done; any other
            file stays where it is."""
            if path in files.values():
                return os.path.join(os.path.abspath(out), os.path.basename(path))
            return os.path.abspath(path)

        started = time.monotonic()
        took = {}

        def phase_done(phase, since):
            took[phase] = took.get(phase, 0.0) + time.monotonic() - since
            return time.monotonic()

        mark = started
        if recorder is not None:
            say(f"listen: {counted(len(mics), 'microphone')} from the channels of "
                f"{os.path.basename(recorder)}")
            mics = split_channels(recorder, mics, lambda person: at(f"mic-{person}.flac"))
        else:
            say(f"listen: {counted(len(mics), 'microphone')}")
        # Where each microphone's file is once the run is done: the edit
        # names that place.
        kept = {p: placed(f) for p, f in mics.items()}
        # Absolute paths: a file name that begins with "-" stays a file name.
        # avlisten and the builder know a person by the letter the builder
        # gives it; the name stays the user's, on the files and in the edit.
        run_phase("listen", [avlisten] + [f"{letters[p]}={os.path.abspath(f)}" for p, f in mics.items()],
                  stdout_path=at("meeting.rttm"))
        length_ms = max(media_length_ms(f) for f in mics.values())
        mark = phase_done("listen", mark)

        say(f"build: aligning {counted(len(cameras), 'camera')}")
        args = [sys.executable, BUILD_MEETING, "--timeline", files["meeting.rttm"],
                "--layout", layout, "--meeting", at("meeting.xml"), "--fragment", at("layout.pl"),
                "--name", name, "--length-ms", str(length_ms),
                "--avfacts", avfacts, "--avalign", avalign]
        args += [f"--mic={letters[p]}={os.path.abspath(f)}" for p, f in mics.items()]
        args += [f"--camera={n}={os.path.abspath(f)}" for n, f in sorted(cameras.items())]
        args += [f"--camera-offset={n}={s!r}" for n, s in sorted(dict(camera_offsets).items())]
        if max_offset is not None:
            args += ["--max-offset", repr(max_offset)]
        for line in run_phase("build", args).splitlines():
            # The builder's warnings (an offset larger than the meeting) are
            # for the user, whatever --quiet says.
            if ": warning: " in line:
                print(f"direct_recording: build: warning: {line.split(': warning: ', 1)[1]}",
                      file=sys.stderr, flush=True)
        mark = phase_done("build", mark)

        say("direct: avdirector")
        # The grid ends at the latest end of any camera file; the meeting is
        # the microphones' length, and a camera file running far past it
        # must not make a run of hours.
        run_phase("direct", [avdirector, "-input", files["meeting.xml"], "-output", at("directed.xml"),
                             "-built_in", "0", "-prolog", os.path.abspath(config),
                             "-prolog", files["layout.pl"], "-length", str(length_ms)],
                  stdout_path=at("director.log"))
        if not cameras_on_air(files["directed.xml"]):
            raise PhaseError("direct", "the directed meeting shows no camera at any time: the cut "
                                       "would be black (are the cameras' offsets right?)")
        mark = phase_done("direct", mark)

        end_ms = length_ms if preview_seconds is None else min(length_ms, round(preview_seconds * 1000))
        sources = sources_of(files["meeting.xml"])
        if sound == "mix":
            sounds = list(kept.values())
        elif sound == "automix":
            path = at("automix.wav")
            heard = automix({letters[p]: f for p, f in mics.items()}, files["meeting.rttm"], length_ms,
                            path, loudness, work)
            say(f"edit: the automix at {heard:.1f} LUFS (target {loudness:g})")
            sounds = [placed(path)]
        elif sound in mics:
            sounds = [kept[sound]]
        elif camera_choice:
            number = int(camera_choice.group(1))
            path = at(f"camera{number}-sound.wav")
            say(f"edit: camera {number}'s sound on the meeting's time line")
            camera_sound(cameras[number], sources[number][1], length_ms, path)
            # The edit names the file where it will be once the run is done.
            sounds = [placed(path)]
        else:
            sounds = []
        say(f"edit: {'the cameras on air' if not sounds else ', '.join(os.path.basename(s) for s in sounds)}"
            " heard")
        camera_args = [f"--source={n}={os.path.abspath(f)}" for n, f in sorted(cameras.items())]
        span = ["--end", str(end_ms)]
        # A sound file made by this run is in its final place only at the
        # end: the MLT edit reads it from the work folder for the render
        # and is pointed at the final place afterwards.
        made = {placed(f): f for f in files.values()}
        picture = []
        if size:
            picture += ["--width", str(size[0]), "--height", str(size[1])]
        elif draft:
            picture += ["--width", str(DRAFT_WIDTH)]
        if fps:
            picture += ["--fps", fps]
        notes = run_phase("edit", [sys.executable, AVEXPORT, "mlt", "--output", files["directed.xml"],
                                   "--to", at("meeting.mlt"), *camera_args, *span, *picture,
                                   *[a for s in sounds for a in ("--sound", made.get(s, s))]])
        for line in notes.splitlines():
            # A stretch that no camera's file covers is black in the video
            # and a gap in the edits: the user hears of it, whatever --quiet.
            if "(shown black)" in line:
                print(f"direct_recording: edit: warning: {line.split('not represented: ', 1)[-1]}",
                      file=sys.stderr, flush=True)
        media = os.path.dirname(os.path.abspath(cameras[min(cameras)]))
        sound_args = [a for s in sounds for a in ("--sound", s)]
        run_phase("edit", [sys.executable, AVEXPORT, "otio", "--output", files["directed.xml"],
                           "--to", at("meeting.otio"), "--media", media, *span, *sound_args,
                           "--fragment", files["layout.pl"]])
        run_phase("edit", [sys.executable, AVEXPORT, "edl", "--output", files["directed.xml"],
                           "--to", at("meeting.edl"), "--title", name, *span,
                           "--fragment", files["layout.pl"]])
        run_phase("edit", [sys.executable, AVEXPORT, "xmeml", "--output", files["directed.xml"],
                           "--to", at("meeting.fcp.xml"), "--title", name, "--media", media, *span,
                           *sound_args, "--fragment", files["layout.pl"]])

        mark = phase_done("edit", mark)
        if render:
            say(f"render: {end_ms / 1000:.1f} s with melt")
            quality = ["preset=ultrafast", "crf=30"] if draft else ["preset=veryfast", "crf=26"]
            # melt's own image work on RENDER_THREADS threads, dropping no
            # frame (a negative real_time): a third faster (bench/README.md).
            run_render([sys.executable, AVEXPORT, "render", "--progress", "--edit",
                        files["meeting.mlt"], "--to", at("meeting.mp4"), "vcodec=libx264",
                        *quality, "acodec=aac", "ab=128k", f"real_time=-{RENDER_THREADS}"], say)
        if any(s in made for s in sounds):
            point_sounds(files["meeting.mlt"], {made[s]: s for s in sounds if s in made})
        if render:
            mark = phase_done("render", mark)

        # Every phase done: into place.
        result = place(work, out, say)
        phases = ", ".join(f"{phase} {seconds:.1f}" for phase, seconds in took.items())
        say(f"done in {time.monotonic() - started:.1f} s ({phases}): "
            f"{os.path.join(out, 'meeting.mp4' if render else 'meeting.mlt')}")
        return result
    finally:
        shutil.rmtree(work, ignore_errors=True)
        if created:
            try:
                os.rmdir(out)  # only when the run failed and left it empty
            except OSError:
                pass


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--mic", action="append", default=[], metavar="NAME=FILE",
                    help="a person's microphone: NAME is the person (repeatable); with --input, "
                         "NAME=CHANNEL")
    ap.add_argument("--input", metavar="FILE",
                    help="a recorder file whose channels are the microphones: each --mic is then "
                         "NAME=CHANNEL, 1 the first channel")
    ap.add_argument("--camera", action="append", default=[], metavar="N=FILE",
                    help="the recording of camera N of the layout (repeatable)")
    ap.add_argument("--camera-offset", action="append", default=[], metavar="N=SECONDS",
                    help="where camera N's file begins on the microphones' time line, for a camera "
                         "without sound (repeatable)")
    ap.add_argument("--layout", required=True, help="the room layout (JSON, see config/layouts/)")
    ap.add_argument("--out", required=True, help="the folder to write into")
    ap.add_argument("--config", default=DEFAULT_CONFIG, help="the director's configuration "
                    "(default config/tuned.pl)")
    ap.add_argument("--sound", default="mix", help="what the video's sound is: mix (all microphones, "
                    "the default), automix (each microphone open while its person speaks, the "
                    "mix at --loudness), a microphone's NAME, camera N, or cameras (the camera on air)")
    ap.add_argument("--loudness", type=float, default=-16.0, metavar="LUFS",
                    help="the automix's integrated loudness, EBU R128 (default -16; -23 for broadcast)")
    ap.add_argument("--build", help="the build folder with avlisten, avalign, avfacts and avdirector "
                    "(default: each found as $AVLISTEN, build/avlisten, the PATH, ...)")
    ap.add_argument("--name", help="the meeting's name (default: the --out folder's name)")
    ap.add_argument("--preview-seconds", type=float, metavar="SECONDS",
                    help="render and edit only the first SECONDS of the meeting (default: all)")
    ap.add_argument("--max-offset", type=float, metavar="SECONDS",
                    help="search a camera's offset this far either way (default: avalign's)")
    ap.add_argument("--no-render", action="store_true",
                    help="write the edits but render no video (meeting.mp4)")
    ap.add_argument("--size", metavar="WxH", help="the video's picture size (the first camera's)")
    ap.add_argument("--fps", metavar="RATE", help="the video's frame rate, 25 or 30000/1001 "
                                                  "(the first camera's)")
    ap.add_argument("--draft", action="store_true",
                    help=f"a fast, small render to look at the cut ({DRAFT_WIDTH} wide unless --size)")
    ap.add_argument("--quiet", action="store_true", help="no progress lines")
    args = ap.parse_args(argv)
    tool = "direct_recording"

    def say(text):
        if not args.quiet:
            print(f"{tool}: {text}", file=sys.stderr, flush=True)

    try:
        mics = pairs(args.mic, "mic", is_person_name)
        if args.input is not None:
            mics = recorder_channels(mics)
        cameras = pairs(args.camera, "camera", lambda k: k.isascii() and k.isdigit() and 0 < int(k) < 2**31)
        offsets = {}
        for text in args.camera_offset:
            number, sep, seconds = text.partition("=")
            try:
                value = float(seconds)
            except ValueError:
                value = None
            if not sep or not (number.isascii() and number.isdigit()) or value is None:
                raise ToolError(f"--camera-offset: expected N=SECONDS, got {text!r}")
            offsets[int(number)] = value
        if args.preview_seconds is not None and not 0 < args.preview_seconds < 2**31 / 1000:
            raise ToolError("--preview-seconds must be above 0")
        size = None
        if args.size is not None:
            m = re.fullmatch(r"([1-9]\d{0,4})x([1-9]\d{0,4})", args.size)
            if not m or int(m.group(1)) % 2 or int(m.group(2)) % 2:
                raise ToolError(f"--size: expected WIDTHxHEIGHT in even pixels (1280x720), "
                                f"got {args.size!r}")
            size = (int(m.group(1)), int(m.group(2)))
        if args.fps is not None:
            try:
                rate = Fraction(args.fps)
            except (ValueError, ZeroDivisionError):
                rate = Fraction(0)
            if not 1 <= rate <= 300:
                raise ToolError(f"--fps: expected frames per second from 1 to 300 (25, "
                                f"30000/1001), got {args.fps!r}")
        direct(mics, cameras, args.layout, args.out, args.config, args.sound, args.build,
               offsets, args.name, args.preview_seconds, args.max_offset, not args.no_render, say,
               args.input, size, args.fps, args.draft, args.loudness)
    except PhaseError as e:
        print(f"{tool}: {e}", file=sys.stderr)
        return 1
    except (ToolError, OSError) as e:
        print(f"{tool}: error: {' '.join(str(e).split())}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
