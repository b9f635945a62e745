"""Finds the script functions the hand-written binding sources install and reads a Lua form
for each from its C++ body.

A source installs functions in a few ways: entries {"name", function} of an array given to a
helper with the target type, entries {type, "name", function}, sbind_add_function inside
sbind_enter_module / sbind_leave_module (the path of entered modules is the owner), and
lua_pushcfunction with lua_setfield / lua_rawset onto the metatable fetched from the registry,
and arrays walked in a loop into what is open there. A function installed with no module
entered is global, unless the function installing it is called inside a module elsewhere.

The form is read from the body: the receiver (a method reads its object at index 1), the
argument kinds from the reads of each index (or from a check string such as "tnn"), the names
from the C++ variables they are read into, optional ones from the counts the body accepts, and
the results from what it pushes. A body that hands over to a helper reads as the helper.
"""
import re

COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)
CONST = re.compile(r'(?:const\s+)?char\s*\*\s*(?:const\s+)?(\w+)\s*(?:\[\])?\s*=\s*"([^"]*)"')
NAME = r'"(?:[^"\\]|\\.)*"|\w+(?:::\w+)?'
EVENT = re.compile(
    r"(?P<head>\b\w+\s*\([^;{)]*lua_State\s*\*\s*\w*\s*\)\s*\{)|"
    r"(?P<enter>\bsbind_(?:enter_module|beginmodule|begin_module)\s*\(\s*L\s*,\s*(?P<enter_arg>" + NAME + r")\s*\))"
    r"|(?P<leave>\bsbind_(?:leave_module|endmodule|end_module)\s*\(\s*L\s*\))"
    r"|(?P<cls>\bsbind_(?:declare_class|cclass)\s*\(\s*L\s*,\s*(?P<cls_l>" + NAME + r")\s*,\s*(?P<cls_t>" + NAME + r"))"
    r"|(?P<fn>\bsbind_(?:add_function|function)\s*\(\s*L\s*,\s*\"(?P<fn_name>\w+)\"\s*,\s*(?P<fn_f>\w+)\s*\))"
    r"|(?P<meta>(?:lua_pushstring\s*\(\s*L\s*,\s*(?P<meta_a>" + NAME + r")\s*\)\s*;\s*lua_rawget\s*\(\s*L\s*,\s*LUA_REGISTRYINDEX\s*\))"
    r"|luaL_getmetatable\s*\(\s*L\s*,\s*(?P<meta_b>" + NAME + r")\s*\))"
    r"|(?P<push>lua_pushstring\s*\(\s*L\s*,\s*\"(?P<push_name>\w+)\"\s*\)\s*;\s*lua_pushcfunction\s*\(\s*L\s*,\s*(?P<push_f>\w+)\s*\)\s*;\s*lua_rawset)"
    r"|(?P<setf>lua_pushcfunction\s*\(\s*L\s*,\s*(?P<setf_f>\w+)\s*\)\s*;\s*lua_setfield\s*\(\s*L\s*,\s*-2\s*,\s*\"(?P<setf_name>\w+)\"\s*\))"
    r"|(?P<array>\b(?P<array_name>\w+)\s*\[\]\s*=\s*\{)"
    r"|(?P<step3>\{\s*(?P<s3_t>" + NAME + r")\s*,\s*\"(?P<s3_name>[\w.]+)\"\s*,\s*(?P<s3_f>\w+)\s*\})"
    r"|(?P<pair>\{\s*\"(?P<pair_name>[\w.]+)\"\s*,\s*(?P<pair_f>\w+(?:<[^<>{};]*>)?)\s*\})"
    r"|(?P<call>\b(?P<call_f>\w+)\s*(?:<[^<>;]*>)?\s*\(\s*L\s*,(?P<call_args>(?:[^;{}()]|\([^;{}()]*(?:\([^;{}()]*\))?[^;{}()]*\))*)\)\s*;)"
    r"|(?P<close>\})", re.S)
