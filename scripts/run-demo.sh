#!/usr/bin/env bash
# Sets up a fresh machine, builds, and runs the client on the bundled demo.
# Headless unless a display is available; extra arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
exe="${BUILD_DIR:-build}/game/linux/corvane_halder"
args=("$@")
if [ -z "${DISPLAY:-}" ] && [ ${#args[@]} -eq 0 ]; then
  args=(--headless --frames 120 --screenshot build/demo.png)
fi
"$exe" samples/demo "${args[@]}"
if [ -z "${DISPLAY:-}" ] && [ $# -eq 0 ]; then
  echo "run-demo: the last frame is in build/demo.png"
fi
