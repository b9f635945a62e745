#!/usr/bin/python3
"""Fails when a tracked source or header does not compile on its own.

A unity build compiles its sources in batches, so a source that leaves out an include an
earlier file of its batch made still builds there, and then stops a file-by-file build (CMake's
defaults). A header is never compiled alone by any build. This check compiles, with
-fsyntax-only (nothing is written, no compiler cache), in parallel:
  - every tracked source that no build folder given compiles alone, with the flags of the
    batch that holds it (the first source of a batch counts as compiled alone);
  - every tracked header, as a unit of its own that includes it, with the flags of its own
    source (same name, same folder), else of a source of its folder, else of the nearest
    folder above; a header that is the first include of a source compiled alone is proved by
    that source and not compiled again.
The flags are those of each build folder's compile_commands.json, the precompiled standard and
GoogleTest headers included: every unit of the project starts from them, so "on its own" means
without the neighbours a batch gives, not without the headers every unit has. Earlier build
folders are preferred (give the clang one first: it parses faster). A source no build compiles
has no flags, and is named as not checked.

Usage: check-self-contained.py [--jobs N] [--self-test] [--all-sources] BUILD_DIR...
  --all-sources  also compiles the sources a build compiles alone (a file-by-file build's
               check then costs what a unity build's does)
  --self-test  first checks the check itself on a tiny tree of its own (a source and a header
               that compile only beside a neighbour must fail it, and pass once mended)
Exit code: 0 when every file compiles on its own, 1 otherwise (each failing file is named with
the compiler's first lines).
"""
import argparse
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

