#!/usr/bin/python3
"""Reads the JUnit file of a sanitized CTest run and sorts its failures.

A CTest test is one GoogleTest case or, with TALP_TEST_SHARDS, a share of a program's cases
run in one process. A test whose output holds a sanitizer report is a finding. A test that
failed only with LeakSanitizer's tracer crash at exit, which says nothing of the code, may
run once more. Prints the CTest regex of the tests to run again (empty when none) and exits
0; exits 1 with the reasons, naming the GoogleTest cases that failed, when a test failed
otherwise or when the run ran no case at all.

Usage: sanitized-results.py RESULTS.xml
"""
import re
import sys
import xml.etree.ElementTree as ET

REPORT = re.compile(r"ERROR: (Address|Leak|Memory|Thread|UndefinedBehavior)Sanitizer|runtime error:|"
                    r"SUMMARY: \w+Sanitizer|WARNING: ThreadSanitizer")
TRACER = re.compile(r"LeakSanitizer has encountered a fatal error|Tracer caught signal")
GTEST = re.compile(r"^\[==========\] Running \d+ tests?", re.M)
PASSED = re.compile(r"^\[  PASSED  \] (\d+) tests?\.", re.M)
FAILED = re.compile(r"^\[  FAILED  \] ([^\s,]+\.[^\s,]+)", re.M)
RUN = re.compile(r"^\[ RUN      \] (\S+)", re.M)
ENDED = re.compile(r"^\[ {7}OK \]|^\[  FAILED  \]|^\[  SKIPPED \]", re.M)


def ran_a_case(output, failed):
    """Whether a test ran at least one case that was not skipped."""
    if not GTEST.search(output):
        return True  # not a GoogleTest program
    if failed:
        return True
    passed = PASSED.search(output)
    return passed is None or int(passed.group(1)) > 0


def failed_cases(output):
    """The GoogleTest cases a failed test names: those reported failed, else the one that was
    running when the process ended."""
    names = list(dict.fromkeys(FAILED.findall(output)))
    if names:
        return names
    runs = list(RUN.finditer(output))
    if runs and not ENDED.search(output, runs[-1].end()):
        return [runs[-1].group(1) + " (did not finish)"]
    return []


def main(path):
    cases = ET.parse(path).getroot().iter("testcase")
    ran, retry, findings = 0, [], []
    for case in cases:
        name = case.get("name", "")
        if case.find("skipped") is not None or case.get("status") in ("notrun", "disabled"):
            continue
        failed = case.find("failure") is not None or case.find("error") is not None
        output = "".join(node.text or "" for node in case.iter("system-out"))
        if ran_a_case(output, failed):
            ran += 1
        if not failed:
            continue
        cases_named = "".join("\n    " + case_name for case_name in failed_cases(output))
        if REPORT.search(output):
            findings.append(name + ": sanitizer report" + cases_named)
        elif TRACER.search(output):
            retry.append(name)
        else:
            findings.append(name + ": failed" + cases_named)
    if ran == 0:
        print("sanitized: no test ran (every case skipped, or the label filter matched nothing)", file=sys.stderr)
        return 1
    if findings:
        print("sanitized: failing cases:\n  " + "\n  ".join(findings), file=sys.stderr)
        return 1
    if retry:
        print("^(" + "|".join(re.escape(name) for name in retry) + ")$")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
