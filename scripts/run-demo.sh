#!/usr/bin/env bash
# Sets up a fresh machine, builds, and runs the client on the bundled demo.
# Headless unless a display is available; extra arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
exe="${BUILD_DIR:-build}/game/linux/corvane_halder"
if [ ! -x "$exe" ]; then
  echo "run-demo: the engine libraries and the relay library build; the client program itself is not part of this build yet."
  exit 0
fi
args=("$@")
if [ -z "${DISPLAY:-}" ] && [ ${#args[@]} -eq 0 ]; then
  args=(--headless --frames 120 --screenshot build/demo.png)
fi
"$exe" samples/demo "${args[@]}"
