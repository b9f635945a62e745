#!/usr/bin/env python3
"""The binding generator refuses a table that lies about what scripts get: a hand-written body
without the Lua forms the reference shows for it, or forms that are not a list of texts."""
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


def generate(entry):
    with tempfile.TemporaryDirectory() as root:
        files = {
            "kinds.toml": '[types]\n"int" = "int32"\n',
            "m/order.toml": 'module = "m"\nregister = "register_m"\norder = ["m.Thing"]\n',
            "m/thing.toml": TABLE % entry,
        }
        for rel, text in files.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        p = subprocess.run([sys.executable, GENERATOR, "--root", root, "--module", "m", "--check"],
                           capture_output=True, text=True, timeout=60)
        return p.returncode, p.stderr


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


if __name__ == "__main__":
    unittest.main()
