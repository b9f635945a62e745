"""Runs a source check on a small tree the test writes."""
import os
import subprocess
import sys
import tempfile


def check_path(default):
    """The check given on the command line, else `default`, a path from the repository's top."""
    if len(sys.argv) > 1:
        return sys.argv.pop(1)
    return os.path.join(os.path.dirname(__file__), "..", "..", default)


def run_check(check, files, root_flag="--root"):
    """(exit status, output) of the check on a tree of files (path relative to it -> text), given
    the tree's folder after root_flag, or alone when root_flag is None."""
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        args = [root_flag, root] if root_flag else [root]
        p = subprocess.run([sys.executable, check] + args, capture_output=True, text=True, timeout=30)
        return p.returncode, p.stdout


def check_cases(test, check, cases, passed, failed_says=""):
    """Each case (name, file, its text, the place the check names or None where it passes) as a
    subtest of test: a pass says `passed`, a failure names its place and says `failed_says`."""
    for name, path, text, place in cases:
        with test.subTest(name):
            code, out = run_check(check, {path: text})
            if place is None:
                test.assertEqual(code, 0, out)
                test.assertIn(passed, out)
            else:
                test.assertEqual(code, 1, out)
                test.assertIn(place, out)
                test.assertIn(failed_says, out)
