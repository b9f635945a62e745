#!/usr/bin/env python3
"""Writes the script API reference (Markdown) from the binding tables, the hand-written
install lists, the other hand-written sources and the handler kinds: one page per script
module, one for the physics classes, one for the engine's other tables, one for the game's
classes, one for the globals, one table of handler kinds and event codes and one of the key
codes the window gives.

Every class of every order list gets a section with its base and its methods; a method
shows each Lua form it accepts, with the argument kinds a script passes. Hand-written
functions show the forms written for them (the lua = of their table entry, or of
forms_<module>.toml beside the kinds for those no table lists; see
gen_bindings.load_hand_forms), each with its note if it has one, or else the form read from
their C++ body (hand_sites.py). A parameter that stands for an enum
(by its table type, or as reference_notes.toml names it) gets the enum's values, read from its
header, after the forms; each method is listed once under its class. Everything goes into the
build tree.
"""
import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_bindings as gb  # noqa: E402
import hand_sites  # noqa: E402

# What a script passes for each argument kind.
SCRIPT_KINDS = {
    "bool": "boolean",
    "string": "string",
    "cstring": "string",
    "vec2": "{x=, y=}",
    "vec3": "{x=, y=, z=}",
    "vec4": "{x=, y=, z=, w=}",
    "size": "{width=, height=}",
    "rect": "{x=, y=, width=, height=}",
    "color3b": "{r=, g=, b=} (0-255)",
    "color4b": "{r=, g=, b=, a=} (0-255)",
    "color4f": "{r=, g=, b=, a=} (0-1)",
    "blendfunc": "{src=, dst=}",
    "affine": "{a=, b=, c=, d=, tx=, ty=}",
    "mat4": "{16 numbers}",
    "fontdef": "font definition table",
    "ttfconfig": "{fontFilePath=, fontSize=, ...}",
    "value": "number, string, boolean or table",
    "valuemap": "table of name = value",
    "valuevector": "array of values",
    "intkeymap": "table of number = value",
    "stringvector": "array of strings",
    "intvector": "array of numbers",
    "floatvector": "array of numbers",
    "bitmask": "number (bit mask)",
    "callback": "function",
    "enum": "number",
    "material": "{density=, restitution=, friction=}",
    "contactdata": "{points={{x=, y=}, ...}, normal={x=, y=}, POINT_MAX=4} or nil",
}
NUMBER_KINDS = {"int32", "uint32", "ushort", "ubyte", "short", "ssize", "long", "ulong", "float", "double"}

# The modules in page order; folders of one module share its page, except physics.
PAGES = [
    ("tp", "The engine classes: nodes, scenes, actions, sprites, labels, events, audio, 3D, extensions."),
    ("physics", "The physics classes (registered into tp)."),
    ("tpui", "The UI widgets."),
    ("tpexp", "The second tile map, the audio engine, the video player and the web view."),
    ("tps", "Armatures, timelines, the older UI actions, editor components and readers."),
    ("sp", "Skeleton nodes."),
]

INSTALL_STEP = re.compile(r'\{\s*"((?:tp|tpui|tps|tpexp|sp)\.\w+)"\s*,\s*"(\w+)"\s*,\s*(\w+)\s*\}')
ENUM = re.compile(r"enum\s+class\s+(\w+)\s*(?::\s*\w+\s*)?\{(.*?)\}", re.S)
ANY_ENUM = re.compile(r"\benum\s+(?:class\s+)?(\w+)\s*(?::\s*[\w:]+\s*)?\{([^}]*)\}", re.S)
CLASS_OPEN = re.compile(r"\b(?:class|struct)\s+(?:\w+\s+)?(\w+)\s*(?:final\s*)?(?::[^{;()]*)?\{")
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
NOTES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "reference_notes.toml")
KEY_TABLE = os.path.join(ROOT, "talp/platform/linux/view/KeyCodes.cpp")
ERRORS_PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "errors_page.md")
# The UI file format: written by hand, its example run by a test as the errors page's are.
UI_FILES_PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ui_files_page.md")
# The line of errors_page.md that the game's own section (--game-errors) replaces.
GAME_ERRORS_AT = "<!-- the game's section -->"


