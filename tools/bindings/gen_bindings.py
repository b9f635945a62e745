#!/usr/bin/env python3
"""Writes the Lua bindings of one script module from its binding tables.

Each table lists, per class, the engine's own declarations of the bound methods; this
script turns every declaration into one binding function that follows the module's
binding convention, and the module's order list into its registration function.
Everything it writes goes into the build tree. --check reads and validates only.
"""
import argparse
import copy
import os
import re
import sys
import tomllib

# How each argument and result kind is read and pushed. Fields: the C++ type of the
# local the reader fills, the reader, how the call receives the local, how a result is
# pushed ({r} the result), and the probe kind the convention test uses to fail a read.
KINDS = {
    "int32": ("int", "lua_to_int32", "{v}", "lua_pushnumber(L, (lua_Number){r})"),
    "enum": ("int", "lua_to_int32", "({T}){v}", "lua_pushnumber(L, (lua_Number)(int){r})"),
    "uint32": ("unsigned int", "lua_to_uint32", "{v}", "lua_pushnumber(L, (lua_Number){r})"),
    "ushort": ("unsigned short", "lua_to_ushort", "{v}", "lua_pushnumber(L, (lua_Number){r})"),
    "ubyte": ("unsigned short", "lua_to_ushort", "(uint8_t){v}", "lua_pushnumber(L, (lua_Number){r})"),
    "short": ("int", "lua_to_int32", "(short){v}", "lua_pushnumber(L, (lua_Number){r})"),
    "ssize": ("ssize_t", "lua_to_ssize", "{v}", "lua_pushnumber(L, (lua_Number){r})"),
    "long": ("long", "lua_to_long", "{v}", "lua_pushnumber(L, (lua_Number){r})"),
    "ulong": ("unsigned long", "lua_to_ulong", "{v}", "lua_pushnumber(L, (lua_Number){r})"),
    "float": ("double", "lua_to_number", "(float){v}", "lua_pushnumber(L, (lua_Number){r})"),
    "double": ("double", "lua_to_number", "{v}", "lua_pushnumber(L, (lua_Number){r})"),
    "bool": ("bool", "lua_to_boolean", "{v}", "lua_pushboolean(L, {r} ? 1 : 0)"),
    "string": ("std::string", "lua_to_std_string", "{v}", "luaPushStdString(L, {r})"),
    "cstring": ("std::string", "lua_to_std_string", "{v}.c_str()", "sbind_push_text(L, {r})"),
    "vec2": ("talp::Vec2", "lua_to_vec2", "{v}", "vec2_to_lua(L, {r})"),
    "vec3": ("talp::Vec3", "lua_to_vec3", "{v}", "vec3_to_lua(L, {r})"),
    "vec4": ("talp::Vec4", "lua_to_vec4", "{v}", "vec4_to_lua(L, {r})"),
    "size": ("talp::Size", "lua_to_size", "{v}", "size_to_lua(L, {r})"),
    "rect": ("talp::Rect", "lua_to_rect", "{v}", "rect_to_lua(L, {r})"),
    "color3b": ("talp::Color3B", "lua_to_color3b", "{v}", "color3b_to_lua(L, {r})"),
    "color4b": ("talp::Color4B", "lua_to_color4b", "{v}", "color4b_to_lua(L, {r})"),
    "color4f": ("talp::Color4F", "lua_to_color4f", "{v}", "color4f_to_lua(L, {r})"),
    "blendfunc": ("talp::BlendFunc", "lua_to_blend_func", "{v}", "blend_func_to_lua(L, {r})"),
    "affine": ("talp::AffineTransform", "lua_to_affine_transform", "{v}", "affine_transform_to_lua(L, {r})"),
    "mat4": ("talp::Mat4", "lua_to_mat4", "{v}", "mat4_to_lua(L, {r})"),
    "fontdef": ("talp::FontDefinition", "lua_to_font_definition", "{v}", "font_definition_to_lua(L, {r})"),
    "ttfconfig": ("talp::TTFConfig", "lua_to_ttf_config", "{v}", "ttf_config_to_lua(L, {r})"),
    "value": ("talp::Value", "lua_to_value", "{v}", "value_to_lua(L, {r})"),
    "valuemap": ("talp::ValueMap", "lua_to_value_map", "{v}", "value_map_to_lua(L, {r})"),
    "valuevector": ("talp::ValueVector", "lua_to_value_vector", "{v}", "value_vector_to_lua(L, {r})"),
    "intkeymap": ("talp::ValueMapIntKey", "lua_to_value_map_int_key", "{v}", "value_map_int_key_to_lua(L, {r})"),
    "stringvector": ("std::vector<std::string>", "lua_to_string_vector", "{v}", "string_vector_to_lua(L, {r})"),
    "intvector": ("std::vector<int>", "lua_to_int_vector", "{v}", "int_vector_to_lua(L, {r})"),
}


# Readers of the kinds above that answer as their reader does, for a slot known to be there.
FAST_READERS = {
    "int32": "luaArgInteger<{t}>", "enum": "luaArgInteger<{t}>", "short": "luaArgInteger<{t}>",
    "uint32": "luaArgInteger<{t}>", "ssize": "luaArgInteger<{t}>", "long": "luaArgInteger<{t}>",
    "ulong": "luaArgInteger<{t}>", "float": "luaArgNumber", "double": "luaArgNumber", "bool": "luaArgBoolean",
}


# Headers that a kind's reader or pusher needs, for kinds added by kinds_<area>.toml.
KIND_HEADERS = {}


def add_kinds(extra):
    """Kinds of an area: name -> {local, reader, use, push, header}."""
    for name, k in extra.items():
        KINDS[name] = (k["local"], k["reader"], k.get("use", "{v}"), k["push"])
        if "header" in k:
            KIND_HEADERS[name] = k["header"]


class GenError(Exception):
    pass


def split_top(text, sep=","):
    parts, depth, cur = [], 0, ""
    for ch in text:
        if ch in "<([{":
            depth += 1
        elif ch in ">)]}":
            depth -= 1
        if ch == sep and depth == 0:
            parts.append(cur)
            cur = ""
        else:
            cur += ch
    if cur.strip():
        parts.append(cur)
    return [p.strip() for p in parts]


DECL = re.compile(r"^(?P<static>static\s+)?(?:virtual\s+)?(?P<ret>.*?)\s*\b(?P<name>~?\w+)\s*\((?P<params>.*)\)\s*(?P<const>const)?\s*$")


class Param:
    def __init__(self, text):
        default = None
        if "=" in text:
            text, default = [t.strip() for t in text.split("=", 1)]
        m = re.match(r"^(.*?)(\b\w+)?$", text)
        ctype, name = text, None
        # The last word is the parameter's name unless the text is only a type.
        words = re.match(r"^(.*[\s\*&>])(\w+)$", text)
        if words and words.group(1).strip() not in ("", "const", "unsigned", "signed"):
            ctype, name = words.group(1).strip(), words.group(2)
        self.ctype = ctype.strip()
        self.name = name
        self.default = default


