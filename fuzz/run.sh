#!/bin/sh
# Builds the fuzz targets with clang and runs one of them for a while.
#   fuzz/run.sh TARGET SECONDS [libFuzzer options...]
# TARGET: the file readers fuzz_dispatch, fuzz_avevents, fuzz_transcriber,
# fuzz_anvil, fuzz_rttm (built from fuzz/); the Hub, engine and command-line
# targets fuzz_hub_reply, fuzz_hub_document, fuzz_split_clauses,
# fuzz_command_line, fuzz_avhub_session, fuzz_prolog_token (from fuzz/hub_engine/);
# the media layer's fuzz_media_reader (from fuzz/media/).
# The builds go to $AV_FUZZ_BUILD (default: build-fuzz beside fuzz/) and its
# folders hub_engine/ and media/. The corpus grows in $AV_FUZZ_BUILD/corpus/TARGET, seeded from
# the test fixtures and fuzz/hub_engine/seeds; a finding is written to
# $AV_FUZZ_BUILD/findings/TARGET/ and ends the run with a non-zero status.
# SECONDS 0 only builds the target and seeds its corpus. Exit status 77: no
# clang with libFuzzer here.
set -eu

if [ $# -lt 2 ]; then
  echo "usage: $0 TARGET SECONDS [libFuzzer options...]" >&2
  exit 2
fi
target=$1
seconds=$2
shift 2

root=$(cd "$(dirname "$0")/.." && pwd)
build=${AV_FUZZ_BUILD:-$root/build-fuzz}

# Seeds: the fixtures of what the target reads.
fixtures=$root/tests/fixtures
hub_engine=$root/fuzz/hub_engine
project=$root/fuzz
out=$build
dict=$root/fuzz/xml.dict
case $target in
  fuzz_dispatch) seeds="$fixtures/import $fixtures/avevents $fixtures/*/*.xml" ;;
  fuzz_avevents) seeds="$fixtures/avevents $fixtures/*/*.xml" ;;
  fuzz_transcriber) seeds="$fixtures/import/*.trs $fixtures/import/entities/*.trs" ;;
  fuzz_anvil) seeds="$fixtures/import/*.anvil $fixtures/import/entities/*.anvil" ;;
  fuzz_rttm) seeds="$fixtures/import/*.rttm" ;;
  fuzz_hub_reply) seeds="$hub_engine/seeds/hub_reply"; dict=$hub_engine/hub.dict ;;
  fuzz_hub_document) seeds="$hub_engine/seeds/hub_document"; dict=$hub_engine/hub.dict ;;
  fuzz_split_clauses) seeds="$root/rules $root/config $fixtures/driver/*.pl $fixtures/faults/*.pl"; dict= ;;
  fuzz_command_line) seeds="$hub_engine/seeds/command_line"; dict= ;;
  fuzz_avhub_session) seeds="$hub_engine/seeds/avhub_session"; dict=$hub_engine/hub.dict ;;
  fuzz_prolog_token) seeds="$hub_engine/seeds/prolog_token"; dict= ;;
  fuzz_media_reader) seeds="$build/media/seeds $root/fuzz/media/regressions"; dict= ;;
  *) echo "$0: unknown target $target" >&2; exit 2 ;;
esac
case $target in
  fuzz_dispatch|fuzz_avevents|fuzz_transcriber|fuzz_anvil|fuzz_rttm)
    # Inputs of past findings: every run replays them first.
    seeds="$seeds $root/fuzz/regressions" ;;
  fuzz_media_reader)
    project=$root/fuzz/media
    out=$build/media
    # Recordings made with ffmpeg, not kept in the sources.
    [ -d "$out/seeds" ] || sh "$project/make_seeds.sh" "$out/seeds" ;;
  *)
    project=$hub_engine
    out=$build/hub_engine
    # The engine keeps allocations of its own until the process ends.
    export LSAN_OPTIONS="suppressions=$hub_engine/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}" ;;
esac

if ! command -v clang++ >/dev/null 2>&1 ||
   ! echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
     clang++ -x c++ -fsanitize=fuzzer - -o /dev/null >/dev/null 2>&1; then
  echo "$0: clang++ with libFuzzer is not available; skipped" >&2
  exit 77
fi

cmake -S "$project" -B "$out" -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$out" --target "$target" -j4 >/dev/null

corpus=$build/corpus/$target
findings=$build/findings/$target
mkdir -p "$corpus" "$findings"
for s in $seeds; do
  if [ -d "$s" ]; then
    find "$s" -type f -size -1M -exec cp {} "$corpus"/ \;
  elif [ -f "$s" ]; then
    cp "$s" "$corpus"/
  fi
done

if [ "$seconds" = 0 ]; then
  exit 0
fi

# A target that needs more than a few seconds for one small input is a
# finding too (an input that expands or loops).
exec "$out/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=65536 ${dict:+-dict="$dict"} -artifact_prefix="$findings/" \
  -print_final_stats=1 "$@" "$corpus"
