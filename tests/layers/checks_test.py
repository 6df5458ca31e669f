#!/usr/bin/env python3
"""Tests of the layer checks on small scratch trees: each finds what it
must, leaves alone what it must, and holds its list to what still occurs.

usage: checks_test.py --cxx COMPILER [--ar AR] [--nm NM]
"""
import argparse
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = {"cxx": "c++", "ar": "ar", "nm": "nm"}


def write(root, files):
    for name, text in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as out:
            out.write(text)


def run(script, *args):
    result = subprocess.run([sys.executable, os.path.join(HERE, script), *args],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            universal_newlines=True, timeout=120)
    return result.returncode, result.stdout


class IncludeCheck(unittest.TestCase):
    TREE = {
        "src/support/text.h": "",
        "src/config/settings.h": '#include "support/text.h"\n',
        "src/indexing/parser.h": '#include "config/settings.h"\n#include <vector>\n',
        "src/search/query.h": '#include "../indexing/parser.h"\n',
        "src/merge/merge.h": "",
        "src/engine/fyndo.h": '#include "search/query.h"\n#include "merge/merge.h"\n',
        "src/driver/main.cpp": '#include "engine/fyndo.h"\n#include "support/text.h"\n',
        "src/web/page.cpp": '#include "engine/fyndo.h"\n#include "gtest/gtest.h"\n',
    }

    def check(self, extra, known):
        with tempfile.TemporaryDirectory() as root:
            write(root, dict(self.TREE, **extra))
            write(root, {"known.txt": known})
            return run("check_includes.py", "--src", os.path.join(root, "src"),
                       "--known", os.path.join(root, "known.txt"))

    def test_downward_includes_pass(self):
        status, output = self.check({}, "")
        self.assertEqual(status, 0, output)

    def test_upward_and_sideways_includes_fail(self):
        cases = [
            ("support/text.cpp", '#include "config/settings.h"\n', "support/text.cpp:1"),
            ("indexing/parser.cpp", '#include "parser.h"\n#include "sources/walk.h"\n',
             "indexing/parser.cpp:2"),
            ("search/query.cpp", '  #  include "merge/merge.h"\n', "search/query.cpp:1"),
            ("merge/merge.cpp", '#include "../search/query.h"\n', "merge/merge.cpp:1"),
            ("engine/engine.cpp", '#include "driver/main.h"\n', "engine/engine.cpp:1"),
            ("web/page.h", '#include "driver/main.h"\n', "web/page.h:1"),
            ("driver/run.cpp", '#include "web/page.h"\n', "driver/run.cpp:1"),
        ]
        for name, text, where in cases:
            with self.subTest(name=name):
                extra = {"src/sources/walk.h": "", "src/driver/main.h": "", "src/web/page.h": ""}
                extra["src/" + name] = text
                status, output = self.check(extra, "")
                self.assertEqual(status, 1, output)
                self.assertIn("src/" + where + ":", output)

    def test_listed_violations_pass_and_gone_ones_fail(self):
        extra = {"src/support/text.cpp": '#include "config/settings.h"\n'}
        status, output = self.check(extra, "# old\nsupport/text.cpp: config/settings.h\n")
        self.assertEqual(status, 0, output)
        status, output = self.check({}, "# old\nsupport/text.cpp: config/settings.h\n")
        self.assertEqual(status, 1, output)
        self.assertIn("known.txt:2:", output)
        self.assertIn("delete the line 'support/text.cpp: config/settings.h'", output)


