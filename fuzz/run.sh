#!/usr/bin/env bash
# fuzz/run.sh [seconds] — builds the fuzz targets with clang (AddressSanitizer,
# UndefinedBehaviorSanitizer, libFuzzer) and runs each for the given budget
# (20 s by default) over a copy of its seed corpus in fuzz/corpus/<target>.
# Exits non-zero when a target finds a crash, a leak-free timeout or an
# abort; the failing input is kept in the build folder's fuzz-out/<target>.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
"$here/setup.sh"
build="${VEK_FUZZ_BUILD_DIR:-$here/build-fuzz}"
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DVEK_FUZZ=ON -DVEK_BUILD_TESTS=OFF \
  -DVEK_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target vek_fuzz_targets
status=0
for source in "$here"/fuzz/fuzz_*.cpp; do
  name=$(basename "$source" .cpp)
  [ "$name" = fuzz_guest ] && continue
  out="$build/fuzz-out/$name"
  rm -rf "$out"
  mkdir -p "$out/corpus"
  seeds="$here/fuzz/corpus/${name#fuzz_}"
  echo "fuzz: $name for ${seconds}s"
  if ! (cd "$out" && ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "$build/fuzz/$name" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=4096 -close_fd_mask=1 \
        -print_final_stats=1 corpus "$seeds" > log.txt 2>&1); then
    echo "fuzz: $name FAILED; its log and the input are in $out"
    tail -n 40 "$out/log.txt"
    status=1
  else
    grep -E '^stat::number_of_executed_units' "$out/log.txt" || true
  fi
done
exit $status
