#!/usr/bin/python3
"""A refusal is an error line (talp/foundation/Log.h), and its form shows it, not its words:
a function that tells its caller the call was not done as asked writes `return refuse(...)`
(or `refuse(...); return ...;` where the result is of another type), and refuse logs at the
error level. This check reads that form in the engine (talp) and the game (game), C and C++:

- a line logged with log (info) in a block that ends in a failing return (`return false;`,
  `return nullptr;`, `return NULL;`, `return -1;`, after what the block frees) is a refusal
  logged at info: it fails, named by file and line (write `return refuse(...)`);
- a refuse call that is not returned must be in a block that ends in a return statement: a
  refusal that goes on doing the call fails too.

A void function's refusal has no failing value to show, so the check cannot tell it from a
note before leaving; such a refusal is written with refuse by hand (`refuse(...); return;`).

EXCEPTIONS holds (path, format text) of info lines this form matches that are left as they
are for now; each one is a refusal still to be moved, never a line that may stay.

Usage: check-log-levels.py [--root SOURCE_ROOT]"""
import argparse
import os
import re
import sys

FOLDERS = ("talp", "game")
SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp", ".mm")
# Another helper's file is being reworked; its refusal moves to refuse with that work.
EXCEPTIONS = [
    ("talp/effects/FastTMXLayerTiles.cpp", "FastTMXLayer: %s on layer '%s', which has no tiles"),
]
# log( or talp::log( (not logError, std::log or a member named log).
INFO_CALL = re.compile(r"(?<![\w.>:])(?:talp::)?log\(")
# refuse( or talp::refuse( called with its format literal (its declaration takes no literal).
REFUSE_CALL = re.compile(r'(?<![\w.>:])(?:talp::)?refuse\(\s*"')
FAILING_RETURN = re.compile(r"\breturn\s*(?:false|nullptr|NULL|-\s*1)\s*;\s*$")
ANY_RETURN = re.compile(r"\breturn\b[^;]*;\s*$")
RETURNED = re.compile(r"\breturn\s*$")
FIRST_LITERAL = re.compile(r'\s*"((?:[^"\\\n]|\\.)*)"')


def without_comments(text):
    """The text with its comments blanked, offsets and line breaks kept."""
    def blank(m):
        return re.sub(r"[^\n]", " ", m.group(0))

    # A // inside a string or character literal ("http://") is not a comment: literals are matched first.
    return re.sub(r'"(?:[^"\\\n]|\\.)*"|\'(?:[^\'\\\n]|\\.)*\'|//[^\n]*|/\*.*?\*/',
                  lambda m: m.group(0) if m.group(0)[0] in "\"'" else blank(m), text, flags=re.S)


def call_end(text, open_paren):
    """The offset just past the parenthesis that closes the one at open_paren."""
    depth = 0
    i = open_paren
    while i < len(text):
        ch = text[i]
        if ch in "\"'":
            i += 1
            while i < len(text) and text[i] != ch:
                i += 2 if text[i] == "\\" else 1
        elif ch == "(":
            depth += 1
        elif ch == ")":
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return len(text)


def block_rest(text, start):
    """The text from start to the brace that closes the block holding start."""
    depth = 0
    i = start
    while i < len(text):
        ch = text[i]
        if ch in "\"'":
            i += 1
            while i < len(text) and text[i] != ch:
                i += 2 if text[i] == "\\" else 1
        elif ch == "{":
            depth += 1
        elif ch == "}":
            if depth == 0:
                break
            depth -= 1
        i += 1
    return text[start:i]


def findings(root):
    """(path relative to root, line, format text, what is wrong) of each line the form fails."""
    found = []
    for folder in FOLDERS:
        top = os.path.join(root, folder)
        for base, dirs, files in os.walk(top):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith(SUFFIXES):
                    continue
                path = os.path.join(base, name)
                rel = os.path.relpath(path, root)
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = without_comments(f.read())

                def add(m, what):
                    literal = FIRST_LITERAL.match(text, text.index("(", m.start()) + 1)
                    words = literal.group(1) if literal else ""
                    if (rel, words) not in EXCEPTIONS:
                        found.append((rel, text.count("\n", 0, m.start()) + 1, words, what))

                for m in INFO_CALL.finditer(text):
                    if FAILING_RETURN.search(block_rest(text, call_end(text, m.end() - 1))):
                        add(m, "a refusal logged at info (return refuse(...))")
                for m in REFUSE_CALL.finditer(text):
                    if RETURNED.search(text[max(0, m.start() - 40):m.start()]):
                        continue
                    if not ANY_RETURN.search(block_rest(text, call_end(text, text.index("(", m.start())))):
                        add(m, "a refusal that goes on (return after refuse)")
    return found


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    args = parser.parse_args(argv)
    failures = findings(args.root)
    for path, line, text, what in failures:
        print("%s:%d: %s: \"%s\"" % (path, line, what, text))
    if failures:
        print("log level check failed: %d refusal line(s) not in the refusal's form" % len(failures))
        return 1
    print("log level check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
