#!/usr/bin/env bash
# ./test.sh — installs what is missing, builds, and runs the whole test suite.
# VEK_BUILD_DIR and VEK_CMAKE_ARGS select another build and VEK_CTEST_ARGS a
# subset of the tests (CI uses them for the sanitizer runs).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/setup.sh"
build="${VEK_BUILD_DIR:-$here/build}"
# shellcheck disable=SC2086
cmake -S "$here" -B "$build" -G Ninja ${VEK_CMAKE_ARGS:-} >/dev/null
cmake --build "$build"
cd "$build"
# shellcheck disable=SC2086
ctest --output-on-failure -j "$(nproc)" --timeout 300 ${VEK_CTEST_ARGS:-}
