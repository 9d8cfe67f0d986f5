#!/bin/sh
# Directs the example meeting (examples/ES2011a) with the built-in rule base
# and the tuned configuration, writes the directed document and prints its
# quality report. Needs the build of scripts/build.sh (or the build folder
# given as $1).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case $build in
  /*) ;;
  *) build=$root/$build ;;
esac
program=$build/avdirector
if [ ! -x "$program" ]; then
  echo "run-example: $program is missing; run scripts/build.sh first" >&2
  exit 1
fi
meeting=examples/ES2011a
out=$build/example
cd "$root"
mkdir -p "$out"
echo "Directing $meeting/meeting.xml with config/tuned.pl ..."
start=$(date +%s.%N)
# The rule base prints its progress and one line per change of the picture;
# they go to a log beside the directed document.
"$program" -input $meeting/meeting.xml -output "$out/ES2011a.directed.xml" \
  -built_in 0 -prolog config/tuned.pl -prolog $meeting/layout.pl > "$out/ES2011a.log"
stop=$(date +%s.%N)
echo "Directed document: $out/ES2011a.directed.xml (rule base log: $out/ES2011a.log)"
elapsed=$(awk -v a="$start" -v b="$stop" 'BEGIN { printf "%.3f", b - a }')
echo
python3 tools/meeting/report.py --name ES2011a --elapsed "$elapsed" \
  --input $meeting/meeting.xml --output "$out/ES2011a.directed.xml" \
  --prolog config/tuned.pl --prolog $meeting/layout.pl
