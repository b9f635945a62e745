#!/usr/bin/python3
"""The layer check on small trees: includes inside the closure pass, includes outside it, cycles,
declared libraries that nothing includes, malformed and stale exception lines fail with the
place named."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

CHECK = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), "..", "..", "scripts", "check-layers.py")
# The check runs the tree's own binding generator to see what the generated code includes.
GENERATOR = os.path.join(os.path.dirname(os.path.abspath(CHECK)), "..", "tools", "bindings",
                         "gen_bindings.py")


def run_check(files):
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            if text is GENERATOR:
                shutil.copy(GENERATOR, path)
                continue
            with open(path, "w") as f:
                f.write(text)
        p = subprocess.run([sys.executable, CHECK, "--root", root],
                           capture_output=True, text=True, timeout=30)
        return p.returncode, p.stdout


BASE = {
    "talp/low/CMakeLists.txt": "talp_library(low PKG zlib)\n",
    "talp/low/Low.h": "#pragma once\n",
    "talp/mid/CMakeLists.txt": "# the middle\ntalp_library(mid SUBDIRS more\n  DEPENDS low)\n",
    "talp/mid/more/Mid.cpp": '#include "talp/mid/Mid.h"\n#include "talp/low/Low.h"\n',
    "talp/mid/Mid.h": "#pragma once\n",
    "talp/top/CMakeLists.txt": "add_library(top STATIC x.cpp)\ntarget_link_libraries(top PUBLIC mid Threads::Threads)\n",
    "talp/top/Top.cpp": '#include "talp/low/Low.h"\n#include "talp/mid/Mid.h"\n#include <vector>\n',
}

MID_TABLE = '[[class]]\ntype = "m.Mid"\nheader = "talp/mid/Mid.h"\ncount = %d\nmethods = ["int size() const"]\n'

# A binding library whose own source includes only low; the code generated from its table
# includes the header the table names.
BINDINGS = {
    "tools/bindings/gen_bindings.py": GENERATOR,
    "talp/bind/CMakeLists.txt": "talp_library(bind DEPENDS low mid)\ntalp_lua_generated(bind m)\n",
    "talp/bind/Bind.cpp": '#include "talp/low/Low.h"\n',
    "talp/bind/auto/kinds.toml": '[types]\n"int" = "int32"\n',
    "talp/bind/auto/m/order.toml": 'module = "m"\nregister = "register_m"\norder = ["m.Mid"]\n',
    "talp/bind/auto/m/mid.toml": MID_TABLE % 1,
}


class CheckLayersTest(unittest.TestCase):
    def test_includes_within_the_closure_pass(self):
        code, out = run_check(BASE)
        self.assertEqual(code, 0, out)
        self.assertIn("3 libraries", out)

    def test_used_declarations_pass(self):
        cases = [
            ("a library under LIBS is linked without an include",
             {"talp/side/CMakeLists.txt": "talp_library(side DEPENDS low LIBS mid ${CMAKE_DL_LIBS})\n",
              "talp/side/Side.cpp": '#include "talp/low/Low.h"\n'}),
            ("generated code includes the declared library", BINDINGS),
            # Module a's tables are read first, so a lookup by the short name alone finds
            # a.View and the code would include a header of side, which bind cannot reach.
            ("a short class name in a table means its own namespace's class",
             {**BINDINGS,
              "talp/bind/CMakeLists.txt": "talp_library(bind DEPENDS mid)\ntalp_lua_generated(bind m)\n",
              "talp/bind/Bind.cpp": '#include "talp/mid/Mid.h"\n',
              "talp/side/CMakeLists.txt": "talp_library(side DEPENDS low)\n",
              "talp/side/Side.cpp": '#include "talp/low/Low.h"\n',
              "talp/side/View.h": "#pragma once\n",
              "talp/bind/auto/a/order.toml":
                  'module = "a"\nnamespace = "talp::a"\nregister = "register_a"\norder = ["a.View"]\n',
              "talp/bind/auto/a/view.toml":
                  '[[class]]\ntype = "a.View"\nheader = "talp/side/View.h"\ncount = 0\nmethods = []\n',
              "talp/bind/auto/m/order.toml":
                  'module = "m"\nnamespace = "talp::m"\nregister = "register_m"\norder = ["m.View"]\n',
              "talp/bind/auto/m/mid.toml":
                  '[[class]]\ntype = "m.View"\nheader = "talp/mid/Mid.h"\ncount = 1\n'
                  'methods = ["static View* create()"]\n'}),
        ]
        for name, changes in cases:
            with self.subTest(name):
                files = dict(BASE)
                files.update(changes)
                code, out = run_check(files)
                self.assertEqual(code, 0, out)

    def test_failures_name_the_place(self):
        cases = [
            ("upward include",
             {"talp/low/Low.cpp": '// low\n#include "talp/mid/Mid.h"\n'},
             "talp/low/Low.cpp:2: low includes talp/mid/Mid.h of mid"),
            ("include of an undeclared neighbour",
             {"talp/side/CMakeLists.txt": "talp_library(side DEPENDS low)\n",
              "talp/side/Side.cpp": '#include "talp/mid/Mid.h"\n'},
             "talp/side/Side.cpp:1: side includes"),
            ("declared cycle",
             {"talp/low/CMakeLists.txt": "talp_library(low DEPENDS top)\n"},
             "declared dependencies form a cycle: low -> top -> mid -> low"),
            ("declared library that no source includes",
             {"talp/side/CMakeLists.txt": "talp_library(side DEPENDS low mid)\n",
              "talp/side/Side.cpp": '#include "talp/low/Low.h"\n'},
             "talp/side/CMakeLists.txt: side declares mid, but none of its sources includes a header of it"),
            ("linked library that no source includes",
             {"talp/top/Top.cpp": '#include "talp/low/Low.h"\n'},
             "talp/top/CMakeLists.txt: top declares mid, but none"),
            ("a library reached only through another is no use of it",
             {"talp/top/CMakeLists.txt":
                  "add_library(top STATIC x.cpp)\ntarget_link_libraries(top PUBLIC mid low)\n",
              "talp/top/Top.cpp": '#include "talp/low/Low.h"\n'},
             "talp/top/CMakeLists.txt: top declares mid, but none"),
            ("a binding library without the generated module",
             {**BINDINGS, "talp/bind/CMakeLists.txt": "talp_library(bind DEPENDS low mid)\n"},
             "talp/bind/CMakeLists.txt: bind declares mid, but none"),
            ("generated include outside the closure",
             {**BINDINGS,
              "talp/bind/CMakeLists.txt": "talp_library(bind DEPENDS low)\ntalp_lua_generated(bind m)\n"},
             "talp/bind/auto/m/mid.toml (generated): bind includes talp/mid/Mid.h of mid, which it does not"),
            ("binding tables that do not generate",
             {**BINDINGS, "talp/bind/auto/m/mid.toml": MID_TABLE % 2},
             "talp/bind/auto: the binding tables do not generate: mid.toml: m.Mid lists 1 methods"),
            ("a link-only library still counts for the cycle",
             {"talp/low/CMakeLists.txt": "talp_library(low LIBS top)\n"},
             "declared dependencies form a cycle: low -> top -> mid -> low"),
            ("unknown declared library",
             {"talp/low/CMakeLists.txt": "talp_library(low DEPENDS talp_nothing)\n"},
             "low: declares unknown library talp_nothing"),
            ("an exception does not pass down",
             {"talp/low/CMakeLists.txt": "talp_library(low)\n",
              "talp/low/Low.cpp": '#include "talp/top/Top.h"\n',
              "talp/top/Top.h": "#pragma once\n",
              "talp/low/more/CMakeLists.txt": "talp_library(lower DEPENDS low)\n",
              "talp/low/more/Lower.cpp": '#include "talp/top/Top.h"\n',
              "scripts/layer-exceptions.txt": "low -> top: not yet cut\n"},
             "talp/low/more/Lower.cpp:1: lower includes talp/top/Top.h of top"),
            ("stale exception",
             {"scripts/layer-exceptions.txt": "# why\nlow -> mid: no longer needed\n"},
             "layer-exceptions.txt:2: low -> mid is neither included nor declared"),
            ("exception naming no library",
             {"scripts/layer-exceptions.txt": "low -> nowhere: a typo\n"},
             "layer-exceptions.txt:1: unknown library nowhere"),
            ("malformed exception",
             {"scripts/layer-exceptions.txt": "low mid\n"},
             "layer-exceptions.txt:1: expected"),
        ]
        for name, changes, expected in cases:
            with self.subTest(name):
                files = dict(BASE)
                files.update(changes)
                code, out = run_check(files)
                self.assertNotEqual(code, 0, out)
                self.assertIn(expected, out)

    def test_an_exception_allows_the_include_and_breaks_the_cycle(self):
        files = dict(BASE)
        files["talp/low/CMakeLists.txt"] = "talp_library(low DEPENDS mid)\n"
        files["talp/low/Low.cpp"] = '#include "talp/mid/Mid.h"\n'
        code, out = run_check(files)
        self.assertNotEqual(code, 0, out)
        files["scripts/layer-exceptions.txt"] = "low -> mid: the seam is not there yet\n"
        code, out = run_check(files)
        self.assertEqual(code, 0, out)
        self.assertIn("1 exception(s)", out)


if __name__ == "__main__":
    unittest.main()
