#!/usr/bin/env bash
# Configures a clang build with AddressSanitizer, UndefinedBehaviorSanitizer and the fuzz
# targets (their coverage hooks cost the tests little), so the sanitizer tests and the fuzz
# stage can share one build folder. A unity build like scripts/build.sh's (a third less
# compiler time than file by file); TALP_SAN_UNITY=OFF builds file by file. Each test program
# runs its cases in a few processes (TALP_TEST_SHARDS): a sanitized start of a program costs
# more than most cases; TALP_SAN_SHARDS=OFF registers one CTest test per case again. The test
# programs' own code is built at -O0 (the engine at -O1): instrumented and optimised, a test
# unit took two and a half times the compiler time (15 s against 6 s for a unit of the 3D tests).
# Usage: configure-sanitized.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:?usage: configure-sanitized.sh BUILD_DIR}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
  -DTALP_BUILD_FUZZ=ON -DTALP_BUILD_BENCH=OFF -DTALP_TEST_SHARDS="${TALP_SAN_SHARDS:-ON}" \
  -DTALP_SHARED_LIBS="${TALP_SAN_SHARED:-ON}" \
  -DTALP_TEST_CODE_OPTIONS=-O0 \
  -DCMAKE_UNITY_BUILD="${TALP_SAN_UNITY:-ON}" -DCMAKE_UNITY_BUILD_BATCH_SIZE="${TALP_UNITY_BATCH:-16}" >/dev/null
