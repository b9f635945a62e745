# Writes the images the menu tests load: plain-coloured state images and a
# character map of ten 8 x 12 cells.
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


def main(out):
    out = Path(out)
    out.mkdir(parents=True, exist_ok=True)
    png(out / "red.png", 20, 10, lambda x, y: (255, 0, 0, 255))
    png(out / "green.png", 20, 10, lambda x, y: (0, 255, 0, 255))
    png(out / "blue.png", 20, 10, lambda x, y: (0, 0, 255, 255))
    png(out / "digits.png", 80, 12, lambda x, y: (255, 255, 255, 255))


if __name__ == "__main__":
    main(sys.argv[1])
