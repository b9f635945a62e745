#!/usr/bin/env bash
# Sets up a fresh machine, builds, and runs the whole test suite through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
cd "${BUILD_DIR:-build}"
# TEST_JOBS sets CTest's parallel tests (default: one per core).
ctest --output-on-failure -j "${TEST_JOBS:-$(nproc)}" --timeout 600 "$@"
