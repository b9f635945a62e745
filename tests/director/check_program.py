"""Runs the program headless and checks that its screenshot is a real picture and
that the bundle's src/main.lua ran and drew the scene it built, and that the
built-in scene, with its gradient and the tiles of the demo's sheet, stands in for
a bundle whose scripts fail or that has none.

Usage: check_program.py PROGRAM BUNDLE_DIR WORK_DIR
"""
import os
import signal
import struct
import subprocess
import sys
import time
import zlib


# Decoded pictures by their bytes: each check reads the same screenshot again, and
# decoding in Python takes long on a loaded machine.
_DECODED = {}


def read_png(path):
    """Width, height, bytes per pixel and rows of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data not in _DECODED:
        _DECODED[data] = decode_png(data)
    return _DECODED[data]


def unfilter(filt, line, prev, bpp):
    """Undoes one row's filter in place; a loop of its own for each filter, for speed."""
    stride = len(line)
    if filt == 1:
        for i in range(bpp, stride):
            line[i] = (line[i] + line[i - bpp]) & 255
    elif filt == 2:
        line[:] = bytes((p + q) & 255 for p, q in zip(line, prev))
    elif filt == 3:
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            line[i] = (line[i] + (a + prev[i]) // 2) & 255
    elif filt == 4:
        # With nothing to the left the predictor is the byte above.
        for i in range(min(bpp, stride)):
            line[i] = (line[i] + prev[i]) & 255
        for i in range(bpp, stride):
            a, b, c = line[i - bpp], prev[i], prev[i - bpp]
            pa, pb, pc = b - c, a - c, a + b - c - c
            pa, pb, pc = -pa if pa < 0 else pa, -pb if pb < 0 else pb, -pc if pc < 0 else pc
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else (b if pb <= pc else c))) & 255


