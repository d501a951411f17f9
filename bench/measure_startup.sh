#!/usr/bin/env bash
# bench/measure_startup.sh [build-folder [runs]]
# Milliseconds from the start of vek to the demo title's first line (its
# first guest code), with VEK_MUTO=1 and headless SDL drivers; one line per
# run, then the median.
set -euo pipefail
build="${1:-$(cd "$(dirname "$0")/.." && pwd)/build}"
runs="${2:-5}"
elf="$build/kestrava-demo-endless.elf"
[ -x "$build/app/vek" ] && [ -f "$elf" ] || { echo "build vek and vek_demo_images in $build first" >&2; exit 1; }

times=()
for _ in $(seq "$runs"); do
  start=$(date +%s%N)
  ms=""
  while IFS= read -r line; do
    if [[ "$line" == "[demo] endless"* ]]; then
      ms=$(( ($(date +%s%N) - start) / 1000000 ))
      break
    fi
  done < <(VEK_MUTO=1 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 20 "$build/app/vek" "$elf" "" 2 2>/dev/null)
  [ -n "$ms" ] || { echo "no first guest line seen" >&2; exit 1; }
  echo "start-up to the first guest line: $ms ms"
  times+=("$ms")
  wait 2>/dev/null || true
done
printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print "median: " a[int((NR+1)/2)] " ms"}'
