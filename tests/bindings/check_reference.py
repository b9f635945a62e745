"""Checks the generated script API reference against its sources, read here on their own:
every class of every order list has its section (with its base) on its module's page,
every hand-written method of the tables and every step of the install lists is listed under
its class, every hand-written
function (of the install lists and of the tables) shows the forms written for it (the lua = of
its table entry, or of a forms_<module>.toml beside the kinds) and no forms name another
function, the handler kinds and event codes stand in one table,
every key symbol of the window's key tables has its code on the key page, no class lists a
method twice, every parameter that stands for an enum (by its table type, by the reference
notes, or named eventType or texType) shows its values, the reference notes (the engine's
reference_notes.toml and the game's) follow their methods, and a few forms read as a script writes them.
Also: every kind a form names is defined (a class with a section, a table shape, a plain kind,
or a class the index lists as having none), no argument is an unnamed argN or of kind any, no
handler hides an argument behind "...", hand-written getters say what they return, a number
given in hexadecimal and decimal agrees, the fields the sources add are listed, the errors page
shows how the count message and its note read, and every script name README.md uses (in its Lua
blocks and in backticks) is one the reference has. A game table's function that returns nothing
shows no result. Given the program, the results the reference gives for the calls of
RESULT_CALLS are compared with what those calls return in a run of it.

Usage: check_reference.py REFERENCE_DIR SOURCE_ROOT [PROGRAM]
"""
import http.server
import os
import re
import socket
import subprocess
import sys
import tempfile
import threading
import tomllib
import zlib
import struct


def table_classes(auto):
    """Every class of the binding tables of the modules under auto (a folder with order.toml)."""
    for folder in os.listdir(auto):
        if not os.path.isfile(os.path.join(auto, folder, "order.toml")):
            continue
        for table in os.listdir(os.path.join(auto, folder)):
            if not table.endswith(".toml") or table == "order.toml":
                continue
            with open(os.path.join(auto, folder, table), "rb") as f:
                yield from tomllib.load(f).get("class", [])


GAME_TABLES = "game/Classes/lua/tables"
GAME_NOTES = "game/Classes/lua/reference_notes.toml"


def written_forms(root):
    """"<owner>.<name>" -> the Lua forms written for it: the lua = of the table entries (the
    engine's modules and the game's tables), then the [[owner]] entries of forms_*.toml."""
    auto = os.path.join(root, "talp/scripting/lua-bindings/auto")
    classes = list(table_classes(auto))
    game = os.path.join(root, GAME_TABLES)
    for table in sorted(os.listdir(game)):
        if table.endswith(".toml") and table != "order.toml":
            with open(os.path.join(game, table), "rb") as f:
                classes += tomllib.load(f).get("class", [])
    forms = {}
    for c in classes:
        for m in c.get("methods", []):
            if isinstance(m, dict) and "lua" in m:
                name = m.get("name") or re.search(r"(\w+)\s*\(", m["forms"][0]).group(1)
                forms["%s.%s" % (c["type"], name)] = m["lua"]
    for name in sorted(os.listdir(auto)):
        if name.startswith("forms_") and name.endswith(".toml"):
            with open(os.path.join(auto, name), "rb") as f:
                for owner in tomllib.load(f).get("owner", []):
                    for fn in owner["functions"]:
                        key = "%s.%s" % (owner["type"], fn["name"])
                        assert key not in forms, "%s: forms of %s twice" % (name, key)
                        forms[key] = fn["lua"]
    return forms


def sections(page):
    """Class type -> the lines of its section."""
    out, current = {}, None
    for line in page.splitlines():
        if line.startswith("## "):
            current = line[3:].strip()
            out[current] = []
        elif current:
            out[current].append(line)
    return out


def hand_lines(by_page, type_, method):
    """The lines that list the hand-written method under its class."""
    return [s for p in by_page.values() if type_ in p for s in p[type_]
            if s.startswith("- **%s** (hand-written" % method)]


def installed_names(root):
    """Names the hand-written sources install: an entry {"name", f}, a registration call or a
    field set on a table, where f has a body of the form int f(lua_State*) in these sources."""
    texts = []
    for base in ("talp/scripting/lua-bindings", "game/Classes/lua"):
        for folder, _, files in os.walk(os.path.join(root, base)):
            if folder.endswith("/auto") or "/auto/" in folder:
                continue
            for name in files:
                if name.endswith(".cpp") and (not name.startswith("sbind") or name == "sbind_module.cpp"):
                    with open(os.path.join(folder, name)) as f:
                        texts.append(re.sub(r"//[^\n]*", "", f.read()))
    text = "\n".join(texts)
    # Tables of module install steps name registration functions, not script functions.
    text = re.sub(r"LuaModuleInstaller\s+\w+\[\]\s*=\s*\{.*?\n\};", "", text, flags=re.S)
    bodies = set(re.findall(r"\bint\s+(\w+)\s*\(\s*lua_State\s*\*\s*\w*\s*\)\s*\{", text))
    # Bodies a macro writes: #define M(entry, ...) ... int entry(lua_State* L) ..., used as M(f, ...).
    for macro, first, body in re.findall(r"#define\s+(\w+)\((\w+)[^)]*\)((?:[^\n]*\\\n)*[^\n]*)", text):
        if re.search(r"\bint\s+%s\s*\(\s*lua_State" % first, body):
            bodies |= set(re.findall(r"^\s*%s\s*\(\s*(\w+)" % macro, text, re.M))
    names = set()
    for name, fn in re.findall(r'\{\s*(?:\w+\s*,\s*)?"(\w+)"\s*,\s*(\w+)\s*\}', text):
        if fn in bodies:
            names.add(name)
    for pattern in (r'sbind_(?:add_)?function\s*\(\s*L\s*,\s*"(\w+)"\s*,\s*(\w+)',
                    r'lua_pushstring\s*\(\s*L\s*,\s*"(\w+)"\s*\)\s*;\s*lua_pushcfunction\s*\(\s*L\s*,\s*(\w+)'):
        names |= {n for n, fn in re.findall(pattern, text) if fn in bodies}
    names |= {n for fn, n in re.findall(r'lua_pushcfunction\s*\(\s*L\s*,\s*(\w+)\s*\)\s*;\s*'
                                         r'lua_setfield\s*\(\s*L\s*,\s*-2\s*,\s*"(\w+)"', text) if fn in bodies}
    return names | game_table_names(root)


def game_table_names(root):
    """The functions the game's own binding tables install (game/Classes/lua/tables)."""
    folder = os.path.join(root, "game/Classes/lua/tables")
    names = set()
    for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
        if name.endswith(".toml") and name != "order.toml":
            with open(os.path.join(folder, name), "rb") as f:
                for cls in tomllib.load(f).get("class", []):
                    for m in cls.get("methods", []):
                        if isinstance(m, str):
                            m = {"forms": [m]}
                        names.add(m.get("name") or re.search(r"(\w+)\s*\(", m["forms"][0]).group(1))
    return names


def check_keys(page, root):
    """Every X key symbol of the window's key tables is on the key page, with its code."""
    with open(os.path.join(root, "talp/platform/linux/view/KeyCodes.cpp")) as f:
        syms = re.findall(r"\{XK_(\w+),", f.read())
    assert len(syms) >= 40, len(syms)
    rows = re.findall(r"^\| ([\d–]+) \| (.*) \|$", page, re.M)
    shown = {s.strip() for _, names in rows for part in names.split(",") for s in part.split(" to ")}
    missing = sorted(set(syms) - shown)
    assert not missing, "key symbols without their code on keys.md: " + ", ".join(missing)
    for row in ("| 7 | Escape |", "| 65–90 | a to z, A to Z |", "| 112–123 | F1 to F12 |", "| 159 | Left |"):
        assert row in page, row


def method_lines(section):
    """Method name -> its lines in a class section."""
    out = {}
    for line in section:
        m = re.match(r"- \*\*(\w+)\*\*", line)
        if m:
            out.setdefault(m.group(1), []).append(line)
    return out


def has_values(line, param):
    """The line gives the parameter's values: "values of p: 0 A, 1 B" (or a text of its own)."""
    m = re.search(r"values of (.*?)(?: — |$)", line)
    if not m:
        return False
    for part in m.group(1).split("; "):
        name, _, values = part.partition(": ")
        if name == param and values.strip():
            return True
    return False


def table_enum_params(auto):
    """(script type, method, parameter) for every table parameter whose type is a kinds enum."""
    enums = set()
    for name in os.listdir(auto):
        if name.startswith("kinds") and name.endswith(".toml"):
            with open(os.path.join(auto, name), "rb") as f:
                enums |= set(tomllib.load(f).get("enums", {}).get("names", []))
    found = set()
    for c in table_classes(auto):
        for m in c.get("methods", []):
            forms = [m] if isinstance(m, str) else m.get("forms", [])
            for form in forms:
                decl = re.match(r"^(?:static\s+)?(?:virtual\s+)?.*?\b(~?\w+)\s*\((.*)\)", form)
                if not decl:
                    continue
                name = decl.group(1) if isinstance(m, str) else m["name"]
                for param in decl.group(2).split(","):
                    param = param.split("=")[0].strip()
                    pm = re.match(r"^(?:const\s+)?([\w:]+)\s*&?\s+(\w+)$", param)
                    if pm and re.sub(r"^talp::", "", pm.group(1)) in enums:
                        found.add((c["type"], name, pm.group(2)))
    return found


