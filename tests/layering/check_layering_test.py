#!/usr/bin/env python3
"""The layering check passes on the checkout and fails on each kind of planted violation."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
CHECK = ROOT / "scripts" / "check_layering"


def run(root):
    return subprocess.run([sys.executable, str(CHECK), str(root)], capture_output=True, text=True)


def plant(root, files):
    for name, text in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)


CLEAN = {
    "platform/net/client.h": '#pragma once\n#include <QString>\n',
    "plugins/clip/clip.cpp": '#include "plugins/clip/clip.h"\n#include "platform/net/client.h"\n',
    "app/features/users/repo.cpp": '#include "app/features/authentication/repo.h"\n#include "platform/net/client.h"\n',
    "app/features/authentication/repo.h": '#pragma once\n',
    "host/main.cpp": '#include "app/main.h"\n#include "plugins/clip/clip.h"\n',
}

VIOLATIONS = [
    ("platform includes app", {"platform/net/client.cpp": '#include "app/common/theme.h"\n'}, "platform/ may not include app/common/theme.h"),
    ("platform includes plugins", {"platform/x/a.h": '  #  include "plugins/clip/clip.h"\n'}, "platform/ may not include plugins/clip/clip.h"),
    ("platform includes host", {"platform/x/a.cpp": '#include "host/main_window.h"\n'}, "platform/ may not include host/main_window.h"),
    ("app includes host", {"app/main.cpp": '#include "host/main_window.h"\n'}, "app/ may not include host/main_window.h"),
    ("app includes plugins", {"app/common/theme.cpp": '#include "plugins/clip/clip.h"\n'}, "app/ may not include plugins/clip/clip.h"),
    ("plugin includes app", {"plugins/clip/clip.h": '#include "app/router.h"\n'}, "plugins/ may not include app/router.h"),
    ("feature cycle", {"app/features/authentication/login.cpp": '#include "app/features/users/view_model.h"\n'},
     "features include each other in a cycle: authentication -> users"),
]


class CheckLayeringTest(unittest.TestCase):
    def test_checkout_passes(self):
        result = run(ROOT)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_clean_tree_passes(self):
        with tempfile.TemporaryDirectory() as folder:
            plant(pathlib.Path(folder), CLEAN)
            result = run(folder)
            self.assertEqual(result.returncode, 0, result.stderr)

    def test_each_violation_fails(self):
        for name, files, message in VIOLATIONS:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                plant(pathlib.Path(folder), CLEAN)
                plant(pathlib.Path(folder), files)
                result = run(folder)
                self.assertEqual(result.returncode, 1, name)
                self.assertIn(message, result.stderr)

    def test_angle_includes_and_comments_are_not_rules(self):
        with tempfile.TemporaryDirectory() as folder:
            plant(pathlib.Path(folder), CLEAN)
            plant(pathlib.Path(folder), {"platform/x/a.h": '#include <app/thing.h>\n// #include "app/common/theme.h"\n'})
            self.assertEqual(run(folder).returncode, 0)


if __name__ == "__main__":
    unittest.main()
