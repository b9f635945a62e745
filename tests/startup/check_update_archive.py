"""Runs the program headless on a bundle whose script archive and an update archive in the
writable folder each print which one ran: the update archive, unsigned or carrying a
signature this build cannot check, is not used, one line says why, and the bundle's runs.

Usage: check_update_archive.py PROGRAM WORK_DIR
"""
import os
import shutil
import subprocess
import sys
import zipfile


def archive(path, which):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("main", "release_print('archive: %s')" % which)


def main():
    program, work = sys.argv[1:3]
    shutil.rmtree(work, ignore_errors=True)
    bundle = os.path.join(work, "bundle")
    os.makedirs(os.path.join(bundle, "src"))
    # The archive's preloaded 'main' wins over this one.
    with open(os.path.join(bundle, "src", "main.lua"), "w") as f:
        f.write("release_print('archive: none')\n")
    archive(os.path.join(bundle, "res", "upt64.zip"), "bundle")
    update = os.path.join(work, "data", "corvane_halder", "upts", "res", "upt64.zip")
    archive(update, "update")
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env["XDG_DATA_HOME"] = os.path.join(work, "data")
    for signature in (None, os.urandom(64)):
        if signature is not None:
            with open(update + ".sig", "wb") as f:
                f.write(signature)
        result = subprocess.run([program, bundle, "--headless", "--frames", "2"], env=env,
                                capture_output=True, text=True, timeout=90)
        log = result.stdout + result.stderr
        assert result.returncode == 0, log
        assert "[LUA-print] archive: bundle" in log, log
        assert "archive: update" not in log, log
        lines = [l for l in log.splitlines() if "Script archive " + update + " not used" in l]
        assert len(lines) == 1, log
        assert "loading the bundle's scripts" in lines[0], lines[0]
    print("ok")


if __name__ == "__main__":
    main()