# Kinds a form may name besides the classes that have sections.
PLAIN_KINDS = {"number", "string", "boolean", "function", "table", "nil", "nothing", "obj", "value", "to",
               "numbers", "values", "font", "definition", "bit", "mask", "array", "of", "strings", "name",
               "or", "object", "that", "type"}


def _kind_end(code, i):
    """Where the kind that starts at i ends: the next top-level comma or closing bracket."""
    depth = 0
    while i < len(code):
        c = code[i]
        if c in "({[":
            depth += 1
        elif c in ")}]":
            if depth == 0:
                return i
            depth -= 1
        elif c == "," and depth == 0:
            return i
        i += 1
    return i


def _atoms(kind):
    """The words of a kind, table shapes and bracketed notes left out."""
    prev = None
    while prev != kind:
        prev, kind = kind, re.sub(r"\{[^{}]*\}|\([^()]*\)|\[[^\[\]]*\]", " ", kind)
    return [w for w in re.findall(r"[A-Za-z_][\w.]*", kind)]


def form_kinds(code):
    """Every kind a form names: after "name: " and after the arrow."""
    call, _, result = code.partition(" → ")
    kinds = []
    for m in re.finditer(r"\b\w+: ", call):
        kinds.append(call[m.end():_kind_end(call, m.end())])
    if result:
        i = 0
        while i <= len(result):
            j = _kind_end(result, i)
            part = result[i:j].strip()
            m = re.match(r"\w+: (.*)", part)
            kinds.append(m.group(1) if m else part)
            i = j + 1
    return kinds


PAGES_TEXT = {}


def check_kinds(by_page):
    """Every kind a form names is defined: a class with a section, or one of the plain kinds; no
    parameter is a bare argN and none is of kind any."""
    classes = {t for page in by_page.values() for t in page}
    # A module's class without a script class of its own is named on the index page.
    m = re.search(r"^Types without a section: (.*?)\. ", PAGES_TEXT.get("README", ""), re.M)
    if m:
        classes |= {t.strip() for t in m.group(1).split(",") if re.fullmatch(r"(?:tp|tpui|tps|tpexp|sp)\.\w+", t.strip())}
    unknown, unnamed = set(), set()
    for page, secs in by_page.items():
        for owner, lines in secs.items():
            for line in lines:
                if not line.startswith("- **"):
                    continue
                # A generated form gives its result after the code: `obj:f()` → kind.
                for code, result in re.findall(r"`([^`]*)`(?: → ([^;`]*?))?(?=; |\s—\s|\s\(|$)", line):
                    if not re.match(r"[\w.]+[:.][\w]+\(|\w+\(", code):
                        continue
                    if result:
                        code += " → " + result
                    for name in re.findall(r"\b(arg\d+): ", code):
                        unnamed.add("%s (%s)" % (owner, code))
                    for kind in form_kinds(code):
                        for atom in _atoms(kind):
                            if atom not in classes and atom not in PLAIN_KINDS:
                                unknown.add("%s in %s: %s" % (atom, owner, code))
    assert not unnamed, "parameters without a name: " + "; ".join(sorted(unnamed))
    assert not unknown, "kinds that are not defined: " + "; ".join(sorted(unknown))


def check_handler_arguments(by_page):
    """A handler's signature names each argument it receives: no "..." standing for one."""
    hidden = []
    for secs in by_page.values():
        for owner, lines in secs.items():
            for line in lines:
                for code in re.findall(r"`([^`]*)`", line):
                    prev = None
                    while prev != code:
                        prev, code = code, re.sub(r"\{[^{}]*\}", "{}", code)
                    if re.search(r"function\([^()]*\.\.\.", code):
                        hidden.append("%s: %s" % (owner, code))
    assert not hidden, "handlers with arguments hidden behind ...: " + "; ".join(hidden)


def check_getters(by_page):
    """A hand-written getter's form says what it returns (a getter that fills a table it is given
    says so in its note)."""
    bare = []
    for secs in by_page.values():
        for owner, lines in secs.items():
            for line in lines:
                m = re.match(r"- \*\*(get[A-Z]\w*)\*\* \(hand-written[^)]*\): (.*)", line)
                if m and "→" not in m.group(2) and "writes nothing" not in m.group(2):
                    bare.append("%s.%s" % (owner, m.group(1)))
    assert not bare, "getters without a result: " + ", ".join(bare)


def check_numbers(pages):
    """A number given in hexadecimal and in decimal ("0xFEEDBAB (267312043)") is the same number."""
    wrong = ["%s.md: %s" % (name, m.group(0)) for name, text in pages.items()
             for m in re.finditer(r"0x([0-9A-Fa-f]+) \((\d+)\)", text) if int(m.group(1), 16) != int(m.group(2))]
    assert not wrong, "hexadecimal and decimal disagree: " + ", ".join(wrong)


def header_enum_setters(auto, root):
    """(script type, method, parameter) for a table's int setter set<X>(int p) whose class header
    declares an enum named X or ending in X (setDirection and Direction, setGravity and LinearGravity)."""
    found = set()
    for c in table_classes(auto):
        header = c.get("header")
        if not header or not os.path.isfile(os.path.join(root, header)):
            continue
        with open(os.path.join(root, header)) as f:
            enums = set(re.findall(r"\benum\s+(?:class\s+)?(\w+)", f.read()))
        for m in c.get("methods", []):
            forms = [m] if isinstance(m, str) else m.get("forms", [])
            for form in forms:
                decl = re.match(r"^(?:virtual\s+)?void\s+set(\w+)\s*\(\s*(?:int|int32_t)\s+(\w+)\s*\)", form)
                if decl and any(e.endswith(decl.group(1)) for e in enums):
                    found.add((c["type"], "set" + decl.group(1), decl.group(2)))
    return found


def check_fields(by_page, root):
    """Every field the hand-written sources add to a class is listed in its section, with a kind."""
    sources = {
        "tp.XMLHttpRequest": ("talp/scripting/lua-bindings/modules/LuaMinXmlHttpRequest.cpp",
                              r'sbind_add_variable\(\s*L\s*,\s*"(\w+)"'),
        "tpexp.AudioProfile": ("talp/scripting/lua-bindings/modules/LuaAudioModules.cpp",
                               r'sbind_add_variable\(\s*L\s*,\s*"(\w+)"'),
        "kestmaptile": ("game/Classes/lua/lua_kestmap.cpp", r"^\s*FIELD\((\w+)\),"),
    }
    sections = {t: s for page in by_page.values() for t, s in page.items()}
    for type_, (path, pattern) in sources.items():
        with open(os.path.join(root, path)) as f:
            names = re.findall(pattern, f.read(), re.M)
        assert len(names) >= 3, (type_, names)
        lines = sections.get(type_)
        assert lines is not None, "%s has no section" % type_
        shown = dict(re.findall(r"^- field \*\*(\w+)\*\*: (\w+)", "\n".join(lines), re.M))
        missing = [n for n in names if n not in shown]
        assert not missing, "fields of %s not listed: %s" % (type_, ", ".join(missing))


# Names in README.md that are not script names: build targets, C++ names, files, settings.
README_NOT_SCRIPT = re.compile(r"^(?:[A-Z_]+|k[A-Z]\w*|talp_\w+|\w+\.(?:so|cpp|h|lua|png|txt|zip|sig|md|config|sh|py)|"
                               r"\w+::\w+|-\w.*|.*/.*)$")


def check_readme(readme, by_page, pages):
    """Every script name the README gives in a Lua block or in backticks is one the reference lists:
    a class, a method of one, a global or a module; the names it uses for C++ (Class::name), build
    settings and files are told apart by their form."""
    sections = {t: s for page in by_page.values() for t, s in page.items()}
    methods = {m for s in sections.values() for m in method_lines(s)}
    known = set(sections) | methods | {"cjson", "zlib", "pack", "lfs", "lsqlite3", "unqlite", "pb", "lpeg",
                                       "sproto.core", "require", "print", "os.exit", "string.unpack", "pcall",
                                       "setmetatable", "ipairs", "pairs", "math", "string", "table", "tostring"}
    known |= set(re.findall(r"^\| (\w+) \| `", pages["globals"], re.M))
    every = "\n".join(pages.values())
    known |= set(re.findall(r"^- field \*\*(\w+)\*\*", every, re.M))  # fields
    known |= set(re.findall(r"[(,\[] ?(\w+): ", every))  # parameter names
    blocks = re.findall(r"```lua\n(.*?)```", readme, re.S)
    code = "\n".join(blocks)
    # Calls on a module a block loads with require are that module's, not the engine's.
    for module in set(re.findall(r"local\s+(\w+)\s*=\s*require\b", code)):
        code = re.sub(r"\b%s\.\w+\s*\(" % module, "(", code)
    unknown = set()
    # Calls in the Lua blocks: a.b:c( and a:c( and a.c( name c; module.Class names a class.
    for cls in re.findall(r"\b((?:tp|tpui|tps|tpexp|sp)\.[A-Z]\w*)", code):
        if cls not in sections:
            unknown.add(cls)
    for name in re.findall(r"[:.]([A-Za-z_]\w*)\s*\(", code):
        if name not in known:
            unknown.add(name)
    prose = re.sub(r"```.*?```", "", readme, flags=re.S)
    for name in re.findall(r"`([^`\n]+)`", prose):
        name = name.strip()
        if README_NOT_SCRIPT.match(name) or " " in name:
            continue
        tail = re.split(r"[:.]", re.sub(r"\(.*$", "", name))[-1]
        if re.fullmatch(r"[a-z]+[A-Z]\w*", tail) and tail not in known:
            unknown.add(name)
        whole = re.sub(r"\(.*$", "", name)
        if re.fullmatch(r"(?:tp|tpui|tps|tpexp|sp)\.[A-Z]\w*", whole) and whole not in sections:
            unknown.add(name)
    assert blocks, "README.md has no Lua examples"
    assert not unknown, "README.md names what no script has: " + ", ".join(sorted(unknown))


