#!/usr/bin/env python3
"""The include check finds each kind of violation, and lets through what the layers allow.

Each row is one source file with one include, in a tree of its own beside this repository's
ARCHITECTURE.md; the file included exists there unless the row is about a missing one.
"""

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import include_layers  # noqa: E402

ROOT = os.path.join(os.path.dirname(__file__), "..")

ROWS = [
    # (label, includer, include line, complaint expected (a part of it), or None when allowed)
    ("photos looks beside it to scheme", "src/photos/A.cpp", '#include "scheme/B.h"', None),
    ("scheme does not look to photos", "src/scheme/A.cpp", '#include "photos/B.h"',
     "src/scheme/ includes src/photos/, beside it in features"),
    ("store does not look to scheme", "src/store/A.h", '#include "scheme/B.h"', "beside it"),
    ("a feature does not include the self-test", "src/store/A.cpp", '#include "selftest/B.h"',
     "features includes selftest, a layer below it"),
    ("base includes nothing of ours", "src/base/A.cpp", '#include "platform/B.h"',
     "base includes platform"),
    ("the shell includes what is above it", "src/shell/A.cpp", '#include "dispatch/B.h"', None),
    ("the GTK adapter serves the scheme", "src/platform/gtk/A.cpp", '#include "scheme/B.h"', None),
    ("the GTK adapter owns the decoder", "src/platform/gtk/A.h",
     '#include "platform/vips/B.h"', None),
    ("the GTK adapter includes no feature but the scheme", "src/platform/gtk/A.cpp",
     '#include "store/B.h"', "src/platform/gtk/ includes only"),
    ("the decoder includes no scheme", "src/platform/vips/A.cpp", '#include "scheme/B.h"',
     "src/platform/vips/ includes only"),
    ("the decoder includes no GTK adapter", "src/platform/vips/A.cpp",
     '#include "platform/gtk/B.h"', "includes only"),
    ("the entry makes the GTK platform", "src/main.cpp", '#include "platform/gtk/B.h"', None),
    ("the shell does not", "src/shell/A.cpp", '#include "platform/gtk/B.h"',
     "only the entry includes an adapter"),
    ("nor do the platform's interfaces", "src/platform/A.h", '#include "platform/vips/B.h"',
     "only the entry"),
    ("a GTK header in the core", "src/dispatch/A.cpp", "#include <gtk/gtk.h>",
     "a desktop library's header"),
    ("a WebKit header in the core", "src/selftest/A.h", "  #  include <webkit/webkit.h>",
     "a desktop library's header"),
    ("a GLib header in the core", "src/base/A.cpp", "#include <glib.h>",
     "a desktop library's header"),
    ("a GTK header in the adapter", "src/platform/gtk/A.cpp", "#include <gtk/gtk.h>", None),
    ("the system's headers anywhere", "src/base/A.cpp", "#include <sys/stat.h>", None),
    ("a folder the table does not name", "src/net/A.cpp", '#include "base/B.h"',
     "in no layer of ARCHITECTURE.md's table"),
    ("a file of its own folder", "src/base/A.cpp", '#include "Tables.inc"', None),
    ("an include that names nothing", "src/shell/A.cpp", '#include "shell/Missing.h"',
     "names no file under src/"),
]


class IncludeLayersTest(unittest.TestCase):
    def test_each_row(self):
        for label, includer, line, expected in ROWS:
            with self.subTest(label), tempfile.TemporaryDirectory() as root:
                shutil.copy(os.path.join(ROOT, "ARCHITECTURE.md"), root)
                header = line.split('"')[1] if '"' in line else None
                if header and "Missing" not in header:
                    beside = os.path.join(os.path.dirname(includer), header)
                    target = beside if "/" not in header else os.path.join("src", header)
                    os.makedirs(os.path.join(root, os.path.dirname(target)), exist_ok=True)
                    open(os.path.join(root, target), "w").close()
                os.makedirs(os.path.join(root, os.path.dirname(includer)), exist_ok=True)
                with open(os.path.join(root, includer), "w") as source:
                    source.write("// one include, on the third line\n\n" + line + "\n")
                complaints = include_layers.check(root)
                if expected is None:
                    self.assertEqual(complaints, [])
                else:
                    self.assertEqual(len(complaints), 1, complaints)
                    # the line of the include; a file in no layer is told at its first line
                    at = 1 if "no layer" in expected else 3
                    self.assertTrue(complaints[0].startswith(f"{includer}:{at}: "), complaints[0])
                    self.assertIn(expected, complaints[0])

    def test_a_table_that_went_is_a_failure(self):
        with tempfile.TemporaryDirectory() as root:
            with open(os.path.join(root, "ARCHITECTURE.md"), "w") as text:
                text.write("# How the code is laid out\n\nNo table.\n")
            os.makedirs(os.path.join(root, "src"))
            self.assertEqual(len(include_layers.check(root)), 1)


if __name__ == "__main__":
    unittest.main()