def enum_rows(body):
    """[(value, name)] of an enum body; a value the entries cannot give is left as written."""
    rows, known, value = [], {}, -1
    for entry in re.sub(r"//[^\n]*", "", body).split(","):
        entry = entry.strip()
        if not entry:
            continue
        name, _, expr = entry.partition("=")
        name, expr = name.strip(), expr.strip()
        if expr:
            try:
                value = eval(re.sub(r"\b[A-Za-z_]\w*\b", lambda m: str(known.get(m.group(0), "x")), expr),
                             {"__builtins__": {}})
            except Exception:
                value = expr
        elif isinstance(value, int):
            value += 1
        known[name] = value
        rows.append((value, name))
    return rows


class Enums:
    """Enum definitions of the engine headers by their C++ name ("ui::Widget::TextureResType"):
    the last part names the enum, the part before it the class it is declared in."""

    def __init__(self, root):
        self.found = {}  # enum name -> [(enclosing class or "", rows)]
        for folder, _, files in os.walk(os.path.join(root, "talp")):
            for name in files:
                if name.endswith(".h"):
                    with open(os.path.join(folder, name), errors="replace") as f:
                        # The path below the tree, so a checkout under a folder named "ui" is no widget header.
                        in_ui = "/ui/" in "/" + os.path.relpath(folder, root) + "/"
                        self.scan(re.sub(r"/\*.*?\*/", "", f.read(), flags=re.S), in_ui)

    def scan(self, text, in_ui):
        text = re.sub(r"//[^\n]*", "", text)
        spans = []
        for m in CLASS_OPEN.finditer(text):
            depth, i = 1, m.end()
            while i < len(text) and depth:
                depth += {"{": 1, "}": -1}.get(text[i], 0)
                i += 1
            spans.append((m.end(), i, m.group(1)))
        for m in ANY_ENUM.finditer(text):
            inside = [s for s in spans if s[0] <= m.start() < s[1]]
            owner = max(inside)[2] if inside else ""
            self.found.setdefault(m.group(1), []).append((owner, in_ui, enum_rows(m.group(2))))

    def values(self, cname):
        parts = [p for p in cname.split("::") if p not in ("ui", "talp", "experimental")]
        owner = parts[-2] if len(parts) > 1 else ""
        matches = [(ui, rows) for o, ui, rows in self.found.get(parts[-1], []) if o == owner]
        if len(matches) > 1:
            # The widgets' classes are in ui::, beside engine classes of the same names.
            matches = [m for m in matches if m[0] == cname.startswith("ui::")]
        matches = [rows for _, rows in matches]
        if len(matches) != 1:
            raise gb.GenError(f"the enum {cname} is not found once in the headers ({len(matches)} found)")
        return ", ".join(f"{value} {name}" for value, name in matches[0])


def script_kind(reg, ctype, where, scope=None):
    kind, detail = reg.kind_of(ctype, where, scope)
    if kind in NUMBER_KINDS:
        return "number"
    if kind in ("object", "plain"):
        return detail.type
    if kind == "plain_unbound":
        return reg.plain[detail]
    if kind == "vector":
        return "{" + detail.type + ", ...}"
    if kind == "map":
        return "table of name = " + detail.type
    return SCRIPT_KINDS.get(kind, kind)


def lua_form(reg, cls, method, form, results=None):
    """One Lua call form: receiver, name, arguments with their kinds, and the result (as results
    gives it for the method, where the declared kind says more than a script gets)."""
    args = []
    for i, p in enumerate(form.params):
        text = f"{p.name or 'arg' + str(i + 1)}: {script_kind(reg, p.ctype, method.binding, form.scope)}"
        args.append(f"[{text}]" if p.default is not None else text)
    if method.is_new:
        call = f"{cls.type}:new({', '.join(args)})"
        result = cls.type
    else:
        receiver = cls.type if form.static else "obj"
        call = f"{receiver}:{method.name}({', '.join(args)})"
        result = "" if form.ret in ("void", "") else script_kind(reg, form.ret, method.binding, form.scope)
        if result and results:
            result = results.get(f"{cls.type}.{method.name}", result)
    return f"`{call}`" + (f" → {result}" if result else "")


