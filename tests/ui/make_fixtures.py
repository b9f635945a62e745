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


if __name__ == "__main__":
    main(sys.argv[1])
