# Writes the colour picker's sprite sheet: a 512 x 512 image holding the panel,
# the hue ring, the three layers of the square and the slider, with its plist.
import struct
import sys
import zlib
from pathlib import Path

FRAMES = {
    "menuColourPanelBackground.png": (0, 0, 200, 200),
    "huePickerBackground.png": (200, 0, 164, 184),
    "colourPickerBackground.png": (0, 200, 100, 100),
    "colourPickerOverlay.png": (100, 200, 100, 100),
    "colourPickerShadow.png": (200, 200, 100, 100),
    "colourPicker.png": (300, 200, 10, 10),
}


def png(path, width, height):
    row = b"\x00" + b"\xff\xff\xff\xff" * width
    rows = row * height

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) +
                     chunk(b"IEND", b""))


def plist(path):
    frames = []
    for name, (x, y, w, h) in FRAMES.items():
        frames.append(
            "<key>%s</key><dict><key>frame</key><string>{{%d,%d},{%d,%d}}</string>"
            "<key>offset</key><string>{0,0}</string><key>rotated</key><false/>"
            "<key>sourceSize</key><string>{%d,%d}</string></dict>" % (name, x, y, w, h, w, h))
    path.write_text(
        '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict><key>frames</key><dict>' +
        "".join(frames) +
        "</dict><key>metadata</key><dict><key>format</key><integer>2</integer>"
        "<key>textureFileName</key><string>TPControlColourPickerSpriteSheet.png</string></dict></dict></plist>\n")


def main(out):
    out = Path(out) / "extensions"
    out.mkdir(parents=True, exist_ok=True)
    png(out / "TPControlColourPickerSpriteSheet.png", 512, 512)
    plist(out / "TPControlColourPickerSpriteSheet.plist")


if __name__ == "__main__":
    main(sys.argv[1])
