#!/usr/bin/python3
"""Reads the JUnit file of a sanitized CTest run and sorts its failures.

A case whose output holds a sanitizer report is a finding. A case that failed only with
LeakSanitizer's tracer crash at exit, which says nothing of the code, may run once more.
Prints the CTest regex of the cases to run again (empty when none) and exits 0; exits 1
with the reasons when a case failed otherwise or when the run ran no case at all.

Usage: sanitized-results.py RESULTS.xml
"""
import re
import sys
import xml.etree.ElementTree as ET

REPORT = re.compile(r"ERROR: (Address|Leak|Memory|Thread|UndefinedBehavior)Sanitizer|runtime error:|"
                    r"SUMMARY: \w+Sanitizer|WARNING: ThreadSanitizer")
TRACER = re.compile(r"LeakSanitizer has encountered a fatal error|Tracer caught signal")


def main(path):
    cases = ET.parse(path).getroot().iter("testcase")
    ran, retry, findings = 0, [], []
    for case in cases:
        name = case.get("name", "")
        if case.find("skipped") is not None or case.get("status") in ("notrun", "disabled"):
            continue
        ran += 1
        if case.find("failure") is None and case.find("error") is None:
            continue
        output = "".join(node.text or "" for node in case.iter("system-out"))
        if REPORT.search(output):
            findings.append(name + ": sanitizer report")
        elif TRACER.search(output):
            retry.append(name)
        else:
            findings.append(name + ": failed")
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