class Form:
    def __init__(self, text, ctor_class=None, scope=None):
        self.text = text.strip()
        # The namespace the declaration is written in: its short class names mean that
        # namespace's classes first, as they do in C++.
        self.scope = scope
        m = DECL.match(self.text)
        if not m:
            raise GenError(f"cannot read the declaration '{text}'")
        self.static = bool(m.group("static"))
        self.ret = m.group("ret").strip()
        self.op = m.group("name")
        self.const = bool(m.group("const"))
        params = m.group("params").strip()
        self.params = [] if params in ("", "void") else [Param(p) for p in split_top(params)]
        self.ctor = ctor_class is not None and self.ret == "" and self.op == ctor_class
        if not self.ret and not self.ctor:
            raise GenError(f"'{text}' has no result type")

    @property
    def required(self):
        return sum(1 for p in self.params if p.default is None)


def norm(ctype):
    t = re.sub(r"\bconst\b", "", ctype).replace("&", "")
    t = re.sub(r"\s+", " ", t).strip()
    t = re.sub(r"\s*\*", "*", t)
    t = re.sub(r"^talp::", "", t)
    return t


class Registry:
    """Every class of every module, by local and by qualified native name."""

    def __init__(self, kinds):
        self.types = dict(kinds.get("types", {}))
        self.enums = set(kinds.get("enums", {}).get("names", []))
        self.plain = dict(kinds.get("plain", {}))  # unbound non-Ref classes: name -> script type
        self.headers = dict(kinds.get("headers", {}))
        self.classes = {}

    def add(self, cls):
        for key in {cls.local, cls.native, norm(cls.native)}:
            self.classes.setdefault(key, cls)

    def lookup(self, name, scope=None):
        """The class a name means in a declaration written in namespace scope: that
        namespace's class of the name first, else the one first registered under it."""
        if scope and "::" not in name:
            cls = self.classes.get(norm(f"{scope}::{name}"))
            if cls:
                return cls
        return self.classes.get(name)

    def kind_of(self, ctype, where, scope=None):
        """(kind, detail) for a parameter or result type of a declaration in scope."""
        raw = ctype.strip()
        t = norm(raw)
        if t == "void":
            return ("void", None)
        if t in ("char*",) and "const" in raw:
            return ("cstring", None)
        if t in self.types:
            return (self.types[t], None)
        if t in self.enums:
            return ("enum", t)
        if t.startswith("std::function<"):
            return ("callback", None)
        m = re.match(r"^Vector<(.+)\*>$", t)
        if m:
            cls = self.lookup(m.group(1).strip(), scope)
            if cls:
                return ("vector", cls)
        # Name-keyed dictionaries of objects: results only.
        m = re.match(r"^Map<std::string,\s*(.+)\*>$", t)
        if m:
            cls = self.lookup(m.group(1).strip(), scope)
            if cls:
                return ("map", cls)
        if t.endswith("*"):
            name = t[:-1].strip()
            cls = self.lookup(name, scope)
            if cls:
                return ("object" if cls.ref else "plain", cls)
            if name in self.plain:
                return ("plain_unbound", name)
        raise GenError(f"{where}: unknown C++ type '{raw}' (add it to kinds.toml or bind its class)")


class Method:
    def __init__(self, cls, entry):
        self.cls = cls
        if isinstance(entry, str):
            entry = {"forms": [entry]}
        self.hand = entry.get("hand")
        self.n = entry.get("n")
        forms = entry.get("forms", [])
        self.forms = [Form(f, cls.local if entry.get("name") == "new" else None, cls.namespace) for f in forms]
        if not self.hand and not self.forms:
            raise GenError(f"{cls.type}: a method needs forms or a hand-written body")
        self.name = entry.get("name") or (self.forms[0].op if self.forms else None)
        if not self.name:
            raise GenError(f"{cls.type}: a hand-written method needs a name")
        # The Lua forms the reference shows: a hand-written body's are written beside it; a
        # generated method's are read from its declaration unless given.
        self.lua = entry.get("lua")
        if self.hand and self.lua is None:
            raise GenError(f"{cls.type}:{self.name} is hand-written and needs its Lua forms (lua = [...])")
        # named: the body takes the entry's "type:name" as its second argument (see hand_body).
        self.named = entry.get("named", False)
        if self.named is not False and (self.named is not True or not self.hand):
            raise GenError(f"{cls.type}:{self.name}: named = true is for a hand-written body only")
        if self.lua is not None:
            check_lua_forms(self.lua, f"{cls.type}:{self.name}")
        self.is_new = self.name == "new"
        if self.forms:
            # A member method may also stand for a static overload; it then reads self too.
            self.static = all(f.static for f in self.forms)
            self.op = self.forms[0].op
        else:
            self.static = False
            self.op = entry.get("op", self.name)
        if len(self.forms) > 1 and self.n is None and not cls.quiet:
            raise GenError(f"{cls.type}:{self.name} has several forms and needs n (the count its error reports)")

    @property
    def binding(self):
        if self.hand:
            return self.hand
        if self.is_new:
            return f"lua_talp_{self.cls.infix}{self.cls.local}_constructor"
        return f"lua_talp_{self.cls.infix}{self.cls.local}_{self.op}"

    @property
    def kind(self):
        if self.hand:
            return "hand"
        if self.is_new:
            return "new"
        return "static" if self.static else "member"


class Class:
    def __init__(self, entry, module, table):
        self.table = table
        self.type = entry["type"]
        prefix = module["module"] + "."
        if not self.type.startswith(prefix):
            raise GenError(f"{table}: {self.type} is not in module {module['module']}")
        self.local = entry.get("local", self.type[len(prefix):])
        self.namespace = module.get("namespace", "talp")
        self.native = entry.get("native", self.namespace + "::" + self.local)
        self.base = entry.get("base", "")
        self.header = entry.get("header")
        self.ref = entry.get("ref", True)
        self.stub = entry.get("stub", False)
        self.infix = entry.get("infix", module.get("infix", ""))
        self.quiet = module.get("quiet", False)
        self.count = entry.get("count")
        self.raw_methods = entry.get("methods", [])
        if not self.header:
            raise GenError(f"{table}: {self.type} needs its engine header")
        if self.stub and self.raw_methods:
            raise GenError(f"{table}: stub {self.type} lists methods")
        self.methods = []

    def parse(self):
        self.methods = [Method(self, m) for m in self.raw_methods]
        if self.count is not None and self.count != len(self.methods):
            raise GenError(f"{self.table}: {self.type} lists {len(self.methods)} methods, its count is {self.count}")
        if self.count is None and not self.stub:
            raise GenError(f"{self.table}: {self.type} needs a count")
        names = [m.name for m in self.methods]
        dup = {n for n in names if names.count(n) > 1}
        if dup:
            raise GenError(f"{self.table}: {self.type} registers {sorted(dup)} twice")


def check_lua_forms(forms, where):
    if not isinstance(forms, list) or not forms or not all(isinstance(f, str) and f.strip() for f in forms):
        raise GenError(f"{where}: lua is a list of one or more forms")


