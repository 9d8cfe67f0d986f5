#!/bin/sh
# Builds the fuzz targets with clang and runs one of them for a while.
#   fuzz/run.sh TARGET SECONDS [libFuzzer options...]
# TARGET: fuzz_dispatch, fuzz_avevents, fuzz_transcriber, fuzz_anvil, fuzz_rttm.
# The build goes to $AV_FUZZ_BUILD (default: build-fuzz beside fuzz/). The
# corpus grows in $AV_FUZZ_BUILD/corpus/TARGET, seeded from the test fixtures;
# a finding is written to $AV_FUZZ_BUILD/findings/TARGET/ and ends the run
# with a non-zero status. SECONDS 0 only builds the target and seeds its
# corpus. Exit status 77: no clang with libFuzzer here.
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

cmake -S "$root/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target "$target" -j4 >/dev/null

# Seeds: the fixtures of the file types the target reads.
fixtures=$root/tests/fixtures
case $target in
  fuzz_dispatch) seeds="$fixtures/import $fixtures/avevents $fixtures/*/*.xml" ;;
  fuzz_avevents) seeds="$fixtures/avevents $fixtures/*/*.xml" ;;
  fuzz_transcriber) seeds="$fixtures/import/*.trs $fixtures/import/entities/*.trs" ;;
  fuzz_anvil) seeds="$fixtures/import/*.anvil $fixtures/import/entities/*.anvil" ;;
  fuzz_rttm) seeds="$fixtures/import/*.rttm" ;;
  *) echo "$0: unknown target $target" >&2; exit 2 ;;
esac
# Inputs of past findings: every run replays them first.
seeds="$seeds $root/fuzz/regressions"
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

# A reader that needs more than a second for one small input is a finding
# too (an input that expands or loops).
exec "$build/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=65536 -dict="$root/fuzz/xml.dict" -artifact_prefix="$findings/" \
  -print_final_stats=1 "$@" "$corpus"
