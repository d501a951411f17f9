#!/usr/bin/env bash
# ./run.sh [game.elf [disc.iso [seconds]]]
# Installs what is missing, builds, and runs vek. With no arguments it runs
# the demo title for a few seconds.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/setup.sh"
build="$here/build"
cmake -S "$here" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target vek vek_demo_images
if [ $# -eq 0 ]; then
  set -- "$build/kestrava-demo.elf" "" 5
fi
exec "$build/app/vek" "$@"
