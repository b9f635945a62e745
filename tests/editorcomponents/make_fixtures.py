# Writes the component and scene fixtures: an image, a sprite sheet, a short tone, an attribute
# file, an armature in JSON, and an editor layout holding an audio object.
import json
import math
import plistlib
import struct
import sys
import wave
import zlib
from pathlib import Path


def png_bytes(width, height, rgba):
    rows = b"".join(b"\x00" + bytes(rgba) * width for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def main(out):
    out = Path(out)
    (out / "ui").mkdir(parents=True, exist_ok=True)
    (out / "spot.png").write_bytes(png_bytes(4, 4, (255, 0, 0, 255)))
    (out / "ui" / "sheet.png").write_bytes(png_bytes(4, 4, (0, 255, 0, 255)))
    frame = {"frame": "{{0,0},{2,2}}", "offset": "{0,0}", "rotated": False,
             "sourceColorRect": "{{0,0},{2,2}}", "sourceSize": "{2,2}"}
    sheet = {"frames": {"leaf.png": frame}, "metadata": {"format": 2, "textureFileName": "sheet.png"}}
    (out / "ui" / "sheet.plist").write_bytes(plistlib.dumps(sheet))

    with wave.open(str(out / "tone.wav"), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(8000)
        w.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(i / 4.0))) for i in range(4000)))

    panel = {"classname": "Panel", "name": "panel", "options": {"width": 20, "height": 10}, "children": []}
    (out / "ui" / "panel.json").write_text(json.dumps({"version": "1.6.0.0", "widgetTree": panel}))
    (out / "attrs.json").write_text(json.dumps({"hp": 12, "speed": 2.5, "boss": True, "title": "orc", "gone": None}))
    armature = {
        "armature_data": [{"name": "hero", "bone_data": [{"name": "body"}]}],
        "animation_data": [{"name": "hero", "mov_data": [
            {"name": "idle", "dr": 2, "to": 0, "lp": True, "mov_bone_data": [
                {"name": "body", "frame_data": [{"fi": 0, "x": 0}, {"fi": 1, "x": 5}]}]},
            {"name": "walk", "dr": 4, "to": 0, "lp": True, "mov_bone_data": [
                {"name": "body", "frame_data": [{"fi": 0, "x": 0}, {"fi": 3, "x": 9}]}]}]}],
    }
    (out / "hero.ExportJson").write_text(json.dumps(armature))
    (out / "hero.json.bak").write_text(json.dumps(armature))

    audio = ('<AbstractNodeData Name="sound" ActionTag="4" Tag="9" Loop="True" Volume="3.9" ctype="SimpleAudioObjectData">'
             '<Position X="12" Y="34"/><FileData Type="MarkedSubImage" Path="tone.wav" Plist=""/></AbstractNodeData>')
    quiet = ('<AbstractNodeData Name="quiet" Loop="true" Volume="0.75" ctype="SimpleAudioObjectData">'
             '<FileData Type="Normal" Path="x.wav"/></AbstractNodeData>')
    (out / "ui" / "audio.csd").write_text(
        '<GameFile><PropertyGroup Name="audio" Type="Node"/><Content ctype="GameProjectContent"><Content>'
        '<ObjectData Name="Node" ActionTag="1"><Children>%s%s</Children></ObjectData>'
        '</Content></Content></GameFile>' % (audio, quiet))


if __name__ == "__main__":
    main(sys.argv[1])