class Installed(dict):
    """(script type, method) → the file that installs it; derived: forms read from bodies."""

    def __init__(self):
        super().__init__()
        self.derived = {}


def install_lists(paths):
    """(script type, method) → the files whose install lists set it, from the C++ arrays."""
    steps = Installed()
    for path in paths:
        with open(path) as f:
            text = f.read()
        for m in INSTALL_STEP.finditer(text):
            steps.setdefault((m.group(1), m.group(2)), os.path.basename(path))
    return steps


MODULES_BLURB = "The engine's other script tables: gl, the draw primitives, the older value classes, the handler manager."
GAME_BLURB = "The game's own script classes."


def read_sites(paths, title, hand):
    """The functions these sources install, past those of the install lists; each gets the
    form read from its body in hand.derived, and hand[(owner, name)] is set for each."""
    texts, sites = [], []
    for path in paths:
        with open(path) as f:
            texts.append(hand_sites.expand_macros(hand_sites.strip_comments(f.read())))
    seen = set(hand)
    for path in paths:
        for s in hand_sites.scan(path, skip_steps=True):
            if s.caller:
                owner, module = hand_sites.enclosing_owner(s, texts)
                if owner:
                    s.owner, s.module = owner, module
            if (s.owner, s.name) in seen or s.name.startswith("__"):
                continue  # metamethods are not called by name
            seen.add((s.owner, s.name))
            s.title = title
            form = hand_sites.read_form(s, texts)
            if form is None and "<" not in s.function:
                continue  # not a function of these sources: a value or a library's opener
            if form:
                hand.derived[s.key()] = [form]
            hand[(s.owner, s.name)] = os.path.basename(path)
            sites.append(s)
    return sites


def handler_tables(headers):
    """Enums of the handler kinds and event codes: (enum name, [(number, name)])."""
    tables = []
    for path in headers:
        with open(path) as f:
            text = f.read()
        for m in ENUM.finditer(text):
            rows, value = [], -1
            for entry in m.group(2).split(","):
                entry = re.sub(r"//.*", "", entry).strip()
                if not entry:
                    continue
                name, _, number = entry.partition("=")
                value = int(number.strip(), 0) if number.strip() else value + 1
                rows.append((value, name.strip()))
            header = os.path.basename(path)
            what = "handler kind" if m.group(1) == "HandlerType" else header[:-2] + "::" + m.group(1)
            tables.append((what, header, rows))
    return tables


def hand_text(forms):
    """The listed forms of a hand-written function; what follows " -- " in one is a note on it."""
    out = []
    for f in forms:
        call, _, note = f.partition(" -- ")
        out.append(f"`{call}`" + (f" ({note})" if note else ""))
    return "; ".join(out) or "forms not listed"


def hand_sections(sites, hand_forms, derived, title, notes, extra_owners=()):
    """Sections of the owners that have no class table: one per owner, its fields, then its
    functions sorted. An owner of extra_owners has fields only."""
    owners = {o: {} for o in extra_owners}
    for s in sites:
        owners.setdefault(s.owner, {})[s.name] = s
    out = []
    for owner in sorted(owners, key=str.lower):
        out += [f"## {owner}", "", f"Installed by {title}.", ""]
        out += field_lines(owner, notes)
        for name in sorted(owners[owner]):
            key = f"{owner}.{name}"
            note = notes["notes"].get(key)
            out.append(f"- **{name}** (hand-written): " + hand_text(hand_forms.get(key) or derived.get(key, []))
                       + (f" — {note}" if note else ""))
        out.append("")
    return out


