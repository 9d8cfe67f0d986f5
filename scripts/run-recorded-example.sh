#!/bin/sh
# Generates the recorded example meeting (four persons' microphones and
# three cameras, spoken by espeak-ng and drawn by ffmpeg, see
# tools/recorded/) into BUILD/recorded/, directs it from the recordings
# alone with tools/recorded/direct_recording.py, and prints the quality
# report of the directed meeting and the cameras' offsets found against
# the true ones. Leaves BUILD/recorded/out/meeting.mp4 (and meeting.otio,
# meeting.edl).
#
#   scripts/run-recorded-example.sh [--setup] [BUILD]
#
# Needs the build of scripts/build.sh (or the build folder given as BUILD);
# --setup first installs the Debian packages (scripts/install-deps.sh) and
# builds into BUILD. The meeting is tools/recorded/script.txt once, about
# 3.5 minutes (AV_RECORDED_MINUTES=M makes it M minutes: the script's
# scenes shuffled and repeated).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
setup=no
if [ "${1:-}" = "--setup" ]; then
  setup=yes
  shift
fi
build=${1:-build}
case $build in
  /*) ;;
  *) build=$root/$build ;;
esac
if [ $setup = yes ]; then
  if [ "$(dirname "$build")" != "$root" ]; then
    echo "run-recorded-example: --setup builds into a folder of the sources; $build is not one" >&2
    exit 1
  fi
  "$root/scripts/install-deps.sh"
  "$root/scripts/build.sh" "$(basename "$build")"
fi
for program in avdirector avfacts avlisten avalign; do
  if [ ! -x "$build/$program" ]; then
    echo "run-recorded-example: $build/$program is missing; run scripts/build.sh first (or give --setup)" >&2
    exit 1
  fi
done
meeting=$build/recorded
out=$meeting/out
cd "$root"
export AVFACTS="$build/avfacts"

echo "Generating the recorded meeting into $meeting ..."
start=$(date +%s.%N)
if [ -n "${AV_RECORDED_MINUTES:-}" ]; then
  python3 tools/recorded/make_recording.py --out "$meeting" --minutes "$AV_RECORDED_MINUTES"
else
  python3 tools/recorded/make_recording.py --out "$meeting"
fi
stop=$(date +%s.%N)
echo "Generated in $(awk -v a="$start" -v b="$stop" 'BEGIN { printf "%.1f", b - a }') s"

echo
echo "Directing it from the recordings ..."
start=$(date +%s.%N)
python3 tools/recorded/direct_recording.py --build "$build" --layout "$meeting/layout.json" \
  --out "$out" --mic a="$meeting/mics/a.wav" --mic b="$meeting/mics/b.wav" \
  --mic c="$meeting/mics/c.wav" --mic d="$meeting/mics/d.wav" \
  --camera 1="$meeting/cameras/cam1.mp4" --camera 2="$meeting/cameras/cam2.mp4" \
  --camera 3="$meeting/cameras/cam3.mp4"
stop=$(date +%s.%N)
elapsed=$(awk -v a="$start" -v b="$stop" 'BEGIN { printf "%.3f", b - a }')

echo
python3 tools/recorded/compare_offsets.py --truth "$meeting/truth_offsets.json" \
  --meeting "$out/meeting.xml"
echo
echo "From the recordings to the video in $elapsed s (listening, aligning, directing, rendering)"
echo
python3 tools/meeting/report.py --name recorded \
  --input "$out/meeting.xml" --output "$out/directed.xml" \
  --timeline "$meeting/truth.rttm" --prolog config/tuned.pl --prolog "$out/layout.pl"
echo
echo "Video: $out/meeting.mp4 (edits: $out/meeting.otio, $out/meeting.edl)"
