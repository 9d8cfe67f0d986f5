#!/bin/sh
# Builds the fuzz targets of fuzz/more with clang and runs one of them for a
# while; the companion of fuzz/run.sh (same arguments, folders and status).
#   fuzz/run_more.sh TARGET SECONDS [libFuzzer options...]
# TARGET: fuzz_hub_reply, fuzz_hub_document, fuzz_split_clauses,
# fuzz_command_line, fuzz_avhub_session, fuzz_prolog_token.
# The build goes to $AV_FUZZ_BUILD/more (default: build-fuzz/more beside
# fuzz/); the corpus grows in $AV_FUZZ_BUILD/corpus/TARGET, seeded from
# fuzz/more/seeds and the test fixtures; a finding is written to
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

if ! command -v clang++ >/dev/null 2>&1 ||
   ! echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
     clang++ -x c++ -fsanitize=fuzzer - -o /dev/null >/dev/null 2>&1; then
  echo "$0: clang++ with libFuzzer is not available; skipped" >&2
  exit 77
fi

cmake -S "$root/fuzz/more" -B "$build/more" -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build/more" --target "$target" -j4 >/dev/null

seeds=$root/fuzz/more/seeds
fixtures=$root/tests/fixtures
dict=
case $target in
  fuzz_hub_reply) from="$seeds/hub_reply"; dict=$root/fuzz/more/hub.dict ;;
  fuzz_hub_document) from="$seeds/hub_document"; dict=$root/fuzz/more/hub.dict ;;
  fuzz_split_clauses) from="$root/rules $root/config $fixtures/driver/*.pl $fixtures/faults/*.pl" ;;
  fuzz_command_line) from="$seeds/command_line" ;;
  fuzz_avhub_session) from="$seeds/avhub_session"; dict=$root/fuzz/more/hub.dict ;;
  fuzz_prolog_token) from="$seeds/prolog_token" ;;
  *) echo "$0: unknown target $target" >&2; exit 2 ;;
esac
corpus=$build/corpus/$target
findings=$build/findings/$target
mkdir -p "$corpus" "$findings"
for s in $from; do
  if [ -d "$s" ]; then
    find "$s" -type f -size -1M -exec cp {} "$corpus"/ \;
  elif [ -f "$s" ]; then
    cp "$s" "$corpus"/
  fi
done

if [ "$seconds" = 0 ]; then
  exit 0
fi

# The engine keeps allocations of its own until the process ends.
export LSAN_OPTIONS="suppressions=$root/fuzz/more/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
exec "$build/more/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=65536 ${dict:+-dict="$dict"} -artifact_prefix="$findings/" \
  -print_final_stats=1 "$@" "$corpus"