def dot_call_check(m, type_name, name):
    """A static function or new called with a dot and an argument in the class's slot: it would
    run on the arguments shifted by one, or tell a count and kinds of them, so it says why
    instead, whatever the count. (Nothing at all raises the count error, which the log follows
    with the same why.)"""
    return f"if (!luaCalledOnClass(L)) return luaDotCallError(L, {cstr(type_name)}, {cstr(name)});"


LUA_KEYWORDS = {"and", "break", "do", "else", "elseif", "end", "false", "for", "function", "goto", "if", "in",
                "local", "nil", "not", "or", "repeat", "return", "then", "true", "until", "while"}


def dot_counts(m, name):
    """The counts a member takes, as bits: an object of the class reached with a dot and one
    argument fewer is told as the dot. A keyword's method has no colon form to point to."""
    if name in LUA_KEYWORDS:
        return "0u"
    counts = {c for f in m.forms for c in range(f.required, len(f.params) + 1) if c < 32}
    return f"0x{sum(1 << c for c in counts):x}u"


def dot_first(m, type_name, name, refusal):
    """A member's refusal (its arguments, self or count): a call written with a dot says so first."""
    return f"{{ luaRaiseIfDotCall(L, {cstr(type_name)}, {cstr(name)}, true, {dot_counts(m, name)}); {refusal} }}"


def member_refusal(m, error):
    """A member's refusal (its arguments or self): a call written with a dot says so first."""
    if m.kind != "member":
        return f"return {error};"
    return dot_first(m, m.cls.type, m.op, f"return {error};")


def load_toml(path):
    with open(path, "rb") as f:
        return tomllib.load(f)


def load_module(folder):
    module = load_toml(os.path.join(folder, "order.toml"))
    tables = {}
    for name in sorted(os.listdir(folder)):
        if name.endswith(".toml") and name != "order.toml" and not is_kinds_file(name):
            data = load_toml(os.path.join(folder, name))
            # A table may name its own C++ namespace when its classes live apart from the module's.
            scope = dict(module, namespace=data["namespace"]) if "namespace" in data else module
            tables[name[:-5]] = [Class(c, scope, name) for c in data.get("class", [])]
    return module, tables


def check_order(module, tables, foreign=lambda t: False):
    order = module["order"]
    seen = {}
    for i, t in enumerate(order):
        if t in seen:
            raise GenError(f"order.toml: {t} is listed twice")
        seen[t] = i
    classes = {}
    for table, cs in tables.items():
        for c in cs:
            if c.type in classes:
                raise GenError(f"{table}: {c.type} is also defined in {classes[c.type].table}")
            classes[c.type] = c
    for t in order:
        if t not in classes:
            raise GenError(f"order.toml: {t} has no table (write one, or a stub)")
    for t, c in classes.items():
        if t not in seen:
            raise GenError(f"{c.table}: {t} is not in the order list")
        if c.base and c.base not in module.get("outside_bases", []):
            # A base of another folder of the same script module is registered there.
            if c.base.startswith(module["module"] + ".") and (c.base in classes or not foreign(c.base)):
                if c.base not in seen:
                    raise GenError(f"{c.table}: base {c.base} of {t} is not registered")
                if seen[c.base] >= seen[t]:
                    raise GenError(f"order.toml: {t} comes before its base {c.base}")
    if "empty_bases" in module:
        empty = sorted(t for t, c in classes.items() if not c.base)
        if empty != sorted(module["empty_bases"]):
            raise GenError(f"classes without base {empty} differ from empty_bases {sorted(module['empty_bases'])}")
    return [classes[t] for t in order]


# What a report says was expected of an argument of each kind that is no object.
EXPECTED = {
    "bool": "boolean", "string": "string", "cstring": "string",
    "vec2": "table {x, y}", "vec3": "table {x, y, z}", "vec4": "table {x, y, z, w}",
    "size": "table {width, height}", "rect": "table {x, y, width, height}",
    "color3b": "table {r, g, b}", "color4b": "table {r, g, b, a}", "color4f": "table {r, g, b, a}",
    "blendfunc": "table {src, dst}", "value": "value",
}
NUMERIC = ("int32", "enum", "uint32", "ushort", "ubyte", "short", "ssize", "long", "ulong", "float", "double")


def expected_text(kind, detail):
    if kind in NUMERIC:
        return "number"
    if kind in ("object", "plain"):
        return detail.type
    if kind == "plain_unbound":
        return detail
    if kind == "vector":
        return f"table of {detail.type}"
    return EXPECTED.get(kind, "table")


def kind_var(type_name):
    return "sbind_kinds::" + re.sub(r"[^A-Za-z0-9]", "_", type_name.replace(".", "__"))


def kind_declarations(kinds):
    """One kind variable per checked type, shared by every unit (and every unit of a unity
    batch, hence the guard)."""
    out = []
    for t in sorted(kinds):
        name = kind_var(t).split("::", 1)[1]
        guard = "SBIND_KIND_" + name
        out += [f"#ifndef {guard}", f"#define {guard}",
                f"namespace sbind_kinds {{ inline SbindKind {name}{{{cstr(t)}}}; }}", "#endif"]
    return out + ([""] if out else [])


