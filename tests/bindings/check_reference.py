"""Checks the generated script API reference against its sources, read here on their own:
every class of every order list has its section (with its base) on its module's page,
every step of the hand-written install lists is listed under its class, every hand-written
function (of the install lists and of the tables) shows its forms from hand_forms.toml and
that file names no other function, the handler kinds and event codes stand in one table,
every key symbol of the window's key tables has its code on the key page, no class lists a
method twice, every parameter that stands for an enum (by its table type, by
reference_notes.toml, or named eventType or texType) shows its values, the notes of
reference_notes.toml follow their methods, and a few forms read as a script writes them.

Usage: check_reference.py REFERENCE_DIR SOURCE_ROOT
"""
import os
import re
import sys
import tomllib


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
    for folder in os.listdir(auto):
        if not os.path.isfile(os.path.join(auto, folder, "order.toml")):
            continue
        for table in os.listdir(os.path.join(auto, folder)):
            if not table.endswith(".toml") or table == "order.toml":
                continue
            with open(os.path.join(auto, folder, table), "rb") as f:
                classes = tomllib.load(f).get("class", [])
            for c in classes:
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


def check_entries(by_page, auto, root):
    """No class lists a method twice; enum parameters show their values; the notes are there."""
    sections = {t: s for page in by_page.values() for t, s in page.items()}
    for type_, section in sections.items():
        twice = sorted(n for n, lines in method_lines(section).items() if len(lines) > 1)
        assert not twice, "%s lists %s more than once" % (type_, ", ".join(twice))
    with open(os.path.join(root, "tools/bindings/reference_notes.toml"), "rb") as f:
        notes = tomllib.load(f)
    wanted = set(table_enum_params(auto))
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
    for key, needle in (("tp.TMXObjectGroup.getObject", "from the bottom"),
                        ("tp.UserDefault.getXMLFilePath", "need not exist"),
                        ("tp.SimpleAudioEngine.playEffect", "0xFEEDBAB")):
        assert needle in notes["notes"][key], key


def main():
    ref, root = sys.argv[1:3]
    auto = os.path.join(root, "talp/scripting/lua-bindings/auto")
    pages = {}
    for name in os.listdir(ref):
        with open(os.path.join(ref, name)) as f:
            pages[name[:-3]] = f.read()
    for page in ("README", "tp", "physics", "tpui", "tpexp", "tps", "sp", "globals", "handlers", "keys"):
        assert page in pages, "no page %s.md" % page
        assert page == "README" or "[%s](%s.md)" % (page, page) in pages["README"], page
    by_page = {name: sections(text) for name, text in pages.items()}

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

    # Every hand-written install step, under its class.
    step = re.compile(r'\{\s*"((?:tp|tpui|tps|tpexp|sp)\.\w+)"\s*,\s*"(\w+)"\s*,\s*\w+\s*\}')
    steps = 0
    for path in ("core/LuaCoreManualRegistration.cpp", "core/LuaPhysics.cpp",
                 "ui/LuaUiBindings.cpp", "builder/LuaBuilderBindings.cpp"):
        with open(os.path.join(root, "talp/scripting/lua-bindings", path)) as f:
            for type_, method in step.findall(f.read()):
                assert hand_lines(by_page, type_, method), "hand-written %s.%s is not listed" % (type_, method)
                hand_written.add((type_, method))
                steps += 1
    assert steps > 100, steps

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
    with open(os.path.join(root, "talp/scripting/lua-bindings/manual/hand_forms.toml"), "rb") as f:
        forms = tomllib.load(f)["forms"]
    missing = sorted("%s.%s" % h for h in hand_written if not forms.get("%s.%s" % h) and h[1] not in installed)
    assert not missing, "hand-written functions without forms in hand_forms.toml: " + ", ".join(missing)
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
    check_entries(by_page, auto, root)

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
    assert "release_print" in pages["globals"] and "__G__TRACKBACK__" in pages["globals"]
    print("ok: %d classes, %d hand-written steps, %d hand-written functions with forms"
          % (classes, steps, len(hand_written)))


if __name__ == "__main__":
    main()