def enum_param(reg, cls, method, param, notes):
    """The values text of one parameter, or None when it stands for no enum."""
    where = notes["enum_params"]
    cname = where.get(f"{cls.type}.{method}:{param.name}") or where.get(f"{cls.type.split('.')[0]}:{param.name}")
    if cname is None and param.ctype is not None:
        kind, detail = reg.kind_of(param.ctype, method)
        if kind == "enum":
            cname = detail
    if cname is None:
        return None
    if cname.startswith("= "):
        return cname[2:]
    return notes["enum_text"].get(cname) or notes["enums"].values(cname)


def hand_params(forms):
    """The number parameters a hand-written form names: name: number."""
    return sorted(set(re.findall(r"(\w+): number", " ".join(forms))))


class Param:
    def __init__(self, name, ctype=None):
        self.name, self.ctype = name, ctype


def method_tail(reg, cls, name, params, notes):
    """What follows a method's forms: the values of its enum parameters, then its note."""
    values = []
    for p in params:
        text = enum_param(reg, cls, name, p, notes)
        if text is not None and all(not v.startswith(p.name + ":") for v in values):
            values.append(f"{p.name}: {text}")
    tail = f" — values of {'; '.join(values)}" if values else ""
    note = notes["notes"].get(f"{cls.type}.{name}")
    return tail + (f" — {note}" if note else "")


def field_lines(type_, notes):
    """The fields of a class, read and set as obj.name: "- field **name**: kind, then a text"."""
    return [f"- field **{name}**: {text}" for name, text in notes["fields"].get(type_, {}).items()]


def class_section(reg, cls, hand, hand_forms, notes):
    out = [f"## {cls.type}", ""]
    out.append(f"Base: {cls.base}" if cls.base else "Base: none")
    out.append("")
    out += field_lines(cls.type, notes)
    # A name the install lists set is listed once, as what replaces the table's entry.
    extra = sorted(name for (t, name) in hand if t == cls.type)
    names = set()
    for m in cls.methods:
        names.add(m.name)
        if m.name in extra:
            continue
        if m.hand:
            forms = m.lua
            tail = method_tail(reg, cls, m.name, [Param(n) for n in hand_params(forms)], notes)
            out.append(f"- **{m.name}** (hand-written): " + hand_text(forms) + tail)
            continue
        forms = [hand_text([f]) for f in m.lua] if m.lua else [lua_form(reg, cls, m, f, notes["results"]) for f in m.forms]
        params = [Param(p.name or f"arg{i + 1}", p.ctype) for f in m.forms for i, p in enumerate(f.params)]
        out.append(f"- **{m.name}**: " + "; ".join(forms) + method_tail(reg, cls, m.name, params, notes))
    for name in extra:
        forms = hand_forms.get(f"{cls.type}.{name}") or hand.derived.get(f"{cls.type}.{name}", [])
        added = "replaces the generated one" if name in names else "added"
        tail = method_tail(reg, cls, name, [Param(n) for n in hand_params(forms)], notes)
        out.append(f"- **{name}** (hand-written, {added}): {hand_text(forms)}{tail}")
    if not cls.methods and not extra:
        out.append("No methods of its own.")
    out.append("")
    return out


def module_page(reg, title, blurb, folders, hand, hand_forms, notes):
    out = [f"# {title}", "", blurb, ""]
    classes = []
    for module, tables in folders:
        for c in gb.check_order(module, tables, lambda t: True):
            classes.append(c)
    classes.sort(key=lambda c: c.type.lower())
    out.append(", ".join(f"[{c.type}](#{c.type.replace('.', '').lower()})" for c in classes))
    out.append("")
    for c in classes:
        out += class_section(reg, c, hand, hand_forms, notes)
    return out, {c.type for c in classes}


def handlers_page(tables):
    out = ["# Handler kinds and event codes", "",
           "`registerScriptHandler(function, kind)` takes the kind as a plain number; the event codes are",
           "the numbers handlers receive or compare with. The key codes keyboard handlers receive are on",
           "[keys](keys.md).", "",
           "| number | name | table | header |", "| --- | --- | --- | --- |"]
    for enum, header, rows in tables:
        for value, name in rows:
            out.append(f"| {value} | {name} | {enum} | {header} |")
    out.append("")
    return out


