#!/usr/bin/python3
"""Runs a share of a GoogleTest program's cases in one process, as CTest's test of that share.

When the process ends while a case runs (a crash, a sanitizer report, an exit), the case is
reported failed and the cases the process never reached run in a new process, so that one
crash hides no other case. A skipped case is reported by name with the reason it gave. A share
whose every case skipped counts as skipped (exit code 77, the test's SKIP_RETURN_CODE); one
where some cases ran and passed passes, since CTest could only call the whole share "not run":
where TALP_SKIPPED_CASES names a file, each skipped case is added to it as a line
"CASE: reason", for the run's own summary of what skipped.

Usage: run-test-shard.py CASES_FILE PROGRAM [ARGUMENT...]
CASES_FILE holds the full names of the share's cases, one a line.
"""
import os
import re
import subprocess
import sys

SKIPPED_EXIT = 77
# Searched anywhere in a line: a case's output that ends without a line break runs into them.
RUN = re.compile(r"\[ RUN      \] ([^\s,]+)$")
# A failed case's line may add its parameter (", where GetParam() = ...").
ENDED = re.compile(r"\[ *(OK|FAILED|SKIPPED) *\] ([^\s,]+)(, where .*)?( \(\d+ ms\))?$")
# GoogleTest's line before a skip's message: "file:line: Skipped".
SKIP_PLACE = re.compile(r":\d+: Skipped$")


def how_it_ended(code):
    if code < 0:
        return "signal %d" % -code
    return "exit code %d" % code


def run(program, arguments, cases, results, reasons):
    """Runs the cases in one process; returns its exit code and the cases it never started.
    reasons gets the first line of each skipped case's message."""
    env = dict(os.environ)
    for name in ("GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX"):
        env.pop(name, None)
    env["GTEST_FILTER"] = ":".join(cases)
    started = []
    # The skip message's first line comes after its place.
    message_next = False
    process = subprocess.Popen([program] + arguments, env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT)
    for raw in process.stdout:
        sys.stdout.buffer.write(raw)
        line = raw.decode("utf-8", "replace").rstrip("\n")
        m = RUN.search(line)
        if m:
            started.append(m.group(1))
            message_next = False
            continue
        m = ENDED.search(line)
        if m:
            results[m.group(2)] = m.group(1)
            message_next = False
            continue
        if SKIP_PLACE.search(line):
            message_next = True
        elif message_next and line.strip() and started:
            reasons.setdefault(started[-1], line.strip())
            message_next = False
    code = process.wait()
    sys.stdout.flush()
    for case in started:
        if case not in results:
            results[case] = "CRASHED"
            print("[  FAILED  ] %s (the process ended while it ran: %s)" % (case, how_it_ended(code)))
    begun = set(started)
    return code, [case for case in cases if case not in begun]


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1]) as f:
        cases = [line.strip() for line in f if line.strip()]
    program, arguments = argv[2], argv[3:]
    results = {}
    reasons = {}
    codes = []
    remaining = cases
    while remaining:
        code, rest = run(program, arguments, remaining, results, reasons)
        codes.append(code)
        if not rest or len(rest) == len(remaining):
            break
        print("[  SHARD   ] the process ended (%s) before %d of its cases; they run in a new process:\n  %s"
              % (how_it_ended(code), len(rest), "\n  ".join(rest)))
        sys.stdout.flush()
        remaining = rest
    not_run = [case for case in cases if case not in results]
    failed = [case for case in cases if results.get(case) in ("FAILED", "CRASHED")]
    skipped = [case for case in cases if results.get(case) == "SKIPPED"]
    if not_run:
        print("[  SHARD   ] %d cases did not run:\n  %s" % (len(not_run), "\n  ".join(not_run)))
    told = ["%s: %s" % (case, reasons.get(case, "no reason given")) for case in skipped]
    if skipped:
        print("[  SHARD   ] %d of %d cases skipped:\n  %s" % (len(skipped), len(cases), "\n  ".join(told)))
        record = os.environ.get("TALP_SKIPPED_CASES")
        if record:
            # One write of whole lines in append mode: shares running at once do not mix lines.
            with open(record, "a") as f:
                f.write("".join(line + "\n" for line in told))
    if failed:
        print("[  SHARD   ] %d cases failed:\n  %s" % (len(failed), "\n  ".join(failed)))
    if failed or not_run or any(code != 0 for code in codes):
        return 1
    return SKIPPED_EXIT if skipped and len(skipped) == len(cases) else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