def decode_png(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos, width, height, bpp, idat = 8, 0, 0, 0, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour not in (2, 6):
                raise ValueError("expected 8-bit RGB or RGBA")
            bpp = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        filt = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        unfilter(filt, line, prev, bpp)
        rows.append(bytes(line))
        prev = line
    return width, height, bpp, rows


WORK = None

# The centre colours of the four cells of samples/demo/res/demo_sheet.png.
SHEET_COLOURS = [(230, 60, 50), (60, 200, 80), (60, 110, 230), (240, 210, 40)]
BUILTIN_GRADIENT = ((30, 30, 80), (0, 0, 0))
# What the demo's main.lua draws: its gradient; its squares are the sheet's cells.
DEMO_GRADIENT = ((120, 40, 90), (24, 32, 72))


def near(px, colour, tolerance=3):
    return all(abs(a - b) <= tolerance for a, b in zip(px, colour))


def sheet_colours_found(shot, colours=SHEET_COLOURS):
    """The given colours seen in the picture (every other pixel of every other row)."""
    width, height, bpp, rows = read_png(shot)
    wanted = {px: colour for colour in colours for px in near_colours(colour)}
    found = set()
    for row in rows[::2]:
        for x in range(0, width * bpp, 2 * bpp):
            colour = wanted.get(row[x:x + 3])
            if colour:
                found.add(colour)
    return found


def label_pixels(shot):
    """White pixels in the top band of the picture, where the demo's label is."""
    width, height, bpp, rows = read_png(shot)
    return sum(1 for row in rows[:height // 8] for x in range(0, width * bpp, bpp)
               if all(c >= 235 for c in row[x:x + 3]))


def near_colours(colour, tolerance=3):
    """Every pixel value near() takes for the colour."""
    return {bytes((colour[0] + dr, colour[1] + dg, colour[2] + db))
            for dr in range(-tolerance, tolerance + 1) for dg in range(-tolerance, tolerance + 1)
            for db in range(-tolerance, tolerance + 1)
            if all(0 <= c <= 255 for c in (colour[0] + dr, colour[1] + dg, colour[2] + db))}


def colour_centres(shot, colours):
    """The mean position of the pixels of each colour, in one pass over the picture."""
    width, height, bpp, rows = read_png(shot)
    wanted = {px: colour for colour in colours for px in near_colours(colour)}
    sums = {colour: [0, 0, 0] for colour in colours}
    for y, row in enumerate(rows):
        for x in range(0, width * bpp, bpp):
            colour = wanted.get(row[x:x + 3])
            if colour:
                total = sums[colour]
                total[0] += x // bpp
                total[1] += y
                total[2] += 1
    centres = {}
    for colour, (xs, ys, n) in sums.items():
        assert n, "no pixel of %r" % (colour,)
        centres[colour] = (xs / n, ys / n)
    return centres


def environment():
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    # The writable folder (update folder, crash report) stays inside the test's folder.
    env["XDG_DATA_HOME"] = os.path.join(WORK, "data")
    # A --frames run's scripts get this much processor time to start, not ten seconds: a loop
    # that never returns is then stopped within the timeouts below on a loaded machine too.
    env["CORVANE_HALDER_TEST_START_ALLOWANCE_MS"] = "4000"
    return env


def run(program, bundle, shot, *extra, cwd=None):
    if os.path.exists(shot):
        os.remove(shot)
    frames = [] if "--frames" in extra else ["--frames", "5"]
    return subprocess.run([program, bundle, "--headless", *frames, "--screenshot", shot, *extra],
                          env=environment(), capture_output=True, text=True, timeout=90, cwd=cwd)


def interrupt(program, bundle, signo):
    """Starts a headless run, sends signo once its script prints, and gives its status and log."""
    log_path = os.path.join(WORK, "interrupted.log")
    with open(log_path, "w") as log:
        proc = subprocess.Popen([program, bundle, "--headless"], env=environment(), stdout=log,
                                stderr=subprocess.STDOUT)
        try:
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline and "spinning" not in open(log_path).read():
                time.sleep(0.05)
            proc.send_signal(signo)
            status = proc.wait(timeout=15)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
    return status, open(log_path).read()


def check_picture(shot, want_w, want_h, gradient=BUILTIN_GRADIENT, letterboxed=False):
    width, height, bpp, rows = read_png(shot)
    assert (width, height) == (want_w, want_h), (width, height)
    colours = set()
    lit = 0
    for row in rows[::8]:
        for x in range(0, width * bpp, 8 * bpp):
            px = row[x:x + 3]
            colours.add(px)
            if px[0] or px[1] or px[2]:
                lit += 1
    assert lit > 0, "every sampled pixel is black"
    assert len(colours) > 16, "only %d colours" % len(colours)
    # The picture is centred: the middle is drawn; the gradient runs from its top
    # colour to its bottom one, and a letterbox keeps the clear colour.
    mid = rows[height // 2][(width // 2) * bpp:(width // 2) * bpp + 3]
    assert mid[:3] != b"\0\0\0", "the centre is black"
    top, bottom = rows[0][0:3], rows[height - 1][0:3]
    if letterboxed:
        assert top == b"\0\0\0" and bottom == b"\0\0\0", "the letterbox is not the clear colour"
    else:
        assert near(top, gradient[0]), "the top corner is %r, not the gradient's start" % (tuple(top),)
        assert near(bottom, gradient[1]), "the bottom corner is %r, not the gradient's end" % (tuple(bottom),)


def output(result):
    return result.stdout + result.stderr


def write_bundle(root, main_lua):
    os.makedirs(os.path.join(root, "src"), exist_ok=True)
    path = os.path.join(root, "src", "main.lua")
    if main_lua is None:
        if os.path.exists(path):
            os.remove(path)
        return
    with open(path, "w") as f:
        f.write(main_lua)


def main():
    global WORK
    program, bundle, work = sys.argv[1:4]
    WORK = work
    os.makedirs(work, exist_ok=True)
    shot = os.path.join(work, "program_screenshot.png")

    result = run(program, bundle, shot)
    assert result.returncode == 0, result.stderr
    check_picture(shot, 960, 640, DEMO_GRADIENT)
    # The demo's main.lua ran through the start-up, quietly: one line of its own.
    log = output(result)
    assert "[LUA-print] demo: ready" in log, log
    assert log.count("[LUA-print]") == 1, log
    assert "showing the built-in scene" not in log and "[LUA ERROR]" not in log, log
    # The scene the script built is on screen, not the built-in one: the sheet's four
    # squares and the score label.
    assert "BuiltinScene" not in log, log
    found = sheet_colours_found(shot)
    assert found == set(SHEET_COLOURS), "sheet colours seen: %r" % sorted(found)
    assert label_pixels(shot) > 100, "no label at the top"

    # The squares move: a later frame has them elsewhere.
    later = os.path.join(work, "program_screenshot_later.png")
    result = run(program, bundle, later, "--frames", "40")
    assert result.returncode == 0, result.stderr
    firsts, seconds = colour_centres(shot, SHEET_COLOURS[:3]), colour_centres(later, SHEET_COLOURS[:3])
    for colour in SHEET_COLOURS[:3]:
        first, second = firsts[colour], seconds[colour]
        assert abs(first[1] - second[1]) > 4, "%r stayed at %r" % (colour, first)

    assert "screenshot written to " + shot in log, log

    # A bundle whose main.lua fails, or that has none, still draws the built-in scene, and
    # the headless run says the scripts failed with status 3.
    other = os.path.join(work, "bundle")
    write_bundle(other, 'release_print("broken: before")\nerror("broken main")\n')
    result = run(program, other, shot)
    assert result.returncode == 3, result
    log = output(result)
    assert "[LUA-print] broken: before" in log and "broken main" in log, log
    assert "the script start-up failed; showing the built-in scene" in log, log
    check_picture(shot, 960, 640)
    write_bundle(other, None)
    result = run(program, other, shot)
    assert result.returncode == 3, result
    assert "has no src/main.lua; showing the built-in scene" in output(result), output(result)
    check_picture(shot, 960, 640)
    # That bundle has no res/: it is not the demo, so no word of the demo's sheet and no
    # tiles (the red cell's colour is darker than anything on the disc and brighter than
    # the gradient).
    assert "demo_sheet" not in output(result), output(result)
    assert SHEET_COLOURS[0] not in sheet_colours_found(shot)

    # The bundle's scripts run, not a main.lua in the folder the program starts from.
    write_bundle(other, 'release_print("bundle main ran")\n')
    rogue = os.path.join(work, "rogue")
    write_bundle(rogue, 'release_print("ROGUE main ran")\n')
    with open(os.path.join(rogue, "main.lua"), "w") as f:
        f.write('release_print("ROGUE main ran")\n')
    result = run(program, other, shot, cwd=rogue)
    assert result.returncode == 0, result
    assert "bundle main ran" in output(result) and "ROGUE" not in output(result), output(result)

    # Every preloaded module is there for a bundle's scripts, through the program's own start-up.
    write_bundle(other, 'local got = {}\n'
                 'for _, name in ipairs({"cjson", "zlib", "pack", "lfs", "lsqlite3", "unqlite", "pb", "lpeg",'
                 ' "sproto.core"}) do\n'
                 '    local ok, mod = pcall(require, name)\n'
                 '    got[#got + 1] = name .. "=" .. tostring(ok and type(mod) == "table")\n'
                 'end\n'
                 'release_print("modules " .. table.concat(got, " "))\n')
    result = run(program, other, shot)
    assert result.returncode == 0, result
    want = ("[LUA-print] modules cjson=true zlib=true pack=true lfs=true lsqlite3=true unqlite=true pb=true"
            " lpeg=true sproto.core=true")
    assert want in output(result), output(result)

    # A syntax error is reported with its file and line.
    write_bundle(other, 'local a = 1\nlocal b = = 2\n')
    result = run(program, other, shot)
    assert result.returncode == 3, result
    assert 'src/main.lua"]:2:' in output(result) and "not found" not in output(result), output(result)

    # Scripts that never return: --frames still ends the run (status 3), and SIGINT or
    # SIGTERM stop it, through the hook or, for a compiled loop, once the grace is over.
    write_bundle(other, 'release_print("spinning")\nwhile true do local t = os.time() end\n')
    result = run(program, other, shot)
    assert result.returncode == 3, result
    assert "did not end in time" in output(result) and "interrupted" in output(result), output(result)
    assert "no screenshot: the scripts did not return in time" in output(result), output(result)
    for signo, loop in ((signal.SIGINT, "local t = os.time()"), (signal.SIGTERM, "i = i + 1")):
        write_bundle(other, 'release_print("spinning")\nlocal i = 0\nwhile true do %s end\n' % loop)
        status, log = interrupt(program, other, signo)
        assert status == 128 + signo, (status, log)
        assert "spinning" in log, log

    # Options that need a value say so.
    for option in ("--frames", "--screenshot", "--size"):
        result = subprocess.run([program, bundle, option], capture_output=True, text=True, timeout=30)
        assert result.returncode == 2 and option + " needs a value" in result.stderr, result

    # Another window size is fitted to the design resolution.
    result = run(program, bundle, shot, "--size", "400x600")
    assert result.returncode == 0, result.stderr
    check_picture(shot, 400, 600, letterboxed=True)
    assert sheet_colours_found(shot) == set(SHEET_COLOURS)

    # Bad input: a clear error and no picture.
    missing = os.path.join(work, "no-such-bundle")
    result = run(program, missing, shot)
    assert result.returncode == 2 and "no bundle" in result.stderr, result
    assert not os.path.exists(shot)
    result = run(program, bundle, shot, "--size", "big")
    assert result.returncode == 2 and "--size" in result.stderr, result
    print("ok")


if __name__ == "__main__":
    main()