FUNC_DEF = r"\b(?:int|static\s+int)\s+{name}\s*\(\s*lua_State\s*\*\s*\w*\s*(?:,[^;{{)]*)?\)\s*\{{"


GLOBAL = "_G"


def _split(args):
    """The arguments of a call, split at the commas outside brackets."""
    out, depth, cur = [], 0, ""
    for ch in args:
        depth += ch in "(<[" and 1 or 0
        depth -= ch in ")>]" and 1 or 0
        if ch == "," and depth == 0:
            out.append(cur)
            cur = ""
        else:
            cur += ch
    return out + [cur]


class Site:
    def __init__(self, owner, name, function, path, static_owner):
        self.owner, self.name, self.function, self.path = owner, name, function, path
        self.module = static_owner  # the owner is a plain table: called owner.name(...)
        self.caller = None  # the function installing a global site

    def key(self):
        return f"{self.owner}.{self.name}"


def strip_comments(text):
    """The text without comments, keeping line breaks."""
    return COMMENT.sub(lambda m: " " * len(m.group(0)) if "\n" not in m.group(0) else "\n", text)


def _value(arg, consts):
    if arg is None:
        return None
    if arg.startswith('"'):
        return arg[1:-1]
    if arg == "nullptr":
        return ""
    return consts.get(arg)


def _helper_prefix(text, helper):
    """Literal modules a helper enters before its type argument (tp for tp.LabelTTF)."""
    m = re.search(r"\b" + re.escape(helper) + r"\s*\([^;{)]*lua_State[^;{]*\)\s*\{", text)
    if not m:
        return []
    body = text[m.end():m.end() + 800]
    return re.findall(r'sbind_(?:enter_module|begin_module|beginmodule)\s*\(\s*L\s*,\s*"(\w+)"\s*\)', body)


def scan(path, skip_steps):
    """The sites of one file. skip_steps leaves out {type, "name", f} entries: the install
    lists the caller reads already."""
    with open(path) as f:
        text = strip_comments(f.read())
    consts = dict(CONST.findall(text))
    sites, path_stack, classes = [], [], {}
    target = None          # the metatable fetched last
    arrays, current = {}, None  # array name -> [(name, function)]
    for m in EVENT.finditer(text):
        kind = next(g for g in ("head", "enter", "leave", "cls", "fn", "meta", "push", "setf", "array", "step3", "pair",
                                "call", "close") if m.group(g))
        if kind == "head":
            target = None  # a metatable fetched in another function is not this one's
        elif kind == "enter":
            path_stack.append(_value(m.group("enter_arg"), consts))
        elif kind == "leave":
            if path_stack:
                path_stack.pop()
        elif kind == "cls":
            lname, ctype = _value(m.group("cls_l"), consts), _value(m.group("cls_t"), consts)
            if lname:
                classes[".".join(p for p in path_stack + [lname] if p)] = ctype
        elif kind == "fn":
            if None in path_stack:
                continue
            owner = ".".join(p for p in path_stack if p)
            if not path_stack and target:
                sites.append(Site(target, m.group("fn_name"), m.group("fn_f"), path, False))
            else:
                # Nothing entered, or the global table entered: a global function, unless
                # the function doing it is called inside a module (see enclosing_owner).
                site = Site(owner or GLOBAL, m.group("fn_name"), m.group("fn_f"), path, owner not in classes)
                if not path_stack:
                    site.caller = _enclosing(text, m.start())
                sites.append(site)
        elif kind == "meta":
            target = _value(m.group("meta_a") or m.group("meta_b"), consts)
        elif kind in ("push", "setf"):
            name = m.group(kind + "_name")
            if target:
                sites.append(Site(target, name, m.group(kind + "_f"), path, False))
        elif kind == "array":
            current = m.group("array_name")
            arrays[current] = []
        elif kind == "step3":
            owner = _value(m.group("s3_t"), consts)
            if owner and not (skip_steps and m.group("s3_t").startswith('"')):
                sites.append(Site(owner, m.group("s3_name"), m.group("s3_f"), path, False))
        elif kind == "pair":
            if current:
                arrays[current].append((m.group("pair_name"), m.group("pair_f")))
        elif kind == "call":
            # A helper given the owner's name and an array: the owner is its dotted name, or
            # or its first name under the modules the helper enters.
            args = [a.strip() for a in _split(m.group("call_args"))]
            names = [v for v in (_value(a, consts) for a in args) if v]
            for a in args:
                entries = arrays.get(a)
                if not entries or not names:
                    continue
                dotted = [n for n in names if "." in n]
                owner = dotted[0] if dotted else ".".join(_helper_prefix(text, m.group("call_f")) + [names[0]])
                for name, fn in entries:
                    sites.append(Site(owner, name, fn, path, False))
                arrays[a] = None  # given to its owner
        elif kind == "close" and current:
            current = None
    # Arrays walked in a loop in place: into the metatable or module open at their loop.
    for name, entries in arrays.items():
        if not entries:
            continue
        loop = re.search(r"for\s*\([^)]*:\s*" + re.escape(name) + r"\s*\)", text)
        if not loop:
            continue
        before = text[:loop.start()]
        owner, module = _open_owner(before, consts)
        if owner:
            for n, fn in entries:
                sites.append(Site(owner, n, fn, path, module))
    return sites