def check_errors_page(page):
    """The errors page shows how the count message and the note under it read together, and what
    the game's own classes say."""
    for needle in ("tp.Node:addChild has wrong number of arguments: 1, was expecting 3\n"
                   "  argument 1 is number, expected tp.Node",
                   "Read the two lines together",
                   "invalid arguments in function 'lua_kest_zqSocket_create'\n"
                   "  argument 1 is string, expected number",
                   "give no indented line"):
        assert needle in page, needle


def check_entries(by_page, auto, root):
    """No class lists a method twice; enum parameters show their values; the notes are there."""
    sections = {t: s for page in by_page.values() for t, s in page.items()}
    for type_, section in sections.items():
        twice = sorted(n for n, lines in method_lines(section).items() if len(lines) > 1)
        assert not twice, "%s lists %s more than once" % (type_, ", ".join(twice))
    with open(os.path.join(root, "tools/bindings/reference_notes.toml"), "rb") as f:
        notes = tomllib.load(f)
    with open(os.path.join(root, GAME_NOTES), "rb") as f:
        for section, values in tomllib.load(f).items():
            notes.setdefault(section, {}).update(values)
    wanted = set(table_enum_params(auto)) | header_enum_setters(auto, root)
    assert len(wanted) > 20, len(wanted)
    for key in notes["enum_params"]:
        where, _, param = key.partition(":")
        if "." in where:
            type_, method = where.rsplit(".", 1)
            wanted.add((type_, method, param))
        else:
            for type_, section in sections.items():
                if type_.startswith(where + "."):
                    for method, lines in method_lines(section).items():
                        if any("%s: number" % param in line for line in lines):
                            wanted.add((type_, method, param))
    # Whatever the tables call them, these stand for enums wherever they are shown.
    for type_, section in sections.items():
        for method, lines in method_lines(section).items():
            for param in ("eventType", "texType"):
                if any(re.search(r"\b%s: number" % param, line) for line in lines):
                    wanted.add((type_, method, param))
    unvalued = []
    for type_, method, param in sorted(wanted):
        lines = method_lines(sections.get(type_, [])).get(method)
        if lines is None:
            continue  # a table entry of a class with no section is caught above
        if not any(has_values(line, param) for line in lines):
            unvalued.append("%s.%s(%s)" % (type_, method, param))
    assert not unvalued, "enum parameters without their values: " + ", ".join(unvalued)
    tpui = "\n".join(by_page["tpui"]["tpui.CheckBox"])
    assert "values of eventType: 0 SELECTED, 1 UNSELECTED" in tpui, tpui
    assert "values of texType: 0 LOCAL, 1 PLIST" in tpui, tpui
    for key, note in notes["notes"].items():
        type_, method = key.rsplit(".", 1)
        lines = method_lines(sections[type_]).get(method, [])
        assert any(line.endswith(" — " + note) for line in lines), (key, lines)
    for key, needle in (("tp.PhysicsBody.setContactTestBitmask", "0 at first"),
                        ("tp.EventListenerPhysicsContact.registerScriptHandler", "setContactTestBitmask"),
                        ("tp.TMXObjectGroup.getObject", "from the bottom"),
                        ("tp.UserDefault.getXMLFilePath", "need not exist"),
                        ("tp.SimpleAudioEngine.playEffect", "0xFEEDBAB")):
        assert needle in notes["notes"][key], key


