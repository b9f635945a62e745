#!/usr/bin/python3
"""A hold of an object across a call is a RefHold (talp/foundation/RefHold.h), never a bare pair:
an object's retain() and, later in the same block, its release() fail the check, named by file
and line. The pair leaks its reference on every early return between the two, and it retains an
object whose count is already 0. Only the block's own statements pair up: a release in a nested
block (a lambda, a branch) or after the block closed is some other reference. The script engine's
doors already hold the object a script call runs on (ScriptCallHold), so a hold of that object
goes. Sources: the engine (talp) less its foundation, which defines the holds, and the game
(game), C and C++.

EXCEPTIONS stays empty: a pair of that form is a hold wherever it is.

Usage: check-ref-holds.py [--root SOURCE_ROOT]"""
import re
import sys

from source_files import check_main, sources

SKIPPED = ("talp/foundation/",)
EXCEPTIONS = []
# A statement of its own: `x->retain();`, `x.retain();`, `this->retain();` or `retain();`, maybe
# behind an `if (x)`.
RETAIN = re.compile(r"^\s*(?:if\s*\(\s*[\w.>-]+\s*\)\s*)?(?:([\w.>\[\]()-]+?)\s*(?:->|\.))?\s*retain\(\)\s*;")
RELEASE = re.compile(r"^\s*(?:if\s*\(\s*[\w.>-]+\s*\)\s*)?(?:([\w.>\[\]()-]+?)\s*(?:->|\.))?\s*release\(\)\s*;")


def without_comments(text):
    """The text with its comments and string literals blanked, offsets and line breaks kept."""
    def blank(m):
        return re.sub(r"[^\n]", " ", m.group(0))

    return re.sub(r'"(?:[^"\\\n]|\\.)*"|//[^\n]*|/\*.*?\*/', blank, text, flags=re.S)


def holder(expr):
    """The object a retain or release names; `this` for none."""
    return "this" if expr in (None, "", "this") else expr


def pairs_in(text):
    """(line of the retain, line of the release, object) of each bare pair."""
    lines = without_comments(text).split("\n")
    found = []
    for i, line in enumerate(lines):
        m = RETAIN.match(line)
        if not m:
            continue
        obj = holder(m.group(1))
        depth = 0
        for j in range(i + 1, len(lines)):
            r = RELEASE.match(lines[j])
            if r and depth == 0 and holder(r.group(1)) == obj:
                found.append((i + 1, j + 1, obj))
                break
            closed = False
            for ch in lines[j]:
                if ch == "{":
                    depth += 1
                elif ch == "}":
                    depth -= 1
                    if depth < 0:
                        closed = True
                        break
            if closed:
                break
    return found


def bare_pairs(root):
    """(path relative to root, retain line, release line, object) of each bare pair."""
    found = []
    for rel, text in sources(root):
        if rel.startswith(SKIPPED):
            continue
        for first, last, obj in pairs_in(text):
            found.append((rel, first, last, obj))
    return found


def main(argv):
    return check_main(argv, __doc__, lambda root: [f for f in bare_pairs(root) if (f[0], f[3]) not in EXCEPTIONS],
                      lambda f: "%s:%d: %s is retained here and released on line %d: hold it with a RefHold" %
                      (f[0], f[1], f[3], f[2]),
                      "hold check failed: %d bare retain/release pair(s)", "hold check passed")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
