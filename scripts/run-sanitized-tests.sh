#!/usr/bin/env bash
# Builds the tests with AddressSanitizer + UndefinedBehaviorSanitizer (Debug, clang) in
# build-asan/ and runs them with leak detection on and stack-use-after-return checks.
# SAN_LABELS (a CTest label regex) limits the run to some test folders; empty runs all but the
# tests labelled plain_build (SAN_ALL=1: those too).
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
# Leaks inside third-party libraries only. Frame-pointer stacks of the blocks GLib (or the
# web engine) allocates end at its allocator, which is then all an entry can name
# (lsan-fast-unwind.supp).
# The programs in full_stacks unwind every frame (slower) and need no such entry, so a block
# the project leaks inside a GLib callback is reported even when GLib allocated it (g_strdup).
# Not for programs that run the Lua JIT: its traces register unwind tables, and the first
# full unwind after one sorts them in a malloc under libgcc's lock, which then deadlocks.
full_stacks=(test_webview)
options="$(cd "$dir" && pwd)/sanitizer-options"
mkdir -p "$options"
rm -f "$options"/*
cat scripts/lsan-third-party.supp scripts/lsan-fast-unwind.supp >"$options/fast-unwind.supp"
for program in "${full_stacks[@]}"; do
  echo "fast_unwind_on_malloc=0" >"$options/$program.asan"
  echo "suppressions=$root/scripts/lsan-third-party.supp" >"$options/$program.lsan"
done
# %b is the program's name: each program reads the file made for it above, if any.
export ASAN_OPTIONS="$ASAN_OPTIONS:include_if_exists=$options/%b.asan"
export LSAN_OPTIONS="suppressions=$options/fast-unwind.supp:print_suppressions=0:include_if_exists=$options/%b.lsan"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$root/scripts/ubsan-third-party.supp"
# The suppressions must not hide the project's own leaks: a program that leaks inside GLib
# callbacks on purpose must be reported with the options of either kind of program. The
# block made with new is reported both ways; the one GLib allocates (g_strdup) only with
# full stacks, fast stacks being unable to tell it from GLib's own.
# LeakSanitizer scans conservatively: a stale copy of the pointer on a stack can hide the
# leak from one run (seen once in a CI run), so a probe counts as failed when three miss it.
probe_once() {
  local out frame
  out=$("$dir/tests/sanitizer/sanitizer_callback_leak" 2>&1) && return 1
  for frame in "$@"; do
    grep -q "in (anonymous namespace)::$frame" <<<"$out" || return 1
  done
}
probe() {
  probe_once "$@" || probe_once "$@" || probe_once "$@"
}
probe dropRecord ||
  { echo "sanitized: a leak inside a GLib callback was not reported (fast unwinding)" >&2; exit 1; }
ASAN_OPTIONS="$ASAN_OPTIONS:include=$options/${full_stacks[0]}.asan" \
LSAN_OPTIONS="$LSAN_OPTIONS:include=$options/${full_stacks[0]}.lsan" probe dropRecord dropCopy ||
  { echo "sanitized: a leak inside a GLib callback was not reported (full stacks)" >&2; exit 1; }
# A library that unloads itself keeps its frames in a report: the programs keep every library
# mapped (cmake/KeepModulesMapped.c), else its leak shows as "<unknown module>".
module_probe() {
  local out
  out=$("$dir/tests/sanitizer/sanitizer_module_leak" "$dir/tests/sanitizer/sanitizer_unloaded_module.so" 2>&1) &&
    return 1
  grep -q "in keepGrownBlock" <<<"$out"
}
module_probe || module_probe || module_probe ||
  { echo "sanitized: a leak of an unloaded library did not name its frames" >&2; exit 1; }
cd "$dir"
# Each test (a share of a program's cases, see configure-sanitized.sh) runs once. A test may
# run a second time only when its failure is LeakSanitizer's own tracer failing at exit
# ("LeakSanitizer has encountered a fatal error", "Tracer caught signal"), which on a loaded
# machine now and then happens and says nothing of the code; a test with a sanitizer report,
# or failing any other way, fails the stage. So does a run that ran no case.
# A failed test keeps its output's head (the cases that ran) and tail (the sanitizer report at
# exit, the failed cases' list) even when a whole shard's output is long.
# TEST_JOBS sets CTest's parallel tests (default: one per core).
args=(--output-on-failure -j "${TEST_JOBS:-$(nproc)}" --timeout 600 --test-output-truncation middle
  --test-output-size-passed 8192 --test-output-size-failed 1048576)
if [ -n "${SAN_LABELS:-}" ]; then args+=(-L "$SAN_LABELS"); fi
# Tests labelled plain_build are left to the optimised build's stage (cmake/Talp.cmake says
# which and why); SAN_ALL=1 runs them sanitized too.
if [ -z "${SAN_ALL:-}" ]; then args+=(-LE plain_build); fi
results="$PWD/sanitized-results.xml"
rm -f "$results"
# Each share of a program's cases adds its skipped cases here, which CTest's summary could only
# call whole shares not run: the stage ends by naming them and why.
skipped="$PWD/skipped-cases.txt"
rm -f "$skipped"
export TALP_SKIPPED_CASES="$skipped"
tell_skipped() {
  if [ -s "$skipped" ]; then
    echo "sanitized: cases that skipped ($(sort -u "$skipped" | wc -l)), each with its reason:"
    sort -u "$skipped" | sed 's/^/  /'
  fi
}
trap tell_skipped EXIT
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