def cstr(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


class Emitter:
    def __init__(self, reg, module, folder=None):
        self.reg = reg
        self.module = module
        # Manifests and orders are kept per folder: several folders may fill one module.
        self.folder = folder or module["module"]
        self.headers = set()
        self.kinds = set()
        # The "type:name" handed to each named hand-written body, by body.
        self.named = {}

    def hand_body(self, m):
        """A hand-written body as the unit declares it. A named body takes the entry's
        "type:name" as its second argument, from the function the table registers, which
        the unit defines under the body's name: the body writes its name nowhere. A body two
        entries share is handed the name of the entry that is named."""
        if not m.named:
            return [f"int {m.binding}(lua_State* L);"]
        name = f"{m.cls.type}:{m.name}"
        if m.binding in self.named:
            raise GenError(f"{name}: {m.binding} is named already, as {self.named[m.binding]}")
        self.named[m.binding] = name
        return [f"int {m.binding}(lua_State* L, const char* fn);", f"int {m.binding}(lua_State* L)", "{",
                f"    return {m.binding}(L, {cstr(name)});", "}"]

    def kind(self, type_name):
        """The kind variable that checks type_name by number (declared at the unit's head)."""
        self.kinds.add(type_name)
        return kind_var(type_name)

    def arg_code(self, form, count, binding, one_form, noted=True):
        """Locals, reads and call arguments for the first count parameters of form. Noted
        reads record a failed conversion in the binding's misses for the error's report."""
        lines, args = [], []
        for i, p in enumerate(form.params):
            if i >= count:
                args.append(p.default)
                continue
            kind, detail = self.reg.kind_of(p.ctype, f"{binding} parameter {i + 1}", form.scope)
            v = f"a{i}"
            idx = i + 2
            expected = self.reg.plain[detail] if kind == "plain_unbound" else expected_text(kind, detail)
            miss = f"misses.note({i + 1}, {cstr(expected)})"
            if not noted:
                fail = "ok = false;" if one_form else "break;"
            elif one_form:
                fail = f"ok = {miss};"
            else:
                fail = f"{{ {miss}; break; }}"
            if kind == "callback":
                args.append("nullptr")
                continue
            if kind in ("object", "plain"):
                cls = detail
                self.headers.add(cls.header)
                reader = "readRefObject" if kind == "object" else "luaReadPlainObject"
                lines.append(f"{cls.native}* {v} = nullptr;")
                lines.append(f"if (!{reader}(L, {idx}, {self.kind(cls.type)}, &{v})) {fail}")
                args.append(v)
            elif kind == "plain_unbound":
                if detail in self.reg.headers:
                    self.headers.add(self.reg.headers[detail])
                lines.append(f"{detail}* {v} = nullptr;")
                lines.append(f"if (!luaReadPlainObject(L, {idx}, {self.kind(self.reg.plain[detail])}, &{v})) {fail}")
                args.append(v)
            elif kind == "map":
                raise GenError(f"{binding}: a dictionary is not read from scripts")
            elif kind == "vector":
                cls = detail
                self.headers.add(cls.header)
                lines.append(f"talp::Vector<{cls.native}*> {v};")
                lines.append(f"if (!readRefVector<{cls.native}>(L, {idx}, &{v})) {fail}")
                args.append(v)
            elif kind in FAST_READERS:
                # The count is checked before any read, so the slot is there.
                ctype, reader, use, _ = KINDS[kind]
                lines.append(f"{ctype} {v}{{}};")
                lines.append(f"if (!{FAST_READERS[kind].format(t=ctype)}(L, {idx}, &{v})) {fail}")
                args.append(use.format(v=v, T=detail))
            else:
                ctype, reader, use, _ = KINDS[kind]
                if kind in KIND_HEADERS:
                    self.headers.add(KIND_HEADERS[kind])
                lines.append(f"{ctype} {v}{{}};")
                lines.append(f"if (!{reader}(L, {idx}, &{v}, {cstr(binding)})) {fail}")
                args.append(use.format(v=v, T=detail))
        return lines, args

    def push_code(self, form, call, binding, m_ref=False, self_type=''):
        kind, detail = self.reg.kind_of(form.ret, f"{binding} result", form.scope)
        if kind == "void":
            if not form.static and m_ref:
                # Held for the call: a script handler it runs may drop the object's last
                # reference, and the binding still yields it.
                return ["talp::RefHold selfHold(cobj);", f"{call};",
                        f"return luaReturnSelf(L, cobj, {cstr(self_type)});"]
            return [f"{call};", "lua_settop(L, 1);", "return 1;"]
        if kind == "callback":
            raise GenError(f"{binding}: a callback result cannot be pushed")
        if kind in ("object",):
            self.headers.add(detail.header)
            return [f"luaPushObject(L, {cstr(detail.type)}, {call});", "return 1;"]
        if kind == "plain":
            self.headers.add(detail.header)
            return [f"pushPlainObject(L, {cstr(detail.type)}, {call});", "return 1;"]
        if kind == "plain_unbound":
            if detail in self.reg.headers:
                self.headers.add(self.reg.headers[detail])
            return [f"pushPlainObject(L, {cstr(self.reg.plain[detail])}, {call});", "return 1;"]
        if kind == "vector":
            self.headers.add(detail.header)
            return [f"pushRefVector(L, {call});", "return 1;"]
        if kind == "map":
            self.headers.add(detail.header)
            self.headers.add("talp/scripting/lua-bindings/manual/LuaRefMap.h")
            return [f"pushRefMap(L, {call});", "return 1;"]
        if kind in KIND_HEADERS:
            self.headers.add(KIND_HEADERS[kind])
        return [f"auto&& r = {call};", KINDS[kind][3].format(r="r") + ";", "return 1;"]

    def call_expr(self, m, form, args):
        a = ", ".join(args)
        if m.is_new:
            return f"new {m.cls.native}({a})"
        if form.static:
            return f"{m.cls.native}::{form.op}({a})"
        return f"cobj->{form.op}({a})"

    def signature_check(self, m, form, idx):
        native = m.cls.native
        if form.ctor:
            # The binding's own new-expression checks the constructor.
            return f"// {form.text}"
        ptypes = ", ".join(p.ctype for p in form.params)
        if form.static:
            ptr = f"{form.ret} (*)({ptypes})"
        else:
            ptr = f"{form.ret} ({native}::*)({ptypes}){' const' if form.const else ''}"
        return f"[[maybe_unused]] constexpr auto kSig_{m.cls.local}_{m.name}_{idx} = static_cast<{ptr}>(&{native}::{form.op});"

    def opening(self, m):
        """The signature checks and the function's head; the body's first lines read self
        (members) and the argument count."""
        out = [self.signature_check(m, f, i) for i, f in enumerate(m.forms)]
        out += [f"int {m.binding}(lua_State* L)", "{"]
        body = ["int argc = lua_gettop(L) - 1;"]
        if m.kind == "member":
            # Self reads the top the count was taken from: one call of the interpreter less.
            reader = "luaSelf" if m.cls.ref else "luaPlainSelf"
            body.append(f"auto* cobj = {reader}<{m.cls.native}>(L, {self.kind(m.cls.type)}, argc + 1);")
        return out, body

    def quiet_method(self, m):
        """A binding of a quiet module: no error texts, no self as result; a call that no
        form accepts does nothing and returns no values."""
        b = m.binding
        cls = m.cls
        out, body = self.opening(m)
        if m.kind == "member":
            body.append("if (!cobj) return 0;")
        for f in m.forms:
            for count in range(f.required, len(f.params) + 1):
                lines, args = self.arg_code(f, count, b, False, noted=False)
                call = self.call_expr(m, f, args)
                blk = [f"if (argc == {count}) do {{"] + ["    " + l for l in lines]
                if m.is_new:
                    blk.append(f"    auto* obj = {call};")
                    blk.append("    obj->autorelease();")
                    blk.append(f"    sbindfix_push_ref_object(L, int(obj->id), &obj->scriptId, obj, {cstr(cls.type)});")
                    blk.append("    return 1;")
                else:
                    push = self.push_code(f, call, b)
                    if push[1:] == ["lua_settop(L, 1);", "return 1;"]:
                        push = [push[0], "return 0;"]
                    blk += ["    " + l for l in push]
                blk.append("} while (false);")
                body += blk
        body.append("return 0;")
        out += ["    " + l for l in body]
        out.append("}")
        return out

    def method(self, m):
        if self.module.get("quiet"):
            if m.is_new and not m.cls.ref:
                raise GenError(f"{m.cls.type}: a quiet module makes reference-counted objects only")
            return self.quiet_method(m)
        b = m.binding
        cls = m.cls
        out, body = self.opening(m)
        if m.kind in ("static", "new"):
            body.append(dot_call_check(m, cls.type, "new" if m.is_new else m.op))
        # n on a single form with defaults makes each accepted count a form of its own:
        # a failed conversion then ends in the count error, as for overloads.
        one_form = len(m.forms) == 1 and m.n is None
        if any(f.params for f in m.forms):
            body.append("LuaArgMisses misses;")
        for f in m.forms:
            lo = f.required
            hi = len(f.params)
            for count in range(lo, hi + 1):
                lines, args = self.arg_code(f, count, b, one_form)
                call = self.call_expr(m, f, args)
                blk = []
                if one_form:
                    blk.append(f"if (argc == {count}) {{")
                    if lines:
                        blk.append("    bool ok = true;")
                    blk += ["    " + l for l in lines]
                    if lines:
                        blk.append("    if (!ok) " + member_refusal(m, f"luaInvalidArgumentsError(L, {cstr(b)}, misses)"))
                else:
                    blk.append(f"if (argc == {count}) do {{")
                    blk += ["    " + l for l in lines]
                if m.kind == "member":
                    blk.append("    if (!cobj) " + member_refusal(m, f"luaInvalidSelfError(L, {cstr(b)})"))
                if m.is_new:
                    blk.append(f"    auto* obj = {call};")
                    if cls.ref:
                        blk.append("    obj->autorelease();")
                        blk.append(f"    sbindfix_push_ref_object(L, int(obj->id), &obj->scriptId, obj, {cstr(cls.type)});")
                    else:
                        blk.append(f"    luaPushOwnedObject(L, {cstr(cls.type)}, obj);")
                    blk.append("    return 1;")
                else:
                    blk += ["    " + l for l in self.push_code(f, call, b, m.kind == "member" and cls.ref, cls.type)]
                blk.append("}" if one_form else "} while (false);")
                body += blk
        if m.is_new:
            style, name, n = "Method", cls.local, m.forms[0].required
        else:
            name = m.op
            if one_form:
                n = m.forms[0].required
                style = "StaticSingle" if m.static else "Method"
            else:
                n = m.n
                style = "StaticOverload" if m.static else "Method"
        noted = ", misses" if any(f.params for f in m.forms) else ""
        if m.kind == "member":
            body.append(f"luaRaiseIfDotCall(L, {cstr(cls.type)}, {cstr(name)}, true, {dot_counts(m, name)});")
        body.append(f"return luaWrongArgCountError(L, LuaArgCountStyle::{style}, {cstr(cls.type)}, {cstr(name)}, argc, {n}{noted});")
        out += ["    " + l for l in body]
        out.append("}")
        return out

    def param_kinds(self, m):
        res = []
        for f in m.forms:
            ks = []
            for i, p in enumerate(f.params):
                k, _ = self.reg.kind_of(p.ctype, m.binding, f.scope)
                ks.append(k)
            res.append(",".join(ks))
        return "|".join(res)

    def manifest_entry(self, m):
        forms = "; ".join(f.text for f in m.forms)
        n = m.n if m.n is not None else -1
        return (f"{{{cstr(m.cls.type)}, {cstr(m.name)}, {cstr(m.op)}, {cstr(m.binding)}, {cstr(m.kind)}, "
                f"{cstr(forms)}, {n}, {cstr(self.param_kinds(m) if not m.hand else '')}, {m.binding}}}")

    def table_unit(self, stem, classes):
        mod = self.module.get("manifest_key", self.module["module"])
        body = []
        manifest = []
        for c in classes:
            self.headers.add(c.header)
            body.append(f"// {c.type}")
            for m in c.methods:
                if m.hand:
                    body += self.hand_body(m)
                else:
                    body += self.method(m)
                manifest.append(self.manifest_entry(m))
            body.append("")
            methods = ", ".join(f"{{{cstr(m.name)}, {m.binding}}}" for m in c.methods)
            # Script-made objects without reference count are deleted as they were made.
            collector = "nullptr"
            if not c.ref and any(m.is_new for m in c.methods):
                collector = f"lua_collect_talp_{c.infix}{c.local}"
                body.append(f"static int {collector}(lua_State* L)")
                body.append("{")
                body.append(f"    delete static_cast<{c.native}*>(*static_cast<void**>(lua_touserdata(L, 1)));")
                body.append("    return 0;")
                body.append("}")
                body.append("")
            body.append(f"int lua_register_talp_{c.infix}{c.local}(lua_State* L)")
            body.append("{")
            if c.methods:
                body.append(f"    static const LuaClassMethod methods[] = {{{methods}}};")
                body.append(f"    return luaRegisterClass(L, {cstr(c.local)}, {cstr(c.type)}, {cstr(c.base)}, typeid({c.native}).name(), methods, sizeof(methods) / sizeof(methods[0]), {collector});")
            else:
                body.append(f"    return luaRegisterClass(L, {cstr(c.local)}, {cstr(c.type)}, {cstr(c.base)}, typeid({c.native}).name(), nullptr, 0, {collector});")
            body.append("}")
            body.append("")
        base_checks = []
        for c in classes:
            if c.base:
                b = self.reg.classes.get(c.base.split(".", 1)[1])
                if b and b.type == c.base:
                    self.headers.add(b.header)
                    base_checks.append(f"static_assert(std::is_base_of<{b.native}, {c.native}>::value, {cstr(c.type + ' derives from ' + c.base)});")
        head = [f"// Generated from talp/scripting/lua-bindings/auto/{self.folder}/{stem}.toml; do not edit.",
                '#include "talp/scripting/lua-bindings/manual/LuaGeneratedSupport.h"', ""]
        head += [f'#include "{h}"' for h in sorted(self.headers)]
        head += ["", "#include <type_traits>", "#include <typeinfo>", "#include <utility>", "", "using namespace talp;"]
        for ns in sorted({c.namespace for c in classes} or {self.module.get("namespace", "talp")}):
            if ns != "talp":
                # Rooted: in a unity batch a "using namespace talp" above would make a bare
                # name ambiguous with a nested namespace of the same name.
                head.append(f"using namespace ::{ns.lstrip(':')};")
        head.append("")
        head += base_checks + [""]
        head += kind_declarations(self.kinds)
        tail = [f"extern const LuaBindingManifestEntry kLuaManifest_{self.folder}_{stem}[] = {{"]
        tail += ["    " + e + "," for e in manifest] or ["    {}"]
        tail.append("};")
        tail.append(f"extern const int kLuaManifestCount_{self.folder}_{stem} = {len(manifest)};")
        self.headers = set()
        self.kinds = set()
        return "\n".join(head + body + tail) + "\n"

    def register_unit(self, ordered, tables):
        name = self.module["module"]
        key = self.module.get("manifest_key", self.module.get("manifest", self.folder))
        fn = self.module["register"]
        out = [f"// Generated from talp/scripting/lua-bindings/auto/{self.folder}/order.toml; do not edit.",
               '#include "talp/scripting/lua-bindings/manual/LuaGeneratedSupport.h"', ""]
        for c in ordered:
            out.append(f"int lua_register_talp_{c.infix}{c.local}(lua_State* L);")
        stems = [s for s in tables]
        for s in stems:
            out.append(f"extern const LuaBindingManifestEntry kLuaManifest_{self.folder}_{s}[];")
            out.append(f"extern const int kLuaManifestCount_{self.folder}_{s};")
        out += ["", f"int {fn}(lua_State* L)", "{", "    sbind_open(L);",
                f"    sbind_module(L, {cstr(name)}, 0);", f"    sbind_beginmodule(L, {cstr(name)});"]
        for c in ordered:
            out.append(f"    lua_register_talp_{c.infix}{c.local}(L);")
        out += ["    sbind_endmodule(L);", "    return 1;", "}", ""]
        out.append("namespace {")
        # Named per module: unity builds put several register units in one translation unit.
        out.append(f"const bool kManifestAdded_{self.folder} = [] {{")
        for s in stems:
            out.append(f"    luaAddBindingManifest({cstr(key)}, kLuaManifest_{self.folder}_{s}, kLuaManifestCount_{self.folder}_{s});")
        order = ", ".join(cstr(c.type) for c in ordered)
        out.append(f"    static const char* const order[] = {{{order}}};")
        out.append(f"    luaAddRegistrationOrder({cstr(key)}, order, {len(ordered)});")
        out.append("    return true;")
        out.append("}();")
        out.append("}")
        return "\n".join(out) + "\n"


def write_if_changed(path, text):
    try:
        with open(path) as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write(text)
    os.replace(tmp, path)


def is_kinds_file(name):
    return name == "kinds.toml" or (name.startswith("kinds_") and name.endswith(".toml"))


def merge_kinds(*folders):
    """kinds.toml and every kinds_<area>.toml of each folder (the engine's tables, then the
    folder of a module whose tables live elsewhere), merged into one: the sections' entries
    by name, the enums' names added up. The argument kinds are entered (add_kinds) and their
    "expected" texts noted; the rest is returned."""
    kinds = {}
    for folder in folders:
        for name in sorted(os.listdir(folder)):
            if not is_kinds_file(name):
                continue
            for section, values in load_toml(os.path.join(folder, name)).items():
                if isinstance(values, dict) and section != "enums":
                    kinds.setdefault(section, {}).update(values)
                elif section == "enums":
                    kinds.setdefault("enums", {"names": []})["names"] += values.get("names", [])
    extra = kinds.pop("kinds", {})
    add_kinds(extra)
    for name, k in extra.items():
        if "expected" in k:
            EXPECTED[name] = k["expected"]
    return kinds


def load_all(root, tables=None):
    """The registry of every class and every module folder: (module, tables) by folder name.
    Given the folder of a module whose tables live outside root, its kinds join root's."""
    reg = Registry(merge_kinds(root, *([tables] if tables else [])))
    modules = {}
    for name in sorted(os.listdir(root)):
        folder = os.path.join(root, name)
        if os.path.isfile(os.path.join(folder, "order.toml")):
            modules[name] = load_module(folder)
            for cs in modules[name][1].values():
                for c in cs:
                    reg.add(c)
    return reg, modules


# The functions hand-written code installs beside the tables (the install lists and the
# other hand-written sources) have their Lua forms in forms_<module>.toml beside the kinds:
# [[owner]] entries, each a type and its functions as { name, lua } entries.
FORMS_PREFIX = "forms_"


def load_hand_forms(root, game_tables=None):
    """Every Lua form written for a script function, by "<owner>.<name>": the lua = of the
    table entries (of root's modules and, given, of the game's folder), then those of
    root's forms_<module>.toml. A function the tables list has its forms in its table."""
    _, modules = load_all(root)
    folders = [tables for _, tables in modules.values()]
    if game_tables:
        folders.append(load_global_module(game_tables)[1])
    forms, listed = {}, set()
    for tables in folders:
        for cs in tables.values():
            for c in cs:
                c.parse()
                for m in c.methods:
                    listed.add(f"{c.type}.{m.name}")
                    if m.lua is not None:
                        forms[f"{c.type}.{m.name}"] = list(m.lua)
    for name in sorted(os.listdir(root)):
        if not (name.startswith(FORMS_PREFIX) and name.endswith(".toml")):
            continue
        for owner in load_toml(os.path.join(root, name)).get("owner", []):
            for f in owner.get("functions", []):
                key = f"{owner['type']}.{f.get('name')}"
                check_lua_forms(f.get("lua"), f"{name}: {key}")
                if key in listed:
                    raise GenError(f"{name}: {key} is a table's method: its forms go into its table entry")
                if key in forms:
                    raise GenError(f"{name}: {key} has its forms twice")
                forms[key] = list(f["lua"])
    return forms


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--root", required=True, help="the auto/ folder: kinds.toml and one folder per module")
    ap.add_argument("--module", required=True, help="module folder name, e.g. tp")
    ap.add_argument("--out", help="folder for the generated sources")
    ap.add_argument("--check", action="store_true", help="validate only")
    ap.add_argument("--tables", help="a module folder outside --root whose classes go into the global table")
    a = ap.parse_args()
    if a.tables:
        return main_global(a)
    try:
        reg, modules = load_all(a.root)
        if a.module not in modules:
            raise GenError(f"no module folder {a.module} under {a.root}")
        module, tables = modules[a.module]
        for cs in tables.values():
            for c in cs:
                c.parse()
        others = {c.type for name, (m, ts) in modules.items() if name != a.module for cs in ts.values() for c in cs}
        ordered = check_order(module, tables, lambda t: t in others)
        em = Emitter(reg, module, a.module)
        units = {f"lua_{a.module}_{stem}.cpp": em.table_unit(stem, cs) for stem, cs in tables.items()}
        units[f"lua_{a.module}_register.cpp"] = em.register_unit(ordered, tables)
        if a.check:
            return 0
        if not a.out:
            raise GenError("--out is required unless --check")
        os.makedirs(a.out, exist_ok=True)
        for name, text in units.items():
            write_if_changed(os.path.join(a.out, name), text)
    except GenError as e:
        print(f"gen_bindings: {e}", file=sys.stderr)
        return 1
    return 0



# Modules whose tables live outside auto/ and whose classes sit in the global table (the
# game's own classes). Their script type is the bare class name; each class keeps a public
# registration function, lua_register_<prefix><Class>, that registers into the table on
# top of the stack (or into _G, "into" = "_G"). Their error texts follow the classes' own
# convention, set per class and per method:
#   count_style   ending of the wrong-number text: HandWritten ("\n", the default), Method
#                 (" \n"), StaticSingle ("\n ") or StaticOverload (no ending)
#   count_name    how that text names the function, "{type}:{name}" by default
#   self_error    the text when slot 1 holds no object of the class: "engine" (the
#                 engine's own text), "count" (the wrong-number text) or a text
#   invalid_text  the text when an argument does not convert; the engine's invalid-
#                 arguments text naming invalid_name ("{binding}" by default) otherwise
#   null_error    raised when a result object is null, instead of pushing nil
#   result        "none": the call's result is not handed to the script
#   kinds         per parameter, a kind that replaces the one its C++ type has
#   singleton     (class) the object static functions of member declarations run on
#   maps          (class) whether both type-name maps get the class, as the engine's do
#   base_function (class) a function that answers the base at registration
#   after         (class) a hand-written function run with the class table open
GLOBAL_STYLES = ("HandWritten", "Method", "StaticSingle", "StaticOverload")
GLOBAL_CLASS_KEYS = ("count_style", "count_name", "self_error", "invalid_text", "invalid_name", "null_error")


class GlobalRegistry(Registry):
    """A parameter written "@kind" has that kind whatever its C++ type."""

    def kind_of(self, ctype, where, scope=None):
        if ctype.startswith("@"):
            return (ctype[1:], None)
        return super().kind_of(ctype, where, scope)


class GlobalMethod(Method):
    def __init__(self, cls, entry):
        if isinstance(entry, str):
            entry = {"forms": [entry]}
        super().__init__(cls, entry)
        self.entry = entry
        self.prefix = cls.prefix
        for key in GLOBAL_CLASS_KEYS:
            setattr(self, key, entry.get(key, getattr(cls, key)))
        if self.count_style not in GLOBAL_STYLES:
            raise GenError(f"{cls.type}:{self.name}: count_style {self.count_style} is none of {GLOBAL_STYLES}")
        self.result = entry.get("result")
        self.arg_kinds = entry.get("kinds")
        if self.arg_kinds is not None and any(len(self.arg_kinds) != len(f.params) for f in self.forms):
            raise GenError(f"{cls.type}:{self.name}: kinds names {len(self.arg_kinds)} parameters")
        # A member declaration run on the class's singleton is called as a static function.
        if cls.singleton and self.forms:
            self.static = True

    @property
    def binding(self):
        if self.hand:
            return self.hand
        return f"lua_{self.prefix}{self.cls.local}_{'new' if self.is_new else self.op}"

    def text(self, template):
        return template.format(type=self.cls.type, name=self.name, op=self.op, binding=self.binding)


class GlobalClass(Class):
    def __init__(self, entry, module, table):
        # The script type is the class's own name: no module prefix to take off.
        super().__init__(dict(entry, type="_G." + entry["type"]), dict(module, module="_G"), table)
        self.type = entry["type"]
        self.local = entry.get("local", self.type)
        self.native = entry.get("native", self.local)
        self.prefix = module["binding_prefix"]
        self.into = entry.get("into", "top")
        self.singleton = entry.get("singleton")
        self.maps = entry.get("maps", False)
        self.base_function = entry.get("base_function")
        self.after = entry.get("after")
        # A class another class's registration registers (the map tile, inside the map's).
        self.register = entry.get("register", True)
        defaults = {"count_style": "HandWritten", "count_name": "{type}:{name}", "self_error": "engine",
                    "invalid_text": None, "invalid_name": "{binding}", "null_error": None}
        for key in GLOBAL_CLASS_KEYS:
            setattr(self, key, entry.get(key, module.get(key, defaults[key])))
        if self.into not in ("top", "_G"):
            raise GenError(f"{table}: {self.type} registers into 'top' or '_G', not {self.into}")

    def parse(self):
        self.methods = [GlobalMethod(self, m) for m in self.raw_methods]
        if self.count is None or self.count != len(self.methods):
            raise GenError(f"{self.table}: {self.type} lists {len(self.methods)} methods, its count is {self.count}")
        names = [m.name for m in self.methods]
        dup = {n for n in names if names.count(n) > 1}
        if dup:
            raise GenError(f"{self.table}: {self.type} registers {sorted(dup)} twice")


# What order.toml of such a module must name: the prefix of its binding names, its support
# header and the functions of that header that the generated code calls.
GLOBAL_MODULE_KEYS = ("binding_prefix", "support_header", "register", "register_class", "arguments_error")


def load_global_module(folder):
    module = load_toml(os.path.join(folder, "order.toml"))
    missing = [k for k in GLOBAL_MODULE_KEYS if k not in module]
    if missing:
        raise GenError(f"{folder}/order.toml names no {', '.join(missing)}")
    tables = {}
    for name in sorted(os.listdir(folder)):
        if name.endswith(".toml") and name != "order.toml" and not is_kinds_file(name):
            data = load_toml(os.path.join(folder, name))
            tables[name[:-5]] = [GlobalClass(c, module, name) for c in data.get("class", [])]
    order = module.get("order", [])
    listed = [c.type for cs in tables.values() for c in cs]
    if sorted(order) != sorted(listed) or len(set(order)) != len(order):
        raise GenError(f"order.toml lists {sorted(order)}, the tables define {sorted(listed)}")
    return module, tables


class GlobalEmitter(Emitter):
    def __init__(self, reg, module, folder, source):
        super().__init__(reg, module, folder)
        self.source = source

    def count_error(self, m, argc_name, n, noted):
        style = "Method" if m.is_new else m.count_style
        name = m.cls.local if m.is_new else m.text(m.count_name).split(":", 1)[1]
        typ = m.text(m.count_name).split(":", 1)[0]
        return (f"return luaWrongArgCountError(L, LuaArgCountStyle::{style}, {cstr(typ)}, {cstr(name)}, "
                f"{argc_name}, {n}{noted});")

    def dot_first(self, m, refusal):
        """A member's refusal: a call written with a dot says so first."""
        if m.static or m.is_new:
            return refusal
        return dot_first(m, m.cls.type, m.name, refusal)

    def self_check(self, m, count_args):
        if m.self_error == "engine":
            return "if (!cobj) " + self.dot_first(m, f"return luaInvalidSelfError(L, {cstr(m.binding)});")
        if m.self_error == "count":
            return "if (!cobj) " + self.count_error(m, "argc", count_args, "")
        return "if (!cobj) " + self.dot_first(m, f"return luaL_error(L, \"%s\", {cstr(m.text(m.self_error))});")

    def invalid(self, m):
        if m.invalid_text:
            return self.dot_first(
                m, f"return {self.module['arguments_error']}(L, {cstr(m.text(m.invalid_text))}, misses);")
        return self.dot_first(m, f"return luaInvalidArgumentsError(L, {cstr(m.text(m.invalid_name))}, misses);")

    def args_form(self, m, form):
        """The form with each parameter given the kind the table names for it."""
        if not m.arg_kinds:
            return form
        f = copy.copy(form)
        f.params = []
        for p, k in zip(form.params, m.arg_kinds):
            q = copy.copy(p)
            if k:
                q.ctype = "@" + k
            f.params.append(q)
        return f

    def push(self, m, form, call):
        if "result_kind" in m.entry:
            form = copy.copy(form)
            form.ret = "@" + m.entry["result_kind"]
        if m.result == "none":
            return [f"{call};", "return 0;"]
        kind, detail = self.reg.kind_of(form.ret, f"{m.binding} result", form.scope)
        if kind == "void":
            return [f"{call};", "return 0;"]
        if m.null_error and kind in ("object", "plain"):
            return [f"auto* r = {call};", f"if (!r) return luaL_error(L, \"%s\", {cstr(m.text(m.null_error))});"] + \
                self.push_code(form, "r", m.binding)
        return self.push_code(form, call, m.binding)

    def global_method(self, m):
        cls = m.cls
        b = m.binding
        out = []
        for i, f in enumerate(m.forms):
            if cls.singleton:
                ptypes = ", ".join(p.ctype for p in f.params)
                const = " const" if f.const else ""
                out.append(f"[[maybe_unused]] constexpr auto kSig_{cls.local}_{m.name}_{i} = "
                           f"static_cast<{f.ret} ({cls.native}::*)({ptypes}){const}>(&{cls.native}::{f.op});")
            else:
                out.append(self.signature_check(m, f, i))
        out += [f"int {b}(lua_State* L)", "{"]
        body = ["int argc = lua_gettop(L) - 1;"]
        member = not m.static and not m.is_new
        if member:
            reader = "luaSelf" if cls.ref else "luaPlainSelf"
            body.append(f"auto* cobj = {reader}<{cls.native}>(L, {self.kind(cls.type)}, argc + 1);")
        else:
            body.append(dot_call_check(m, cls.type, m.name))
            if cls.singleton:
                body.append(f"auto* cobj = {cls.singleton};")
        one_form = len(m.forms) == 1 and m.n is None
        noted = any(f.params for f in m.forms)
        if noted:
            body.append("LuaArgMisses misses;")
        for f in m.forms:
            af = self.args_form(m, f)
            for count in range(f.required, len(f.params) + 1):
                lines, args = self.arg_code(af, count, b, one_form)
                if m.is_new:
                    call = f"new {cls.native}({', '.join(args)})"
                elif member or cls.singleton:
                    call = f"cobj->{f.op}({', '.join(args)})"
                else:
                    call = f"{cls.native}::{f.op}({', '.join(args)})"
                blk = [f"if (argc == {count}) {{" if one_form else f"if (argc == {count}) do {{"]
                # The object is looked at before the arguments, as the classes always did.
                if member:
                    blk.append("    " + self.self_check(m, f.required))
                if one_form and lines:
                    blk.append("    bool ok = true;")
                blk += ["    " + l for l in lines]
                if one_form and lines:
                    blk.append(f"    if (!ok) {self.invalid(m)}")
                if m.is_new:
                    blk.append(f"    auto* obj = {call};")
                    blk.append("    obj->autorelease();")
                    blk.append(f"    pushRefObject(L, {cstr(cls.type)}, obj);")
                    blk.append("    return 1;")
                else:
                    blk += ["    " + l for l in self.push(m, f, call)]
                blk.append("}" if one_form else "} while (false);")
                body += blk
        n = m.forms[0].required if one_form else m.n
        if member:
            body.append(f"luaRaiseIfDotCall(L, {cstr(cls.type)}, {cstr(m.name)}, true, {dot_counts(m, m.name)});")
        body.append(self.count_error(m, "argc", n, ", misses" if noted else ""))
        out += ["    " + l for l in body]
        out.append("}")
        return out

    def global_register_unit(self, classes):
        """The module's one registration: each class's, in order.toml's order."""
        by_type = {c.type: c for c in classes}
        ordered = [by_type[t] for t in self.module["order"] if by_type[t].register]
        out = [f"// Generated from {self.source}/order.toml; do not edit.", "#include <lua.hpp>", ""]
        out += [f"int lua_register_{c.prefix}{c.local}(lua_State* L);" for c in ordered]
        out += ["", f"int {self.module['register']}(lua_State* L)", "{"]
        out += [f"    lua_register_{c.prefix}{c.local}(L);" for c in ordered]
        out += ["    return 0;", "}", ""]
        return "\n".join(out)

    def global_unit(self, stem, classes):
        body = []
        for c in classes:
            self.headers.add(c.header)
            body.append(f"// {c.type}")
            for m in c.methods:
                if m.hand:
                    body += self.hand_body(m)
                else:
                    body += self.global_method(m)
            body.append("")
            if not c.register:
                continue
            if c.base_function:
                body.append(f"const char* {c.base_function}(lua_State* L);")
            if c.after:
                body.append(f"void {c.after}(lua_State* L);")
            body.append(f"int lua_register_{c.prefix}{c.local}(lua_State* L)")
            body.append("{")
            if c.into == "_G":
                body += ["    lua_getglobal(L, \"_G\");", "    if (!lua_istable(L, -1)) {", "        lua_pop(L, 1);",
                         "        return 0;", "    }"]
            methods = ", ".join(f"{{{cstr(m.name)}, {m.binding}}}" for m in c.methods)
            base = f"{c.base_function}(L)" if c.base_function else cstr(c.base)
            body.append(f"    static const LuaClassMethod methods[] = {{{methods}}};")
            maps = "true" if c.maps else "false"
            after = c.after or "nullptr"
            body.append(f"    {self.module['register_class']}(L, {cstr(c.local)}, {cstr(c.type)}, {base}, typeid({c.native}).name(), "
                        f"methods, sizeof(methods) / sizeof(methods[0]), {maps}, {after});")
            if c.into == "_G":
                body.append("    lua_pop(L, 1);")
            body.append("    return 0;")
            body.append("}")
            body.append("")
        head = [f"// Generated from {self.source}/{stem}.toml; do not edit.",
                '#include "talp/scripting/lua-bindings/manual/LuaGeneratedSupport.h"',
                f'#include "{self.module["support_header"]}"', ""]
        head += [f'#include "{h}"' for h in sorted(self.headers)]
        head += ["", "#include <typeinfo>", "", "using namespace talp;", ""]
        head += kind_declarations(self.kinds)
        self.headers = set()
        self.kinds = set()
        return "\n".join(head + body) + "\n"


def main_global(a):
    """--tables: the module in that folder, its classes in the global table."""
    try:
        _, modules = load_all(a.root, a.tables)
        reg = GlobalRegistry(merge_kinds(a.root, a.tables))
        for _, tables in modules.values():
            for cs in tables.values():
                for c in cs:
                    reg.add(c)
        module, tables = load_global_module(a.tables)
        for cs in tables.values():
            for c in cs:
                reg.add(c)
        for cs in tables.values():
            for c in cs:
                c.parse()
        source = os.path.relpath(os.path.abspath(a.tables), os.path.join(os.path.abspath(a.root), "../../../.."))
        em = GlobalEmitter(reg, module, a.module, source)
        units = {f"lua_{a.module}_{stem}.cpp": em.global_unit(stem, cs) for stem, cs in tables.items()}
        units[f"lua_{a.module}_register.cpp"] = em.global_register_unit([c for cs in tables.values() for c in cs])
        if a.check:
            return 0
        if not a.out:
            raise GenError("--out is required unless --check")
        os.makedirs(a.out, exist_ok=True)
        for name, text in units.items():
            write_if_changed(os.path.join(a.out, name), text)
    except GenError as e:
        print(f"gen_bindings: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