# The calls whose results are compared with the reference's forms: (class or table, function,
# a Lua expression that calls it). RESULT_PRELUDE makes the objects they use; the bundle holds
# res/map.tmx (MAP_TMX) and its tile set image.
RESULT_CALLS = [
    ("tp.TMXTiledMap", "getPropertiesForGID", "map:getPropertiesForGID(1)"),
    ("tp.TMXTiledMap", "getPropertiesForGID", "map:getPropertiesForGID(2)"),
    ("tp.TMXTiledMap", "getProperty", "map:getProperty('level')"),
    ("tp.TMXTiledMap", "getProperty", "map:getProperty('none')"),
    ("tp.TMXTiledMap", "getProperties", "map:getProperties()"),
    ("tp.TMXLayer", "getProperties", "layer:getProperties()"),
    ("tp.TMXLayer", "getProperty", "layer:getProperty('depth')"),
    ("tp.TMXLayer", "getTileGIDAt", "layer:getTileGIDAt({x = 0, y = 0})"),
    ("tp.TMXObjectGroup", "getProperties", "group:getProperties()"),
    ("tp.TMXObjectGroup", "getProperty", "group:getProperty('kind')"),
    ("tp.TMXObjectGroup", "getObjects", "group:getObjects()"),
    ("tp.TMXObjectGroup", "getObject", "group:getObject('door')"),
    ("tpexp.TMXTiledMap", "getPropertiesForGID", "xmap:getPropertiesForGID(1)"),
    ("tpexp.TMXTiledMap", "getPropertiesForGID", "xmap:getPropertiesForGID(2)"),
    ("tpexp.TMXTiledMap", "getProperties", "xmap:getProperties()"),
    ("tpexp.TMXTiledMap", "getProperty", "xmap:getProperty('title')"),
    ("tpexp.TMXLayer", "getProperties", "xlayer:getProperties()"),
    ("tpexp.TMXLayer", "getProperty", "xlayer:getProperty('depth')"),
    ("tpexp.TMXLayer", "getTileGIDAt", "xlayer:getTileGIDAt({x = 0, y = 0})"),
    ("tpexp.TMXLayer", "getTileGIDAt", "xlayer:getTileGIDAt({x = 0, y = 0}, 0)"),
    ("zqFunction", "unzip", "zqFunction:unzip('res/none.zip', 'unpacked', false)"),
    ("zqFunction", "unzipWithFilename", "zqFunction:unzipWithFilename('res/none.zip', 'a', 'unpacked/a', false)"),
    ("zqFunction", "getFileData", "zqFunction:getFileData('res/map.tmx', false)"),
    ("zqFunction", "getFileData", "zqFunction:getFileData('res/map.tmx', true)"),
    ("zqFunction", "getFileData", "zqFunction:getFileData('res/none', true)"),
    ("zqFunction", "band", "zqFunction:band(6, 3)"),
    ("zqFunction", "lshift", "zqFunction:lshift(1, 4)"),
    ("zqFunction", "a2u", "zqFunction:a2u('abc', 3)"),
    ("zqFunction", "u2a", "zqFunction:u2a('abc', 3)"),
    ("zqFunction", "getStringLenWithAscii", "zqFunction:getStringLenWithAscii('abc')"),
    ("zqFunction", "mkdir", "zqFunction:mkdir('made')"),
    ("zqRes", "create", "zqRes:create(0, '', '', nil)"),
    ("zqRes", "create", "zqRes:create(0, '', '')"),
    ("zqRes", "getTex", "zqRes:create(0, '', '', nil):getTex(1, 0)"),
    ("zqRes", "makeImage", "zqRes:create(0, '', '', nil):makeImage(1, false)"),
    ("zqRes", "release", "zqRes:release(zqRes:create(0, '', '', nil))"),
    ("zqByteStream", "startWrite", "zqByteStream:startWrite(16)"),
    ("zqByteStream", "writeInt", "zqByteStream:writeInt(0, 7)"),
    ("zqByteStream", "writeDouble", "zqByteStream:writeDouble(4, 1.5)"),
    ("zqByteStream", "endWrite", "zqByteStream:endWrite(12)"),
    ("zqByteStream", "startRead", "zqByteStream:startRead(string.rep('\\0', 16), 16)"),
    ("zqByteStream", "readInt", "zqByteStream:readInt(0)"),
    ("zqByteStream", "readByte", "zqByteStream:readByte(0)"),
    ("zqByteStream", "readDouble", "zqByteStream:readDouble(4)"),
    ("zqByteStream", "readString", "zqByteStream:readString(0, 8)"),
    ("tp.Node", "getPosition", "node:getPosition()"),
    ("tp.Node", "removeFromParent", "node:removeFromParent()"),
    ("tp.Node", "getCascadeBoundingBox", "node:getCascadeBoundingBox()"),
    ("tp.Node", "getPhysicsBody", "node:getPhysicsBody()"),
    ("tp.Scene", "getPhysicsWorld", "scene:getPhysicsWorld()"),
    ("tp.Layer", "isTouchEnabled", "layer2d:isTouchEnabled()"),
    ("tp.Layer", "getTouchMode", "layer2d:getTouchMode()"),
    ("tp.Layer", "isSwallowsTouches", "layer2d:isSwallowsTouches()"),
    ("tp.Layer", "isKeyboardEnabled", "layer2d:isKeyboardEnabled()"),
    ("tp.Layer", "isAccelerometerEnabled", "layer2d:isAccelerometerEnabled()"),
    ("tp.Layer", "isTouchEnabled", "(function() layer2d:setTouchEnabled(false); return layer2d:isTouchEnabled() end)()"),
    ("tp.Layer", "getTouchMode", "layer2d:getTouchMode()"),
    ("tp.Sprite", "create", "tp.Sprite:create('res/none.png')"),
    ("tp.Sprite", "create", "tp.Sprite:create('res/tiles.png')"),
    ("tp.ParticleSystemQuad", "create", "tp.ParticleSystemQuad:create({maxParticles = 10, particleLifespan = 1})"),
    ("tp.ParticleSystemQuad", "create", "tp.ParticleSystemQuad:create('res/none.plist')"),
    ("tpui.ListView", "getCurSelectedIndex", "tpui.ListView:create():getCurSelectedIndex()"),
    ("tp.Scheduler", "scheduleScriptFunc", "director:getScheduler():scheduleScriptFunc(function() end, 1, true)"),
    ("tp.FileUtils", "getStringFromFile", "files:getStringFromFile('res/map.tmx')"),
    ("tp.FileUtils", "getDataFromFile", "files:getDataFromFile('res/map.tmx')"),
    ("tp.FileUtils", "getValueMapFromData", "files:getValueMapFromData(PLIST, #PLIST)"),
    ("tp.UserDefault", "getInstance", "tp.UserDefault:getInstance()"),
    ("tp.EventListenerMouse", "create", "tp.EventListenerMouse:create()"),
    ("tp.EventListenerMouse", "clone", "tp.EventListenerMouse:create():clone()"),
    ("tp.EventListenerKeyboard", "create", "tp.EventListenerKeyboard:create()"),
    ("tp.EventListenerTouchOneByOne", "create", "tp.EventListenerTouchOneByOne:create()"),
    ("TPArray", "createWithCapacity", "TPArray:createWithCapacity(0)"),
    ("TPArray", "indexOfObject", "TPArray:createWithCapacity(0):indexOfObject(node)"),
    ("TPArray", "containsObject", "TPArray:createWithCapacity(0):containsObject(node)"),
    ("tp.Crypto", "getAES256KeyLength", "tp.Crypto:getAES256KeyLength()"),
    ("tp.Crypto", "encryptXXTEA", "tp.Crypto:encryptXXTEA('text', 4, 'key', 3)"),
    ("tp.Crypto", "encodeBase64", "tp.Crypto:encodeBase64('text', 4)"),
    ("tp.Crypto", "decodeBase64", "tp.Crypto:decodeBase64('dGV4dA==')"),
    ("tp.Crypto", "MD5", "tp.Crypto:MD5('text', false)"),
    ("tp.Crypto", "MD5File", "tp.Crypto:MD5File('res/map.tmx')"),
    ("tp.Network", "isInternetConnectionAvailable", "tp.Network:isInternetConnectionAvailable()"),
    ("tp.Network", "getInternetConnectionStatus", "tp.Network:getInternetConnectionStatus()"),
    ("tp.Native", "getDeviceName", "tp.Native:getDeviceName()"),
    ("tp.Native", "getOpenUDID", "tp.Native:getOpenUDID()"),
    ("tp.Native", "getInputText", "tp.Native:getInputText('t', 'm', 'v')"),
    ("tp.HelperFunc", "getFileData", "tp.HelperFunc:getFileData('res/map.tmx')"),
    ("tp.HelperFunc", "getFileData", "tp.HelperFunc:getFileData('res/none')"),
    ("tp.HTTPRequest", "createWithUrl", "request"),
    ("tp.HTTPRequest", "getRequestUrl", "request:getRequestUrl()"),
    ("tp.HTTPRequest", "getState", "request:getState()"),
    ("tp.HTTPRequest", "getResponseStatusCode", "request:getResponseStatusCode()"),
    ("tp.HTTPRequest", "getCookieString", "request:getCookieString()"),
    ("tp.HTTPRequest", "getErrorCode", "request:getErrorCode()"),
    ("tp.HTTPRequest", "getErrorMessage", "request:getErrorMessage()"),
    ("tp.HTTPRequest", "getResponseDataLength", "request:getResponseDataLength()"),
    ("tp.XMLHttpRequest", "new", "tp.XMLHttpRequest:new()"),
    ("tp.XMLHttpRequest", "getAllResponseHeaders", "tp.XMLHttpRequest:new():getAllResponseHeaders()"),
    ("tp.XMLHttpRequest", "getResponseHeader", "tp.XMLHttpRequest:new():getResponseHeader('x')"),
    ("sbind", "type", "sbind.type(node)"),
    ("sbind", "isnull", "sbind.isnull(node)"),
    ("sbind", "iskindof", "sbind.iskindof(node, 'tp.Node')"),
    ("sbind", "cast", "sbind.cast(node, 'tp.Node')"),
    ("sbind", "getpeer", "sbind.getpeer(node)"),
    ("gl", "getError", "gl.getError()"),
    ("gl", "_createBuffer", "gl._createBuffer()"),
    ("gl", "isEnabled", "gl.isEnabled(0x0BE2)"),
    ("gl", "getSupportedExtensions", "gl.getSupportedExtensions()"),
    ("gl", "_createProgram", "gl._createProgram()"),
    ("gl", "_createTexture", "gl._createTexture()"),
    ("gl", "_createShader", "gl._createShader(0x8B31)"),
    ("gl", "_getShaderParameter", "gl._getShaderParameter(gl._createShader(0x8B31), 0x8B81)"),
    ("gl", "_getShaderInfoLog", "gl._getShaderInfoLog(gl._createShader(0x8B31))"),
    ("gl", "_getShaderSource", "gl._getShaderSource(gl._createShader(0x8B31))"),
    ("gl", "_createFramebuffer", "gl._createFramebuffer(0)"),
    ("gl", "_createRenderbuffer", "gl._createRenderbuffer(0)"),
    ("gl", "isBuffer", "gl.isBuffer(0)"),
    ("gl", "isTexture", "gl.isTexture(0)"),
    ("gl", "isProgram", "gl.isProgram(0)"),
    ("gl", "isShader", "gl.isShader(0)"),
    ("gl", "isFramebuffer", "gl.isFramebuffer(0)"),
    ("gl", "isRenderbuffer", "gl.isRenderbuffer(0)"),
    ("gl", "getTexParameter", "gl.getTexParameter(0x0DE1, 0x2800)"),
    ("gl", "checkFramebufferStatus", "gl.checkFramebufferStatus(0x8D40)"),
    ("gl", "readPixels", "gl.readPixels(0, 0, 1, 1, 0x1908, 0x1401, 4)"),
    ("gl", "_getProgramParameter", "gl._getProgramParameter(gl._createProgram(), 0x8B82)"),
    ("gl", "_getProgramInfoLog", "gl._getProgramInfoLog(gl._createProgram())"),
    ("gl", "_getAttribLocation", "gl._getAttribLocation(gl._createProgram(), 'a')"),
    ("gl", "_getUniformLocation", "gl._getUniformLocation(gl._createProgram(), 'u')"),
    ("gl", "_getAttachedShaders", "gl._getAttachedShaders(gl._createProgram())"),
    ("tp.GLView", "getSafeAreaInsets", "view:getSafeAreaInsets()"),
    ("tp.GLView", "getSafeAreaRect", "view:getSafeAreaRect()"),
    ("tp.GLView", "getAllTouches", "view:getAllTouches()"),
    ("_G", "mat4_getInversed", "mat4_getInversed(IDENTITY)"),
    ("_G", "vec3_cross", "vec3_cross({x = 1, y = 0, z = 0}, {x = 0, y = 1, z = 0})"),
    ("tp.utils", "findChildren", "tp.utils:findChildren(scene, 'x')"),
    ("tp.SimpleAudioEngine", "playEffect", "tp.SimpleAudioEngine:getInstance():playEffect('res/none.wav')"),
    ("tp.PhysicsBody", "createPolygon", "tp.PhysicsBody:createPolygon(SQUARE)"),
    ("tp.PhysicsBody", "createPolygon", "tp.PhysicsBody:createPolygon({{x = 0, y = 0}})"),
    ("tp.PhysicsBody", "createEdgeChain", "tp.PhysicsBody:createEdgeChain(SQUARE)"),
    ("tp.PhysicsBody", "createEdgePolygon", "tp.PhysicsBody:createEdgePolygon(SQUARE)"),
    ("tp.PhysicsBody", "getJoints", "tp.PhysicsBody:createBox({width = 4, height = 4}):getJoints()"),
    ("tp.PhysicsShape", "recenterPoints", "tp.PhysicsShape:recenterPoints(SQUARE)"),
    ("tp.PhysicsShape", "getPolygonCenter", "tp.PhysicsShape:getPolygonCenter(SQUARE)"),
    ("tp.PhysicsShapePolygon", "create", "tp.PhysicsShapePolygon:create(SQUARE)"),
    ("tp.PhysicsShapePolygon", "getPoints", "tp.PhysicsShapePolygon:create(SQUARE):getPoints()"),
    ("tp.PhysicsShapePolygon", "getPoint", "tp.PhysicsShapePolygon:create(SQUARE):getPoint(0)"),
    ("tp.PhysicsShapePolygon", "getPoint", "tp.PhysicsShapePolygon:create(SQUARE):getPoint(9)"),
    ("tp.PhysicsShapePolygon", "calculateArea", "tp.PhysicsShapePolygon:calculateArea(SQUARE)"),
    ("tp.PhysicsShapePolygon", "calculateMoment", "tp.PhysicsShapePolygon:calculateMoment(1, SQUARE)"),
    ("tp.PhysicsShapeBox", "getPoints", "tp.PhysicsShapeBox:create({width = 4, height = 4}):getPoints()"),
    ("tp.PhysicsShapeEdgeChain", "create", "tp.PhysicsShapeEdgeChain:create(SQUARE)"),
    ("tp.PhysicsShapeEdgeChain", "getPoints", "tp.PhysicsShapeEdgeChain:create(SQUARE):getPoints()"),
    ("tp.PhysicsShapeEdgePolygon", "getPoints", "tp.PhysicsShapeEdgePolygon:create(SQUARE):getPoints()"),
    ("kestmap", "create", "kestmap:create('res/none.map')"),
    ("pathFinder", "create", "pathFinder:create()"),
    ("pathFinder", "getCurrentPath", "pathFinder:create():getCurrentPath()"),
    ("zqFunction", "bor", "zqFunction:bor(6, 3)"),
    ("zqFunction", "bxor", "zqFunction:bxor(6, 3)"),
    ("zqFunction", "rshift", "zqFunction:rshift(16, 2)"),
    ("zqByteStream", "readShort", "zqByteStream:readShort(0)"),
    ("zqByteStream", "readUInt", "zqByteStream:readUInt(0)"),
    ("zqByteStream", "readChars", "zqByteStream:readChars(0, 4)"),
    ("zqKsSprite", "new", "zqKsSprite:new()"),
    ("zqKsSprite", "getIsInsideBounds", "zqKsSprite:new():getIsInsideBounds()"),
    ("zqMap", "new", "zqMap:new()"),
    ("zqMap", "create", "zqMap:create()"),
    ("zqMap", "addTopRenderNode", "zqMap:create():addTopRenderNode(tp.Node:create())"),
    ("zqMap", "removeTopRenderNode", "zqMap:create():removeTopRenderNode(tp.Node:create())"),
    ("zqRes", "getFileData", "zqRes:create(0, '', '', nil):getFileData('none')"),
    ("zqRes", "getTexWithFilename", "zqRes:create(0, '', '', nil):getTexWithFilename('none')"),
    ("zqRes", "makeImageWithFilename", "zqRes:create(0, '', '', nil):makeImageWithFilename('none')"),
    ("zqSocket", "create", "zqSocket:create(1, 2)"),
    ("zqInputListener", "create", "zqInputListener:create()"),
    ("sbind", "takeownership", "sbind.takeownership(tp.Node:create())"),
    ("sbind", "releaseownership", "sbind.releaseownership(tp.Node:create())"),
    ("sbind", "getubox", "sbind.getubox()"),
    ("sbind", "getcfunction", "sbind.getcfunction(node, 'setTag')"),
    ("sbind", "getcfunction", "sbind.getcfunction(node, 'none')"),
    ("ScriptHandlerMgr", "getInstance", "ScriptHandlerMgr:getInstance()"),
    ("tp", "LuaLoadChunksFromZIP", "tp.LuaLoadChunksFromZIP('res/none.zip')"),
    ("TPArray", "create", "TPArray:create()"),
    ("TPArray", "count", "TPArray:create():count()"),
    ("TPArray", "capacity", "TPArray:create():capacity()"),
    ("TPArray", "createWithObject", "TPArray:createWithObject(node)"),
    ("TPString", "create", "TPString:create('12')"),
    ("TPString", "intValue", "TPString:create('12'):intValue()"),
    ("TPString", "boolValue", "TPString:create('12'):boolValue()"),
    ("TPString", "getCString", "TPString:create('12'):getCString()"),
    ("TPString", "length", "TPString:create('12'):length()"),
    ("TPString", "compare", "TPString:create('12'):compare('12')"),
    ("TPString", "isEqual", "TPString:create('12'):isEqual(TPString:create('12'))"),
    ("TPPoint", "new", "TPPoint:new()"),
    ("TPSize", "new", "TPSize:new()"),
    ("TPRect", "new", "TPRect:new()"),
    ("tp.Node", "isTouchEnabled", "node:isTouchEnabled()"),
    ("tp.Node", "getTouchMode", "node:getTouchMode()"),
    ("tp.Node", "isTouchSwallowEnabled", "node:isTouchSwallowEnabled()"),
    ("tp.Node", "isTouchCaptureEnabled", "node:isTouchCaptureEnabled()"),
    ("tp.Crypto", "encryptAES256", "tp.Crypto:encryptAES256('text', 4, 'key', 3)"),
    ("tp.Crypto", "decryptXXTEA", "tp.Crypto:decryptXXTEA('text', 4, 'key', 3)"),
    ("tp.HTTPRequest", "getResponseString", "request:getResponseString()"),
    ("tp.HTTPRequest", "getResponseData", "request:getResponseData()"),
    ("tp.HTTPRequest", "getResponseHeadersString", "request:getResponseHeadersString()"),
    ("tp.Network", "isLocalWiFiAvailable", "tp.Network:isLocalWiFiAvailable()"),
    ("tp.Native", "addAlertButton", "tp.Native:addAlertButton('ok')"),
    ("tp.Store", "canMakePurchases", "tp.Store:canMakePurchases()"),
    ("tp.Store", "getReceiptVerifyMode", "tp.Store:getReceiptVerifyMode()"),
    ("tp.Store", "getReceiptVerifyServerUrl", "tp.Store:getReceiptVerifyServerUrl()"),
    ("tp.Store", "isProductLoaded", "tp.Store:isProductLoaded('x')"),
    ("tp.AABB", "new", "tp.AABB:new()"),
    ("tp.AABB", "isEmpty", "tp.AABB:new():isEmpty()"),
    ("tp.AABB", "getCenter", "tp.AABB:new():getCenter()"),
    ("tp.AABB", "containPoint", "tp.AABB:new():containPoint({x = 0, y = 0, z = 0})"),
    ("tp.OBB", "new", "tp.OBB:new()"),
    ("tp.OBB", "containPoint", "tp.OBB:new():containPoint({x = 0, y = 0, z = 0})"),
    ("tp.OBB", "intersects", "tp.OBB:new():intersects(tp.OBB:new())"),
    ("tp.OBB", "getCorners", "tp.OBB:new():getCorners({1, 2})"),
    ("tp.Ray", "new", "tp.Ray:new()"),
    ("tp.Ray", "intersects", "tp.Ray:new():intersects(tp.OBB:new())"),
    ("tp.CardinalSplineTo", "create", "tp.CardinalSplineTo:create(1, SQUARE, 0.5)"),
    ("tp.CardinalSplineTo", "getPoints", "tp.CardinalSplineTo:create(1, SQUARE, 0.5):getPoints()"),
    ("tp.CatmullRomBy", "create", "tp.CatmullRomBy:create(1, SQUARE)"),
    ("tp.CatmullRomTo", "create", "tp.CatmullRomTo:create(1, SQUARE)"),
    ("tp.CardinalSplineBy", "create", "tp.CardinalSplineBy:create(1, SQUARE, 0.5)"),
    ("kestmap", "isValid", "kestmap:create('res/none.map'):isValid()"),
    ("tp.OrbitCamera", "sphericalRadius", "tp.OrbitCamera:create(1, 1, 0, 0, 0, 0, 0):sphericalRadius(1, 2, 3)"),
    ("tp.Application", "isIOS64bit", "tp.Application:getInstance():isIOS64bit()"),
    ("tp.TPBProxy", "create", "tp.TPBProxy:create()"),
    ("tp.TPBProxy", "getNodeTypeName", "tp.TPBProxy:create():getNodeTypeName(node)"),
    ("tpui.Helper", "seekWidgetByName", "tpui.Helper:seekWidgetByName(node, 'none')"),
    ("tpui.Helper", "seekWidgetByTag", "tpui.Helper:seekWidgetByTag(node, 5)"),
    ("tps.Bone", "getIgnoreMovementBoneData", "tps.Bone:create('b'):getIgnoreMovementBoneData()"),
    ("tp.Camera", "unproject", "tp.Camera:create():unproject({width = 960, height = 640}, {x = 1, y = 2, z = 0}, {})"),
    ("tp.Store", "purchase", "tp.Store:purchase('x', 'y')"),
    ("tp.ActionCamera", "reverse", "tp.OrbitCamera:create(1, 1, 0, 0, 0, 0, 0):reverse()"),
    ("tpui.LayoutParameter", "getMargin", "tpui.LinearLayoutParameter:create():getMargin()"),
    ("tp.SpriteBatchNode", "getDescendants", "tp.SpriteBatchNode:create('res/tiles.png'):getDescendants()"),
    ("_G", "mat4_transformVector", "mat4_transformVector(IDENTITY, {x = 1, y = 2, z = 3, w = 1}, {})"),
    ("_G", "mat4_decompose", "mat4_decompose(IDENTITY, {}, {}, {})"),
    ("TPArray", "createWithArray", "TPArray:createWithArray(TPArray:create())"),
    ("TPPoint", "new_local", "TPPoint:new_local()"),
    ("TPRect", "new_local", "TPRect:new_local()"),
    ("TPSize", "new_local", "TPSize:new_local()"),
    ("TPString", "createWithData", "TPString:createWithData('abc', 3)"),
    ("tp.BezierBy", "create", "tp.BezierBy:create(1, {{x = 0, y = 0}, {x = 1, y = 1}, {x = 2, y = 0}})"),
    ("tp.BezierTo", "create", "tp.BezierTo:create(1, {{x = 0, y = 0}, {x = 1, y = 1}, {x = 2, y = 0}})"),
    ("tp.MaskFilter", "createWithSpriteFrameName", "tp.MaskFilter:createWithSpriteFrameName('x')"),
    ("tp.LabelBMFont", "create", "tp.LabelBMFont:create()"),
    ("tp.LabelBMFont", "new", "tp.LabelBMFont:new()"),
    ("tp.LabelTTF", "create", "tp.LabelTTF:create()"),
    ("tp.LabelTTF", "createWithFontDefinition", "tp.LabelTTF:createWithFontDefinition('a', {fontName = 'DejaVu Sans', fontSize = 12})"),
    ("tp.LabelTTF", "create", "tp.LabelTTF:create('a', 'DejaVu Sans', 12)"),
    ("tp.LabelBMFont", "create", "tp.LabelBMFont:create('a', 'res/none.fnt')"),
    ("tp.LabelTTF", "new", "tp.LabelTTF:new()"),
    ("tp.Native", "createAlert", "tp.Native:createAlert('t', 'm', 'c')"),
    ("tp.NVGDrawNode", "create", "tp.NVGDrawNode:create()"),
    ("tp.Sprite", "createWithSpriteFrameName", "tp.Sprite:createWithSpriteFrameName('none')"),
    ("tp.SpriteFrameCache", "getSpriteFrame", "tp.SpriteFrameCache:getInstance():getSpriteFrame('none')"),
]