def _enclosing(text, at):
    heads = list(re.finditer(r"\b(\w+)\s*\([^;{)]*lua_State\s*\*\s*\w*\s*\)\s*\{", text[:at]))
    return heads[-1].group(1) if heads else None


def enclosing_owner(site, texts):
    """The module open where the function installing a global site is called, if any."""
    for text in texts:
        call = re.search(r"(?<![\w:])" + re.escape(site.caller) + r"\s*\(\s*L\s*\)\s*;", text)
        if call:
            owner, module = _open_owner(text[:call.start()], dict(CONST.findall(text)))
            if owner:
                return owner, module
    return None, False


def _open_owner(before, consts):
    """What a loop over an array installs into: the module path entered or the metatable
    fetched last before it."""
    stack, target, classes, last = [], None, set(), None
    for m in EVENT.finditer(before):
        if m.group("enter"):
            stack.append(_value(m.group("enter_arg"), consts))
            last = "path"
        elif m.group("leave"):
            if stack:
                stack.pop()
        elif m.group("cls"):
            lname = _value(m.group("cls_l"), consts)
            if lname:
                classes.add(".".join(p for p in stack + [lname] if p))
        elif m.group("meta"):
            target = _value(m.group("meta_a") or m.group("meta_b"), consts)
            last = "meta"
    if last == "meta" and target:
        return target, False
    owner = ".".join(p for p in stack if p)
    return (owner, owner not in classes) if owner else (None, False)


# ---- forms read from a body

READERS = [
    (re.compile(r"(?:isnumber|tonumber|checknumber|checkinteger|optnumber|optinteger|number_at|GL_[IUF]|"
                r"_int32|_uint32|_number|to_int|to_float|to_double|_ushort|_long)"), "number"),
    (re.compile(r"(?:tostring|checkstring|optstring|std_string|text|lstring|isstring|to_string)", re.I), "string"),
    (re.compile(r"(?:toboolean|_boolean|isboolean)"), "boolean"),
    (re.compile(r"(?:store_function|isfunction|_function|handler)", re.I), "function"),
    (re.compile(r"(?:vec2|point)", re.I), "{x=, y=}"),
    (re.compile(r"(?:vec3)", re.I), "{x=, y=, z=}"),
    (re.compile(r"(?:size)$", re.I), "{width=, height=}"),
    (re.compile(r"(?:rect)$", re.I), "{x=, y=, width=, height=}"),
    (re.compile(r"(?:color4f|^color$)", re.I), "{r=, g=, b=, a=} (0-1)"),
    (re.compile(r"(?:color4b)", re.I), "{r=, g=, b=, a=} (0-255)"),
    (re.compile(r"(?:color3b)", re.I), "{r=, g=, b=} (0-255)"),
    (re.compile(r"(?:istable|_table|valuemap|array|rawlen|objlen)", re.I), "table"),
]
CHECK_KINDS = {"n": "number", "o": "[number]", "s": "string", "S": "string", "t": "table", "T": "[table]", "b": "boolean"}
PUSHES = [
    (re.compile(r"\b(?:lua_pushnumber|lua_pushinteger|sbind_push_number)\b"), "number"),
    (re.compile(r"\b(?:lua_pushboolean|sbind_push_boolean)\b"), "boolean"),
    (re.compile(r"\b(?:lua_pushstring|lua_pushlstring|sbind_push_text|lua_pushfstring)\b"), "string"),
    (re.compile(r"\blua_newtable|lua_createtable|_to_luaval\b"), "table"),
]


