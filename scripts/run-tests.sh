#!/usr/bin/env bash
# Sets up a fresh machine, builds, and runs the whole test suite through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
cd "${BUILD_DIR:-build}"
# Each share of a program's cases (TALP_TEST_SHARDS) adds its skipped cases here, which CTest's
# summary could only call whole shares not run: the run ends by naming them and why.
skipped="$PWD/skipped-cases.txt"
rm -f "$skipped"
export TALP_SKIPPED_CASES="$skipped"
# TEST_JOBS sets CTest's parallel tests (default: one per core).
status=0
ctest --output-on-failure -j "${TEST_JOBS:-$(nproc)}" --timeout 600 "$@" || status=$?
if [ -s "$skipped" ]; then
  echo "Cases that skipped ($(sort -u "$skipped" | wc -l)), each with its reason:"
  sort -u "$skipped" | sed 's/^/  /'
fi
exit $status