SOURCE_SUFFIXES = (".c", ".cc", ".cpp")
HEADER_SUFFIXES = (".h", ".hpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
# Options that name an output of the compile: dropped with their value.
OUTPUT_OPTIONS = {"-o", "-MF", "-MT", "-MQ"}
OUTPUT_FLAGS = {"-c", "-MD", "-MMD"}


def tracked_files(root):
    out = subprocess.run(["git", "-C", root, "ls-files", "-z"], capture_output=True, check=True)
    names = [n for n in out.stdout.decode().split("\0") if n]
    return [os.path.join(root, n) for n in names if n.endswith(SOURCE_SUFFIXES + HEADER_SUFFIXES)]


def compiler_arguments(entry):
    """The entry's compile as a list, without its launcher (cmake -E env, ccache)."""
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    i = 0
    while i < len(args):
        a = args[i]
        base = os.path.basename(a)
        if base in ("cmake", "env") or a == "-E" or base == "ccache" or re.match(r"^[A-Z_]+=", a):
            i += 1
            continue
        break
    return args[i:]


def syntax_only(args, source):
    """The compile's arguments, checking `source` (None: standard input) and writing nothing."""
    out, skip = [], False
    for a in args:
        if skip:
            skip = False
            continue
        if a in OUTPUT_OPTIONS:
            skip = True
            continue
        if a in OUTPUT_FLAGS:
            continue
        out.append(a)
    # The unit's own file is the last argument CMake writes.
    out = out[:-1]
    return out + ["-fsyntax-only", source]


def unity_sources(path):
    """The sources a unity batch includes, in order; None when the file is not a batch."""
    if "/Unity/unity_" not in path:
        return None
    sources = []
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                m = INCLUDE.match(line)
                if m:
                    sources.append(os.path.normpath(m.group(1)))
    except OSError:
        return None
    return sources


def project_includes(path, root):
    """The files of the tree a file includes, in order; None for an include from elsewhere."""
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
    except OSError:
        return []
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    found = []
    for line in text.splitlines():
        m = INCLUDE.match(line)
        if not m:
            continue
        name, where = m.group(1), None
        for base in (os.path.dirname(path), root):
            candidate = os.path.normpath(os.path.join(base, name))
            if os.path.isfile(candidate):
                where = candidate
                break
        found.append(where)
    return found


class Builds:
    """What the build folders compile: per source, its flags and whether a build compiles it alone."""

    def __init__(self, build_dirs):
        self.flags = {}  # source -> (arguments, directory), from the first build that has it
        self.alone = set()
        for build in build_dirs:
            path = os.path.join(build, "compile_commands.json")
            with open(path) as f:
                entries = json.load(f)
            for entry in entries:
                file = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
                args = compiler_arguments(entry)
                batch = unity_sources(file)
                for index, source in enumerate(batch if batch is not None else [file]):
                    source = os.path.normpath(os.path.join(entry["directory"], source))
                    self.flags.setdefault(source, (args, entry["directory"]))
                    if batch is None or index == 0:
                        self.alone.add(source)

    def flags_near(self, header, includers):
        """Flags for a header: its own source's, else those of a source that includes it (one
        of its folder first: a header may need the macros or search paths its users get),
        else its folder's, else the nearest folder's above."""
        stem = os.path.splitext(header)[0]
        for suffix in (".cpp", ".cc", ".c"):
            if stem + suffix in self.flags:
                return self.flags[stem + suffix], suffix
        folder = os.path.dirname(header)
        users = sorted((os.path.dirname(s) != folder, s) for s in includers if s in self.flags)
        if users:
            source = users[0][1]
            return self.flags[source], os.path.splitext(source)[1]
        while True:
            near = sorted(s for s in self.flags if os.path.dirname(s) == folder)
            # C++ flags first: a header of a folder of both is included by its C++ files.
            near.sort(key=lambda s: s.endswith(".c"))
            if near:
                return self.flags[near[0]], os.path.splitext(near[0])[1]
            parent = os.path.dirname(folder)
            if parent == folder:
                return None, None
            folder = parent


def compile_alone(job):
    name, args, directory, stdin = job
    try:
        r = subprocess.run(args, cwd=directory, input=stdin, capture_output=True, timeout=300)
    except subprocess.TimeoutExpired:
        return name, False, "timed out after 300 s"
    return name, r.returncode == 0, (r.stdout + r.stderr).decode(errors="replace")


def plan(root, build_dirs, all_sources=False):
    """The compiles to run, and the files that could not be checked."""
    builds = Builds([os.path.abspath(b) for b in build_dirs])
    files = tracked_files(root)
    jobs, unchecked, proven, includers = [], [], set(), {}
    for path in files:
        if not path.endswith(SOURCE_SUFFIXES):
            continue
        included = project_includes(path, root)
        for header in included:
            includers.setdefault(header, []).append(path)
        if path not in builds.flags:
            unchecked.append(path)
            continue
        if included and included[0]:
            proven.add(included[0])
        if path in builds.alone and not all_sources:
            continue
        args, directory = builds.flags[path]
        jobs.append((path, syntax_only(args, path), directory, None))
    for path in files:
        if not path.endswith(HEADER_SUFFIXES) or path in proven:
            continue
        found, suffix = builds.flags_near(path, includers.get(path, []))
        if not found:
            unchecked.append(path)
            continue
        args, directory = found
        language = "c" if suffix == ".c" else "c++"
        unit = ("#include \"%s\"\n" % path).encode()
        jobs.append((path, syntax_only(args, "-")[:-1] + ["-x", language, "-"], directory, unit))
    return jobs, unchecked


def check(root, build_dirs, jobs_count, quiet=False, all_sources=False):
    """Runs the check; returns the files that failed and those not checked."""
    jobs, unchecked = plan(root, build_dirs, all_sources)
    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs_count) as pool:
        for name, ok, output in pool.map(compile_alone, jobs):
            if ok:
                continue
            failed.append(name)
            if not quiet:
                lines = output.splitlines()
                print("%s does not compile on its own:" % os.path.relpath(name, root))
                print("\n".join("  " + line for line in lines[:30]))
    if not quiet:
        for name in unchecked:
            print("not checked, no build compiles it or its folder: %s" % os.path.relpath(name, root))
        print("self-contained: %d files compiled on their own, %d failed, %d not checked" %
              (len(jobs), len(failed), len(unchecked)))
    return failed, unchecked


