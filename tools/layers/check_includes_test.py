#!/usr/bin/env python3
"""The include check on a small tree with one good edge of each sort and each kind of bad one."""

from __future__ import annotations

import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_includes  # noqa: E402

LAYERS = """
# lowest first
[gen]
gen_table
[low]
lib_low
[mid]
lib_mid
lib_side
lib_priv
[high]
lib_high
[program]
prog
"""


def entry(name, folder=None, public=(), private=(), test_links=(), testing_links=(), testing_headers=(), **extra):
    out = {
        "name": name,
        "public": list(public),
        "private": list(private),
        "test_links": list(test_links),
        "testing_links": list(testing_links),
        "testing_headers": list(testing_headers),
    }
    if folder is not None:
        out["folder"] = folder
    out.update(extra)
    return out


MANIFEST = {
    "libraries": [
        entry("lib_low", "low", testing_links=["lib_low"], testing_headers=["low/test_support.hpp", "low/testdata/oracle.hpp"]),
        entry("lib_mid", "mid", public=["lib_low"], private=["lib_priv"], test_links=["lib_mid", "lib_low_testing"]),
        entry("lib_side", "side", private=["gen_table"]),
        entry("lib_priv", "priv"),
        entry("lib_high", "high", public=["lib_mid"]),
        entry("prog", files=["main.cpp"], private=["lib_high"]),
        entry("gen_table", generated_headers=["gen_table.h"]),
    ]
}

# Each file: (path under src/, lines). Findings are expected where a line ends with "// expect: kind[, kind]".
TREE = {
    "low/a.hpp": ["#pragma once"],
    "low/a.cpp": [
        '#include "low/a.hpp"',
        '#include "mid/m.hpp"  // expect: undeclared, upward',
    ],
    "low/test_support.hpp": ['#include "low/a.hpp"'],
    "low/testdata/oracle.hpp": ['#include "low/test_support.hpp"'],
    "low/testdata/fixture.cpp": ['#include "nowhere/at_all.hpp"'],  # a fixture, not built: not read
    "low/a_test.cpp": [
        '#include "low/a.hpp"',
        '#include "testdata/oracle.hpp"',  # relative to the test's folder
        '#include "low/test_support.hpp"',
    ],
    "mid/m.hpp": [
        '#include "low/a.hpp"',  # PUBLIC: fine in a header
        '#include "priv/p.hpp"  // expect: private-in-header',
    ],
    "mid/m.cpp": [
        "#include <vector>",
        '#include "mid/m.hpp"',
        '#include "priv/p.hpp"',  # PRIVATE: fine in a source
        '#include "side/s.hpp"  // expect: undeclared',
        '#include "low/test_support.hpp"  // expect: test-helper',
        '#include "mid/missing.hpp"  // expect: unknown-header',
        '// #include "side/s.hpp" in a comment is no include',
    ],
    "mid/m_test.cpp": [
        '#include "mid/m.hpp"',
        '#include "low/test_support.hpp"',  # the test binary links lib_low_testing
        '#include "high/h.hpp"  // expect: undeclared, upward',
    ],
    "side/s.hpp": ["#pragma once"],
    "side/s.cpp": ['#include "side/s.hpp"', '#include "gen_table.h"'],
    "priv/p.hpp": ["#pragma once"],
    "high/h.hpp": ['#include "mid/m.hpp"'],
    "high/h.cpp": ['#include "high/h.hpp"', '#include "low/a.hpp"  // expect: undeclared'],
    "main.cpp": ['#include "high/h.hpp"'],
    "stray.cpp": ["int x;  // expect: no-library"],
}


def expected_findings():
    out = set()
    for path, lines in TREE.items():
        for number, line in enumerate(lines, 1):
            if "// expect: " in line:
                for kind in line.split("// expect: ", 1)[1].split(","):
                    out.add((f"src/{path}", number, kind.strip()))
    return out


def write_tree(root, tree):
    for path, lines in tree.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")


class CheckIncludesTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.src = os.path.join(self.scratch.name, "src")
        write_tree(self.src, TREE)

    def tearDown(self):
        self.scratch.cleanup()

    def run_check(self, manifest=MANIFEST, layers=LAYERS):
        libraries = check_includes.read_manifest(manifest)
        ranks = check_includes.read_layers(layers)
        return check_includes.check(self.src, libraries, ranks)

    def test_each_bad_edge_is_found_where_it_is_and_good_edges_pass(self):
        found = {(f.path, f.line, f.kind) for f in self.run_check()}
        self.assertEqual(found, expected_findings())

    def test_findings_name_the_edge(self):
        by_place = {(f.path, f.line, f.kind): f.message for f in self.run_check()}
        self.assertEqual(
            by_place[("src/mid/m.cpp", 4, "undeclared")],
            'lib_mid -> lib_side ("side/s.hpp"): lib_mid does not declare lib_side',
        )
        self.assertEqual(
            by_place[("src/low/a.cpp", 2, "upward")], 'lib_low -> lib_mid ("mid/m.hpp"): lib_mid sits in a higher layer'
        )
        self.assertIn("lib_mid tests -> lib_high", by_place[("src/mid/m_test.cpp", 3, "upward")])

    def test_declarations_are_held_to_the_layers(self):
        manifest = json.loads(json.dumps(MANIFEST))
        libs = {e["name"]: e for e in manifest["libraries"]}
        libs["lib_top"] = entry("lib_top", "top")
        libs["lib_low"]["private"].append("lib_top")  # declared upward
        libs["lib_side"]["private"].append("lib_priv")  # a circle inside one layer
        libs["lib_priv"]["private"].append("lib_side")
        libs["lib_extra"] = entry("lib_extra", "extra")  # no layer line
        manifest["libraries"] = list(libs.values())
        found = {(f.path, f.kind, f.message) for f in self.run_check(manifest, LAYERS + "\n[top]\nlib_top\nlib_gone\n")}
        declared = {f for f in found if f[1] in ("declared-upward", "cycle", "no-layer")}
        self.assertEqual(
            declared,
            {
                ("src/low/CMakeLists.txt", "declared-upward", "lib_low declares lib_top, which sits in a higher layer"),
                ("src/priv/CMakeLists.txt", "cycle", "declared dependencies go round: lib_priv -> lib_side -> lib_priv"),
                ("src/extra/CMakeLists.txt", "no-layer", "lib_extra has no line in the layer table"),
                ("tools/layers/layers.txt", "no-layer", "the layer table names lib_gone, which the build does not define"),
            },
        )

    def test_layer_table_errors(self):
        for text, message in [
            ("lib_low\n[low]\n", "comes before the first [layer]"),
            ("[low]\nlib_low\n[mid]\nlib_low\n", "listed twice"),
        ]:
            with self.subTest(text=text):
                with self.assertRaisesRegex(check_includes.InputError, re.escape(message)):
                    check_includes.read_layers(text)

    def test_command_line_exit_status(self):
        manifest = os.path.join(self.scratch.name, "libraries.json")
        layers = os.path.join(self.scratch.name, "layers.txt")
        with open(manifest, "w", encoding="utf-8") as f:
            json.dump(MANIFEST, f)
        with open(layers, "w", encoding="utf-8") as f:
            f.write(LAYERS)
        script = os.path.join(os.path.dirname(os.path.abspath(check_includes.__file__)), "check_includes.py")
        command = [sys.executable, script, "--src", self.src, "--manifest", manifest, "--layers", layers]

        bad = subprocess.run(command, capture_output=True, text=True)
        self.assertEqual(bad.returncode, 1)
        self.assertIn("src/mid/m.cpp:4: undeclared: lib_mid -> lib_side", bad.stdout)

        for path, lines in TREE.items():
            kept = [line for line in lines if "// expect: " not in line]
            with open(os.path.join(self.src, path), "w", encoding="utf-8") as f:
                f.write("\n".join(kept) + "\n")
        os.remove(os.path.join(self.src, "stray.cpp"))
        good = subprocess.run(command, capture_output=True, text=True)
        self.assertEqual((good.returncode, good.stdout), (0, ""))

        broken = subprocess.run(command[:-1] + [os.path.join(self.scratch.name, "none.txt")], capture_output=True, text=True)
        self.assertEqual(broken.returncode, 2)


if __name__ == "__main__":
    unittest.main()
