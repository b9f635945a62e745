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
import re
import sys

from source_files import check_main, closing, sources

EXCEPTIONS = []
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
    return min(closing(text, open_paren + 1, "(", ")") + 1, len(text))


def block_rest(text, start):
    """The text from start to the brace that closes the block holding start."""
    return text[start:closing(text, start, "{", "}")]


def findings(root):
    """(path relative to root, line, format text, what is wrong) of each line the form fails."""
    found = []
    for rel, text in sources(root):
        text = without_comments(text)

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
    return check_main(argv, __doc__, findings, lambda f: "%s:%d: %s: \"%s\"" % (f[0], f[1], f[3], f[2]),
                      "log level check failed: %d refusal line(s) not in the refusal's form", "log level check passed")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