RESULT_PRELUDE = """
director = tp.Director:getInstance()
files = tp.FileUtils:getInstance()
scene = tp.Scene:create()
director:runWithScene(scene)
node = tp.Node:create()
scene:addChild(node)
layer2d = tp.Layer:create()
map = tp.TMXTiledMap:create("res/map.tmx")
layer = map:getLayer("ground")
group = map:getObjectGroup("things")
xmap = tpexp.TMXTiledMap:create("res/map.tmx")
xlayer = xmap:getLayer("ground")
view = director:getOpenGLView()
request = tp.HTTPRequest:createWithUrl(function() end, "http://127.0.0.1:9/", 0)
PLIST = [[<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>a</key><string>b</string></dict></plist>]]
IDENTITY = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}
SQUARE = {{x = 0, y = 0}, {x = 4, y = 0}, {x = 4, y = 4}, {x = 0, y = 4}}
"""

RESULT_REPORT = """
local function kinds(...)
  local out = {}
  for i = 1, select("#", ...) do
    local v = select(i, ...)
    local t = type(v)
    if t == "table" then
      local seen, names = {}, {}
      for _, x in pairs(v) do
        if not seen[type(x)] then seen[type(x)] = true; names[#names + 1] = type(x) end
      end
      table.sort(names)
      t = "table:" .. table.concat(names, "+")
    end
    out[#out + 1] = t
  end
  return select("#", ...) .. " " .. table.concat(out, " ")
end
for i, call in ipairs(CALLS) do
  local ok, text = pcall(function() return kinds(call()) end)
  release_print("RESULT " .. i .. " " .. (ok and text or ("error " .. tostring(text):gsub("\\n", " "))))
end
"""

