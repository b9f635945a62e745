#!/usr/bin/python3
"""Writes a bitmap font in text (CRLF) and binary form over one small page image."""
import os
import struct
import sys
import zlib

out = sys.argv[1]
os.makedirs(out, exist_ok=True)

W, H = 64, 32


def png(path, w, h):
    rows = b"".join(b"\x00" + bytes([255, 255, 255, 255]) * w for _ in range(h))

    def chunk(kind, data):
        c = kind + data
        return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(rows)))
        f.write(chunk(b"IEND", b""))


png(os.path.join(out, "page.png"), W, H)

# id, x, y, width, height, xoffset, yoffset, xadvance
chars = [
    (65, 0, 0, 10, 12, 1, 2, 11),
    (66, 10, 0, 9, 12, 0, 2, 10),
    (32, 0, 0, 0, 0, 0, 44, 14),
    (67, 20, 0, 8, 12, -1, 3, 9),
    (65, 30, 0, 10, 12, 1, 2, 12),  # repeated id: the later one is kept
]
kerns = [(65, 66, -2), (66, 67, 1), (65, 67, -1), (67, 65, 3), (66, 65, 2), (32, 65, -4), (65, 32, 5)]

lines = [
    'info face="Test" size=16 bold=0 italic=0 charset="" unicode=1 stretchH=100 smooth=1 aa=1 padding=1,2,3,4 spacing=1,1',
    "common lineHeight=16 base=13 scaleW=64 scaleH=32 pages=1 packed=0",
    'page id=0 file="page.png"',
    "chars count=%d" % len(chars),
]
for c in chars:
    lines.append("char id=%d   x=%d     y=%d     width=%d    height=%d    xoffset=%d    yoffset=%d    xadvance=%d    page=0  chnl=15" % c)
lines.append("kernings count=%d" % len(kerns))
for k in kerns:
    lines.append("kerning first=%d  second=%d  amount=%d" % k)
with open(os.path.join(out, "font.fnt"), "wb") as f:
    f.write(("\r\n".join(lines) + "\r\n").encode())


def block(kind, data):
    return struct.pack("<BI", kind, len(data)) + data


info = struct.pack("<hBBHBBBBBBBB", 16, 0, 0, 100, 1, 1, 2, 3, 4, 1, 1, 0) + b"Test\x00"
common = struct.pack("<HHHHHBBBBB", 16, 13, 64, 32, 1, 0, 0, 0, 0, 0)
pages = b"page.png\x00"
charblk = b"".join(struct.pack("<IHHHHhhhBB", *c, 0, 15) for c in chars)
kernblk = b"".join(struct.pack("<IIh", *k) for k in kerns)
binary = b"BMF\x03" + block(1, info) + block(2, common) + block(3, pages) + block(4, charblk) + block(5, kernblk)
binary += block(9, b"xyz")  # unknown block, skipped
with open(os.path.join(out, "font_bin.fnt"), "wb") as f:
    f.write(binary)
# A block announcing more bytes than the file holds ends reading, keeping what came before.
with open(os.path.join(out, "font_cut.fnt"), "wb") as f:
    f.write(b"BMF\x03" + block(2, common) + struct.pack("<BI", 4, 1000) + charblk[:20])
with open(os.path.join(out, "empty.fnt"), "wb") as f:
    pass
