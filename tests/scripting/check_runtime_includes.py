#!/usr/bin/env python3
"""The include graph of the script runtime's files (talp/scripting/lua-bindings/manual) has no
circle. A file and its header count as one node (LuaStack.h and LuaStack.cpp are "LuaStack");
an edge is a quoted include of another node of the folder. Each room reaches only the rooms
below it: the registration layer, the argument lines, the object bridge and the binding support
reach nothing above them, and the touch proxies and their registry know nothing of the touch
manager or the engine (what a proxy asks of those goes through the lookup and the host they
install). A call up that a lower file needs is handed down the same way: the module loader
compiles through the step the stack hands it.

An include is resolved as the compiler resolves it: beside the including file first, then on
the include paths (the source root, then the folder's generated headers: a `X.h.in` of the
folder stands for the `X.h` the build writes from it). So "LuaStack.h", "../manual/LuaStack.h"
and "talp/scripting/lua-bindings/manual/LuaStack.h" are one edge, and a name of the folder found
elsewhere first is not one.

KNOWN_CIRCLES stays empty: any circle fails.

Usage: check_runtime_includes.py [SOURCE_ROOT]"""
import os
import re
import sys

RUNTIME = "talp/scripting/lua-bindings/manual"
KNOWN_CIRCLES = []
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def node_of(name):
    """LuaStack.h, LuaStack.cpp -> LuaStack; ScriptKeySetting.h.in -> ScriptKeySetting."""
    return name.split(".")[0]


def resolve(root, folder, target):
    """The file a quoted include names, as (folder, file name), or None when none is found."""
    for base in (folder, root):
        path = os.path.normpath(os.path.join(base, target))
        if os.path.isfile(path):
            return os.path.dirname(path), os.path.basename(path)
    # The folder's generated headers are on the include path of its library only.
    if os.path.isfile(os.path.join(folder, target + ".in")) and os.path.dirname(target) == "":
        return folder, target
    return None


def include_graph(root):
    folder = os.path.normpath(os.path.join(root, RUNTIME))
    graph = {}
    for name in sorted(os.listdir(folder)):
        if not name.endswith((".h", ".cpp", ".in")):
            continue
        node = node_of(name)
        edges = graph.setdefault(node, set())
        with open(os.path.join(folder, name)) as f:
            for target in INCLUDE.findall(f.read()):
                found = resolve(root, folder, target)
                if found and found[0] == folder:
                    other = node_of(found[1])
                    if other != node:
                        edges.add(other)
    return graph


def circles(graph):
    """The strongly connected parts of more than one node (Tarjan), each as a set."""
    index, low, stack, on, found = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on.add(v)
        for w in sorted(graph.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            part = set()
            while True:
                w = stack.pop()
                on.discard(w)
                part.add(w)
                if w == v:
                    break
            if len(part) > 1:
                found.append(part)

    for v in sorted(graph):
        if v not in index:
            visit(v)
    return found


def path_in(graph, part):
    """One circle through the part, as "a -> b -> ... -> a", to show what closes it."""
    start = min(part)
    seen, path = set(), []

    def walk(v):
        path.append(v)
        for w in sorted(graph[v] & part):
            if w == start:
                return True
            if w not in seen:
                seen.add(w)
                if walk(w):
                    return True
        path.pop()
        return False

    walk(start)
    return " -> ".join(path + [start])


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    graph = include_graph(root)
    found = circles(graph)
    failures = []
    for part in found:
        if part not in KNOWN_CIRCLES:
            failures.append("a new circle: " + path_in(graph, part))
    for part in KNOWN_CIRCLES:
        if part not in found:
            failures.append("a listed circle has gone (take it off the list): " + ", ".join(sorted(part)))
    for line in failures:
        print(line)
    print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
