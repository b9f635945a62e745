#!/usr/bin/env bash
# Runs every test program of a build whole in one process, three times, in a new order each round
# (--gtest_shuffle --gtest_repeat=3), so a case that depends on what an earlier case or
# round left behind fails here even though CTest's one-case-per-process runs pass.
# Each program runs in its own folder with its own scratch data folder, as under CTest.
# Usage: run-tests-shuffled.sh [-j JOBS] [-t SECONDS] [-s SEED] [-r ROUNDS] [PROGRAM_NAME...]
#   e.g. run-tests-shuffled.sh -j 4 -s 4242 test_bindings test_scripting
# Without -s each program picks its own seed from the clock; the log and a failure's lines name
# it, so that order can be run again with -s.
# Logs go to BUILD_DIR/shuffled-logs/; the exit status is 1 when any program failed.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${BUILD_DIR:-build}")
jobs=4
limit=2700 # three rounds of the shell program take over 15 minutes on a loaded machine
seed=0
rounds=3
while getopts "j:t:s:r:" opt; do
  case $opt in
    j) jobs=$OPTARG ;;
    t) limit=$OPTARG ;;
    s) seed=$OPTARG ;;
    r) rounds=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))

logs="$build/shuffled-logs"
mkdir -p "$logs"
if [ $# -gt 0 ]; then
  names=("$@")
else
  mapfile -t names < <(find "$build/tests" -maxdepth 3 -type f -name 'test_*' -perm -u+x -printf '%f\n' | sort)
fi
[ ${#names[@]} -gt 0 ] || { echo "no test programs under $build/tests" >&2; exit 2; }

run_one() {
  local name=$1 program
  program=$(find "$build/tests" -maxdepth 3 -type f -name "$name" -perm -u+x | head -n 1)
  if [ -z "$program" ]; then
    echo "MISSING $name"
    return 0
  fi
  local dir log
  dir=$(dirname "$program")
  log="$logs/$name.log"
  mkdir -p "$dir/xdg-data-shuffled"
  if (cd "$dir" && XDG_DATA_HOME="$dir/xdg-data-shuffled" timeout --kill-after=30 "$limit" \
        "$program" --gtest_shuffle --gtest_repeat="$rounds" --gtest_random_seed="$seed" >"$log" 2>&1); then
    echo "ok      $name (seed $(grep -m1 -oP "with a seed of \K[0-9]+" "$log"))"
  else
    echo "FAILED  $name (exit $?, $log)"
    grep -E "^\[  FAILED  \]|Randomizing tests' orders with a seed of" "$log" | sort -u | head -n 20 | sed 's/^/        /'
  fi
}
export -f run_one
export build logs limit seed rounds

results=$(printf '%s\n' "${names[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$1"' _ {})
echo "$results"
! grep -qE '^(FAILED|MISSING)' <<<"$results"
