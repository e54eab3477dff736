#!/usr/bin/env python3
"""The folder include-cycle check on small trees: a cycle fails, a layered tree passes, and the
allow-list tolerates exactly the cycles it names."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                      "include-cycles")


def tree(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)


def check(root, *extra):
    r = subprocess.run([sys.executable, SCRIPT, "--root", root, *extra],
                       capture_output=True, text=True)
    return r.returncode, r.stdout + r.stderr


# ui <- panel <- app, and the shared library below all of them.
LAYERED = {
    "Pindle/ui/Paint.h": '#pragma once\n#include "RivirOzid/Text.h"\n',
    "Pindle/panel/View.h": '#pragma once\n#include "ui/Paint.h"\n#include <vector>\n',
    "Pindle/panel/View.cpp": '#include "panel/View.h"\n#include "panel/Other.h"\n',
    "Pindle/app/main.cpp": '#include "panel/View.h"\n#include "ui/Paint.h"\n',
    "RivirOzid/Text.h": "#pragma once\n",
    "hook/main.cpp": '#include "RivirOzid/Text.h"\n',
}


class IncludeCycles(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name

    def tearDown(self):
        self.dir.cleanup()

    def test_a_layered_tree_passes(self):
        tree(self.root, LAYERED)
        code, out = check(self.root)
        self.assertEqual(code, 0, out)
        self.assertIn("no include cycle between 5 folders", out)

    def test_a_cycle_fails_naming_the_include_lines_that_make_it(self):
        tree(self.root, {**LAYERED,
                         "Pindle/ui/Leak.cpp": '// back up\n  #  include "panel/View.h"\n'})
        code, out = check(self.root)
        self.assertEqual(code, 1, out)
        self.assertIn("include cycle: panel -> ui -> panel", out)
        self.assertIn('Pindle/ui/Leak.cpp:2: #  include "panel/View.h"', out)
        self.assertIn('Pindle/panel/View.h:2: #include "ui/Paint.h"', out)

    def test_a_longer_cycle_and_the_app_prefix_of_an_include(self):
        tree(self.root, {**LAYERED,
                         "RivirOzid/Up.cpp": '#include "Pindle/app/Shell.h"\n',
                         "Pindle/app/Shell.h": "#pragma once\n"})
        code, out = check(self.root)
        self.assertEqual(code, 1, out)
        self.assertIn("include cycle: RivirOzid -> app -> panel -> ui -> RivirOzid", out)
        self.assertIn("include cycle: RivirOzid -> app -> ui -> RivirOzid", out)

    def test_angle_includes_and_same_folder_includes_are_no_edges(self):
        tree(self.root, {**LAYERED, "Pindle/ui/Sys.h": "#include <panel/View.h>\n",
                         "Pindle/ui/Self.h": '#include "ui/Paint.h"\n'})
        self.assertEqual(check(self.root)[0], 0)

    def test_the_allow_list_tolerates_only_what_it_names(self):
        tree(self.root, {**LAYERED,
                         "Pindle/ui/Leak.cpp": '#include "panel/View.h"\n',
                         "Pindle/app/Up.h": "#pragma once\n",
                         "Pindle/panel/Up.cpp": '#include "app/Up.h"\n'})
        allow = os.path.join(self.root, "allow")
        cases = [
            # (allow-list, exit code, words the report must hold)
            ("", 1, ["include cycle: panel -> ui -> panel", "include cycle: app -> panel -> app"]),
            ("ui -> panel\n", 1, ["known back-edge ui -> panel", "include cycle: app -> panel -> app"]),
            ("ui -> panel  # the leak\npanel -> app\n", 0, ["besides 3 allow-listed"]),
            # Named cycles tolerate only themselves, not a longer cycle over the same edges.
            ("panel -> ui -> panel\n\n# comment\napp -> panel -> app\n", 1,
             ["known cycle: panel -> ui -> panel", "include cycle: app -> ui -> panel -> app"]),
            ("panel -> ui -> panel\napp -> panel -> app\npanel -> app -> ui -> panel\n", 0,
             ["known cycle: app -> ui -> panel -> app", "besides 3 allow-listed"]),
            ("ui -> panel -> ui\npanel -> app\nhook -> ui\n", 0,
             ["allow-listed edge hook -> ui is gone"]),
        ]
        for text, expected, words in cases:
            with self.subTest(allow=text):
                with open(allow, "w", encoding="utf-8") as f:
                    f.write(text)
                code, out = check(self.root, "--allow", allow)
                self.assertEqual(code, expected, out)
                for w in words:
                    self.assertIn(w, out)

    def test_a_malformed_allow_list_is_an_error(self):
        tree(self.root, LAYERED)
        allow = os.path.join(self.root, "allow")
        for text in ("panel\n", "panel -> ui -> app\n", "a -> -> b\n"):
            with self.subTest(allow=text):
                with open(allow, "w", encoding="utf-8") as f:
                    f.write(text)
                code, out = check(self.root, "--allow", allow)
                self.assertNotEqual(code, 0)
                self.assertIn("expected `a -> b`", out)


if __name__ == "__main__":
    unittest.main()