MACRO = re.compile(r"#define\s+(\w+)\(([^)]*)\)((?:[^\n]*\\\n)*[^\n]*)")


def expand_macros(text):
    """The functions a macro of the file defines (int entry(lua_State* L) { ... } with entry a
    parameter), written out once per use, so their bodies read like the others."""
    out = []
    for m in MACRO.finditer(text):
        params = [p.strip() for p in m.group(2).split(",")]
        body = m.group(3).replace("\\\n", "\n")
        named = re.search(r"\bint\s+(\w+)\s*\(\s*lua_State", body)
        if not named or named.group(1) not in params:
            continue
        for use in re.finditer(r"^\s*" + m.group(1) + r"\s*\(", text, re.M):
            i, level, cur, args, quoted = use.end(), 1, "", [], False
            while i < len(text) and level:
                ch = text[i]
                if ch == '"' and text[i - 1] != "\\":
                    quoted = not quoted
                if not quoted:
                    level += {"(": 1, ")": -1}.get(ch, 0)
                if level == 1 and ch == "," and not quoted:
                    args.append(cur)
                    cur = ""
                elif level:
                    cur += ch
                i += 1
            args.append(cur)
            if len(args) != len(params):
                continue
            values = dict(zip(params, (a.strip() for a in args)))
            out.append(re.sub(r"\b(" + "|".join(map(re.escape, params)) + r")\b",
                              lambda w: values[w.group(1)], body))
    return text + "\n" + "\n".join(out)


NOT_READS = {"lua_pop", "lua_settop", "lua_createtable", "lua_rawseti", "lua_rawgeti", "lua_checkstack",
             "luaL_checkstack", "lua_call", "lua_pcall", "lua_insert", "lua_remove", "lua_pushvalue",
             "lua_replace", "lua_newuserdata", "sbind_check_end", "sbind_check_noarg", "lua_setfield",
             "lua_getfield", "lua_rawset", "lua_rawget", "lua_settable", "lua_gettable", "lua_pushinteger",
             "lua_pushnumber", "lua_pushboolean"}


def body_of(texts, function, depth=0):
    for text in texts:
        m = re.search(FUNC_DEF.format(name=re.escape(function)), text)
        if not m:
            continue
        i, level = m.end(), 1
        while i < len(text) and level:
            level += {"{": 1, "}": -1}.get(text[i], 0)
            i += 1
        return text[m.end():i - 1]
    return None


def _name_at(body, index):
    """The C++ name the argument is read into, when the body names it."""
    at = r"\b\w+\s*(?:<[^<>;]*>)?\s*\(\s*L\s*,\s*" + str(index) + r"\b"
    m = re.search(r"\b([a-z]\w*)\s*=\s*[^;=]*?" + at, body)
    if m and m.group(1) not in ("ok", "argc", "self", "err", "top", "n", "i"):
        return m.group(1)
    m = re.search(at + r"[^;]*?,\s*&(\w+)\s*[,)]", body)
    if m and m.group(1) not in ("err",):
        return m.group(1)
    return None


HELPER = re.compile(r"(?:^|[;}\n])\s*(?:static\s+|inline\s+)?((?:(?:const|unsigned|long)\s+)*[\w:<>]+(?:\s*[*&])?)"
                    r"\s+(\w+)\s*\(\s*lua_State\s*\*\s*\w*\s*,"
                    r"\s*int\s+\w+([^;{)]*)\)\s*\{")