def keys_page(path):
    """The key codes the window hands to keyboard listeners, from the tables of KeyCodes.cpp."""
    with open(path) as f:
        text = re.sub(r"//[^\n]*", "", f.read())
    consts = {n: int(v, 0) for n, v in re.findall(r"constexpr\s+int\s+(\w+)\s*=\s*(\w+)\s*;", text)}

    def code(expr):
        expr = re.sub(r"'(.)'", lambda m: str(ord(m.group(1))), expr.strip())
        return eval(re.sub(r"\b[A-Za-z_]\w*\b", lambda m: str(consts[m.group(0)]), expr), {"__builtins__": {}})

    def table(name):
        m = re.search(r"\b%s\[\]\s*=\s*\{(.*?)\n\};" % name, text, re.S)
        if not m:
            raise gb.GenError(f"{os.path.basename(path)} has no table {name}")
        return re.findall(r"\{([^{}]*)\}", m.group(1))

    rows = {}
    for entry in table("kKeysymRanges"):
        first, last, start = [p.strip() for p in entry.split(",")]
        # A run of symbols ends in a number (XK_F1 to XK_F12) or a letter (XK_a to XK_z).
        a, b = re.search(r"\d+$", first), re.search(r"\d+$", last)
        count = int(b.group()) - int(a.group()) if a and b else ord(last[-1]) - ord(first[-1])
        c = code(start)
        rows.setdefault((c, c + count), []).append(f"{first[3:]} to {last[3:]}")
    for entry in table("kKeysymCodes"):
        sym, expr = [p.strip() for p in entry.split(",", 1)]
        c = code(expr)
        rows.setdefault((c, c), []).append(sym[3:])
    if not rows:
        raise gb.GenError(f"{os.path.basename(path)} gives no key codes")
    out = ["# Key codes", "",
           "The key code keyboard listeners (`tp.EventListenerKeyboard`, handler kind 38 and 39) receive for",
           "each key in the window: the code of the key's unshifted X key symbol, with or without Shift.",
           "Escape (7) is also the layer keypad handler's \"backClicked\", Menu (18) its \"menuClicked\".",
           "Other keys give no keyboard event.", "",
           "| key code | X key symbols |", "| --- | --- |"]
    for (first, last), syms in sorted(rows.items()):
        number = str(first) if first == last else f"{first}–{last}"
        out.append(f"| {number} | {', '.join(syms)} |")
    out.append("")
    return out


def errors_page(game_errors=None):
    """How script errors read: the page is written by hand (errors_page.md beside this file, and
    the game's section in the game's folder), as its texts are the program's own and a test
    compares them with what the program says."""
    with open(ERRORS_PAGE) as f:
        lines = f.read().rstrip("\n").split("\n")
    if lines.count(GAME_ERRORS_AT) != 1:
        raise gb.GenError(f"{os.path.basename(ERRORS_PAGE)} needs the line {GAME_ERRORS_AT} once")
    at = lines.index(GAME_ERRORS_AT)
    game = []
    if game_errors:
        with open(game_errors) as f:
            game = f.read().rstrip("\n").split("\n")
    else:
        del lines[at + 1:at + 2]  # the blank line after the mark
    return lines[:at] + game + lines[at + 1:] + [""]


def global_entries(root):
    """The [globals] of the forms tables beside the kinds: name → (form, what it is)."""
    entries = {}
    for name in sorted(os.listdir(root)):
        if name.startswith(gb.FORMS_PREFIX) and name.endswith(".toml"):
            entries.update(gb.load_toml(os.path.join(root, name)).get("globals", {}))
    return entries


def globals_page(entries):
    out = ["# Globals", "", "What the engine sets in the global table besides the modules.", "",
           "| global | form | what it is |", "| --- | --- | --- |"]
    for name, (form, what) in entries.items():
        out.append(f"| {name} | `{form}` | {what} |")
    out.append("")
    return out