class WritableDataCheck(unittest.TestCase):
    # What lands in a writable section, what does not, and what the check
    # leaves to the standard library and the driver.
    SEARCH = """
        #include <array>
        #include <iostream>
        #include <string>
        namespace fyndo {
        int counter;
        long offsets[2] = {1, 2};
        const char* names[] = {"a", "b"};
        const char* const fixed[] = {"a", "b"};
        constexpr std::array<int, 3> TABLE{1, 2, 3};
        thread_local int per_thread;
        inline int shared = 0;
        const std::string& label() { static const std::string s = std::to_string(counter); return s; }
        int use() { return shared++ + per_thread++ + TABLE[counter] + (names[0] == fixed[0]); }
        }
        static int outside;
        int touch() { return ++outside; }
    """
    EXPECTED = {
        "search/bad.cpp: fyndo::counter", "search/bad.cpp: fyndo::offsets",
        "search/bad.cpp: fyndo::names", "search/bad.cpp: fyndo::per_thread",
        "search/bad.cpp: fyndo::shared", "search/bad.cpp: fyndo::label()::s",
        "search/bad.cpp: outside",
    }

    def check(self, known_lines, flags=()):
        with tempfile.TemporaryDirectory() as root:
            write(root, {"src/search/bad.cpp": self.SEARCH,
                         "src/driver/state.cpp": "namespace fyndo { int driver_state; }\n",
                         "known.txt": "".join(line + "  # what\n" for line in known_lines)})
            objects = []
            for name in ("search/bad.cpp", "driver/state.cpp"):
                target = os.path.join(root, os.path.basename(name) + ".o")
                subprocess.run([TOOLS["cxx"], "-std=c++17", "-O2", *flags, "-c",
                                os.path.join(root, "src", name), "-o", target],
                               check=True, timeout=120)
                objects.append(target)
            library = os.path.join(root, "libfyndo_core.a")
            subprocess.run([TOOLS["ar"], "rcs", library, *objects], check=True, timeout=60)
            return run("check_writable_data.py", "--nm", TOOLS["nm"],
                       "--src", os.path.join(root, "src"),
                       "--known", os.path.join(root, "known.txt"), library)

    def test_finds_writable_objects_only(self):
        status, output = self.check([])
        self.assertEqual(status, 1, output)
        flagged = {line.split(" (")[0][len("src/"):] for line in output.splitlines()}
        self.assertEqual(flagged, self.EXPECTED)

    def test_list_only_shrinks(self):
        status, output = self.check(sorted(self.EXPECTED))
        self.assertEqual(status, 0, output)
        status, output = self.check(sorted(self.EXPECTED) + ["search/bad.cpp: fyndo::gone"])
        self.assertEqual(status, 1, output)
        self.assertIn("delete the line 'search/bad.cpp: fyndo::gone'", output)

    def test_objects_it_cannot_read_fail(self):
        # Link-time optimisation leaves nm no sections to read.
        status, output = self.check(sorted(self.EXPECTED), flags=["-flto"])
        self.assertEqual(status, 1, output)
        self.assertIn("cannot check its data", output)


class LibraryLinkCheck(unittest.TestCase):
    # config calls upward into search in one object that nothing else needs;
    # search calls down into config; both call the C library.
    SOURCES = {
        "support/text.cpp": "int text_length() { return 1; }\n",
        "config/settings.cpp": "#include <cstring>\nint text_length();\n"
                               "int setting(const char* s) { return int(std::strlen(s)) + text_length(); }\n",
        "config/stray.cpp": "int evaluate();\nint stray() { return evaluate(); }\n",
        "search/evaluate.cpp": "#include <cstdio>\nint setting(const char*);\n"
                               "int evaluate() { return std::puts(\"x\") + setting(\"x\"); }\n",
    }

    def check(self, libraries):
        with tempfile.TemporaryDirectory() as root:
            write(root, {"src/" + name: text for name, text in self.SOURCES.items()})
            given = []
            for name, linked in libraries:
                objects = []
                for source in sorted(self.SOURCES):
                    if source.startswith(name + "/") and not (
                            source == "config/stray.cpp" and "stray" not in linked):
                        target = os.path.join(root, source.replace("/", "_") + ".o")
                        subprocess.run([TOOLS["cxx"], "-std=c++17", "-c",
                                        os.path.join(root, "src", source), "-o", target],
                                       check=True, timeout=120)
                        objects.append(target)
                archive = os.path.join(root, f"libfyndo_{name}.a")
                subprocess.run([TOOLS["ar"], "rcs", archive, *objects], check=True, timeout=60)
                links = ",".join(n if "::" in n else "fyndo_" + n for n in linked if n != "stray")
                given.append(f"fyndo_{name}={archive}={links}")
            return run("check_library_links.py", "--nm", TOOLS["nm"], *given)

    def test_calls_down_the_links_pass(self):
        status, output = self.check([("support", []), ("config", ["support", "Threads::Threads"]),
                                     ("search", ["config"])])
        self.assertEqual(status, 0, output)

    def test_calls_outside_the_links_fail(self):
        # Upward from config into search, and from search past config (which
        # forgets to link support) into support.
        status, output = self.check([("support", []), ("config", ["stray"]),
                                     ("search", ["config"])])
        self.assertEqual(status, 1, output)
        self.assertEqual(sorted(line.split(" uses ")[0] for line in output.splitlines()),
                         ["fyndo_config: config_settings.cpp.o",
                          "fyndo_config: config_stray.cpp.o"])
        self.assertIn("evaluate(), defined in fyndo_search, which fyndo_config does not link",
                      output)
        self.assertIn("text_length(), defined in fyndo_support", output)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for tool, default in TOOLS.items():
        parser.add_argument("--" + tool, default=default)
    args, rest = parser.parse_known_args()
    TOOLS.update(vars(args))
    unittest.main(argv=[sys.argv[0], *rest])
