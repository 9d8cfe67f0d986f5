#!/bin/sh
# Renders the first minute of the example meeting (examples/ES2011a) at low
# resolution and draws its timeline picture. The meeting's real recordings
# are not shipped, so stand-in recordings (two colours per camera) are made
# first. Directs the meeting with the tuned configuration unless the
# directed document of scripts/run-example.sh is there already.
#
#   tools/export/example.sh [BUILD_FOLDER [OUT_FOLDER]]
#
# BUILD_FOLDER defaults to build, OUT_FOLDER to BUILD_FOLDER/example.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-build}
case $build in /*) ;; *) build=$root/$build ;; esac
out=${2:-$build/example}
case $out in /*) ;; *) out=$(pwd)/$out ;; esac
meeting=$root/examples/ES2011a
tools=$root/tools/export
directed=$out/ES2011a.directed.xml
mkdir -p "$out/media"
if [ ! -f "$directed" ]; then
  if [ ! -x "$build/avdirector" ]; then
    echo "example.sh: $build/avdirector is missing; run scripts/build.sh first" >&2
    exit 1
  fi
  echo "Directing $meeting/meeting.xml ..."
  (cd "$root" && "$build/avdirector" -input "$meeting/meeting.xml" -output "$directed" \
    -built_in 0 -prolog config/tuned.pl -prolog "$meeting/layout.pl" > "$out/ES2011a.log")
fi
echo "Timeline picture: $out/ES2011a.timeline.html and .svg"
python3 "$tools/avexport.py" timeline --input "$meeting/meeting.xml" --output "$directed" \
  --to "$out/ES2011a.timeline.html"
python3 "$tools/avexport.py" timeline --input "$meeting/meeting.xml" --output "$directed" \
  --to "$out/ES2011a.timeline.svg"
for tool in melt ffmpeg; do
  if ! command -v $tool > /dev/null; then
    echo "example.sh: $tool is missing (scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
done
echo "Stand-in recordings of the first minute in $out/media ..."
python3 "$tools/stand_ins.py" --document "$directed" --folder "$out/media" \
  --seconds 60 --width 320 --height 180 > /dev/null
python3 "$tools/avexport.py" mlt --output "$directed" --media "$out/media" \
  --end 60000 --width 320 --to "$out/ES2011a.first-minute.mlt"
echo "Rendering $out/ES2011a.first-minute.mp4 ..."
# The render fails, with one line, where melt cannot load a recording.
python3 "$tools/avexport.py" render --edit "$out/ES2011a.first-minute.mlt" \
  --to "$out/ES2011a.first-minute.mp4" vcodec=libx264 acodec=aac
python3 "$tools/avexport.py" otio --output "$directed" --media "$out/media" \
  --to "$out/ES2011a.otio" 2> /dev/null
python3 "$tools/avexport.py" edl --output "$directed" --to "$out/ES2011a.edl" 2> /dev/null
echo "Done: $out/ES2011a.first-minute.mp4, $out/ES2011a.otio, $out/ES2011a.edl"
