#!/usr/bin/env bash
# Builds the engine, the relay library and the tests of the folders that run threads with
# ThreadSanitizer (Debug, clang) in build-tsan/ and runs those tests. Reports whose stacks lie
# only in third-party libraries are suppressed by scripts/tsan-third-party.supp.
# TSAN_LABELS (a CTest label regex) narrows the run; JOBS sets build and test parallelism.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
dir=${TSAN_BUILD_DIR:-build-tsan}
jobs=${JOBS:-$(nproc)}
labels=(relay network netbind audio images armature extensions voice scene game gamenet store extra startup)

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
  -DTALP_SANITIZE_THREAD=ON -DTALP_BUILD_BENCH=OFF \
  -DCMAKE_UNITY_BUILD="${TALP_UNITY:-ON}" -DCMAKE_UNITY_BUILD_BATCH_SIZE="${TALP_UNITY_BATCH:-16}" >/dev/null

# Only the programs these labels run.
targets=(velorix corvane_halder test_shell)
for l in "${labels[@]}"; do targets+=("test_$l"); done
# Program runs whose engine threads are still at work when the run ends, and concurrent HTTPS.
program_runs='^Runs/BusyExitTest\.|^ConcurrentHttps\.'
cmake --build "$dir" -j "$jobs" --target "${targets[@]}"

# halt_on_error stays off so one run lists every race; CTest fails a case on any report
# through the exit code.
export TSAN_OPTIONS="suppressions=$root/scripts/tsan-third-party.supp:second_deadlock_stack=1:exitcode=66:history_size=4:report_signal_unsafe=0"
regex=$(IFS='|'; echo "^(${TSAN_LABELS:-${labels[*]}})\$")
cd "$dir"
status=0
ctest --output-on-failure -j "$jobs" --timeout 900 -L "$regex" "$@" || status=$?
ctest --output-on-failure -j "$jobs" --timeout 900 -R "$program_runs" "$@" || status=$?
exit "$status"
