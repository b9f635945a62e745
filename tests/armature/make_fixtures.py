# Writes the sprite sheet the armature tests load: a 16 x 16 image, its left
# half blue and its right half green, with a property list of two frames.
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


def main(out):
    out = Path(out)
    out.mkdir(parents=True, exist_ok=True)
    png(out / "limbs.png", 16, 16, lambda x, y: (0, 0, 255, 255) if x < 8 else (0, 255, 0, 255))
    sheet = {"frames": {
        "limb.png": {"frame": "{{0,0},{8,16}}", "offset": "{0,0}", "sourceSize": "{8,16}", "rotated": False},
        "leaf.png": {"frame": "{{8,0},{8,16}}", "offset": "{0,0}", "sourceSize": "{8,16}", "rotated": False}},
        "metadata": {"format": 2, "textureFileName": "limbs.png"}}
    with open(out / "limbs.plist", "wb") as f:
        plistlib.dump(sheet, f, fmt=plistlib.FMT_XML)


if __name__ == "__main__":
    main(sys.argv[1])
