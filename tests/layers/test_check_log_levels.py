#!/usr/bin/python3
"""The log level check on small trees: a line naming the call it refuses fails at info, in
each spelling of the call and of log, with its file and line; the same at the error level, a
line of another form, a comment and sources outside the engine and the game pass."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), "..", "..", "scripts", "check-log-levels.py")


def run_check(files):
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        p = subprocess.run([sys.executable, CHECK, "--root", root], capture_output=True, text=True, timeout=30)
        return p.returncode, p.stdout


def body(line):
    return "#include \"talp/foundation/Log.h\"\nvoid f()\n{\n    %s\n}\n" % line


# name, file, its text, the place the check names (None: passes).
CASES = [
    ("an engine refusal at info", "talp/scene/Node.cpp", body('log("Node::addChild: child already has a parent");'),
     "talp/scene/Node.cpp:4:"),
    ("a script's refusal at info", "talp/scripting/LuaNodeSlots.cpp",
     body('log("tp.Node:setParent: the parent is left as it is");'), "talp/scripting/LuaNodeSlots.cpp:4:"),
    ("named through the namespace", "game/linux/Shell.cpp", body('talp::log("Shell::run: no bundle %s", name);'),
     "game/linux/Shell.cpp:4:"),
    ("its format on the next line", "talp/a/A.h", body('log(\n        "A::b: index %d outside", i);'),
     "talp/a/A.h:4:"),
    ("a refusal at the error level", "talp/scene/Node.cpp",
     body('logError("Node::addChild: child already has a parent");'), None),
    ("a line that names no call", "talp/scene/Node.cpp", body('log("Node: %d children drawn", n);'), None),
    ("a refusal in a comment", "talp/scene/Node.cpp",
     body('// log("Node::addChild: child already has a parent");\n    /* log("A::b: c"); */'), None),
    ("another function named log", "talp/m/M.cpp", body('x = std::log(v); y = self.log("A::b: c");'), None),
    ("sources outside the engine and the game", "relay/Relay.cpp", body('log("Relay::start: no key");'), None),
]


class CheckLogLevelsTest(unittest.TestCase):
    def test_cases(self):
        for name, path, text, place in CASES:
            with self.subTest(name):
                code, out = run_check({path: text})
                if place is None:
                    self.assertEqual(code, 0, out)
                    self.assertIn("log level check passed", out)
                else:
                    self.assertEqual(code, 1, out)
                    self.assertIn(place + " a refusal logged at info", out)

    def test_every_refusal_is_named(self):
        code, out = run_check({"talp/a/A.cpp": body('log("A::b: one");\n    log("A::c: two");'),
                               "talp/b/B.cpp": body('log("tp.B:d: three");')})
        self.assertEqual(code, 1, out)
        self.assertIn("3 refusal line(s)", out)


if __name__ == "__main__":
    unittest.main()
