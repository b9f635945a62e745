#!/usr/bin/env python3
"""The binding generator refuses a table that lies about what scripts get: a hand-written body
without the Lua forms the reference shows for it, or forms that are not a list of texts. It
hands a named hand-written body its "type:name", and reads the kinds of a module whose tables
live elsewhere from that folder too, for that module only."""
import os
import subprocess
import sys
import tempfile
import unittest

GENERATOR = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), "..", "..", "tools", "bindings", "gen_bindings.py")

TABLE = '''[[class]]
type = "m.Thing"
header = "talp/thing/Thing.h"
count = 2
methods = [
  "int size() const",
  %s
]
'''


def write_files(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)


def generate(entry, extra=None, out=False):
    """Runs the generator on module m with the entry as its second method: (exit code, error
    text), and with out the generated unit of the table."""
    with tempfile.TemporaryDirectory() as root:
        files = {
            "auto/kinds.toml": '[types]\n"int" = "int32"\n',
            "auto/m/order.toml": 'module = "m"\nregister = "register_m"\norder = ["m.Thing"]\n',
            "auto/m/thing.toml": TABLE % entry,
        }
        files.update(extra or {})
        write_files(root, files)
        args = ["--out", os.path.join(root, "gen")] if out else ["--check"]
        p = subprocess.run([sys.executable, GENERATOR, "--root", os.path.join(root, "auto"), "--module", "m"] + args,
                           capture_output=True, text=True, timeout=60)
        unit = ""
        if out and p.returncode == 0:
            with open(os.path.join(root, "gen", "lua_m_thing.cpp")) as f:
                unit = f.read()
        return (p.returncode, p.stderr, unit) if out else (p.returncode, p.stderr)


# A module whose classes go into the global table, with its tables (and kinds) outside auto/.
GLOBAL_ORDER = """module = "g"
binding_prefix = "g_"
support_header = "g/Support.h"
register = "lua_register_g"
register_class = "gRegisterClass"
arguments_error = "gArgumentsError"
order = ["Gadget"]
"""
GLOBAL_TABLE = """[[class]]
type = "Gadget"
header = "g/Gadget.h"
ref = false
count = 1
methods = [
  { forms = ["int push(int a)"], kinds = ["%s"] },
]
"""
GLOBAL_KINDS = """[kinds.loud_int]
local = "int"
reader = "gToLoudInt"
push = "lua_pushnumber(L, (lua_Number){r})"
header = "g/Support.h"
expected = "number"
"""


def generate_global(kind, kinds_in="game"):
    """Generates the global module; its extra kinds in the folder kinds_in ("game", "auto" or
    None): (exit code, error text, the units written, the gadget's unit)."""
    with tempfile.TemporaryDirectory() as root:
        files = {
            "auto/kinds.toml": '[types]\n"int" = "int32"\n',
            "game/order.toml": GLOBAL_ORDER,
            "game/gadget.toml": GLOBAL_TABLE % kind,
        }
        if kinds_in:
            files[kinds_in + "/kinds_game.toml"] = GLOBAL_KINDS
        write_files(root, files)
        p = subprocess.run([sys.executable, GENERATOR, "--root", os.path.join(root, "auto"), "--module", "g",
                            "--tables", os.path.join(root, "game"), "--out", os.path.join(root, "gen")],
                           capture_output=True, text=True, timeout=60)
        units = sorted(os.listdir(os.path.join(root, "gen"))) if p.returncode == 0 else []
        unit = ""
        if "lua_g_gadget.cpp" in units:
            with open(os.path.join(root, "gen", "lua_g_gadget.cpp")) as f:
                unit = f.read()
        return p.returncode, p.stderr, units, unit


