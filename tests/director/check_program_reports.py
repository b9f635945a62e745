"""Runs the program on bundles whose scripts fail and checks what a user sees: an error
in a per-frame handler is logged once with its file, line and traceback and fails a
headless run, unless the bundle's own traceback global takes it; a bundle that does not
compile shows the error's text, wrapped to the view, in the built-in scene of a window
(on a private Xvfb); an unreadable bundle is called unreadable; a machine without a
sound device says so once and plays nothing; --version answers.

Usage: check_program_reports.py PROGRAM WORK_DIR
"""
import os
import select
import subprocess
import sys
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_program import read_png, write_bundle  # noqa: E402

WORK = None

# Raised by the update handler at its tenth frame; the line of the raise is line 8.
FRAME_ERROR = """local scene = tp.Scene:create()
tp.Director:getInstance():runWithScene(scene)
local frames = 0
scene:scheduleUpdateWithPriorityLua(function(dt)
    frames = frames + 1
    if frames == 10 then release_print("frame ten") end
    if frames >= 10 then
        error("the tenth frame broke")
    end
end, 0)
"""

HANDLED = """__G__TRACKBACK__ = function(message)
    release_print("handled: " .. tostring(message))
    return message
end
""" + FRAME_ERROR

# Not one line of Lua: the message names the file and line 3, and its text is long enough
# to need several lines in the view.
SYNTAX_ERROR = "local a = 1\n\nlocal b = = 2 -- " + "a long comment " * 20 + "\n"

# What BuiltinScene draws the failure's text in, over black.
FAILURE_TEXT = (255, 200, 80)


def environment(**extra):
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env["XDG_DATA_HOME"] = os.path.join(WORK, "data")
    env.update(extra)
    # Under the sanitizers: ending a window's EGL display unloads the GL driver, and the glyph
    # caches it keeps then look like leaks of a module no suppression can name. The headless
    # runs check the program's leaks.
    if "DISPLAY" in extra and "ASAN_OPTIONS" in env:
        env["ASAN_OPTIONS"] += ":detect_leaks=0"
    return env


def run(command, env=None):
    result = subprocess.run(command, env=env or environment(), capture_output=True, text=True, timeout=90)
    return result, result.stdout + result.stderr


