#!/usr/bin/python3
"""The log level check on small trees: a line logged at info in a block that ends in a failing
return fails, in each spelling of log and of that return, with its file and line, and so does a
refuse whose block goes on; the same at the error level, through refuse, before a return that
is no failure, a comment, another log and sources outside the engine and the game pass, whatever
the line's words."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from check_tree import check_cases, check_path, run_check as run_tree_check

CHECK = check_path("scripts/check-log-levels.py")


def run_check(files):
    return run_tree_check(CHECK, files)


def body(line):
    return "#include \"talp/foundation/Log.h\"\nvoid f()\n{\n    %s\n}\n" % line


AT_INFO = " a refusal logged at info"
GOES_ON = " a refusal that goes on"

# name, file, its text, the place and finding the check names (None: passes).
CASES = [
    ("an info line before return false", "talp/scene/Node.cpp",
     body('log("Node::addChild: child already has a parent");\n    return false;'), "talp/scene/Node.cpp:4:" + AT_INFO),
    ("through the namespace, before return nullptr", "game/linux/Shell.cpp",
     body('talp::log("Shell: no bundle %s", name);\n    return nullptr;'), "game/linux/Shell.cpp:4:" + AT_INFO),
    ("its format on the next line, before return -1", "talp/a/A.h",
     body('log(\n        "A: index %d outside", i);\n    return -1;'), "talp/a/A.h:4:" + AT_INFO),
    ("in a block that frees before return NULL", "talp/a/A.c",
     body('if (!p) {\n        log("A: no memory (%s)", ")");\n        free(q);\n        return NULL;\n    }'),
     "talp/a/A.c:5:" + AT_INFO),
    ("a refuse that goes on", "talp/a/A.cpp", body('refuse("A::b: no %d", n);\n    go();'), "talp/a/A.cpp:4:" + GOES_ON),
    ("a refuse in a block that ends without a return", "talp/a/A.cpp",
     body('if (x) {\n        talp::refuse("A::b: no");\n    }\n    go();'), "talp/a/A.cpp:5:" + GOES_ON),
    ("a refusal returned", "talp/a/A.cpp", body('return refuse("A::b: index %d", i);'), None),
    ("a refuse before the function's own failure", "talp/a/A.cpp",
     body('refuse("A::b: no %d", n);\n    cleanUp();\n    return kBadIndex;'), None),
    ("a void function's refusal", "talp/a/A.cpp", body('if (x) {\n        refuse("A::b: no");\n        return;\n    }'),
     None),
    ("the error level before a failing return", "talp/a/A.cpp", body('logError("A: no file");\n    return false;'), None),
    ("an info line before a return that is no failure", "talp/a/A.cpp",
     body('log("A: %d loaded", n);\n    return true;\n    log("A: b");\n    return ok;'), None),
    ("an info line that names a call but refuses nothing", "talp/scene/Node.cpp",
     body('log("Node::addChild: child already has a parent");\n    go();'), None),
    ("in a comment", "talp/scene/Node.cpp",
     body('// log("A: b"); return false;\n    /* log("A: b"); */ return false;'), None),
    ("another function named log", "talp/m/M.cpp", body('x = std::log(v);\n    self.log("A: c");\n    return false;'),
     None),
    ("refuse declared", "talp/foundation/Log.h", "Refusal refuse(const char* format, ...);\nvoid f() { go(); }\n", None),
    ("sources outside the engine and the game", "relay/Relay.cpp", body('log("Relay: no key");\n    return false;'), None),
]


class CheckLogLevelsTest(unittest.TestCase):
    def test_cases(self):
        check_cases(self, CHECK, CASES, "log level check passed")

    def test_every_refusal_is_named(self):
        code, out = run_check({"talp/a/A.cpp": body('if (a) {\n        log("A: one");\n        return false;\n    }\n'
                                                    '    log("A: two");\n    return nullptr;'),
                               "talp/b/B.cpp": body('refuse("tp.B:d: three");')})
        self.assertEqual(code, 1, out)
        self.assertIn("3 refusal line(s)", out)


if __name__ == "__main__":
    unittest.main()
