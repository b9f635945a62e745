#!/usr/bin/python3
"""Writes the demo bundle's sprite sheet: a 64x64 PNG of four 32x32 coloured
cells and its format-2 property list. The cells have a darker border so the
sprites read as tiles on screen.

Usage: make_demo_sheet.py [OUT_DIR]   (default: samples/demo/res)
"""
import os
import plistlib
import struct
import sys
import zlib

CELL = 32
# Row-major from the top-left: name and colour of each cell.
CELLS = [
    ("demo_red.png", (230, 60, 50)),
    ("demo_green.png", (60, 200, 80)),
    ("demo_blue.png", (60, 110, 230)),
    ("demo_yellow.png", (240, 210, 40)),
]


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def pixel(x, y):
    name, (r, g, b) = CELLS[(y // CELL) * 2 + x // CELL]
    cx, cy = x % CELL, y % CELL
    if cx < 2 or cy < 2 or cx >= CELL - 2 or cy >= CELL - 2:
        return bytes((r // 2, g // 2, b // 2, 255))
    return bytes((r, g, b, 255))


def write_png(path):
    size = CELL * 2
    raw = b"".join(b"\0" + b"".join(pixel(x, y) for x in range(size)) for y in range(size))
    data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(data)


def write_plist(path, texture):
    frames = {}
    for i, (name, _) in enumerate(CELLS):
        x, y = (i % 2) * CELL, (i // 2) * CELL
        frames[name] = {
            "frame": "{{%d,%d},{%d,%d}}" % (x, y, CELL, CELL),
            "offset": "{0,0}",
            "rotated": False,
            "sourceColorRect": "{{0,0},{%d,%d}}" % (CELL, CELL),
            "sourceSize": "{%d,%d}" % (CELL, CELL),
        }
    sheet = {
        "frames": frames,
        "metadata": {
            "format": 2,
            "realTextureFileName": texture,
            "size": "{%d,%d}" % (CELL * 2, CELL * 2),
            "textureFileName": texture,
        },
    }
    with open(path, "wb") as f:
        plistlib.dump(sheet, f, fmt=plistlib.FMT_XML)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "samples", "demo", "res")
    os.makedirs(out, exist_ok=True)
    write_png(os.path.join(out, "demo_sheet.png"))
    write_plist(os.path.join(out, "demo_sheet.plist"), "demo_sheet.png")


if __name__ == "__main__":
    main()
