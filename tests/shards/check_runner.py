#!/usr/bin/python3
"""Checks the shard runner and the shard registration on the program built from cases.cpp beside it."""
import argparse
import os
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

ENDS_THE_PROCESS = ("Cases.Aborts", "Cases.Exits")
FAILS = ENDS_THE_PROCESS + ("Cases.Fails",)
EVERY_CASE = ["Cases.First", "Cases.Aborts", "Cases.AfterTheAbort", "Cases.Exits", "Cases.Skips",
              "Cases.Fails", "Cases.Last", "Small/Numbers.Positive/0", "Small/Numbers.Positive/1",
              "Small/Numbers.Positive/2"]

problems = []


def expect(condition, what, output=""):
    if not condition:
        problems.append(what + ("\n--- output:\n" + output if output else ""))


def run_share(args, name, cases, env=None):
    path = os.path.join(args.work, name + ".txt")
    with open(path, "w") as f:
        f.write("\n".join(cases) + "\n")
    done = subprocess.run([args.python, args.runner, path, args.program], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, cwd=args.work, env=env)
    return done.returncode, done.stdout.decode("utf-8", "replace")


def read(path):
    if not os.path.exists(path):
        return ""
    with open(path) as f:
        return f.read()


def check_runner(args):
    # A crash and an exit in one share: every other case still runs, once.
    cases = ["Cases.First", "Cases.Aborts", "Cases.AfterTheAbort", "Cases.Exits", "Cases.Last"]
    code, out = run_share(args, "crashes", cases)
    expect(code == 1, "a share whose process crashed must fail (exit code %d)" % code, out)
    for case in ENDS_THE_PROCESS:
        expect("[  FAILED  ] %s (the process ended while it ran" % case in out, case + " must be named failed", out)
    for case in ("Cases.First", "Cases.AfterTheAbort", "Cases.Last"):
        expect(out.count("[       OK ] " + case) == 1, case + " must run and pass once", out)
        expect(out.count("[ RUN      ] " + case) == 1, case + " must start once", out)

    # A share whose other cases ran and passed passes; what skipped is named with its reason,
    # in the output and in the run's record of skipped cases.
    record = os.path.join(args.work, "skipped-cases.txt")
    env = dict(os.environ, TALP_SKIPPED_CASES=record)
    code, out = run_share(args, "skips", ["Cases.First", "Cases.Skips", "Cases.Last"], env)
    expect(code == 0, "a share with a skipped case among passing ones passes (exit code %d)" % code, out)
    expect("1 of 3 cases skipped:\n  Cases.Skips: skipped on purpose" in out,
           "the skipped case must be named with its reason", out)
    expect(read(record) == "Cases.Skips: skipped on purpose\n", "the record must name the skipped case once: %r"
           % read(record))

    code, out = run_share(args, "only-skips", ["Cases.Skips"], env)
    expect(code == 77, "a share whose every case skipped counts as skipped (exit code %d)" % code, out)
    expect(read(record).count("Cases.Skips: skipped on purpose\n") == 2, "the record must add each share's skips")

    code, out = run_share(args, "skips-and-fails", ["Cases.Skips", "Cases.Fails"])
    expect(code == 1, "a failed case outweighs a skipped one (exit code %d)" % code, out)

    code, out = run_share(args, "passes", ["Cases.First", "Small/Numbers.Positive/1"])
    expect(code == 0, "a share of passing cases passes (exit code %d)" % code, out)

    code, out = run_share(args, "unknown", ["Cases.First", "Cases.NoSuchCase"])
    expect(code == 1, "a listed case that never ran fails the share (exit code %d)" % code, out)
    expect("1 cases did not run:\n  Cases.NoSuchCase" in out, "the case that did not run must be named", out)


def check_registration(args):
    # Three cases a share: the program's ten cases in four shares, run by CTest.
    folder = os.path.join(args.work, "ctest")
    os.makedirs(folder)
    script = os.path.join(folder, "shards.cmake")
    subprocess.run([args.cmake, "-D", "EXE=" + args.program, "-D", "OUT=" + script, "-D", "NAME=cases",
                    "-D", "LABEL=shards", "-D", "WORKDIR=" + folder, "-D", "XDG=" + folder, "-D", "CASES=3",
                    "-D", "WEIGHT=1", "-D", "PYTHON=" + args.python, "-D", "RUNNER=" + args.runner,
                    "-P", args.register], check=True)
    shares = {}
    lists = script + ".cases"
    for name in sorted(os.listdir(lists)):
        with open(os.path.join(lists, name)) as f:
            shares["cases." + name.replace(".txt", "")] = f.read().split()
    dealt = sorted(case for cases in shares.values() for case in cases)
    expect(dealt == sorted(EVERY_CASE), "every enabled case must be in one share exactly: %s" % dealt)
    with open(os.path.join(folder, "CTestTestfile.cmake"), "w") as f:
        f.write("include([==[%s]==])\n" % script)
    results = os.path.join(folder, "results.xml")
    subprocess.run([args.ctest, "--test-dir", folder, "--output-junit", results], stdout=subprocess.PIPE,
                   stderr=subprocess.STDOUT)
    statuses = {}
    for case in ET.parse(results).getroot().iter("testcase"):
        if case.find("skipped") is not None:
            status = "skipped"
        elif case.find("failure") is not None or case.get("status") == "fail":
            status = "failed"
        else:
            status = "passed"
        statuses[case.get("name").rsplit("_of_", 1)[0]] = status
    expect(len(statuses) == 4, "ten cases at three a share make four tests: %s" % sorted(statuses))
    for name, cases in shares.items():
        if any(case in FAILS for case in cases):
            wanted = "failed"
        elif cases == ["Cases.Skips"]:
            wanted = "skipped"
        else:
            wanted = "passed"
        got = statuses.get(name, "missing")
        expect(got == wanted, "%s (%s) must be %s, CTest says %s" % (name, " ".join(cases), wanted, got))


def main():
    parser = argparse.ArgumentParser()
    for option in ("program", "runner", "register", "cmake", "ctest", "python", "work"):
        parser.add_argument("--" + option, required=True)
    args = parser.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    check_runner(args)
    check_registration(args)
    for problem in problems:
        print("shard runner check: " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
