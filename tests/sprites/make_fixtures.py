# Writes the sprite-sheet and animation fixtures the sprite tests load: sheets of
# formats 0 to 3 in XML and binary property lists, animation lists of formats 1
# and 2, and small PNG images with known pixels.
import plistlib
import struct
import sys
import zlib
from pathlib import Path


def png(path, width, height, pixel):
    rows = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) +
                     chunk(b"IEND", b""))


def quadrants(x, y):
    # 64 x 64: top-left red, top-right green, bottom-left blue, bottom-right white (image rows top-down).
    if y < 32:
        return (255, 0, 0, 255) if x < 32 else (0, 255, 0, 255)
    return (0, 0, 255, 255) if x < 32 else (255, 255, 255, 255)


def write(path, value, binary):
    with open(path, "wb") as f:
        plistlib.dump(value, f, fmt=plistlib.FMT_BINARY if binary else plistlib.FMT_XML)


def main(out):
    out = Path(out)
    out.mkdir(parents=True, exist_ok=True)
    png(out / "quads.png", 64, 64, quadrants)
    png(out / "sheet0.png", 64, 64, quadrants)
    png(out / "other.png", 64, 64, quadrants)

    fmt0 = {"frames": {"red.png": {"x": 0, "y": 0, "width": 32, "height": 32, "offsetX": 1.5, "offsetY": -2,
                                   "originalWidth": -40, "originalHeight": 36}}}
    write(out / "sheet0.plist", fmt0, False)

    fmt1 = {"frames": {"green.png": {"frame": "{{32,0},{32,32}}", "offset": "{0,0}", "sourceSize": "{32,32}"}},
            "metadata": {"format": 1, "textureFileName": "other.png"}}
    write(out / "sheet1.plist", fmt1, True)

    fmt2 = {"frames": {
        "blue.png": {"frame": "{{0,32},{32,32}}", "offset": "{0,0}", "sourceSize": "{32,32}", "rotated": False},
        "turned.png": {"frame": "{{32,32},{16,32}}", "offset": "{0,0}", "sourceSize": "{16,32}", "rotated": True}},
        "metadata": {"format": 2, "textureFileName": "quads.png"}}
    write(out / "sheet2.plist", fmt2, False)

    fmt3 = {"frames": {
        "hero.png": {"spriteSize": "{32,32}", "spriteOffset": "{5,-3}", "spriteSourceSize": "{40,40}",
                     "textureRect": "{{0,0},{32,32}}", "textureRotated": False, "aliases": ["h", "player"]},
        "white.png": {"spriteSize": "{32,32}", "spriteOffset": "{0,0}", "spriteSourceSize": "{32,32}",
                      "textureRect": "{{32,32},{32,32}}", "textureRotated": False, "aliases": []}},
        "metadata": {"format": 3, "textureFileName": "quads.png"}}
    write(out / "sheet3.plist", fmt3, True)
    write(out / "sheet3x.plist", fmt3, False)

    anim1 = {"animations": {
        "walk": {"frames": ["hero.png", "missing.png", "white.png"], "delay": 0.25},
        "ghost": {"frames": ["nope.png"], "delay": 0.1},
        "empty": {"frames": [], "delay": 0.1}}}
    write(out / "anim1.plist", anim1, False)

    anim2 = {"properties": {"format": 2, "spritesheets": ["sheet3.plist"]}, "animations": {
        "run": {"delayPerUnit": 0.1, "restoreOriginalFrame": True, "loops": 3, "frames": [
            {"spriteframe": "hero.png", "delayUnits": 1, "notification": {"step": "left"}},
            {"spriteframe": "white.png", "delayUnits": 2},
            {"spriteframe": "missing.png", "delayUnits": 5}]},
        "noloops": {"delayPerUnit": 0.1, "frames": [{"spriteframe": "hero.png", "delayUnits": 1}]},
        "zeroloops": {"delayPerUnit": 0.1, "loops": 0, "frames": [{"spriteframe": "hero.png", "delayUnits": 1}]},
        "nothing": {"delayPerUnit": 0.1, "frames": [{"spriteframe": "gone.png", "delayUnits": 1}]}}}
    write(out / "anim2.plist", anim2, True)


if __name__ == "__main__":
    main(sys.argv[1])
