"""Writes the seed corpora of the fuzz targets: files from the tests' own fixture writers
and small generated inputs, one folder per target.

Usage: make_seeds.py OUT_DIR
"""
import base64
import gzip
import io
import plistlib
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


def fixtures(folder):
    """The files tests/<folder>/make_fixtures.py writes."""
    out = Path(tempfile.mkdtemp(prefix="seeds-" + folder + "-"))
    subprocess.run([sys.executable, str(ROOT / "tests" / folder / "make_fixtures.py"), str(out)], check=True,
                   stdout=subprocess.DEVNULL)
    return out


def png(width, height, rgba=(200, 100, 50, 255)):
    rows = b"".join(b"\x00" + bytes(rgba) * width for _ in range(height))
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def tga(kind, depth, width, height, body):
    return bytes([0, 0, kind] + [0] * 9) + struct.pack("<HHBB", width, height, depth, 0) + body


def tiff():
    entries = [(256, 3, 1, 2), (257, 3, 1, 2), (258, 3, 3, 122), (259, 3, 1, 1), (262, 3, 1, 2),
               (273, 4, 1, 128), (277, 3, 1, 3), (278, 3, 1, 2), (279, 4, 1, 12)]
    b = b"II*\x00" + struct.pack("<I", 8) + struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        b += struct.pack("<HHI", tag, kind, count)
        b += struct.pack("<HH", value, 0) if kind == 3 and count == 1 else struct.pack("<I", value)
    b += struct.pack("<I", 0) + struct.pack("<HHH", 8, 8, 8)
    return b + bytes(range(0, 240, 20))


def zip_bytes(entries, method=zipfile.ZIP_DEFLATED):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", method) as z:
        for name, data in entries:
            z.writestr(name, data)
    return buf.getvalue()


def frame(cmd, data):
    return b"\x44\xff\x44\xff" + bytes([9, cmd]) + struct.pack("<HI", len(data), 7) + data


def pack(items):
    """A resource pack in the layout the pack tests write (tests/game/PackTestSupport.h)."""
    b = bytearray(b"test pack\x00" + bytes(6))
    offsets = []
    for _, data in items:
        offsets.append(len(b))
        b += data
    struct.pack_into("<I", b, 12, len(b))
    b += struct.pack("<I", len(items))
    for (name, data), offset in zip(items, offsets):
        b += struct.pack("<I", len(name)) + name + struct.pack("<II", len(data), offset) + bytes(8) + b"\x00"
    return bytes(b)


