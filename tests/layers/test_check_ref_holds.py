#!/usr/bin/python3
"""The hold check on small trees: a retain and a release of one object in one block fail, in
each spelling of the pair, with the file and the retain's line; a RefHold, a release in a nested
block or another function, a pair in a comment, a pair of two objects and the foundation's own
sources pass."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from check_tree import check_cases, check_path, run_check as run_tree_check

CHECK = check_path("scripts/check-ref-holds.py")


def run_check(files):
    return run_tree_check(CHECK, files)


def body(*lines):
    return "void f(Node* node)\n{\n" + "".join("    %s\n" % l for l in lines) + "}\n"


# name, file, its text, the place the check names (None: passes).
CASES = [
    ("a pair on this", "talp/ui/Slider.cpp", body("retain();", "callback(this);", "release();"),
     "talp/ui/Slider.cpp:3: this is retained here and released on line 5"),
    ("a pair spelled through this", "talp/scene/Menu.cpp",
     body("this->retain();", "item->activate();", "this->release();"), "talp/scene/Menu.cpp:3: this"),
    ("a pair on another object", "game/Classes/Hero.cpp",
     body("node->retain();", "node->removeFromParent();", "node->release();"), "game/Classes/Hero.cpp:3: node"),
    ("a pair behind a test", "talp/a/A.h",
     body("if (node) node->retain();", "run();", "if (node) node->release();"), "talp/a/A.h:3: node"),
    ("a pair around a nested block", "talp/a/A.cpp",
     body("retain();", "for (auto* c : children) {", "    c->visit();", "}", "release();"), "talp/a/A.cpp:3: this"),
    ("a RefHold", "talp/a/A.cpp", body("RefHold self(this);", "callback(this);"), None),
    ("a release in a lambda", "talp/a/A.cpp",
     body("retain();", "post([this] {", "    run();", "    release();", "});"), None),
    ("a release in the other branch", "talp/ui/Widget.cpp",
     "void f(bool on)\n{\n    if (on) {\n        _l = make();\n        _l->retain();\n    } else if (_l) {\n"
     "        _l->release();\n    }\n}\n", None),
    ("a release in a later function", "talp/a/A.cpp",
     "void A::start()\n{\n    retain();\n}\nvoid A::done()\n{\n    release();\n}\n", None),
    ("two objects", "talp/a/A.cpp", body("node->retain();", "run();", "other->release();"), None),
    ("a pair in a comment", "talp/a/A.cpp", body("// retain();", "run();", "/* release(); */"), None),
    ("the foundation, which defines the holds", "talp/foundation/RefHold.h",
     body("_object->retain();", "run();", "_object->release();"), None),
    ("sources outside the engine and the game", "tests/scene/test_node.cpp",
     body("node->retain();", "run();", "node->release();"), None),
]


class CheckRefHoldsTest(unittest.TestCase):
    def test_cases(self):
        check_cases(self, CHECK, CASES, "hold check passed", "hold it with a RefHold")

    def test_every_pair_is_named(self):
        code, out = run_check({"talp/a/A.cpp": body("retain();", "run();", "release();") +
                               body("node->retain();", "run();", "node->release();"),
                               "game/B.cpp": body("retain();", "release();")})
        self.assertEqual(code, 1, out)
        self.assertIn("3 bare retain/release pair(s)", out)


if __name__ == "__main__":
    unittest.main()
