#!/usr/bin/env bash
# Builds every libFuzzer target (fuzz/) and runs each for a short bounded time over its seed
# corpus; any crash, leak, sanitizer report or timeout fails the run. A target is a
# fuzz/fuzz_<name>.cpp: each one must be built by fuzz/CMakeLists.txt (talp_fuzz) and have
# seeds from fuzz/make_seeds.py, or the run fails naming it, so a new target cannot be left out.
#   FUZZ_BUILD_DIR  build folder (default build-fuzz; CI shares build-asan, configured alike)
#   FUZZ_BUDGET     fuzzing seconds shared out among the targets (default 208: the stage stays
#                   near two minutes on two cores however many targets there are)
#   FUZZ_SECONDS    seconds per target (default: the budget shared among all targets, at least 3)
#   FUZZ_TARGETS    space-separated target names (default: all, e.g. "image zip")
# Run one target longer by hand:
#   FUZZ_TARGETS=image FUZZ_SECONDS=600 scripts/run-fuzz.sh
# A run that failed only because the leak checker's own tracer crashed runs again (three runs at
# most); every run keeps its log and inputs ($t.run<N>.log, artifacts/<target>/run<N>/).
# scripts/run-fuzz.sh --self-test checks that decision on sample reports and exits.
set -euo pipefail
cd "$(dirname "$0")/.."

# Whether a failed run's log shows the leak checker's tracer crashing and no other failure:
# the tracer can crash while it stops the threads (a thread starting or ending under it), which
# says nothing about the code; any sanitizer or libFuzzer report beside it is a failure of its own.
tracer_failed_alone() {
  grep -q "Tracer caught signal" "$1" || return 1
  ! grep -qE "ERROR: (AddressSanitizer|UndefinedBehaviorSanitizer|LeakSanitizer: detected|libFuzzer)|runtime error:|SUMMARY: " "$1"
}