class Xvfb:
    """A private X server on a display number it picks itself."""

    def __enter__(self):
        r, w = os.pipe()
        self.proc = subprocess.Popen(["/usr/bin/Xvfb", "-displayfd", str(w), "-nolisten", "tcp", "-screen", "0",
                                      "1024x768x24"], pass_fds=(w,), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        while b"\n" not in number:
            ready, _, _ = select.select([r], [], [], 10)
            chunk = os.read(r, 16) if ready else b""
            if not chunk:
                break
            number += chunk
        os.close(r)
        assert b"\n" in number, "Xvfb did not start"
        self.display = ":" + number.decode().strip()
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait(timeout=10)


def check_frame_error(program):
    bundle = os.path.join(WORK, "frame_error")
    write_bundle(bundle, FRAME_ERROR)
    result, log = run([program, bundle, "--headless", "--frames", "40"])
    assert result.returncode == 3, (result.returncode, log)
    assert "frame ten" in log, log
    # Once, although the handler raises it on thirty frames.
    assert log.count("the tenth frame broke") == 1, log
    assert "src/main.lua:8" in log and "stack traceback:" in log, log
    assert "the bundle's scripts failed" in log, log

    # The bundle's own traceback global sees every error; nothing is logged for it and the
    # run ends normally.
    write_bundle(bundle, HANDLED)
    result, log = run([program, bundle, "--headless", "--frames", "40"])
    assert result.returncode == 0, (result.returncode, log)
    assert log.count("handled: ") >= 20 and "the tenth frame broke" in log, log
    assert "[LUA ERROR]" not in log, log


def text_rows(shot):
    """Rows of the picture that hold pixels of the failure's text colour, and the right-most
    column such a pixel is in."""
    width, height, bpp, rows = read_png(shot)
    found, right = [], 0
    for y, row in enumerate(rows):
        hit = False
        for x in range(width):
            px = row[x * bpp:x * bpp + 3]
            if all(abs(a - b) <= 40 for a, b in zip(px, FAILURE_TEXT)):
                hit = True
                right = max(right, x)
        if hit:
            found.append(y)
    return width, found, right


def bands(rows):
    """Runs of consecutive rows: the text's lines."""
    count, last = 0, None
    for y in rows:
        if last is None or y > last + 1:
            count += 1
        last = y
    return count


def check_window_failure(program):
    bundle = os.path.join(WORK, "syntax_error")
    write_bundle(bundle, SYNTAX_ERROR)
    shot = os.path.join(WORK, "failure.png")
    if os.path.exists(shot):
        os.remove(shot)
    with Xvfb() as x:
        result, log = run([program, bundle, "--frames", "5", "--screenshot", shot], environment(DISPLAY=x.display))
    # The window shows the error and the run still failed.
    assert result.returncode == 3, (result.returncode, log)
    assert 'src/main.lua"]:3:' in log, log
    width, rows, right = text_rows(shot)
    # A heading line, and the message wrapped to more than one line inside the view.
    assert bands(rows) >= 3, "text lines seen: %d (rows %r)" % (bands(rows), rows)
    assert right < width - 24, "the text runs to column %d of %d" % (right, width)

    # Without the error there is no failure text.
    write_bundle(bundle, None)
    with Xvfb() as x:
        result, log = run([program, bundle, "--frames", "5", "--screenshot", shot], environment(DISPLAY=x.display))
    assert result.returncode == 0, (result.returncode, log)
    _, rows, _ = text_rows(shot)
    assert bands(rows) >= 2, "no src/main.lua: the built-in scene says so"
    assert "has no src/main.lua" in log, log


def check_unreadable(program):
    bundle = os.path.join(WORK, "unreadable")
    write_bundle(bundle, 'release_print("should not run")\n')
    command = [program, bundle, "--headless", "--frames", "3"]
    if os.geteuid() == 0:
        # Root reads every file: the run is made as nobody.
        data = os.path.join(WORK, "nobody-data")
        os.makedirs(data, exist_ok=True)
        os.chmod(data, 0o777)
        command = ["/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + command
        env = environment(XDG_DATA_HOME=data, HOME=data)
    else:
        env = environment()
    src = os.path.join(bundle, "src")
    # The folder itself, and its src/ inside a readable folder.
    for locked, named in ((bundle, "the bundle folder " + bundle), (src, src)):
        try:
            os.chmod(locked, 0o000)
            result, log = run(command, env)
        finally:
            os.chmod(locked, 0o755)
        assert result.returncode == 3, (result.returncode, log)
        assert named + " cannot be read" in log, log
        assert "has no src/main.lua" not in log and "should not run" not in log, log


def check_no_sound_device(program):
    bundle = os.path.join(WORK, "sounds")
    write_bundle(bundle, """local audio = tp.SimpleAudioEngine:getInstance()
for i = 1, 3 do audio:playEffect("res/tone.wav") end
for i = 1, 2 do tpexp.AudioEngine:play2d("res/tone.wav") end
release_print("played five")
""")
    os.makedirs(os.path.join(bundle, "res"), exist_ok=True)
    with wave.open(os.path.join(bundle, "res", "tone.wav"), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(8000)
        w.writeframes(b"\0\1" * 400)
    # OpenAL's ALSA output with an ALSA that knows no device at all.
    alsa_conf = os.path.join(WORK, "no-devices.conf")
    open(alsa_conf, "w").close()
    result, log = run([program, bundle, "--headless", "--frames", "3"],
                      environment(ALSOFT_DRIVERS="alsa", ALSA_CONFIG_PATH=alsa_conf))
    assert result.returncode == 0, (result.returncode, log)
    assert "played five" in log, log
    assert log.count("no sound device") == 1, log
    assert "ALSA lib" not in log, log


def main():
    global WORK
    program, WORK = sys.argv[1:3]
    os.makedirs(WORK, exist_ok=True)

    result, log = run([program, "--version"])
    assert result.returncode == 0 and result.stdout.startswith("corvane_halder "), log
    assert result.stdout.split()[1][0].isdigit(), log

    check_frame_error(program)
    check_window_failure(program)
    check_unreadable(program)
    check_no_sound_device(program)
    print("ok")


if __name__ == "__main__":
    main()
