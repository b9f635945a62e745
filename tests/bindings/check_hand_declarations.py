#!/usr/bin/env python3
"""A hand-written method is its body and its table entry: no header of the binding libraries
or of the game's script classes declares a body that a table names (hand = ...) unless code
other than its own file calls it (a test that runs the body directly, an install list of
another file). The generated unit declares every body it registers itself.

Usage: check_hand_declarations.py [SOURCE_ROOT]"""
import os
import re
import sys
import tomllib

BINDINGS = "talp/scripting/lua-bindings"
GAME = "game/Classes/lua"
DECLARATION = re.compile(r"^[ \t]*int\s+(\w+)\s*\(\s*lua_State\s*\*\s*\w*\s*(?:,[^;{)]*)?\)\s*;", re.M)
COMMENT_OR_TEXT = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:[^"\\\n]|\\.)*"', re.S)


def hand_bodies(root):
    folders = [os.path.join(root, BINDINGS, "auto", d) for d in os.listdir(os.path.join(root, BINDINGS, "auto"))]
    folders.append(os.path.join(root, GAME, "tables"))
    names = set()
    for folder in folders:
        if not os.path.isdir(folder):
            continue
        for name in os.listdir(folder):
            if not name.endswith(".toml") or name == "order.toml" or name.startswith("kinds"):
                continue
            with open(os.path.join(folder, name), "rb") as f:
                for cls in tomllib.load(f).get("class", []):
                    for m in cls.get("methods", []):
                        if isinstance(m, dict) and m.get("hand"):
                            names.add(m["hand"])
    return names


def sources(root):
    texts = {}
    for top in ("talp", "game", "tests", "bench"):
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in files:
                if name.endswith((".cpp", ".h", ".hpp", ".inl")):
                    path = os.path.join(folder, name)
                    with open(path, errors="replace") as f:
                        texts[os.path.relpath(path, root)] = COMMENT_OR_TEXT.sub('""', f.read())
    return texts


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    hand = hand_bodies(root)
    texts = sources(root)
    headers = [p for p in texts if p.endswith(".h") and (p.startswith(BINDINGS + "/") or p.startswith(GAME + "/"))
               and not p.startswith(BINDINGS + "/manual/")]
    needless = []
    for header in sorted(headers):
        for m in DECLARATION.finditer(texts[header]):
            name = m.group(1)
            if name not in hand:
                continue
            word = re.compile(r"\b%s\b" % re.escape(name))
            body = re.compile(r"\b%s\s*\(\s*lua_State\s*\*\s*\w*\s*(?:,[^;{)]*)?\)\s*\{" % re.escape(name))
            users = [p for p, t in texts.items() if p != header and word.search(t) and not body.search(t)]
            if not users:
                needless.append("%s declares %s, which only its own file reads" % (header, name))
    for line in needless:
        print(line)
    print("%d passed, %d failed" % (0 if needless else 1, 1 if needless else 0))
    return 1 if needless else 0


if __name__ == "__main__":
    sys.exit(main())
