#!/usr/bin/env bash
# bench/measure_startup.sh [build-folder [runs]]
# Milliseconds from the start of vek to the first picture it shows (the
# endless demo's film, its first picture), with VEK_MUTO=1 and headless SDL
# drivers; one line per run, then the median. Each run is bounded
# (VEK_STARTUP_TIMEOUT seconds, 60 by default) and its vek is stopped as soon
# as the picture is seen.
set -euo pipefail
build="${1:-$(cd "$(dirname "$0")/.." && pwd)/build}"
runs="${2:-5}"
limit="${VEK_STARTUP_TIMEOUT:-60}"
elf="$build/kestrava-demo-endless.elf"
[ -x "$build/app/vek" ] && [ -f "$elf" ] || { echo "build vek and vek_demo_images in $build first" >&2; exit 1; }
build=$(cd "$build" && pwd)
elf="$build/kestrava-demo-endless.elf"

now_ns() { date +%s%N; }

# vek leaves its memory cards and black-box saves in the current folder: the
# runs go in a folder of their own, removed at the end.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

times=()
for _ in $(seq "$runs"); do
  start=$(now_ns)
  deadline=$((start + limit * 1000000000))
  # No time limit of vek's own (0): timeout bounds the run, and the run is
  # stopped at the first picture. VEK_FOTO (with no periodic shot) makes the
  # hidden window take every picture, as a shown one would.
  coproc VEK { exec env VEK_MUTO=1 VEK_FINESTRA= VEK_FOTO="$work/shot" VEK_FOTO_OGNI=0 \
    SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    timeout "$limit" "$build/app/vek" "$elf" "" 0 2>/dev/null; }
  vek_pid=$VEK_PID
  exec {from_vek}<&"${VEK[0]}"
  ms=""
  while :; do
    left_s=$(( (deadline - $(now_ns)) / 1000000000 ))
    [ "$left_s" -gt 0 ] || break
    IFS= read -r -t "$left_s" line <&"$from_vek" || break
    if [[ "$line" == "[vek] first picture shown"* ]]; then
      ms=$(( ($(now_ns) - start) / 1000000 ))
      break
    fi
  done
  kill "$vek_pid" 2>/dev/null || true
  wait "$vek_pid" 2>/dev/null || true
  exec {from_vek}<&-
  [ -n "$ms" ] || { echo "no picture shown within $limit s" >&2; exit 1; }
  echo "start-up to the first picture shown: $ms ms"
  times+=("$ms")
done
printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print "median: " a[int((NR+1)/2)] " ms"}'