def main(out):
    out = Path(out)
    if out.exists():
        shutil.rmtree(out)
    seeds = {}

    def add(target, name, data):
        folder = out / target
        folder.mkdir(parents=True, exist_ok=True)
        (folder / name).write_bytes(data)

    tiles = fixtures("tilemaps")
    particles = fixtures("particles")
    text = fixtures("text")
    documents = fixtures("builder")
    editor = fixtures("editor")
    skeletons = fixtures("skeleton")
    models = fixtures("3d")
    try:
        for f in sorted(tiles.rglob("*")):
            if f.suffix in (".tmx", ".tsx"):
                add("tmx", f.name, f.read_bytes())
                add("sax", f.name, f.read_bytes())
            if f.suffix == ".tmx":
                add("tmx_layers", f.name, f.read_bytes())
            elif f.suffix in (".png", ".tga"):
                add("image", "tiles-" + f.name, f.read_bytes())
        for f in sorted(particles.rglob("*.plist")):
            add("particles", f.name, f.read_bytes())
            add("plist", f.name, f.read_bytes())
            add("sax", "particles-" + f.name, f.read_bytes())
        for f in sorted(text.rglob("*.fnt")):
            add("bmfont", f.name, f.read_bytes())
        for f in sorted(documents.rglob("*.ccbi")):
            add("builder", f.name, f.read_bytes())
        # The first byte picks the form: 0 node file, 2 UI file.
        for f in sorted(editor.rglob("*.json")):
            add("editor_files", "node-" + f.name, b"\x00" + f.read_bytes())
        for f in sorted(skeletons.rglob("*.json")):
            add("skeleton", f.name, f.read_bytes())
        # 0 bundle text, 1 bundle binary, 2 OBJ.
        for f in sorted(models.rglob("*")):
            form = {".c3t": 0, ".c3b": 1, ".obj": 2}.get(f.suffix.lower())
            if form is not None and f.stat().st_size < 16384:
                add("model3d", f.parent.name + "-" + f.name, bytes([form]) + f.read_bytes())
    finally:
        for d in (tiles, particles, text, documents, editor, skeletons, models):
            shutil.rmtree(d, ignore_errors=True)

    add("image", "small.png", png(4, 3))
    add("image", "raw.tga", tga(2, 24, 2, 1, bytes(range(6))))
    add("image", "rle.tga", tga(10, 8, 8, 1, b"\x83\x05\x03\x01\x02\x03\x04"))
    add("image", "small.tif", tiff())
    add("plist", "sample.bplist", plistlib.dumps({"a": [1, 2.5, "x", True], "b": {"c": "d"}},
                                                 fmt=plistlib.FMT_BINARY))
    add("plist", "sample.xml", plistlib.dumps({"k": "v", "n": 3}))
    add("zip", "deflated.zip", zip_bytes([("a.txt", b"hello " * 20), ("dir/b.bin", bytes(range(64)))]))
    add("zip", "stored.zip", zip_bytes([("s.txt", b"stored")], zipfile.ZIP_STORED))
    add("compression", "data.gz", gzip.compress(b"tile data " * 10))
    add("compression", "data.zlib", zlib.compress(b"tile data " * 10))
    add("compression", "plain.ccz", b"CCZ!" + struct.pack(">HHII", 0, 2, 0, 30) + zlib.compress(b"x" * 30))
    add("compression", "text.b64", base64.b64encode(b"some bytes to decode"))
    add("kestmap", "small.map", struct.pack("<HH", 3, 2) + bytes(48) + bytes(range(72)))
    add("kestmap", "format2.map", struct.pack("<HH", 2, 2) + bytes(24) + b"\x02" + bytes(23) + bytes(56))
    add("respack", "two.pack", pack([(b"a.png", png(1, 1)), (b"b.txt", b"hello")]))
    add("bytestream", "reads", struct.pack("<HH", 8, 16) + bytes(range(8)) + b"\x00\x01\x00\x00\x00\x04\x00\x00\x04\x00")
    add("game_frames", "two", b"\x05" + frame(5, b"abc") + frame(23, struct.pack("<ihhhh", 7, 1, 2, 3, 4) + b"hi"))
    add("lua_chunks", "source.lua", b"local t = {1, 2, 3}\nreturn #t\n")
    add("lua_chunks", "archive.zip", zip_bytes([("main", b"return 1"), ("app.util", b"return {}")]))
    add("relay_key", "key", b"RLY" + base64.b64encode(bytes(range(256)) * 10))
    settings = bytearray(11272)
    settings[0:4] = struct.pack("<I", 11272)
    add("relay_settings", "zeros", bytes(settings))
    pcm = b"".join(struct.pack("<h", (i * 97) % 2000 - 1000) for i in range(170))
    add("voice_files", "short.wav", b"RIFF" + struct.pack("<I", 36 + len(pcm)) + b"WAVEfmt " +
        struct.pack("<IHHIIHH", 16, 1, 1, 8000, 16000, 2, 16) + b"data" + struct.pack("<I", len(pcm)) + pcm)
    add("voice_files", "frames.amr", b"#!AMR\n" + b"\x3c" + bytes(31) + b"\x7c" + b"\x04" + bytes(12))
    add("editor_files", "ui.ExportJson", b"\x02" + b'{"version": "1.2.0.0", "designWidth": 64, "designHeight": 64, '
        b'"widgetTree": {"classname": "Panel", "options": {"width": 64, "height": 64}, "children": ['
        b'{"classname": "Label", "options": {"text": "hi", "x": 4, "y": 8}, "children": []}]}}')
    # 0 XML, 1 JSON; armatures with a bone chain, a movement and a colour transform.
    add("armature", "doll.xml", b"\x00" + b'<skeleton version="2.0"><armatures><armature name="doll">'
        b'<b name="body"/><b name="arm" parent="body" x="4"/></armature></armatures><animations>'
        b'<animation name="doll"><mov name="wave" dr="4" lp="1"><b name="arm"><f dr="2" kX="10">'
        b'<colorTransform a="0" aM="100"/></f><f dr="2"/></b><b name="body"><f dr="4"/></b></mov>'
        b'</animation></animations></skeleton>')
    add("armature", "doll.json", b"\x01" + b'{"armature_data": [{"name": "doll", "version": 0.25, "bone_data": ['
        b'{"name": "body"}, {"name": "arm", "parent": "body", "color": {"a": 200, "r": 1, "g": 2, "b": 3}}]}],'
        b'"animation_data": [{"name": "doll", "mov_data": [{"name": "wave", "dr": 4, "mov_bone_data": ['
        b'{"name": "arm", "frame_data": [{"dr": 2, "x": 1}, {"dr": 2}]}]}]}]}')
    add("sfu_signalling", "params", b'{"usernameFragment": "uf", "password": "pw"}\x00'
        b'[{"foundation": "1", "priority": 2113937151, "ip": "127.0.0.1", "port": 40000, "protocol": "udp",'
        b' "type": "host"}]\x00{"role": "auto", "fingerprints": [{"algorithm": "sha-256", "value": "AB:CD"}]}')
    add("manifest", "project.manifest", b'{"version": "1.0.2", "packageUrl": "http://127.0.0.1:1/files",'
        b' "remoteManifestUrl": "http://127.0.0.1:1/project.manifest", "groupVersions": {"1": "1.0.1"},'
        b' "assets": {"src/main.lua": {"md5": "0cc175b9c0f1b6a831c399e269772661", "compressed": false},'
        b' "res/pack.zip": {"md5": "x", "compressed": true, "group": "1"}}, "searchPaths": ["res"]}')
    add("pb", "varints", struct.pack("<d", 300.0) + b"i" + b"\xac\x02\xff\xff\xff\xff\x0f\x08\x96\x01")
    add("pb", "fixed", struct.pack("<d", -1.0) + b"d" + struct.pack("<d", 0.25) + struct.pack("<i", -5))
    # moveTo, lineTo, arc and a rounded rectangle.
    add("vector_paths", "shapes", b"\x00" + struct.pack("<2f", 1, 2) + b"\x01" + struct.pack("<2f", 30, 2) +
        b"\x04" + struct.pack("<5f", 20, 20, 10, 0, 3) + b"\x07" + struct.pack("<5f", 0, 0, 40, 20, 5) + b"\x05")
    print("seeds in", out)


if __name__ == "__main__":
    main(sys.argv[1])