def game_table_form(reg, m):
    """The form of a function a game table declares: `recv:name(arg: kind, ...) → result`."""
    form = m.forms[0]
    kinds = m.arg_kinds or [""] * len(form.params)
    shown = []
    for i, (p, k) in enumerate(zip(form.params, kinds)):
        kind, detail = (k, None) if k else reg.kind_of(p.ctype, m.binding, form.scope)
        # A flag read by its truth takes any value; a script passes a boolean.
        shown_kind = "boolean (any value counts as true or false)" if kind == "truth" else gb.expected_text(kind, detail)
        text = f"{p.name or f'arg{i + 1}'}: {shown_kind}"
        shown.append(f"[{text}]" if i >= form.required else text)
    recv = m.cls.type if (m.static or m.is_new) else "obj"
    call = f"{recv}:{m.name}({', '.join(shown)})"
    if m.is_new:
        return call + " → " + m.cls.type
    if m.result == "none":
        return call
    if "result_kind" in m.entry:
        return call + " → " + gb.expected_text(m.entry["result_kind"], None)
    kind, detail = reg.kind_of(form.ret, m.binding, form.scope)
    if kind == "void":
        return call
    return call + " → " + gb.expected_text(kind, detail) + (" or nil" if kind in ("object", "plain") else "")


