#!/usr/bin/env bash
# Configures and builds the engine, the program and the relay library optimised (Release at
# -O2) in build-release/, without the tests and benchmarks: what a player runs. A unity build
# as in scripts/build.sh keeps it short on two cores. JOBS sets the parallel jobs (all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-release}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DTALP_BUILD_TESTS=OFF -DTALP_BUILD_BENCH=OFF \
  -DCMAKE_UNITY_BUILD="${TALP_UNITY:-ON}" -DCMAKE_UNITY_BUILD_BATCH_SIZE="${TALP_UNITY_BATCH:-16}" >/dev/null
cmake --build "$BUILD_DIR" -j "${JOBS:-$(nproc)}"
