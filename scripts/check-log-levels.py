#!/usr/bin/python3
"""A refusal is an error line (talp/foundation/Log.h): a line that names the call it refuses,
"Class::method: why" or, from a script, "tp.Class:method: why", logged with log (info) fails
the check, named by file and line. Sources: the engine (talp) and the game (game), C and C++.
Only the format's first string literal is read, so a refusal's line must start with the call.

EXCEPTIONS stays empty: a line of that form is a refusal wherever it is.

Usage: check-log-levels.py [--root SOURCE_ROOT]"""
import argparse
import os
import re
import sys

FOLDERS = ("talp", "game")
SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp", ".mm")
EXCEPTIONS = []
# log( or talp::log( (not logError, std::log or a member named log), then its first literal.
INFO_LINE = re.compile(r'(?<![\w.>:])(?:talp::)?log\(\s*"((?:[^"\\\n]|\\.)*)"')
# What a refusal's text starts with: the call it refuses.
NAMES_A_CALL = re.compile(r"^(?:tp\.)?[A-Za-z_]\w*(?:::|:)[A-Za-z_]\w*: ")
def without_comments(text):
    """The text with its comments blanked, offsets and line breaks kept."""
    def blank(m):
        return re.sub(r"[^\n]", " ", m.group(0))

    # A // inside a string literal ("http://") is not a comment: strings are matched first.
    return re.sub(r'"(?:[^"\\\n]|\\.)*"|//[^\n]*|/\*.*?\*/',
                  lambda m: m.group(0) if m.group(0).startswith('"') else blank(m), text, flags=re.S)


def info_refusals(root):
    """(path relative to root, line, text) of each refusal logged at info."""
    found = []
    for folder in FOLDERS:
        top = os.path.join(root, folder)
        for base, dirs, files in os.walk(top):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith(SUFFIXES):
                    continue
                path = os.path.join(base, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = without_comments(f.read())
                for m in INFO_LINE.finditer(text):
                    if NAMES_A_CALL.match(m.group(1)):
                        line = text.count("\n", 0, m.start()) + 1
                        found.append((os.path.relpath(path, root), line, m.group(1)))
    return found


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    args = parser.parse_args(argv)
    failures = [f for f in info_refusals(args.root) if (f[0], f[2]) not in EXCEPTIONS]
    for path, line, text in failures:
        print("%s:%d: a refusal logged at info (use logError): \"%s\"" % (path, line, text))
    if failures:
        print("log level check failed: %d refusal line(s) below the error level" % len(failures))
        return 1
    print("log level check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