MAP_TMX = """<?xml version="1.0" encoding="UTF-8"?>
<map version="1.0" orientation="orthogonal" width="2" height="2" tilewidth="16" tileheight="16">
 <properties><property name="title" value="cave"/><property name="level" type="int" value="3"/></properties>
 <tileset firstgid="1" name="t" tilewidth="16" tileheight="16">
  <image source="tiles.png" width="32" height="16"/>
  <tile id="0"><properties><property name="solid" type="bool" value="false"/></properties></tile>
 </tileset>
 <layer name="ground" width="2" height="2">
  <properties><property name="depth" type="int" value="2"/></properties>
  <data encoding="csv">1,2,2,1</data>
 </layer>
 <objectgroup name="things">
  <properties><property name="kind" value="spawns"/></properties>
  <object name="door" type="exit" x="16" y="0" width="16" height="16">
   <properties><property name="locked" type="bool" value="true"/></properties>
  </object>
 </objectgroup>
</map>
"""


def png(width, height):
    """A PNG of one colour."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = b"".join(b"\0" + b"\xff\x80\x00\xff" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def _top_split(text, sep):
    """text split at sep where no bracket is open."""
    parts, depth, start, i = [], 0, 0, 0
    while i < len(text):
        c = text[i]
        if c in "({[":
            depth += 1
        elif c in ")}]":
            depth -= 1
        elif depth == 0 and text.startswith(sep, i):
            parts.append(text[start:i])
            i += len(sep)
            start = i
            continue
        i += 1
    parts.append(text[start:])
    return [p.strip() for p in parts]


def documented_results(lines):
    """The result text of each form on a method's lines ("" for a form that returns nothing)."""
    out = []
    for line in lines:
        for code, result in re.findall(r"`([^`]*)`(?: → ([^;`]*?))?(?=; |\s—\s|\s\(|$)", line):
            if not re.match(r"[\w.]+[:.][\w]+\(|\w+\(", code):
                continue
            if result:
                code += " → " + result
            parts = _top_split(code, " → ")
            out.append(parts[-1] if len(parts) > 1 else "")
    return out


def kind_matches(kind, seen):
    """A documented kind (one result) against what a call gave: a Lua type, "table:" and the
    types of its values, or None for a result that is not there."""
    kind = kind.strip()
    if kind.startswith("[") and kind.endswith("]"):
        if seen is None:
            return True  # an optional result
        kind = kind[1:-1]
    kind = re.sub(r"^\w+: ", "", kind)
    kind = re.sub(r"\s*\([^()]*\)$", "", kind)
    for alt in _top_split(kind, " or "):
        if alt in ("nil", "nothing"):
            if seen in (None, "nil"):
                return True
            continue
        if seen is None:
            continue
        if alt in ("number", "string", "boolean", "function"):
            if seen == alt:
                return True
            continue
        m = re.fullmatch(r"table of (?:name|number) = (.*)", alt)
        inner = m.group(1) if m else None
        m = re.fullmatch(r"\{(\w+), \.\.\.\}", alt)
        if m and m.group(1) in ("number", "string", "boolean"):
            inner = m.group(1)
        if alt.startswith("{") or alt.startswith("table") or alt.startswith("array"):
            if not seen.startswith("table:"):
                continue
            values = [v for v in seen[len("table:"):].split("+") if v]
            if inner in ("number", "string", "boolean") and any(v != inner for v in values):
                continue
            if inner and inner.startswith("table") and any(v != "table" for v in values):
                continue
            return True
        if alt == "value":
            return True
        # obj, a class of the reference or of the game
        if seen == "userdata":
            return True
    return False


def results_match(result, seen):
    """One form's result text against a call's results (a list of what kind_matches takes)."""
    wanted = _top_split(result, ", ") if result else []
    if len(seen) > len(wanted):
        return False
    return all(kind_matches(w, seen[i] if i < len(seen) else None) for i, w in enumerate(wanted))


def new_forms(pages):
    """A call of every generated new the reference prints without arguments, as it prints it; no
    page prints new with a dot (a form that raises)."""
    dotted = sorted(set(m for text in pages.values() for m in re.findall(r"`([\w.]+\.new)\(", text)))
    assert not dotted, "new printed with a dot: " + ", ".join(dotted)
    calls = []
    for text in pages.values():
        for call, owner in re.findall(r"^- \*\*new\*\*(?: \(hand-written[^)]*\))?: `(([\w.]+):new\(\))", text, re.M):
            calls.append((owner, "new", call))
    assert len(calls) > 100, len(calls)
    return calls


