"""The engine's and the game's C and C++ files, as the source checks read them."""
import os

FOLDERS = ("talp", "game")
SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp", ".mm")


def sources(root):
    """(path relative to root with '/' separators, text) of each file, in a stable order."""
    for folder in FOLDERS:
        for base, dirs, files in os.walk(os.path.join(root, folder)):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith(SUFFIXES):
                    continue
                path = os.path.join(base, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    yield os.path.relpath(path, root).replace(os.sep, "/"), f.read()


def closing(text, start, opening, closing_ch):
    """The offset of the closing_ch that closes what is open at start (depth 1 once start's own
    opening is passed, or 0 when start is inside the block): string and character literals are
    passed over."""
    depth = 0
    i = start
    while i < len(text):
        ch = text[i]
        if ch in "\"'":
            i += 1
            while i < len(text) and text[i] != ch:
                i += 2 if text[i] == "\\" else 1
        elif ch == opening:
            depth += 1
        elif ch == closing_ch:
            if depth == 0:
                return i
            depth -= 1
        i += 1
    return len(text)


def check_main(argv, doc, findings, describe, failed, passed):
    """A check's command line: --root, each finding's line, then its verdict; the exit status."""
    import argparse

    parser = argparse.ArgumentParser(description=doc.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    args = parser.parse_args(argv)
    found = findings(args.root)
    for f in found:
        print(describe(f))
    if found:
        print(failed % len(found))
        return 1
    print(passed)
    return 0
