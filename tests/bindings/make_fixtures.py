# Writes the small images the widget script tests load: plain colours sized for a
# 64 x 48 view, a four-cell character map and a bitmap font of two solid glyphs.
import struct
import sys
import zlib
from pathlib import Path


def png(path, width, height, rgba):
    rows = b"".join(b"\x00" + bytes(rgba) * width for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) +
                     chunk(b"IEND", b""))


def main(out):
    out = Path(out)
    out.mkdir(parents=True, exist_ok=True)
    png(out / "red.png", 16, 12, (255, 0, 0, 255))
    png(out / "green.png", 16, 12, (0, 255, 0, 255))
    png(out / "white.png", 10, 10, (255, 255, 255, 255))
    png(out / "grey.png", 10, 10, (128, 128, 128, 255))
    png(out / "magenta.png", 10, 10, (255, 0, 255, 255))
    png(out / "bar.png", 40, 4, (128, 128, 128, 255))
    png(out / "yellow.png", 40, 4, (255, 255, 0, 255))
    png(out / "ball.png", 4, 4, (0, 255, 255, 255))
    png(out / "atlas.png", 40, 10, (255, 255, 255, 255))
    png(out / "glyphs.png", 16, 10, (255, 255, 255, 255))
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