def check_results(by_page, program, extra=()):
    """Each call of RESULT_CALLS (and of extra) returns what one of its method's forms on the
    reference says."""
    sections = {t: s for page in by_page.values() for t, s in page.items()}
    result_calls = RESULT_CALLS + list(extra)
    lua = ["CALLS = {"]
    for owner, method, call in result_calls:
        assert owner in sections, "%s has no section" % owner
        assert method_lines(sections[owner]).get(method), "%s.%s is not on the reference" % (owner, method)
        lua.append("  function() return %s end," % call)
    lua.append("}")
    with tempfile.TemporaryDirectory() as bundle:
        os.makedirs(os.path.join(bundle, "src"))
        os.makedirs(os.path.join(bundle, "res"))
        with open(os.path.join(bundle, "src", "main.lua"), "w") as f:
            f.write(RESULT_PRELUDE + "\n".join(lua) + RESULT_REPORT)
        with open(os.path.join(bundle, "res", "map.tmx"), "w") as f:
            f.write(MAP_TMX)
        with open(os.path.join(bundle, "res", "tiles.png"), "wb") as f:
            f.write(png(32, 16))
        env = dict(os.environ, XDG_DATA_HOME=os.path.join(bundle, "xdg"))
        env.pop("DISPLAY", None)
        run = subprocess.run([program, bundle, "--headless", "--frames", "2"], capture_output=True, text=True,
                             timeout=120, env=env, cwd=bundle)
    found = dict(re.findall(r"^\[LUA-print\] RESULT (\d+) (.*)$", run.stdout, re.M))
    wrong = []
    for i, (owner, method, call) in enumerate(result_calls, 1):
        got = found.get(str(i))
        assert got is not None, "no result for %s (status %d):\n%s%s" % (call, run.returncode, run.stdout, run.stderr)
        assert not got.startswith("error "), "%s raised: %s" % (call, got)
        count, *seen = got.split(" ")
        seen = [s for s in seen if s][:int(count)]
        forms = documented_results(method_lines(sections[owner])[method])
        if not any(results_match(r, seen) for r in forms):
            wrong.append("%s returned %s, the reference says %s" % (call, " ".join(seen) or "nothing",
                                                                    " or ".join("→ " + r if r else "nothing" for r in forms)))
    assert not wrong, "results the reference does not give: " + "; ".join(wrong)
    return len(result_calls)


def documented_kinds(line):
    """Handler kind name -> number from a registerScriptHandler line ("kind 0 open, 1 message, ...")."""
    m = re.search(r"(?:-- |` \()kind ((?:\d+ [\w ]+?, )*\d+ [\w ]+?)(?: \(|;|\)?$)", line)
    assert m, line
    return {name: int(n) for n, name in re.findall(r"(\d+) ([\w ]+?)(?:, |$)", m.group(1))}


NETWORK_SCRIPT = """
director = tp.Director:getInstance()
director:runWithScene(tp.Scene:create())
local pending = 0
local function report(...) release_print("SEEN " .. table.concat({...}, " | ")) end
local function fetch(path)
  pending = pending + 1
  local x = tp.XMLHttpRequest:new()
  x:retain()
  x:open("GET", HTTP .. path)
  x:registerScriptHandler(function()
    report("xhr", path, x.readyState, x.status, x.statusText, x.responseText)
    pending = pending - 1
    x:release()
  end)
  x:send()
end
fetch("/created")
fetch("/missing")
-- A socket to a port nothing listens on ends in its error kind.
pending = pending + 1
ws = tp.WebSocket:create("ws://127.0.0.1:" .. CLOSED_PORT .. "/")
ws:registerScriptHandler(function() report("ws", "error", ws:getReadyState()) pending = pending - 1 end, WS.error)
ws:registerScriptHandler(function() end, WS.error + 16)
-- A table view asks the kinds its line names for its cells.
local view = tp.TableView:create({width = 100, height = 100})
view:retain()
view:registerScriptHandler(function() return 3 end, TABLE["number of cells"])
view:registerScriptHandler(function() return 20, 100 end, TABLE["cell size"])
local made = 0
view:registerScriptHandler(function() made = made + 1 return tp.TableViewCell:create() end, TABLE["cell at index"])
view:registerScriptHandler(function() end, TABLE["number of cells"] + 21)
view:setDataSource()
view:reloadData()
report("table", made)
local frames = 0
director:getScheduler():scheduleScriptFunc(function()
  frames = frames + 1
  if pending == 0 or frames > 500 then
    report("done", pending)
    director:endToLua()
  end
end, 0, false)
"""


class _Answers(http.server.BaseHTTPRequestHandler):
    """201 with a body for /created, 404 with one for anything else."""

    def do_GET(self):
        code, body = (201, b"made") if self.path == "/created" else (404, b"none here")
        self.send_response(code)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def check_network_results(by_page, program):
    """What XMLHttpRequest's fields, a web socket's and a table view's handler kinds do in a run
    is what the reference says: an exchange answered 201 or 404 is done (readyState 4) with its
    status, the whole reason phrase and its body; the kinds the lines name reach their handlers
    and the kinds page's numbers for the same handlers are refused with a line."""
    tp = by_page["tp"]
    fields = {m.group(1): m.group(2) for m in (re.match(r"- field \*\*(\w+)\*\*: (.*)", l)
                                               for l in tp["tp.XMLHttpRequest"]) if m}
    ws_kinds = documented_kinds(method_lines(tp["tp.WebSocket"])["registerScriptHandler"][0])
    table_kinds = documented_kinds(method_lines(tp["tp.TableView"])["registerScriptHandler"][0])
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Answers)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    closed = socket.socket()
    closed.bind(("127.0.0.1", 0))
    closed_port = closed.getsockname()[1]
    closed.close()
    lua_table = lambda kinds: "{" + ", ".join('["%s"] = %d' % kv for kv in kinds.items()) + "}"
    try:
        with tempfile.TemporaryDirectory() as bundle:
            os.makedirs(os.path.join(bundle, "src"))
            with open(os.path.join(bundle, "src", "main.lua"), "w") as f:
                f.write('HTTP = "http://127.0.0.1:%d"\nCLOSED_PORT = %d\nWS = %s\nTABLE = %s\n'
                        % (server.server_address[1], closed_port, lua_table(ws_kinds), lua_table(table_kinds)))
                f.write(NETWORK_SCRIPT)
            env = dict(os.environ, XDG_DATA_HOME=os.path.join(bundle, "xdg"))
            env.pop("DISPLAY", None)
            run = subprocess.run([program, bundle, "--headless", "--frames", "600"], capture_output=True,
                                 text=True, timeout=120, env=env, cwd=bundle)
    finally:
        server.shutdown()
        server.server_close()
    seen = {}
    for line in re.findall(r"^\[LUA-print\] SEEN (.*)$", run.stdout, re.M):
        parts = line.split(" | ")
        seen[tuple(parts[:2])] = parts[2:]
    log = run.stdout + run.stderr
    assert seen.get(("done", "0")) is not None, "the exchanges did not all end:\n" + log
    for path, status, text, body in (("/created", "201", "201 Created", "made"),
                                     ("/missing", "404", "404 Not Found", "none here")):
        assert seen.get(("xhr", path)) == ["4", status, text, body], (path, seen.get(("xhr", path)), log)
    assert "whatever its status" in fields["readyState"], fields["readyState"]
    assert re.search(r"\b201\b", fields["status"]) and re.search(r"\b404\b", fields["status"]), fields["status"]
    assert "whatever its status" in fields["responseText"], fields["responseText"]
    assert "\\r" not in fields["statusText"] and '"404 Not Found"' in fields["statusText"], fields["statusText"]
    assert ("ws", "error") in seen, "the web socket's error kind %d was not called:\n%s" % (ws_kinds["error"], log)
    assert ("table", "3") in seen, "the table view made no three cells through its kinds %s:\n%s" % (table_kinds, log)
    for label, kind in (("tp.WebSocket", ws_kinds["error"] + 16), ("tp.TableView", table_kinds["number of cells"] + 21)):
        refusal = "%s:registerScriptHandler: handler kind %d is not one of this class's kinds" % (label, kind)
        assert refusal in log, "no line refusing %s's kind %d:\n%s" % (label, kind, log)


def check_game_results(by_page, root):
    """A function of the game's tables that returns nothing to scripts shows no result."""
    sections = {t: s for page in by_page.values() for t, s in page.items()}
    folder = os.path.join(root, "game/Classes/lua/tables")
    shown = []
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".toml") or name == "order.toml":
            continue
        with open(os.path.join(folder, name), "rb") as f:
            for cls in tomllib.load(f).get("class", []):
                for m in cls.get("methods", []):
                    if not isinstance(m, dict) or m.get("result") != "none":
                        continue
                    method = m.get("name") or re.search(r"(\w+)\s*\(", m["forms"][0]).group(1)
                    lines = method_lines(sections.get(cls["type"], [])).get(method, [])
                    assert lines, "%s.%s is not on the reference" % (cls["type"], method)
                    if any(documented_results(lines)):
                        shown.append("%s.%s" % (cls["type"], method))
    assert not shown, "game functions that return nothing shown with a result: " + ", ".join(shown)


