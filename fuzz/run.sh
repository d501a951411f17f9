#!/usr/bin/env bash
# fuzz/run.sh [seconds] — builds the fuzz targets with clang (AddressSanitizer,
# UndefinedBehaviorSanitizer, libFuzzer) and runs each for the given budget
# (20 s by default) over a copy of its seed corpus in fuzz/corpus/<target>,
# several at a time (VEK_FUZZ_JOBS).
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
# The targets run side by side, VEK_FUZZ_JOBS at a time (half the
# processors, at most 4, by default); each prints its lines once it ends.
jobs=${VEK_FUZZ_JOBS:-$(( $(nproc) / 2 ))}
[ "$jobs" -gt 4 ] && [ -z "${VEK_FUZZ_JOBS:-}" ] && jobs=4
[ "$jobs" -lt 1 ] && jobs=1
run_target() {
  name=$1
  out="$build/fuzz-out/$name"
  rm -rf "$out"
  mkdir -p "$out/corpus"
  seeds="$here/fuzz/corpus/${name#fuzz_}"
  if ! (cd "$out" && ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "$build/fuzz/$name" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=4096 -close_fd_mask=1 \
        -print_final_stats=1 corpus "$seeds" > log.txt 2>&1); then
    { echo "fuzz: $name for ${seconds}s FAILED; its log and the input are in $out"; tail -n 40 "$out/log.txt"; } > "$out/result.txt"
    return 1
  fi
  { echo "fuzz: $name for ${seconds}s"; grep -E '^stat::number_of_executed_units' "$out/log.txt" || true; } > "$out/result.txt"
}
export -f run_target
export build here seconds
names=()
for source in "$here"/fuzz/fuzz_*.cpp; do
  name=$(basename "$source" .cpp)
  [ "$name" = fuzz_guest ] && continue
  names+=("$name")
done
status=0
printf '%s\n' "${names[@]}" | xargs -P "$jobs" -I{} bash -c 'run_target "$1"' _ {} || status=1
for name in "${names[@]}"; do cat "$build/fuzz-out/$name/result.txt" 2>/dev/null || { echo "fuzz: $name did not run"; status=1; }; done
exit $status
