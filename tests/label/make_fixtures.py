#!/usr/bin/python3
"""Writes the label fixtures: a small bitmap font of solid glyph blocks and a
four-cell character map (red, green, blue, white) with its property list."""
import os
import struct
import sys
import zlib

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def png(path, w, h, pixel):
    rows = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(w)) for y in range(h))

    def chunk(kind, data):
        c = kind + data
        return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(rows)))
        f.write(chunk(b"IEND", b""))


# id, x, y, width, height, xoffset, yoffset, xadvance
chars = [
    (ord("A"), 0, 0, 8, 10, 0, 1, 10),
    (ord("B"), 8, 0, 8, 10, 0, 1, 10),
    (ord("C"), 16, 0, 8, 10, 0, 1, 10),
    (ord("X"), 24, 0, 14, 10, 0, 1, 10),  # wider than its advance
    (0x4E00, 40, 0, 10, 10, 0, 1, 12),
    (0x4E01, 50, 0, 10, 10, 0, 1, 12),
    (32, 0, 0, 0, 0, 0, 0, 5),
]
kerns = [(ord("B"), ord("A"), 3)]

cells = [(x, y, x + w, y + h) for _, x, y, w, h, _, _, _ in chars if w and h]


def glyph_pixel(x, y):
    for x0, y0, x1, y1 in cells:
        if x0 <= x < x1 and y0 <= y < y1:
            return (255, 255, 255, 255)
    return (0, 0, 0, 0)


png(os.path.join(out, "blocks.png"), 64, 16, glyph_pixel)
lines = [
    'info face="Blocks" size=12 bold=0 italic=0 charset="" unicode=1 stretchH=100 smooth=0 aa=0 padding=0,0,0,0 spacing=0,0',
    "common lineHeight=12 base=11 scaleW=64 scaleH=16 pages=1 packed=0",
    'page id=0 file="blocks.png"',
    "chars count=%d" % len(chars),
]
for c in chars:
    lines.append("char id=%d x=%d y=%d width=%d height=%d xoffset=%d yoffset=%d xadvance=%d page=0 chnl=15" % c)
lines.append("kernings count=%d" % len(kerns))
for k in kerns:
    lines.append("kerning first=%d second=%d amount=%d" % k)
with open(os.path.join(out, "blocks.fnt"), "w") as f:
    f.write("\n".join(lines) + "\n")

colours = [(255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 255), (255, 255, 255, 255)]
png(os.path.join(out, "digits.png"), 40, 10, lambda x, y: colours[x // 10])
with open(os.path.join(out, "digits.plist"), "w") as f:
    f.write("""<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
    <key>textureFilename</key><string>digits.png</string>
    <key>itemWidth</key><integer>10</integer>
    <key>itemHeight</key><integer>10</integer>
    <key>firstChar</key><integer>48</integer>
</dict>
</plist>
""")
