"""Runs the program headless on two bundles for a fixed number of frames and checks that the
frame rate a script sets reaches the display link: at 1/30 s a frame is drawn on every second
60 Hz refresh, so the same frames take twice the refreshes. Counts, not clocks: a loaded
machine changes neither.

Usage: check_program_rate.py PROGRAM WORK_DIR
"""
import os
import re
import subprocess
import sys

FRAMES = 20

MAIN = """
local director = tp.Director:getInstance()
%s
director:runWithScene(tp.Scene:create())
release_print('rate: ' .. string.format('%%.4f', director:getAnimationInterval()))
"""


def run(program, work, name, setup):
    bundle = os.path.join(work, name)
    os.makedirs(os.path.join(bundle, "src"), exist_ok=True)
    with open(os.path.join(bundle, "src", "main.lua"), "w") as f:
        f.write(MAIN % setup)
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env["XDG_DATA_HOME"] = os.path.join(work, "data")
    result = subprocess.run([program, bundle, "--headless", "--frames", str(FRAMES)], env=env,
                            capture_output=True, text=True, timeout=120)
    log = result.stdout + result.stderr
    assert result.returncode == 0, log
    found = re.search(r"corvane_halder: (\d+) frames drawn in (\d+) display refreshes", log)
    assert found, log
    frames, refreshes = int(found.group(1)), int(found.group(2))
    assert frames == FRAMES, log
    return log, refreshes


def main():
    program, work = sys.argv[1:3]
    os.makedirs(work, exist_ok=True)
    cases = [
        # (bundle, script line, interval the script reads back, refreshes allowed)
        ("default", "", "0.0167", (FRAMES, FRAMES + 2)),
        ("thirty", "director:setAnimationInterval(1 / 30)", "0.0333", (2 * FRAMES - 2, 2 * FRAMES + 2)),
        ("fifteen", "director:setAnimationInterval(1 / 15)", "0.0667", (4 * FRAMES - 4, 4 * FRAMES + 4)),
    ]
    for name, setup, interval, (low, high) in cases:
        log, refreshes = run(program, work, name, setup)
        assert "[LUA-print] rate: " + interval in log, log
        assert low <= refreshes <= high, "%s: %d frames took %d refreshes, expected %d to %d\n%s" % (
            name, FRAMES, refreshes, low, high, log)
    print("program rate: 3 passed, 0 failed")


if __name__ == "__main__":
    main()
