#!/usr/bin/env bash
# Configures a clang build with AddressSanitizer, UndefinedBehaviorSanitizer and the fuzz
# targets (their coverage hooks cost the tests little), so the sanitizer tests and the fuzz
# stage can share one build folder. File by file, unlike scripts/build.sh: in the unity layout
# LeakSanitizer's tracer crashed at exit in a few UI cases run under CTest ("Tracer caught
# signal 11"), with nothing found in the code; TALP_SAN_UNITY=ON tries it anyway.
# Usage: configure-sanitized.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:?usage: configure-sanitized.sh BUILD_DIR}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
  -DTALP_BUILD_FUZZ=ON -DTALP_BUILD_BENCH=OFF \
  -DCMAKE_UNITY_BUILD="${TALP_SAN_UNITY:-OFF}" -DCMAKE_UNITY_BUILD_BATCH_SIZE="${TALP_UNITY_BATCH:-8}" >/dev/null