def main():
    ref, root = sys.argv[1:3]
    program = sys.argv[3] if len(sys.argv) > 3 else None
    auto = os.path.join(root, "talp/scripting/lua-bindings/auto")
    pages = {}
    for name in os.listdir(ref):
        with open(os.path.join(ref, name)) as f:
            pages[name[:-3]] = f.read()
    for page in ("README", "tp", "physics", "tpui", "tpexp", "tps", "sp", "globals", "handlers", "keys", "errors"):
        assert page in pages, "no page %s.md" % page
        assert page == "README" or "[%s](%s.md)" % (page, page) in pages["README"], page
    by_page = {name: sections(text) for name, text in pages.items()}
    PAGES_TEXT.update(pages)

    # Every class of every order list, with the base its table gives.
    classes = 0
    hand_written = set()
    for folder in sorted(os.listdir(auto)):
        order_path = os.path.join(auto, folder, "order.toml")
        if not os.path.isfile(order_path):
            continue
        with open(order_path, "rb") as f:
            order = tomllib.load(f)
        page = "physics" if folder == "physics" else order["module"]
        bases, table_hands = {}, {}
        for table in os.listdir(os.path.join(auto, folder)):
            if table.endswith(".toml") and table != "order.toml":
                with open(os.path.join(auto, folder, table), "rb") as f:
                    for c in tomllib.load(f).get("class", []):
                        bases[c["type"]] = c.get("base", "")
                        table_hands[c["type"]] = [m["name"] for m in c.get("methods", [])
                                                  if isinstance(m, dict) and m.get("hand")]
        for type_ in order["order"]:
            assert type_ in by_page[page], "%s (%s) has no section on %s.md" % (type_, folder, page)
            base = bases[type_]
            assert ("Base: " + (base or "none")) in by_page[page][type_], (type_, base)
            classes += 1
            for method in table_hands.get(type_, []):
                hand_written.add((type_, method))
    assert classes > 400, classes

    # Every hand-written method a table names, and every step of the install lists left, under
    # its class.
    for type_, method in sorted(hand_written):
        assert hand_lines(by_page, type_, method), "hand-written %s.%s is not listed" % (type_, method)
    assert len(hand_written) > 200, len(hand_written)
    step = re.compile(r'\{\s*"((?:tp|tpui|tps|tpexp|sp)\.\w+)"\s*,\s*"(\w+)"\s*,\s*\w+\s*\}')
    steps = 0
    for path in ("ui/LuaUiBindings.cpp", "builder/LuaBuilderBindings.cpp"):
        with open(os.path.join(root, "talp/scripting/lua-bindings", path)) as f:
            for type_, method in step.findall(f.read()):
                assert hand_lines(by_page, type_, method), "hand-written %s.%s is not listed" % (type_, method)
                hand_written.add((type_, method))
                steps += 1
    assert steps > 0, steps

    # Every function the other hand-written sources install (by name, with a body in those
    # sources) is listed with a form under some owner; owners without a class table get
    # sections of their own.
    listed = {}
    for page in by_page.values():
        for owner, lines in page.items():
            for line in lines:
                m = re.match(r"- \*\*(\w+)\*\* \(hand-written[^)]*\): (.*)", line)
                if m:
                    listed.setdefault(m.group(1), []).append((owner, m.group(2)))
    installed = installed_names(root)
    assert len(installed) > 300, len(installed)
    unlisted = sorted(n for n in installed if n not in listed)
    assert not unlisted, "hand-installed functions not in the reference: " + ", ".join(unlisted)
    for name in installed:
        for owner, text in listed[name]:
            assert text.startswith("`") and "forms not listed" not in text, (owner, name, text)
    for owner, name in (("sp.SkeletonAnimation", "findSlot"), ("sp.SkeletonAnimation", "create"),
                        ("tp.TPBProxy", "readTPBFromFile"), ("tp.TableView", "setDelegate"),
                        ("tp.Control", "registerControlEventHandler"), ("tp.AssetsManager", "setDelegate"),
                        ("tp.EventListenerAssetsManagerEx", "create"), ("tp.CSLoader", "createTimeline"),
                        ("tps.ActionTimelineCache", "getInstance"), ("tps.Bone", "setIgnoreMovementBoneData"),
                        ("tpexp.TMXLayer", "getTileGIDAt"), ("gl", "clearColor"), ("tp.WebSocket", "sendString"),
                        ("tp.XMLHttpRequest", "open"), ("tpexp.AudioEngine", "setFinishCallback"),
                        ("zqByteStream", "readInt"), ("zqMap", "addTopRenderNode")):
        assert any(o == owner for o, _ in listed.get(name, [])), (owner, name, listed.get(name))
    for owner, name in (("gl", "clearColor"),):
        assert "`gl.clearColor(" in "\n".join(t for o, t in listed[name] if o == owner), listed[name]
    for owner in ("gl", "zqSocket", "ScriptHandlerMgr"):
        assert owner in by_page["modules"] or owner in by_page["game"], owner
    hand_written |= {(o, n) for n, where in listed.items() for o, _ in where}

    # Every hand-written function has its Lua forms, shown on its line; no form names a
    # function that is not hand-written.
    forms = written_forms(root)
    missing = sorted("%s.%s" % h for h in hand_written if not forms.get("%s.%s" % h) and h[1] not in installed)
    assert not missing, "hand-written functions without forms (lua = in a table or a forms_*.toml): " + ", ".join(missing)
    stale = sorted(set(forms) - {"%s.%s" % h for h in hand_written})
    assert not stale, "forms of functions that are not hand-written: " + ", ".join(stale)
    for type_, method in sorted(hand_written):
        if "%s.%s" % (type_, method) not in forms:
            continue  # a form read from its body, checked above
        listed = forms["%s.%s" % (type_, method)]
        assert all(isinstance(text, str) and text.strip() for text in listed), (type_, method, listed)
        lines = hand_lines(by_page, type_, method)
        assert lines, "hand-written %s.%s is not listed" % (type_, method)
        for text in listed:
            call = "`%s`" % text.partition(" -- ")[0]
            assert all(call in line for line in lines), (type_, method, call, lines)
    for name, text in pages.items():
        assert "forms not listed" not in text, "%s.md has a hand-written function without forms" % name

    # The handler kinds and event codes: one table, every kind of the header.
    with open(os.path.join(root, "talp/scripting/lua-bindings/manual/ScriptHandlerMgr.h")) as f:
        header = f.read()
    handlers = pages["handlers"]
    for name, number in re.findall(r"\b([A-Z_]+) = (\d+),", header):
        assert "| %s | %s | handler kind |" % (number, name) in handlers, (name, number)
    for row in ("| 38 | EVENT_KEYBOARD_PRESSED | handler kind |", "| 40 | EVENT_TOUCH_BEGAN | handler kind |",
                "| 41 | EVENT_TOUCH_MOVED | handler kind |", "| 2 | ENDED | EventTouch::EventCode |",
                "| 1 | KEYBOARD | Event::Type |", "| 1 | MOUSE_DOWN | EventMouse::MouseEventType |"):
        assert row in handlers, row
    assert handlers.count("\n| ---") == 1, "more than one table"

    check_keys(pages["keys"], root)
    check_kinds(by_page)
    check_handler_arguments(by_page)
    check_getters(by_page)
    check_numbers(pages)
    check_fields(by_page, root)
    assert "[errors](errors.md)" in pages["README"]
    check_errors_page(pages["errors"])
    with open(os.path.join(root, "README.md")) as f:
        check_readme(f.read(), by_page, pages)
    check_entries(by_page, auto, root)
    check_game_results(by_page, root)
    news = new_forms(pages)
    calls = check_results(by_page, program, news) if program else 0
    if program:
        check_network_results(by_page, program)

    # Forms as a script writes them.
    tp = by_page["tp"]
    node = "\n".join(tp["tp.Node"])
    assert "`obj:setPosition(position: {x=, y=})`; `obj:setPosition(x: number, y: number)`" in node, node
    assert "`obj:addChild(child: tp.Node, localZOrder: number, name: string)`" in node
    assert "`obj:getPosition() → x: number, y: number`" in node
    assert "`tp.Sequence:create(action: tp.FiniteTimeAction, ...) → tp.Sequence`" in "\n".join(tp["tp.Sequence"])
    label = "\n".join(tp["tp.Label"])
    assert ("`tp.Label:createWithSystemFont(text: string, font: string, fontSize: number, "
            "[dimensions: {width=, height=}], [hAlignment: number], [vAlignment: number])` → tp.Label") in label, label
    assert "`obj:endToLua()`" in "\n".join(tp["tp.Director"])
    assert "`obj:removeFromParent() → obj`; `obj:removeFromParent(cleanup: boolean) → obj`" in node, node
    assert "`obj:printChildren()` (does nothing)" in node, node
    body = "\n".join(by_page["physics"]["tp.PhysicsBody"])
    assert ("`tp.PhysicsBody:createPolygon(points: {{x=, y=}, ...}, [material: {density=, restitution=, friction=}], "
            "[offset: {x=, y=}]) → tp.PhysicsBody or nil` (nil for fewer than 3 points)") in body, body
    game = "\n".join(by_page["game"]["zqByteStream"])
    for name in ("readString", "readChars"):
        assert "`zqByteStream:%s(position: number, " % name in game, (name, game)
    xhr = "\n".join(by_page["tp"]["tp.XMLHttpRequest"])
    assert "- field **readyState**: number, read-only" in xhr, xhr
    http = "\n".join(tp["tp.HTTPRequest"])
    assert "`obj:setRequestUrl(url: string)`" in http and "`obj:getRequestUrl() → string`" in http, http
    assert "values of dir: 0 NONE, 1 VERTICAL, 2 HORIZONTAL, 3 BOTH" in "\n".join(by_page["tpui"]["tpui.ScrollView"])
    assert "values of gravity: 0 LEFT" in "\n".join(by_page["tpui"]["tpui.ListView"])
    contact = "\n".join(by_page["physics"]["tp.EventListenerPhysicsContact"])
    assert "function(contact: tp.PhysicsContact, solve: tp.PhysicsContactPreSolve) → boolean, kind: 54)" in contact
    assert "[material: {density=, restitution=, friction=}]" in body, body
    assert "release_print" in pages["globals"] and "__G__TRACKBACK__" in pages["globals"]
    print("ok: %d classes, %d hand-written steps, %d hand-written functions with forms, %d calls' results"
          % (classes, steps, len(hand_written), calls))


if __name__ == "__main__":
    main()
