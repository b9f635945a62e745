#!/usr/bin/env bash
# Builds the tests with AddressSanitizer + UndefinedBehaviorSanitizer (Debug, clang) in
# build-asan/ and runs them with leak detection on and stack-use-after-return checks.
# SAN_LABELS (a CTest label regex) limits the run to some test folders; empty runs all.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
dir=${SAN_BUILD_DIR:-build-asan}
scripts/configure-sanitized.sh "$dir"
cmake --build "$dir" -j "$(nproc)"

# The dynamic TLS of libraries loaded with dlopen (the GL driver) is not tracked: the tracker
# kept a stale block of the driver, and LeakSanitizer's tracer crashed reading it at exit
# ("Tracer caught signal 11") in drawing cases, deterministically under CTest on two cores.
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1:intercept_tls_get_addr=0"
# Leaks inside third-party libraries only, each entry naming its library.
export LSAN_OPTIONS="suppressions=$root/scripts/lsan-third-party.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$root/scripts/ubsan-third-party.supp"
cd "$dir"
# Each case runs once. A case may run a second time only when its failure is LeakSanitizer's
# own tracer failing at exit ("LeakSanitizer has encountered a fatal error", "Tracer caught
# signal"), which on a loaded machine now and then happens and says nothing of the code; a
# case with a sanitizer report, or failing any other way, fails the stage. So does a run
# that ran no case.
args=(--output-on-failure -j "$(nproc)" --timeout 600)
if [ -n "${SAN_LABELS:-}" ]; then args+=(-L "$SAN_LABELS"); fi
results="$PWD/sanitized-results.xml"
rm -f "$results"
ctest "${args[@]}" --output-junit "$results" "$@" || true
if [ ! -s "$results" ]; then
  echo "sanitized: CTest wrote no results" >&2
  exit 1
fi
retry=$(/usr/bin/python3 "$root/scripts/sanitized-results.py" "$results")
if [ -n "$retry" ]; then
  echo "sanitized: running again after a tracer crash at exit: $retry"
  ctest "${args[@]}" -R "$retry" "$@"
fi
