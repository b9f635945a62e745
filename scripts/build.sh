#!/usr/bin/env bash
# Configures and builds everything (engine, program, relay library, tests, benchmarks) in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
# A developer's tests build at a modest optimisation level with line tables, and everything as a
# unity build (see cmake/Talp.cmake; TALP_UNITY=OFF builds file by file) to keep a 2-core build
# short. CI sets BUILD_TYPE=Release (CMake's -O3 -DNDEBUG, no debug information): the tests then
# run on the optimised build a player gets, and no second compile of the engine checks it.
# TALP_TEST_SHARDS=ON (CI) runs each program's cases in a few processes instead of one each.
# TALP_TEST_FOLDERS (test folder names, separated by ";") builds only those tests; empty: all.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DCMAKE_UNITY_BUILD="${TALP_UNITY:-ON}" -DCMAKE_UNITY_BUILD_BATCH_SIZE="${TALP_UNITY_BATCH:-16}" \
  -DTALP_TEST_SHARDS="${TALP_TEST_SHARDS:-OFF}" -DTALP_TEST_FOLDERS="${TALP_TEST_FOLDERS:-}" >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"
