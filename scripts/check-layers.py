#!/usr/bin/python3
"""The layer check: every library of talp/ and game/ may include only the libraries it
declares (DEPENDS of talp_library, USES of talp_module, or target_link_libraries), directly or through them, and
the declared graph has no cycle.

A declared library must be used: some source of the declaring library, or the script binding
code generated into it (talp_lua_generated), includes one of its headers. A library whose
symbols are linked without any of its headers (a class declared in one library and defined
in another) goes under LIBS of talp_library: it counts for the cycle and the closure, not
for this rule. Symbols are not looked at, since the check runs before anything is built.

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


class Library:
    def __init__(self, dirs, cmake):
        self.dirs = dirs
        self.deps = []  # DEPENDS, USES and target_link_libraries: headers included
        self.links = []  # libraries under LIBS: linked only
        self.where = {}  # dependency -> the CMakeLists.txt declaring it
        self.modules = []  # generated script modules compiled in (talp_lua_generated)
        self.cmake = cmake

    def declare(self, dep, cmake, link_only=False):
        (self.links if link_only else self.deps).append(dep)
        self.where.setdefault(dep, cmake)


def read_libraries():
    """Library name -> Library; and the folder of the script binding tables, if any."""
    libs = {}
    links = {}
    linked = []
    generated = []
    tables = None
    for top in SOURCE_ROOTS:
        for d, _, files in os.walk(os.path.join(ROOT, top)):
            rel = os.path.relpath(d, ROOT)
            if "kinds.toml" in files:
                tables = rel
            if "CMakeLists.txt" not in files:
                continue
            cmake = rel + "/CMakeLists.txt"
            with open(os.path.join(d, "CMakeLists.txt")) as f:
                text = f.read()
            # A shared module's USES are the libraries whose headers it implements.
            for words in list(calls(text, "talp_library")) + list(calls(text, "talp_module")):
                lib, section = Library([rel], cmake), None
                for w in words[1:]:
                    if w in ("SUBDIRS", "DEPENDS", "USES", "PKG", "HEADERS", "LIBS", "NO_UNITY", "NOT_ENGINE", "STATIC"):
                        section = w
                    elif section == "SUBDIRS":
                        lib.dirs.append(rel + "/" + w)
                    elif section in ("DEPENDS", "USES"):
                        lib.declare(w, cmake)
                    elif section == "LIBS":
                        linked.append((words[0], w, cmake))
                libs[words[0]] = lib
            for words in calls(text, "add_library"):
                if words[0] not in libs:
                    libs[words[0]] = Library([rel], cmake)
            for words in calls(text, "target_link_libraries"):
                links.setdefault(words[0], []).extend((w, cmake) for w in words[1:])
            for words in calls(text, "talp_lua_generated"):
                generated.append((words[0], words[1:]))
    for name, extra in links.items():
        if name in libs:
            for w, cmake in extra:
                if w in libs or w.startswith(("talp_", "game_")):
                    libs[name].declare(w, cmake)
    for name, w, cmake in linked:
        if w in libs or w.startswith(("talp_", "game_")):
            libs[name].declare(w, cmake, link_only=True)
    for name, modules in generated:
        if name in libs:
            libs[name].modules.extend(modules)
    return libs, tables


def generated_includes(libs, tables):
    """(library, table file, included path) of the script binding code the generator would
    write from the tables, computed in memory: the code itself is only in a build tree."""
    wanted = {m: name for name, lib in libs.items() for m in lib.modules}
    if not wanted:
        return [], []
    tool = os.path.join(ROOT, "tools", "bindings", "gen_bindings.py")
    if tables is None or not os.path.exists(tool):
        return [], ["%s compiles generated script modules, but there are no binding tables "
                    "or no tools/bindings/gen_bindings.py" % sorted(set(wanted.values()))[0]]
    import importlib.util
    sys.dont_write_bytecode = True  # the check writes nothing into the tree
    spec = importlib.util.spec_from_file_location("gen_bindings", tool)
    gen = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(gen)
    found, errors = [], []
    try:
        reg, modules = gen.load_all(os.path.join(ROOT, tables))
        for module, (_, units) in modules.items():
            for classes in units.values():
                for c in classes:
                    c.parse()
        for module, name in sorted(wanted.items()):
            if module not in modules:
                errors.append("%s: %s compiles the script module %s, which has no tables in %s"
                              % (libs[name].cmake, name, module, tables))
                continue
            em = gen.Emitter(reg, modules[module][0], module)
            for stem, classes in modules[module][1].items():
                where = "%s/%s/%s.toml" % (tables, module, stem)
                for line in em.table_unit(stem, classes).splitlines():
                    m = INCLUDE.match(line)
                    if m:
                        found.append((name, where, m.group(1)))
    except gen.GenError as e:
        errors.append("%s: the binding tables do not generate: %s" % (tables, e))
    return found, errors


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
    libs, tables = read_libraries()
    exceptions = read_exceptions()
    owner = {}
    for name, lib in libs.items():
        for d in lib.dirs:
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
    declared = {name: set(lib.deps) | set(lib.links) for name, lib in libs.items()}
    for name, deps in declared.items():
        for d in sorted(deps):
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

    def include(lib, where, path):
        to = library_of(path)
        if to is None or to == lib:
            return
        used.add((lib, to))
        if to not in reach[lib]:
            errors.append("%s: %s includes %s of %s, which it does not depend on" % (where, lib, path, to))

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
                        if m:
                            include(lib, "%s:%d" % (path, n), m.group(1))
    found, gen_errors = generated_includes(libs, tables)
    errors.extend(gen_errors)
    for lib, where, path in found:
        include(lib, where + " (generated)", path)

    for name, lib in sorted(libs.items()):
        for d in sorted(set(lib.deps)):
            if d in libs and (name, d) not in used:
                errors.append("%s: %s declares %s, but none of its sources includes a header of it: "
                              "drop it, or list it under LIBS if only its symbols are linked"
                              % (lib.where[d], name, d))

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