decision_self_test() {
  local dir status=0 name want
  dir=$(mktemp -d)
  printf '%s\n' "Tracer caught signal 11: addr=0x0 pc=0x4f5e2c sp=0x7f3a1c2fed00" \
    "==4711==LeakSanitizer has encountered a fatal error." \
    "==4711==HINT: For debugging, try setting environment variable LSAN_OPTIONS=verbosity=1:log_threads=1" \
    "artifact_prefix='/w/artifacts/image/run1/'; Test unit written to /w/artifacts/image/run1/crash-0a1b" >"$dir/tracer"
  { cat "$dir/tracer"; echo "==4711==ERROR: AddressSanitizer: heap-use-after-free on address 0x602000000010"; } >"$dir/tracer-and-asan"
  { cat "$dir/tracer"; echo "==4711==ERROR: LeakSanitizer: detected memory leaks"; } >"$dir/tracer-and-leak"
  { cat "$dir/tracer"; echo "==4711== ERROR: libFuzzer: deadly signal"; } >"$dir/tracer-and-signal"
  { cat "$dir/tracer"; echo "talp/render/Image.cpp:88:12: runtime error: shift exponent 40 is too large"; } >"$dir/tracer-and-ub"
  { cat "$dir/tracer"; echo "SUMMARY: AddressSanitizer: 24 byte(s) leaked in 1 allocation(s)."; } >"$dir/tracer-and-summary"
  echo "==4711== ERROR: libFuzzer: timeout after 10 seconds" >"$dir/timeout"
  echo "#1024 DONE cov: 310 ft: 800 corp: 40/2Kb exec/s: 512 rss: 90Mb" >"$dir/no-sign"
  for name in tracer:yes tracer-and-asan:no tracer-and-leak:no tracer-and-signal:no tracer-and-ub:no \
    tracer-and-summary:no timeout:no no-sign:no; do
    want=${name#*:}
    name=${name%%:*}
    if tracer_failed_alone "$dir/$name"; then got=yes; else got=no; fi
    if [ "$got" != "$want" ]; then
      echo "fuzz: self-test: a run whose log is \"$name\" would run again: $got, should: $want" >&2
      status=1
    fi
  done
  rm -rf "$dir"
  return $status
}
if [ "${1:-}" = "--self-test" ]; then
  decision_self_test && echo "fuzz: self-test passed"
  exit
fi
decision_self_test
root=$PWD
dir=${FUZZ_BUILD_DIR:-build-fuzz}
all=$(cd fuzz && ls fuzz_*.cpp | sed 's/^fuzz_//; s/\.cpp$//')
targets=${FUZZ_TARGETS:-$all}
scripts/configure-sanitized.sh "$dir"
# Every target file is a target of the build.
built=" $(sed -n 's/^TALP_FUZZ_TARGETS:INTERNAL=//p' "$dir/CMakeCache.txt" | tr ';' ' ') "
missing=()
for t in $all; do
  [[ "$built" == *" fuzz_$t "* ]] || missing+=("fuzz/fuzz_$t.cpp")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "fuzz: not built by fuzz/CMakeLists.txt (talp_fuzz): ${missing[*]}" >&2
  exit 1
fi
# Only the targets that run are built.
if [ -n "${FUZZ_TARGETS:-}" ]; then
  cmake --build "$dir" -j "$(nproc)" --target $(printf 'fuzz_%s ' $targets)
else
  cmake --build "$dir" -j "$(nproc)" --target fuzz_all
fi

dir=$(cd "$dir" && pwd)
work="$dir/fuzz-run"
rm -rf "$work"
mkdir -p "$work"
/usr/bin/python3 fuzz/make_seeds.py "$work/seeds" >/dev/null
# Every target starts from seeds: without them a few seconds rarely get past its input's first
# checks.
unseeded=()
for t in $all; do
  [ -n "$(ls -A "$work/seeds/$t" 2>/dev/null)" ] || unseeded+=("$t")
done
if [ ${#unseeded[@]} -gt 0 ]; then
  echo "fuzz: no seeds from fuzz/make_seeds.py for: ${unseeded[*]}" >&2
  exit 1
fi

# Shared among all the targets, also when only some run.
count=$(echo $all | wc -w)
seconds=${FUZZ_SECONDS:-$(( ${FUZZ_BUDGET:-208} / count > 3 ? ${FUZZ_BUDGET:-208} / count : 3 ))}
echo "fuzz: $count targets, ${seconds} s each"
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan-third-party.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$root/scripts/ubsan-third-party.supp"
# One target per core at a time: each fuzzer is single-threaded.
jobs=${FUZZ_JOBS:-$(nproc)}
run_target() {
  local t=$1 corpus="$work/corpus/$1" seeds="$work/seeds/$1"
  mkdir -p "$corpus"
  # New inputs go to the corpus copy; the seeds stay as written. A run after one whose tracer
  # failed starts also from that run's inputs: the input it was checking for leaks may leak.
  local attempt earlier=()
  for attempt in 1 2 3; do
    local artifacts="$work/artifacts/$t/run$attempt" log="$work/$t.run$attempt.log"
    mkdir -p "$artifacts"
    if (cd "$work" && TMPDIR="$PWD" "$dir/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 \
          -rss_limit_mb=2048 -max_len=65536 -close_fd_mask=1 -print_final_stats=1 \
          -artifact_prefix="$artifacts/" "$corpus" $seeds "${earlier[@]}") >"$log" 2>&1; then
      cp "$log" "$work/$t.log"
      touch "$work/$t.ok"
      return
    fi
    cp "$log" "$work/$t.log"
    echo "$artifacts" >"$work/$t.artifacts"
    # Twice in a row has been seen.
    tracer_failed_alone "$log" || return
    echo "fuzz: $t: the leak checker's tracer failed, and nothing else; running it again (run $attempt kept: $log, $artifacts/)"
    earlier+=("$artifacts")
  done
}
for t in $targets; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  echo "fuzz: $t for ${seconds}s"
  run_target "$t" &
done
wait
failed=()
for t in $targets; do
  if [ -e "$work/$t.ok" ]; then
    grep -E "stat::number_of_executed_units" "$work/$t.log" | sed "s/^/fuzz: $t /" || true
  else
    echo "fuzz: $t FAILED; the input is in $(cat "$work/$t.artifacts" 2>/dev/null || echo "$work/artifacts/$t")/, the report:"
    grep -E "ERROR|SUMMARY|==[0-9]+==|#[0-9]+ 0x" "$work/$t.log" | head -40 || tail -40 "$work/$t.log"
    failed+=("$t")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failing targets: ${failed[*]}"
  exit 1
fi
echo "fuzz: every target ran clean"