def self_test(jobs_count):
    """A tree whose unity batch hides a missing include in a source and a header must fail
    naming both; once they include what they use, it passes."""
    compiler = os.environ.get("CXX", "c++")
    with tempfile.TemporaryDirectory(prefix="self-contained-") as tree:
        def write(name, text):
            with open(os.path.join(tree, name), "w") as f:
                f.write(text)
        write("greeting.h", "#pragma once\n#include <string>\ninline std::string greeting() { return \"hi\"; }\n")
        # Uses greeting() and includes nothing: fine after first.cpp in a batch, not alone.
        write("second.cpp", "int second() { return int(greeting().size()); }\n")
        write("first.cpp", "#include \"greeting.h\"\nint first() { return int(greeting().size()); }\n")
        # Proven by its source, which includes it first.
        write("own.h", "#pragma once\n#include \"greeting.h\"\ninline int own() { return 1; }\n")
        write("own.cpp", "#include \"own.h\"\nint ownTwice() { return 2 * own(); }\n")
        # Never compiled alone by any build, and needs greeting.h.
        write("loose.h", "#pragma once\ninline int loose() { return int(greeting().size()); }\n")
        build = os.path.join(tree, "build")
        unity = os.path.join(build, "CMakeFiles", "t.dir", "Unity")
        os.makedirs(unity)
        with open(os.path.join(unity, "unity_0_cxx.cxx"), "w") as f:
            f.write("/* generated */\n#include \"%s/first.cpp\"\n#include \"%s/second.cpp\"\n" % (tree, tree))
        entries = [{"directory": build, "file": os.path.join(unity, "unity_0_cxx.cxx"),
                    "command": "%s -std=c++17 -Wall -Werror -I%s -o t.o -c %s" %
                               (compiler, tree, os.path.join(unity, "unity_0_cxx.cxx"))},
                   {"directory": build, "file": os.path.join(tree, "own.cpp"),
                    "command": "%s -std=c++17 -I%s -o own.o -c %s" % (compiler, tree, os.path.join(tree, "own.cpp"))}]
        with open(os.path.join(build, "compile_commands.json"), "w") as f:
            json.dump(entries, f)
        subprocess.run(["git", "init", "-q", tree], check=True)
        subprocess.run(["git", "-C", tree, "add", "--", "*.h", "*.cpp"], check=True)
        failed, unchecked = check(tree, [build], jobs_count, quiet=True)
        names = sorted(os.path.basename(n) for n in failed)
        if names != ["loose.h", "second.cpp"] or unchecked:
            print("self-test: the files that need a neighbour gave %s (not checked: %s), not loose.h and second.cpp"
                  % (names, unchecked))
            return False
        write("second.cpp", "#include \"greeting.h\"\n" + open(os.path.join(tree, "second.cpp")).read())
        write("loose.h", "#pragma once\n#include \"greeting.h\"\ninline int loose() { return 1; }\n")
        failed, unchecked = check(tree, [build], jobs_count, quiet=True)
        if failed or unchecked:
            print("self-test: mended files still fail: %s" % failed)
            return False
    print("self-contained: self-test passed")
    return True


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("builds", nargs="*", metavar="BUILD_DIR")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--self-test", action="store_true")
    parser.add_argument("--all-sources", action="store_true")
    opts = parser.parse_args(argv)
    if opts.self_test and not self_test(opts.jobs):
        return 1
    if not opts.builds:
        return 0
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    for build in opts.builds:
        if not os.path.isfile(os.path.join(build, "compile_commands.json")):
            print("self-contained: %s has no compile_commands.json: configure and build it first" % build)
            return 1
    failed, _ = check(root, opts.builds, opts.jobs, all_sources=opts.all_sources)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
