# Writes the images the widget tests load: plain-coloured images, a 30 x 30
# image with a distinct colour in each of its nine thirds, and a sprite sheet
# holding it plain, trimmed and rotated.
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


def solid(rgba):
    return lambda x, y: rgba


def main(out):
    out = Path(out)
    out.mkdir(parents=True, exist_ok=True)
    png(out / "red.png", 40, 20, solid((255, 0, 0, 255)))
    png(out / "green.png", 40, 20, solid((0, 255, 0, 255)))
    png(out / "blue.png", 40, 20, solid((0, 0, 255, 255)))
    png(out / "white.png", 20, 20, solid((255, 255, 255, 255)))
    png(out / "bar.png", 200, 10, solid((0, 0, 255, 255)))
    png(out / "ball.png", 10, 10, solid((255, 255, 0, 255)))
    # Rows from the top: red corners and green edges around a blue centre.
    def nine(x, y):
        col, row = x // 10, y // 10
        if col == 1 and row == 1:
            return (0, 0, 255, 255)
        if col == 1 or row == 1:
            return (0, 255, 0, 255)
        return (255, 0, 0, 255)
    png(out / "nine.png", 30, 30, nine)
    png(out / "sheet.png", 128, 128, solid((255, 255, 255, 255)))

    # Character map of four 10 x 10 cells from "." on: red, green, blue, white.
    colours = [(255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 255), (255, 255, 255, 255)]
    png(out / "atlas.png", 40, 10, lambda x, y: colours[x // 10])

    # A bitmap font with solid 8 x 10 glyphs for "1" and "2".
    png(out / "glyphs.png", 16, 10, solid((255, 255, 255, 255)))
    lines = [
        'info face="Solid" size=10 bold=0 italic=0 charset="" unicode=1 stretchH=100 smooth=0 aa=0 '
        'padding=0,0,0,0 spacing=0,0',
        "common lineHeight=10 base=10 scaleW=16 scaleH=10 pages=1 packed=0",
        'page id=0 file="glyphs.png"',
        "chars count=2",
        "char id=49 x=0 y=0 width=8 height=10 xoffset=0 yoffset=0 xadvance=8 page=0 chnl=15",
        "char id=50 x=8 y=0 width=8 height=10 xoffset=0 yoffset=0 xadvance=8 page=0 chnl=15",
    ]
    (out / "solid.fnt").write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