def game_table_sites(root, folder, game_sources, hand):
    """The functions of the game's tables (classes in the global table): a site for each, its
    form read from the table's declaration, or from the body for a hand-written one."""
    reg, modules = gb.load_all(root, folder)
    greg = gb.GlobalRegistry(gb.merge_kinds(root, folder))
    greg.classes = dict(reg.classes)
    _, tables = gb.load_global_module(folder)
    texts = []
    for path in game_sources:
        with open(path) as f:
            texts.append(hand_sites.expand_macros(hand_sites.strip_comments(f.read())))
    for cs in tables.values():
        for c in cs:
            greg.add(c)
    sites = []
    for stem, cs in tables.items():
        for c in cs:
            c.parse()
            for m in c.methods:
                s = hand_sites.Site(c.type, m.name, m.binding, os.path.join(folder, stem + ".toml"), False)
                s.title = "the game"
                form = hand_sites.read_form(s, texts) if m.hand else game_table_form(greg, m)
                if form:
                    hand.derived[s.key()] = [form]
                hand[(s.owner, s.name)] = stem + ".toml"
                sites.append(s)
    return sites


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--root", required=True, help="the auto/ folder of the binding tables")
    ap.add_argument("--install-list", action="append", default=[], help="a C++ file with an install list")
    ap.add_argument("--hand-source", action="append", default=[],
                    help="an engine C++ file that installs script functions by hand")
    ap.add_argument("--game-source", action="append", default=[],
                    help="a game C++ file that installs script functions")
    ap.add_argument("--kinds-header", action="append", default=[], help="a header with handler kinds or event codes")
    ap.add_argument("--game-tables", help="the game's binding tables (classes in the global table)")
    ap.add_argument("--game-notes", help="what the reference adds to the game's tables, as reference_notes.toml")
    ap.add_argument("--game-errors", help="the errors page's section on the game's classes (Markdown)")
    ap.add_argument("--out", required=True, help="folder for the pages")
    a = ap.parse_args()
    try:
        reg, modules = gb.load_all(a.root, a.game_tables)
        for _, tables in modules.values():
            for cs in tables.values():
                for c in cs:
                    c.parse()
        notes = gb.load_toml(NOTES)
        game_notes = gb.load_toml(a.game_notes) if a.game_notes else {}
        for section in ("enum_params", "notes", "enum_text", "fields", "results"):
            notes.setdefault(section, {})
            for key, value in game_notes.get(section, {}).items():
                if key in notes[section]:
                    raise gb.GenError(f"{a.game_notes}: {section}.{key} is also in {os.path.basename(NOTES)}")
                notes[section][key] = value
        notes["enums"] = Enums(ROOT)
        hand_forms = gb.load_hand_forms(a.root, a.game_tables)
        hand = install_lists(a.install_list)
        sites = read_sites(a.hand_source, "the engine", hand) + read_sites(a.game_source, "the game", hand)
        if a.game_tables:
            sites += game_table_sites(a.root, a.game_tables, a.game_source, hand)
        pages, typed = {}, set()
        for page, blurb in PAGES:
            folders = [modules[name] for name in sorted(modules)
                       if (name == "physics") == (page == "physics") and
                       (page == "physics" or modules[name][0]["module"] == page)]
            pages[page], types = module_page(reg, page, blurb, folders, hand, hand_forms, notes)
            typed |= types
        # Functions of owners without a class table: on their module's page, else on the
        # page of the engine's or the game's own modules.
        loose = [s for s in sites if s.owner not in typed]
        for page, _ in PAGES[2:] + PAGES[:1]:
            mine = [s for s in loose if s.owner.startswith(page + ".") and s.title == "the engine"]
            pages[page] += hand_sections(mine, hand_forms, hand.derived, "hand-written code", notes)
            loose = [s for s in loose if s not in mine]
        pages["modules"] = ["# modules", "", MODULES_BLURB, ""] + hand_sections(
            [s for s in loose if s.title == "the engine"], hand_forms, hand.derived, "hand-written code", notes)
        # A class with fields and no functions (the game's map tile) has a section of its own.
        owned = typed | {s.owner for s in sites}
        pages["game"] = ["# game", "", GAME_BLURB, ""] + hand_sections(
            [s for s in loose if s.title == "the game"], hand_forms, hand.derived, "the game", notes,
            [t for t in notes["fields"] if t not in owned])
        pages["errors"] = errors_page(a.game_errors)
        with open(UI_FILES_PAGE) as f:
            pages["uifiles"] = f.read().rstrip("\n").split("\n") + [""]
        pages["globals"] = globals_page(global_entries(a.root))
        pages["handlers"] = handlers_page(handler_tables(a.kinds_header))
        pages["keys"] = keys_page(KEY_TABLE)
        index = ["# Script API reference", "",
                 "Generated from the binding tables and the hand-written install lists at build time.", ""]
        for page, blurb in PAGES + [("modules", MODULES_BLURB), ("game", GAME_BLURB),
                                    ("globals", "Global functions and values."),
                                    ("handlers", "Handler kinds and event codes, in one table."),
                                    ("keys", "The key codes keyboard listeners receive in the window."),
                                    ("errors", "How script errors read, and what the two lines of a wrong call say."),
                                    ("uifiles", "The JSON UI file format the UI file reader takes, with an example.")]:
            index.append(f"- [{page}]({page}.md): {blurb}")
        index += ["", "A form `obj:name(a: number, [b: string])` takes b optionally; `{x=, y=}` is a table with",
                  "those fields; a class name (`tp.Node`) is an object of that class or a subclass; `→ obj`",
                  "returns the object the method was called on. A note in parentheses follows some forms. A",
                  "line \"field **name**: kind\" is a value read (and, unless read-only, set) as `obj.name`.", "",
                  "A value read every frame is best read in a form that makes no table: `node:getPosition()`",
                  "gives two numbers, `node:getPositionX()` one, and a getter that takes an `into` table fills",
                  "it (`node:getContentSize(size)`); a form that returns a table makes a new one at each call",
                  "(some 112 bytes for the collector).", ""]
        # Classes the forms name that scripts never get a class table for.
        sectioned = {line[3:].strip() for lines in pages.values() for line in lines if line.startswith("## ")}
        named = {l for lines in pages.values() for l in lines if l.startswith("- **")}
        bare = sorted({t for code in named for t in re.findall(r"\b(?:tp|tpui|tps|tpexp|sp)\.[A-Z]\w*\b(?!\()", code)}
                      - sectioned, key=str.lower)
        if bare:
            index += ["Types without a section: " + ", ".join(bare) + ". No script class is registered for",
                      "them, so they have no methods scripts can call: a value of one is only handed from one",
                      "engine call to another.", ""]
        pages["README"] = index
        os.makedirs(a.out, exist_ok=True)
        for page, lines in pages.items():
            gb.write_if_changed(os.path.join(a.out, page + ".md"), "\n".join(lines) + "\n")
    except gb.GenError as e:
        print(f"gen_reference: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