HELPER_KINDS = [
    (re.compile(r"std::string\s*\*|char\s*\*\*|std::string\b|const\s+char\s*\*|String"), "string"),
    (re.compile(r"Vec2"), "{x=, y=}"),
    (re.compile(r"Vec3"), "{x=, y=, z=}"),
    (re.compile(r"Vec4|Quaternion"), "{x=, y=, z=, w=}"),
    (re.compile(r"Mat4"), "{16 numbers}"),
    (re.compile(r"Color3B"), "{r=, g=, b=} (0-255)"),
    (re.compile(r"Color4B"), "{r=, g=, b=, a=} (0-255)"),
    (re.compile(r"Size"), "{width=, height=}"),
    (re.compile(r"Rect"), "{x=, y=, width=, height=}"),
    (re.compile(r"Color4F"), "{r=, g=, b=, a=} (0-1)"),
    (re.compile(r"\b(?:double|float|int|unsigned|int32_t|uint32_t|int64_t|long|size_t|GLenum|GLint|GLuint)\b"), "number"),
    (re.compile(r"\bbool\b"), "boolean"),
]
_HELPERS = {}


def _helpers(texts):
    """What a helper of these sources reads, from its signature f(lua_State*, int index, ...):
    its out parameter's type, else its return type."""
    key = id(texts)
    if key not in _HELPERS:
        kinds = {}
        for text in texts:
            for m in HELPER.finditer(text):
                ret, name, rest = m.groups()
                # Out parameters are pointers; a text pointer is a name for messages.
                outs = " ".join(t for t in re.findall(r"([\w:<>]+)\s*\*\s*\w+", rest) if t != "char")
                # A helper with an out parameter of another type answers only whether it read.
                kind = next((k for pattern, k in HELPER_KINDS if pattern.search(outs or ret)), None)
                if kind:
                    kinds.setdefault(name, kind)
        _HELPERS[key] = kinds
    return _HELPERS[key]


def _kind_at(body, index, helpers=None):
    for m in re.finditer(r"\b(\w+)\s*(?:<[^<>;]*>)?\s*\(\s*L\s*,\s*" + str(index) + r"\b(?=([^;]*))", body):
        fn, rest = m.group(1), m.group(2)
        typed = re.match(r'\s*,\s*"([\w.]+)"', rest)
        if typed and re.search(r"usertype|object|kind_of|is_type|luaval_to_object|toObject", fn, re.I):
            return typed.group(1)
        if fn in NOT_READS or fn in ("lua_type", "lua_isnil", "lua_isnoneornil"):
            continue
        if helpers and fn in helpers:
            return helpers[fn]
        for pattern, kind in READERS:
            if pattern.search(fn):
                return kind
    if re.search(r"lua_type\s*\(\s*L\s*,\s*" + str(index) + r"\s*\)\s*==\s*LUA_TFUNCTION", body):
        return "function"
    return "any"


_CONSTS = {}


def _consts(texts):
    key = id(texts)
    if key not in _CONSTS:
        _CONSTS[key] = dict(CONST.findall("\n".join(texts)))
    return _CONSTS[key]


