#!/usr/bin/python3
"""The runtime's include check on small trees it writes: a circle closes whatever way its
includes are spelled (the folder's path, beside the file, through "..", a generated header),
and an include the compiler resolves to a file of another folder closes none."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from check_tree import check_path, run_check as run_tree_check

CHECK = check_path("tests/scripting/check_runtime_includes.py")
RUNTIME = "talp/scripting/lua-bindings/manual/"


def run_check(files):
    return run_tree_check(CHECK, files, root_flag=None)


def tree(stack_includes, **more):
    """LuaStack includes the bridge; the bridge's source includes what the case says."""
    files = {
        RUNTIME + "sbind.h": "#pragma once\n",
        RUNTIME + "sbind_runtime.cpp": '#include "talp/scripting/lua-bindings/manual/sbind.h"\n',
        RUNTIME + "LuaStack.h": "#pragma once\n",
        RUNTIME + "LuaStack.cpp": '#include "talp/scripting/lua-bindings/manual/LuaStack.h"\n' +
        "".join('#include "%s"\n' % i for i in stack_includes),
    }
    files.update({RUNTIME + k.replace("__", "."): v for k, v in more.items()})
    return files


# name, the files, whether the check passes, what its output names.
CASES = [
    ("the stack above the bridge", tree(["talp/scripting/lua-bindings/manual/sbind.h"]), True, "1 passed"),
    ("a circle spelled with the folder's path",
     tree(["talp/scripting/lua-bindings/manual/sbind.h"],
          sbind__cpp='#include "talp/scripting/lua-bindings/manual/LuaStack.h"\n'), False,
     "a new circle: LuaStack -> sbind -> LuaStack"),
    ("a circle closed beside the file",
     tree(["sbind.h"], sbind__cpp='#include "LuaStack.h"\n'), False,
     "a new circle: LuaStack -> sbind -> LuaStack"),
    ("a circle closed through the parent folder",
     tree(["sbind.h"], sbind__cpp='#include "../manual/LuaStack.h"\n'), False,
     "a new circle: LuaStack -> sbind -> LuaStack"),
    ("a circle through a header the build writes",
     tree(["StackSetting.h"], StackSetting__h__in='#include "sbind.h"\n',
          sbind__cpp='#include "LuaStack.h"\n'), False,
     "a new circle: LuaStack -> StackSetting -> sbind -> LuaStack"),
    # Beside the file comes before the include paths.
    ("a circle beside the file that the root also names",
     dict(tree(["sbind.h"], sbind__cpp='#include "LuaStack.h"\n'), **{"LuaStack.h": "#pragma once\n"}), False,
     "a new circle: LuaStack -> sbind -> LuaStack"),
    # The same name in another folder of the root is what the compiler finds for that path.
    ("a header of the same name in another folder",
     dict(tree(["sbind.h"], sbind__cpp='#include "talp/foundation/LuaStack.h"\n'),
          **{"talp/foundation/LuaStack.h": "#pragma once\n"}), True, "1 passed"),
    ("a name that is no file anywhere", tree(["sbind.h"], sbind__cpp='#include "sub/LuaStack.h"\n'),
     True, "1 passed"),
]


class CheckRuntimeIncludesTest(unittest.TestCase):
    def test_cases(self):
        for name, files, passes, says in CASES:
            with self.subTest(name):
                code, out = run_check(files)
                self.assertEqual(code == 0, passes, out)
                self.assertIn(says, out)


if __name__ == "__main__":
    unittest.main()
