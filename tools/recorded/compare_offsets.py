#!/usr/bin/env python3
"""Compares the cameras' offsets a meeting was built with (its sources'
Offset, found by avalign) with the true offsets of a generated recording
(truth_offsets.json of make_recording.py), camera by camera, in
milliseconds and in frames of the camera.

Usage:
  compare_offsets.py --truth DIR/truth_offsets.json --meeting OUT/meeting.xml [--check]

--check ends with status 1 when a camera's offset is a frame or more off,
or a camera is missing from the meeting.
"""

import argparse
import json
import sys
import xml.etree.ElementTree as ET


def compare(truth_path, meeting_path):
    """[(camera, true ms, found ms or None, frame ms)] by camera number."""
    try:
        with open(truth_path, encoding="utf-8") as f:
            truth = json.load(f)["cameras"]
        root = ET.parse(meeting_path).getroot()
    except (OSError, ValueError, KeyError, TypeError, ET.ParseError) as e:
        raise ValueError(f"cannot read the offsets: {e}")
    found = {}
    for s in root.iter("Source"):
        try:
            found[int(s.get("Camera"))] = int(s.get("Offset", "0"))
        except (TypeError, ValueError):
            continue
    rows = []
    for cam in truth:
        frame_ms = 1000 * cam["scale"] / cam["rate"]
        rows.append((cam["number"], cam["offset_ms"], found.get(cam["number"]), frame_ms))
    return rows


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--truth", required=True, help="truth_offsets.json of make_recording.py")
    ap.add_argument("--meeting", required=True, help="the meeting built from the camera files")
    ap.add_argument("--check", action="store_true", help="fail when a camera is a frame or more off")
    args = ap.parse_args()
    try:
        rows = compare(args.truth, args.meeting)
    except ValueError as e:
        sys.exit(f"compare_offsets: {e}")
    print("Camera offsets (ms: where each camera file begins on the microphones' time line)")
    print(f"{'camera':>6} {'true':>7} {'found':>7} {'error':>6} {'frames':>6}")
    bad = 0
    for number, true_ms, found_ms, frame_ms in rows:
        if found_ms is None:
            print(f"{number:>6} {true_ms:>7} {'-':>7} {'-':>6} {'-':>6}")
            bad += 1
            continue
        error = found_ms - true_ms
        frames = abs(error) / frame_ms
        bad += frames >= 1
        print(f"{number:>6} {true_ms:>7} {found_ms:>7} {error:>+6} {frames:>6.2f}")
    print(f"Within one frame: {len(rows) - bad} of {len(rows)} cameras")
    return 1 if args.check and bad else 0


if __name__ == "__main__":
    sys.exit(main())