def read_form(site, texts):
    """One form `recv:name(args) → result` from the body, or None without a body."""
    body = body_of(texts, site.function.partition("<")[0].strip())
    if body is None:
        return None
    # A body that hands over to a helper of its file reads as the helper.
    inner = re.fullmatch(r"\s*return\s+(\w+)\s*(?:<[^>]*>)?\s*\(\s*L\s*[,)][^;]*;\s*", body)
    if inner:
        body = (body_of(texts, inner.group(1)) or body) + body
    is_method = bool(re.search(r"luaSelf\s*<|selfOf\s*\(|lua_is_usertype\s*\(\s*L\s*,\s*1\b|"
                               r"check_usertype\s*\(\s*L\s*,\s*1\b|to_object\s*\(\s*L\s*,\s*1\b|"
                               r"tousertype\s*\(\s*L\s*,\s*1\b|\bself\b|[sS]elf\w*\s*\(\s*L\b", body))
    first = 1 if site.module else 2
    args, names = [], []
    checks = re.search(r'check\w*Args\s*\(\s*L\s*,\s*"(\w*)"', body)
    if checks:
        # The check string gives each slot's kind; the reads refine a table into its fields.
        args = [CHECK_KINDS.get(k, "any") for k in checks.group(1)]
        for i, kind in enumerate(args):
            read = _kind_at(body, i + first, _helpers(texts))
            if kind.strip("[]") == "table" and read not in ("any", "table", "number", "string", "boolean"):
                args[i] = read if kind == "table" else f"[{read}]"
        names = [_name_at(body, i + first) for i in range(len(args))]
    else:
        used = {int(i) for fn, i in re.findall(r"\b(\w+)\s*(?:<[^<>;]*>)?\s*\(\s*L\s*,\s*(\d+)\s*[,)]", body)
                if fn not in NOT_READS}
        used |= {int(i) for i in re.findall(r"\bGL_[A-Z]\s*\(\s*(\d+)\s*\)", body)}
        highest = max([i for i in used if i >= first] or [first - 1])
        args = [_kind_at(body, i, _helpers(texts)) for i in range(first, highest + 1)]
        names = [_name_at(body, i) for i in range(first, highest + 1)]
    counts = sorted({int(n) for n in re.findall(r"\bargc\s*(?:==|!=)\s*(\d+)", body)})
    offset = 0 if re.search(r"argc\s*=\s*lua_gettop\s*\(\s*L\s*\)\s*-\s*1", body) or site.module else 1
    if counts and not checks:
        least = min(counts[0] if offset == 0 else max(0, counts[0] - 1), len(args))
    else:
        least = len([a for a in args if not a.startswith("[")])
    shown = []
    for i, kind in enumerate(args):
        kind = kind.strip("[]")
        name = names[i] if i < len(names) and names[i] and names[i] not in names[:i] else f"arg{i + 1}"
        text = f"{name}: {kind}"
        shown.append(f"[{text}]" if i >= least else text)
    if site.owner == GLOBAL:
        call = f"{site.name}({', '.join(shown)})"
    elif site.module:
        call = f"{site.owner}.{site.name}({', '.join(shown)})"
    else:
        call = f"{'obj' if is_method else site.owner}:{site.name}({', '.join(shown)})"
    results = []
    answers = max([int(n) for n in re.findall(r"return\s+(\d+)\s*;", body)] or [0])
    if answers >= 2:
        pushed = []
        for m in re.finditer(r"\b(\w*[pP]ush\w*)\s*\(", body):
            kind = next((k for pattern, k in PUSHES if pattern.search(m.group(1))), None)
            if kind:
                pushed.append(kind)
        if len(pushed) >= answers:
            return call + " → " + ", ".join(pushed[:answers])
    if answers:
        if re.search(r'\b\w*push\w*\s*\(\s*L\s*,[^;]*"' + re.escape(site.owner) + '"', body, re.I):
            results.append(site.owner)
        consts = _consts(texts)
        for m in re.finditer(r'\b\w*push\w*\s*\(\s*L\s*,\s*[^;]*?(?:"((?:tp|tps|tpui|tpexp|sp)\.\w+)"|\b(k\w+)\b)',
                             body, re.I):
            type_ = m.group(1) or consts.get(m.group(2), "")
            if re.match(r"(?:tp|tps|tpui|tpexp|sp)\.\w+$", type_) and type_ not in results:
                results.append(type_)
        for pattern, kind in PUSHES:
            if pattern.search(body) and kind not in results:
                results.append(kind)
        if re.search(r"lua_settop\s*\(\s*L\s*,\s*1\s*\)\s*;\s*return\s+1", body):
            results.append("obj")
    return call + (" → " + " or ".join(results) if results else "")
