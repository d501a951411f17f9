#!/usr/bin/env bash
# ./run.sh [game.elf [disc.iso [seconds]]]
# Installs what is missing, builds, and runs vek: in a window where a display
# is there (VEK_FINESTRA=1 unless it is set already), headless otherwise.
# With no arguments it runs the demo title's drawing image for a few seconds.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/setup.sh"
build="$here/build"
cmake -S "$here" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target vek vek_demo_images
if [ $# -eq 0 ]; then
  set -- "$build/kestrava-demo-endless.elf" "" 5
fi
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  export VEK_FINESTRA="${VEK_FINESTRA:-1}"
else
  export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-dummy}"
fi
exec "$build/app/vek" "$@"
