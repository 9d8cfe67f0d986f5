#!/bin/sh
# The built-in rule base on a synthetic meeting, offline and half_realtime:
# the whole program's run time (avdirector, as a user runs it) and, from the
# same rules loaded into swipl as the program loads them, init's share and the
# per-step cost.
#
#   bench/rules_bench.sh [BUILD_DIR] [MINUTES]
#
# BUILD_DIR holds avdirector (default build); MINUTES is the meeting's length
# (default 60). AV_EXTRA names a rule file consulted after the layout by both
# (bench/rules_bench_all_outputs.pl switches every output rule on).
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
minutes=${2:-60}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 "$root/bench/rules_gen_meeting.py" --minutes "$minutes" \
    --xml "$work/meeting.xml" --facts "$work/meeting.facts"

for mode in offline half_realtime; do
    extra=${AV_EXTRA:+-prolog $AV_EXTRA}
    if [ "$mode" = half_realtime ]; then
        extra="$extra -prolog $root/bench/rules_bench_half_realtime.pl"
    fi
    start=$(date +%s.%N)
    "$build/avdirector" -input "$work/meeting.xml" -output "$work/out_$mode.xml" \
        -built_in 0 -prolog "$root/config/director.pl" \
        -prolog "$root/bench/rules_bench_layout.pl" $extra > "$work/stdout_$mode.txt"
    stop=$(date +%s.%N)
    python3 - "$start" "$stop" "$minutes" "$mode" "$work/out_$mode.xml" <<'PY'
import sys
start, stop, minutes, mode, out = sys.argv[1:]
run = float(stop) - float(start)
events = open(out).read().count("<Event>")
print("avdirector %s: %d min meeting in %.1f s = %.1fx faster than real time, %d output events"
      % (mode, int(minutes), run, int(minutes) * 60 / run, events))
PY
    swipl "$root/bench/rules_bench.pl" -- "$work/meeting.facts" "$mode"
done
