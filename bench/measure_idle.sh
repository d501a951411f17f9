#!/usr/bin/env bash
# bench/measure_idle.sh [build-folder [seconds]]
# The share of one core that vek uses while the endless demo waits for vsync
# with its window hidden (the default), after a second of warm-up: the
# process's user and system time over the wall time, from /proc.
# VEK_IDLE_IMAGE names another demo image of the build folder: with
# kestrava-demo-picture.elf the guest draws one picture and then only waits
# for vsync, so the figure is the cost of waiting itself; the endless demo
# draws every frame, and its drawing is real load.
set -euo pipefail
build="${1:-$(cd "$(dirname "$0")/.." && pwd)/build}"
seconds="${2:-5}"
elf="$build/${VEK_IDLE_IMAGE:-kestrava-demo-endless.elf}"
[ -x "$build/app/vek" ] && [ -f "$elf" ] || { echo "build vek and vek_demo_images in $build first" >&2; exit 1; }

VEK_MUTO=1 SDL_AUDIODRIVER=dummy "$build/app/vek" "$elf" "" $((seconds + 3)) > /dev/null 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT
sleep 1
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
hz=$(getconf CLK_TCK)
before=$(ticks)
sleep "$seconds"
after=$(ticks)
threads=$(awk '/^Threads:/ {print $2}' "/proc/$pid/status")
rss=$(awk '/^VmRSS:/ {print $2 " " $3}' "/proc/$pid/status")
awk -v t=$((after - before)) -v hz="$hz" -v s="$seconds" \
  'BEGIN {printf "idle use: %.3f of a core over %d s\n", t / hz / s, s}'
echo "threads: $threads, resident: $rss"