class HandWrittenEntries(unittest.TestCase):
    def test_an_entry_with_its_lua_forms_is_taken(self):
        code, err = generate('{ name = "poke", hand = "lua_m_Thing_poke", lua = ["m.Thing:poke(n)"] }')
        self.assertEqual(code, 0, err)

    def test_entries_that_do_not_say_their_lua_forms_are_refused(self):
        cases = [
            ("no lua at all", '{ name = "poke", hand = "lua_m_Thing_poke" }',
             "m.Thing:poke is hand-written and needs its Lua forms (lua = [...])"),
            ("an empty list", '{ name = "poke", hand = "lua_m_Thing_poke", lua = [] }',
             "m.Thing:poke: lua is a list of one or more forms"),
            ("a text, not a list", '{ name = "poke", hand = "lua_m_Thing_poke", lua = "m.Thing:poke()" }',
             "m.Thing:poke: lua is a list of one or more forms"),
            ("a blank form", '{ name = "poke", hand = "lua_m_Thing_poke", lua = [" "] }',
             "m.Thing:poke: lua is a list of one or more forms"),
        ]
        for name, entry, message in cases:
            with self.subTest(name):
                code, err = generate(entry)
                self.assertEqual(code, 1, err)
                self.assertIn(message, err)


class NamedBodies(unittest.TestCase):
    def test_a_named_body_is_handed_its_type_and_name_by_the_function_the_table_registers(self):
        code, err, unit = generate(
            '{ name = "poke", hand = "lua_m_Thing_poke", named = true, lua = ["obj:poke(n)"] }', out=True)
        self.assertEqual(code, 0, err)
        self.assertIn("int lua_m_Thing_poke(lua_State* L, const char* fn);", unit)
        self.assertIn('int lua_m_Thing_poke(lua_State* L)\n{\n    return lua_m_Thing_poke(L, "m.Thing:poke");\n}', unit)
        self.assertIn('{"poke", lua_m_Thing_poke}', unit)

    def test_a_body_that_is_not_named_is_only_declared(self):
        code, err, unit = generate('{ name = "poke", hand = "lua_m_Thing_poke", lua = ["obj:poke(n)"] }', out=True)
        self.assertEqual(code, 0, err)
        self.assertIn("int lua_m_Thing_poke(lua_State* L);", unit)
        self.assertNotIn("const char* fn", unit)

    def test_named_is_refused_where_it_cannot_hold(self):
        cases = [
            ("a generated method", '{ forms = ["int poke(int n)"], named = true }',
             "m.Thing:poke: named = true is for a hand-written body only"),
            ("not true", '{ name = "poke", hand = "lua_m_Thing_poke", named = "yes", lua = ["obj:poke(n)"] }',
             "m.Thing:poke: named = true is for a hand-written body only"),
        ]
        for name, entry, message in cases:
            with self.subTest(name):
                code, err = generate(entry)
                self.assertEqual(code, 1, err)
                self.assertIn(message, err)

    def test_one_body_named_under_two_names_is_refused(self):
        table = TABLE.replace("count = 2", "count = 3") % (
            '{ name = "poke", hand = "lua_m_Thing_poke", named = true, lua = ["obj:poke(n)"] },\n'
            '  { name = "prod", hand = "lua_m_Thing_poke", named = true, lua = ["obj:prod(n)"] },')
        code, err = generate("", extra={"auto/m/thing.toml": table})
        self.assertEqual(code, 1, err)
        self.assertIn("m.Thing:prod: lua_m_Thing_poke is named already, as m.Thing:poke", err)


class KindsOfAFolderOutsideTheTables(unittest.TestCase):
    def test_the_kinds_beside_a_global_module_s_order_are_merged_for_it(self):
        code, err, units, unit = generate_global("loud_int")
        self.assertEqual(code, 0, err)
        self.assertIn("gToLoudInt(L, 2", unit)
        # The kinds file is no table: it writes no unit.
        self.assertEqual(units, ["lua_g_gadget.cpp", "lua_g_register.cpp"])

    def test_the_engine_s_kinds_and_the_folder_s_are_one_merge(self):
        code, err, _, unit = generate_global("loud_int", kinds_in="auto")
        self.assertEqual(code, 0, err)
        self.assertIn("gToLoudInt(L, 2", unit)

    def test_without_that_file_the_kind_is_unknown(self):
        code, err, _, _ = generate_global("loud_int", kinds_in=None)
        self.assertEqual(code, 1)
        self.assertIn("loud_int", err)


if __name__ == "__main__":
    unittest.main()
