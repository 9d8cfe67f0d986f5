#!/bin/sh
# Installs the dependencies, then builds and runs every test twice: once with
# warnings as errors, once under AddressSanitizer and UndefinedBehaviorSanitizer.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" build -DAV_WERROR=ON
(cd "$root/build" && ctest --output-on-failure --timeout 600 -j "$(nproc)")
"$root/scripts/build.sh" build-asan -DAV_WERROR=ON -DAV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
(cd "$root/build-asan" && ctest --output-on-failure --timeout 600 -j "$(nproc)")
