#!/usr/bin/python3
"""The layer check: every library of talp/ and game/ may include only the libraries it
declares (DEPENDS of talp_library, USES of talp_module, or target_link_libraries), directly or through them, and
the declared graph has no cycle.

Edges that still go the wrong way are listed in scripts/layer-exceptions.txt, one
"from -> to: reason" a line; they are allowed for includes and left out of the cycle check.
The list only shrinks: an entry that no include and no declaration needs any more fails too.

Usage: scripts/check-layers.py [--edges] [--root DIR]
  --edges prints the library graph that the includes use; --root checks another source tree.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE_ROOTS = ("talp", "game")
EXCEPTIONS = "scripts/layer-exceptions.txt"
SOURCE_EXT = (".cpp", ".c", ".h", ".hpp", ".inl")
INCLUDE = re.compile(r'^\s*#\s*include\s*"((?:talp|game)/[^"]+)"')


def calls(text, command):
    """Yields the argument words of each `command(...)` in a CMake file."""
    text = re.sub(r"#[^\n]*", "", text)
    for m in re.finditer(r"\b%s\s*\(" % command, text):
        depth, i = 1, m.end()
        while depth and i < len(text):
            depth += {"(": 1, ")": -1}.get(text[i], 0)
            i += 1
        yield text[m.end():i - 1].split()


def read_libraries():
    """Library name -> (folders, declared dependencies)."""
    libs = {}
    links = {}
    for top in SOURCE_ROOTS:
        for d, _, files in os.walk(os.path.join(ROOT, top)):
            if "CMakeLists.txt" not in files:
                continue
            with open(os.path.join(d, "CMakeLists.txt")) as f:
                text = f.read()
            rel = os.path.relpath(d, ROOT)
            # A shared module's USES are the libraries whose headers it implements.
            for words in list(calls(text, "talp_library")) + list(calls(text, "talp_module")):
                name, section, dirs, deps = words[0], None, [rel], []
                for w in words[1:]:
                    if w in ("SUBDIRS", "DEPENDS", "USES", "PKG", "HEADERS", "LIBS", "NO_UNITY", "NOT_ENGINE"):
                        section = w
                    elif section == "SUBDIRS":
                        dirs.append(rel + "/" + w)
                    elif section in ("DEPENDS", "USES"):
                        deps.append(w)
                libs[name] = (dirs, deps)
            for words in calls(text, "add_library"):
                if words[0] not in libs:
                    libs[words[0]] = ([rel], [])
            for words in calls(text, "target_link_libraries"):
                links.setdefault(words[0], []).extend(words[1:])
    for name, extra in links.items():
        if name in libs:
            libs[name][1].extend(w for w in extra if w in libs or w.startswith(("talp_", "game_")))
    return libs


def read_exceptions():
    edges = {}
    path = os.path.join(ROOT, EXCEPTIONS)
    if not os.path.exists(path):
        return edges
    with open(path) as f:
        for n, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            m = re.match(r"^(\S+)\s*->\s*(\S+)\s*:\s*(\S.*)$", line)
            if not m:
                print("%s:%d: expected 'from -> to: reason'" % (EXCEPTIONS, n))
                sys.exit(1)
            edges[(m.group(1), m.group(2))] = n
    return edges


def closure(graph, start):
    seen, todo = set(), [start]
    while todo:
        for d in graph.get(todo.pop(), ()):
            if d not in seen:
                seen.add(d)
                todo.append(d)
    return seen


def find_cycle(graph):
    state, stack = {}, []

    def visit(n):
        state[n] = 1
        stack.append(n)
        for d in sorted(graph.get(n, ())):
            if state.get(d) == 1:
                return stack[stack.index(d):] + [d]
            if d not in state:
                found = visit(d)
                if found:
                    return found
        stack.pop()
        state[n] = 2
        return None

    for n in sorted(graph):
        if n not in state:
            found = visit(n)
            if found:
                return found
    return None


def main():
    global ROOT
    sys.setrecursionlimit(10000)
    if "--root" in sys.argv:
        ROOT = os.path.abspath(sys.argv[sys.argv.index("--root") + 1])
    libs = read_libraries()
    exceptions = read_exceptions()
    owner = {}
    for name, (dirs, _) in libs.items():
        for d in dirs:
            owner[d] = name

    def library_of(path):
        d = os.path.dirname(path)
        while d:
            if d in owner:
                return owner[d]
            d = os.path.dirname(d)
        return None

    errors = []
    for (a, b), n in exceptions.items():
        for lib in (a, b):
            if lib not in libs:
                errors.append("%s:%d: unknown library %s" % (EXCEPTIONS, n, lib))
    declared = {name: set(deps) for name, (_, deps) in libs.items()}
    for name, deps in declared.items():
        for d in deps:
            if d not in libs:
                errors.append("%s: declares unknown library %s" % (name, d))
    # An exception lets its own library reach up; it does not carry over to the libraries
    # below that depend on this one.
    acyclic = {name: {d for d in deps if (name, d) not in exceptions} for name, deps in declared.items()}
    reach = {name: closure(acyclic, name) for name in libs}
    for a, b in exceptions:
        if a in reach and b in libs:
            reach[a] |= {b} | closure(acyclic, b)

    used = set()
    for top in SOURCE_ROOTS:
        for d, _, files in os.walk(os.path.join(ROOT, top)):
            for fname in sorted(files):
                if not fname.endswith(SOURCE_EXT):
                    continue
                path = os.path.relpath(os.path.join(d, fname), ROOT)
                lib = library_of(path)
                if lib is None:
                    continue
                with open(os.path.join(ROOT, path), errors="replace") as f:
                    for n, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        to = library_of(m.group(1))
                        if to is None or to == lib:
                            continue
                        used.add((lib, to))
                        if to not in reach[lib]:
                            errors.append("%s:%d: %s includes %s of %s, which it does not depend on"
                                          % (path, n, lib, m.group(1), to))

    if "--edges" in sys.argv:
        for a, b in sorted(used):
            print("%s -> %s%s" % (a, b, "" if b in declared[a] else "  (undeclared)"))

    for (a, b), n in sorted(exceptions.items(), key=lambda e: e[1]):
        if (a, b) not in used and b not in declared.get(a, ()):
            errors.append("%s:%d: %s -> %s is neither included nor declared any more: drop it"
                          % (EXCEPTIONS, n, a, b))

    cycle = find_cycle(acyclic)
    if cycle:
        errors.append("declared dependencies form a cycle: " + " -> ".join(cycle))

    for e in errors:
        print(e)
    if errors:
        print("layer check failed: %d problem(s)" % len(errors))
        return 1
    print("layer check passed: %d libraries, %d exception(s)" % (len(libs), len(exceptions)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
