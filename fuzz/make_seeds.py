"""Writes the seed corpora of the fuzz targets: files from the tests' own fixture writers
and small generated inputs, one folder per target.

Usage: make_seeds.py OUT_DIR
"""
import base64
import gzip
import io
import plistlib
import json
import shutil
import sqlite3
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


def router_message(kind, slot, body):
    """A connection-layer message; slot below 3 names a live connection of the target."""
    return bytes([kind]) + struct.pack("<I", slot) + body


def channel_frame(kind, body):
    return struct.pack("<HB", 3 + len(body), kind) + body


def sqlite_file(statements):
    with tempfile.TemporaryDirectory() as d:
        path = Path(d) / "seed.db"
        db = sqlite3.connect(str(path))
        for statement, values in statements:
            db.execute(statement, values)
        db.commit()
        db.close()
        return path.read_bytes()


def helper_output(script, *args):
    """What one of tests/scripting's writers makes of its arguments; bytes arguments are
    passed as files holding them."""
    with tempfile.TemporaryDirectory() as d:
        paths = []
        for i, a in enumerate(args):
            if isinstance(a, bytes):
                (Path(d) / str(i)).write_bytes(a)
                a = str(Path(d) / str(i))
            paths.append(a)
        out = Path(d) / "out"
        subprocess.run([sys.executable, str(ROOT / "tests" / "scripting" / script), *paths, str(out)], check=True,
                       stdout=subprocess.DEVNULL)
        return out.read_bytes()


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
    # Members as the editor sorts them (children before their parent's class), and a tree before the version.
    add("editor_files", "ui-sorted.ExportJson", b"\x02" + b'{"animation": {}, "designWidth": 64, "textures": [], '
        b'"version": "1.6.0.0", "widgetTree": {"children": [{"children": [], "classname": "Button", '
        b'"options": {"x": 2}}], "classname": "Panel", "options": {"width": 64}}}')
    add("editor_files", "ui-tree-first.ExportJson", b"\x02" + b'{"widgetTree": {"classname": "Panel", '
        b'"options": {}, "children": [{"classname": "Label", "options": {"text": "a"}}]}, "version": "1.6.0.0"}')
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
    # 0 messages (length, bytes), 1 channel frames: data for live connections, acknowledgements,
    # an open reply and a close, and a message for a connection that is not there.
    messages = [router_message(3, 0, b"hello"), router_message(0, 1, struct.pack("<I", 0)),
                router_message(1, 2, struct.pack("<IIQ", 200, 7, 0)), router_message(4, 0, struct.pack("<I", 510)),
                router_message(3, 0x00050009, b"stale")]
    add("relay_router", "messages", b"\x00" + b"".join(struct.pack("<H", len(m)) + m for m in messages))
    add("relay_router", "frames", b"\x01" + b"".join(channel_frame(3, m) for m in messages[:4]) +
        channel_frame(0, struct.pack("<I", 0)) + channel_frame(0, struct.pack("<IQ", 0, 5)))
    # 0 sproto packing, 1 string.unpack (format, zero, data), 2 an SQLite file, 3 a key-value file.
    add("script_modules", "sproto", b"\x00" + b"\x08\x00\x00\x00\x03\x00\x02\x00" + b"\x01" * 24 + b"\x00\x01")
    add("script_modules", "unpack", b"\x01" + b"<iAbhd\x00" + struct.pack("<i", 3) + b"abc" + b"\x07" +
        struct.pack("<hd", -2, 0.5))
    add("script_modules", "sqlite", b"\x02" + sqlite_file([
        ("CREATE TABLE t (i INTEGER, r REAL, s TEXT, b BLOB, n)", ()),
        ("INSERT INTO t VALUES (?, ?, ?, ?, ?)", (1, 2.5, "text", b"\x00\x01", None)),
        ("INSERT INTO t VALUES (?, ?, ?, ?, ?)", (-(2 ** 62), -1e300, "", b"", 7))]))
    add("script_modules", "unqlite", b"\x03" + sqlite_file([
        ("CREATE TABLE kv (k BLOB PRIMARY KEY, v BLOB NOT NULL)", ()),
        ("INSERT INTO kv VALUES (?, ?)", (b"SQLite format 3", b"value")),
        ("INSERT INTO kv VALUES (?, ?)", (b"key", b"\x00" * 40))]))
    # The archive forms read from memory: enciphered with the sign "FZ" in front, and scrambled.
    archive = zip_bytes([("main", b"return 1"), ("framework.protobuf.pb", b"return {}")])
    add("lua_chunks", "signed-archive", b"FZ" + helper_output("xxtea_reference.py", "encrypt", b"fuzz-key", archive))
    add("lua_chunks", "scrambled-archive", helper_output("scramble_package.py", archive, "0a1b2c3d4e5f6071"))
    # 0 JSON scene, 2 editor XML, 3 attribute file, 4 movement name and armature, 5 filter description.
    scene = {"classname": "TPNode", "name": "root", "objecttag": 1, "CanvasSize": {"_width": 64, "_height": 64},
             "components": [{"classname": "TPComAttribute", "name": "stats",
                             "fileData": {"path": "attrs.json", "resourceType": 0}}, {"classname": "TPNoSuchThing"}],
             "gameobjects": [{"classname": "TPNode", "name": "hero", "objecttag": 5, "x": 10, "scalex": 2,
                              "gameobjects": [{"classname": "TPNode", "objecttag": 7, "visible": 0}]}],
             "Triggers": [{"id": 4, "conditions": [{"classname": "ConditionA"}],
                           "actions": [{"classname": "Shout", "word": "first"}], "events": [{"id": 12}]}]}
    add("scene_files", "scene.json", b"\x00" + json.dumps(scene).encode())
    add("scene_files", "layout.csd", b"\x02" + b'<GameFile><PropertyGroup Name="n" Type="Node"/><Content '
        b'ctype="GameProjectContent"><Content><Animation Duration="10" Speed="1.0"><Timeline ActionTag="4" '
        b'Property="Position"><PointFrame FrameIndex="0" X="0" Y="0"/><PointFrame FrameIndex="10" X="5" Y="2"/>'
        b'</Timeline></Animation><ObjectData Name="Node" ActionTag="1"><Children><AbstractNodeData Name="a" '
        b'ActionTag="4" Tag="9" ctype="SingleNodeObjectData"><Position X="12" Y="34"/></AbstractNodeData>'
        b'</Children></ObjectData></Content></Content></GameFile>')
    add("scene_files", "attrs.json", b"\x03" + json.dumps({"hp": 12, "speed": 2.5, "boss": True, "title": "orc",
                                                            "gone": None}).encode())
    doll = {"armature_data": [{"name": "hero", "bone_data": [{"name": "body"}]}],
            "animation_data": [{"name": "hero", "mov_data": [
                {"name": "idle", "dr": 2, "to": 0, "lp": True, "mov_bone_data": [
                    {"name": "body", "frame_data": [{"fi": 0, "x": 0}, {"fi": 1, "x": 5}]}]}]}]}
    add("scene_files", "armature", b"\x04" + b"idle\x00" + json.dumps(doll).encode())
    add("scene_files", "filter.json", b"\x05" + b'{"shaderName": "fuzz-filter", "u_colour": [0.2, 0.4, 0.6, 1.0],'
        b' "u_scale": 0.5, "u_unused": [1, 2, 3, 4, 5], "note": "text"}')
    # 0 an asset zip, 1 store settings, 2 an answer to a request (status, headers, zero, body).
    add("downloads", "asset.zip", b"\x00" + zip_bytes([("res/a.txt", b"a" * 30), ("res/sub/b.bin", bytes(16))]))
    add("downloads", "store.json", b"\x01" + json.dumps({"canMakePayments": True, "products": [
        {"productIdentifier": "gold", "localizedTitle": "Gold", "localizedDescription": "100 gold",
         "price": 0.99, "priceLocale": "en_US"}], "purchases": {"gold": {"outcome": "purchased"}}}).encode())
    add("downloads", "answer", b"\x02" + b"\x0a" + b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
        b"Content-Length: 2\r\nX-Folded: a\r\n b\r\n\r\n\x00{}")
    # 3 what a peer answers an XMLHttpRequest, 4 what it answers the store's receipt check.
    def http(status, body, headers=b""):
        return (b"HTTP/1.1 " + status + b"\r\nContent-Length: " + str(len(body)).encode() + b"\r\n" + headers +
                b"Connection: close\r\n\r\n" + body)
    add("downloads", "http-answer", b"\x03" + http(b"200 OK", b'{"a": 1}', b"Content-Type: application/json\r\n"))
    add("downloads", "http-chunked", b"\x03" + b"HTTP/1.1 404 Not Found\r\nTransfer-Encoding: chunked\r\n\r\n"
        b"4\r\nnone\r\n0\r\n\r\n")
    add("downloads", "receipt-verified", b"\x04" + http(b"200 OK", b'{"status": 0, "receipt": {"product_id": "gold"}}'))
    add("downloads", "receipt-refused", b"\x04" + http(b"200 OK", b'{"status": 21007}'))
    websocket_and_cut_seeds(add)
    update_package_seeds(add)

    # string_pack: a format, a zero byte, then values (kind 0 a raw double, 1 a 16-bit integer,
    # 2 an edge from the target's table, 3 a short string), 0xff and bytes to unpack.
    def packed(fmt, *values, rest=b""):
        body = b""
        for kind, v in values:
            body += bytes([kind]) + (struct.pack("<d", v) if kind == 0 else struct.pack("<h", v) if kind == 1
                                     else bytes([v]) if kind == 2 else bytes([len(v)]) + v)
        return fmt + b"\x00" + body + b"\xff" + rest
    add("string_pack", "ints", packed(b"<bchHiI", (1, 255), (1, -128), (1, -1), (1, 65), (2, 17), (2, 21)))
    add("string_pack", "edges", packed(b">lLi2", (2, 23), (2, 27), (2, 19), (2, 18)))
    add("string_pack", "out-of-range", packed(b"cL", (1, 200), (1, -1)))
    add("string_pack", "nan-inf", packed(b"iIdn", (2, 33), (2, 31), (0, float("inf")), (0, float("nan"))))
    add("string_pack", "floats", packed(b"=fd3", (0, 1.5), (0, -2.25), (0, 1e300), (0, 3.0)))
    add("string_pack", "strings", packed(b"zApP", (3, b"ab"), (3, b"xyz"), (3, b"q"), (3, b""),
                                         rest=b"ab\x00xyz\x01q\x00\x00"))
    add("string_pack", "unpack-only", packed(b"<I>hbA3", rest=b"\x01\x00\x00\x00\x12\x34\x07abc"))
    # lua_handles: operations (0 make, 1 call, 2 collect, 3 drop, 4 copy) on eight slots. A call
    # is the slot, three arguments (a constant, or 224 + a slot), a byte that passes it to unqlite
    # when 15, the method (by sorted name), a byte that hands a file to lfs when 7, and a byte
    # that swaps the object for another slot's when 3 (then that slot).
    make = lambda slot, kind, *extra: bytes([0, slot, kind]) + bytes(extra)
    calls = lambda slot, method, a=0, b=0, c=0: bytes([1, slot, a, b, c, 0, method, 0, 0, 0])
    add("lua_handles", "db-after-close", make(0, 0) + make(1, 1, 0) + calls(1, 5) + calls(0, 4) + calls(1, 5) +
        calls(1, 9) + calls(0, 0) + bytes([2, 0]) + calls(1, 0) + calls(0, 14, 16))
    add("lua_handles", "gc-by-hand", make(2, 2) + calls(2, 0, 9) + calls(2, 0) + calls(2, 1) + calls(2, 2, 9) +
        make(3, 3) + calls(3, 3) + calls(3, 0) + calls(3, 4) + bytes([2, 0]))
    add("lua_handles", "files-and-locks", make(4, 5) + make(5, 4) + calls(4, 1) + calls(4, 12, 9) + calls(4, 0) +
        calls(4, 5) + calls(5, 0) + calls(5, 1) + bytes([3, 5, 2, 0]))
    add("lua_handles", "streams-and-stores", make(6, 6, 0, 6) + calls(6, 0, 9, 13) + calls(6, 0, 9, 13) +
        make(7, 7) + bytes([1, 7, 9, 9, 0, 0, 6]) + bytes([1, 7, 0, 0, 0, 0, 1]) + bytes([1, 7, 9, 0, 0, 0, 4]) +
        bytes([4, 7, 1]) + make(0, 0) + bytes([1, 0, 9, 9, 0, 15, 6]))
    # script_calls: steps of a byte each (0-2 a class's function, 3-5 a method of a slot's object,
    # 6 empty a slot, 7 collect) and their operands; fixed runs of bytes reach many classes at once.
    add("script_calls", "every-byte", bytes(range(256)))
    add("script_calls", "methods-of-made-objects",
        b"".join(bytes([0, c, f, 129, 0, 0, 3, 0, m, 3, 240, 15, 232]) for c, f, m in
                 zip(range(7, 250, 17), range(3, 250, 29), range(1, 250, 13))))
    # script_sequences: steps of a byte each and their operands (see the target's table), slot 0
    # holding the running scene; a callback reads a count byte and that many steps when it runs.
    # The first four keep what reached freed memory: a parent set by hand on a fresh node, a
    # running scene under a scene that goes, a timer node cleaned up while only its action held it
    # (and the same from a call of its own action), and one action run on two nodes.
    draw = bytes([15])
    add("script_sequences", "parent-set-by-hand",
        bytes([0, 1, 0, 0, 2, 0, 1, 0, 1, 2, 4, 1, 2, 18, 2, 0, 14]) + draw * 3 + bytes([16, 1, 0, 3, 17, 3, 0, 3]))
    add("script_sequences", "scene-under-a-scene-that-goes",
        bytes([0, 1, 1, 1, 0, 1, 2, 3, 0, 0, 1, 1, 0, 2, 18, 1, 0, 14]) + draw * 2 +
        bytes([0, 2, 1, 13, 1, 2]) + draw * 3)
    add("script_sequences", "cleanup-held-by-its-action",
        bytes([0, 1, 0, 5, 0, 2, 6, 1, 0]) + draw + bytes([8, 1]) + draw +
        bytes([0, 2, 0, 5, 1, 4, 6, 2, 1, 17, 2, 3]) + draw * 2 + bytes([0, 8, 2]) + draw * 3)
    add("script_sequences", "one-action-on-two-nodes",
        bytes([0, 1, 0, 1, 0, 1, 2, 0, 2, 1, 0, 3, 0, 1, 2, 3, 2, 5, 0, 1, 6, 1, 0, 6, 3, 0, 7, 3, 0, 0,
               18, 2, 0, 18, 3, 0, 14]) + draw * 4)
    add("script_sequences", "every-byte", bytes(range(256)))
    add("script_sequences", "callbacks-that-call-back",
        b"".join(bytes([0, i, i % 8, 1, 0, i, 2, 5, i % 4, (i * 3) % 9, 6, i, i % 4, 9, i, 0, 2, 10, i % 4, 1, 1,
                        11, i, 0, 2, 12, i, 2, 13, i % 3, i, 15]) for i in range(1, 8)))
    # render_sequences: steps of a byte each and their operands (see the target's table); a
    # callback carries its own steps, a length byte and that many bytes. The first ones keep what
    # reached freed memory: a texture begun, ended twice a frame later and let go; a transition of
    # each kind replaced, pushed over and popped mid-way; a cross-fade replaced by a transition;
    # a capture asked for from a capture's completion and a burst.
    rframe = bytes([14])
    add("render_sequences", "begin-a-frame-then-two-ends-and-let-go",
        bytes([0, 0, 5, 1, 0, 0]) + rframe + bytes([2, 0, 2, 0, 5, 0]) + rframe * 2)
    add("render_sequences", "every-transition-replaced-mid-way",
        b"".join(bytes([7, 1, 1, 8, k, 1, 2, 1, 9, 1, 2]) + rframe * 2 + bytes([7, 3, 1, 9, 1, 3]) + rframe * 3
                 for k in range(34)))
    add("render_sequences", "every-transition-pushed-over-and-popped",
        b"".join(bytes([7, 1, 1, 8, k, 1, 2, 1, 9, 1, 2]) + rframe * 2 + bytes([7, 3, 1, 9, 0, 3]) + rframe +
                 bytes([9, 2, 0]) + rframe * 3 for k in range(34)))
    add("render_sequences", "cross-fade-replaced-by-a-transition",
        bytes([7, 1, 1, 8, 19, 1, 2, 1, 9, 1, 2]) + rframe * 2 + bytes([7, 3, 1, 8, 3, 3, 1, 1, 9, 1, 1]) + rframe * 4)
    add("render_sequences", "captures-asked-from-completions",
        bytes([6, 0, 4, 6, 0, 2, 6, 1, 6, 1, 6, 1]) + rframe * 3)
    add("render_sequences", "saves-asked-from-saves",
        bytes([0, 1, 9, 4, 1, 0, 4, 4, 1, 0, 0, 5, 1]) + rframe * 3)
    add("render_sequences", "every-byte", bytes(range(256)))
    # action_trees: steps of a byte each and their operands (see the target's table); a CallFunc
    # carries its own steps, a length byte and that many bytes. The first five keep what reached
    # freed memory or undefined behaviour: one move inside sequences on two nodes (the second
    # node removed), a running repeat's own stop, an update of a repeat never run, a CallFunc
    # that steps the manager again, and eases of a negative rate and a period of 0.
    tree_frame = bytes([10])
    add("action_trees", "one-inner-action-in-two-sequences",
        bytes([0, 0, 0, 3, 0, 2, 5, 1, 1, 1, 0, 0, 2, 1, 3, 0, 2, 0, 3, 0, 1, 3, 1, 3]) + tree_frame * 3 +
        bytes([7, 1, 1, 9]) + tree_frame * 4)
    add("action_trees", "own-stop-of-a-running-repeat",
        bytes([0, 0, 1, 1, 1, 1, 3, 0, 0, 3, 0, 1]) + tree_frame + bytes([4, 0, 2, 1]) + tree_frame * 3)
    add("action_trees", "update-of-a-repeat-never-run",
        bytes([0, 0, 7, 2, 1, 1, 2, 0, 0, 2, 5, 1, 1, 0, 192, 5, 1, 0, 0, 26]) + tree_frame)
    add("action_trees", "call-func-steps-its-manager", bytes([0, 0, 6, 0, 3, 8, 0, 128, 3, 0, 0]) + tree_frame * 3)
    add("action_trees", "eases-of-no-finite-output",
        bytes([0, 0, 2, 1, 1, 1, 5, 0, 0, 96, 3, 0, 1, 0, 2, 8, 1, 1, 3, 6, 2, 2, 128, 3, 1, 3]) + tree_frame * 4)
    # A spawn of one move twice, forty deep: cloned, reversed and run it would make a trillion.
    add("action_trees", "one-action-twice-forty-deep",
        bytes([0, 0, 0, 1]) + bytes([1, 0, 1, 0, 0]) * 40 + bytes([2, 1, 0, 0, 2, 2, 0, 1, 3, 0, 0]) + tree_frame * 2)
    # A targeted action over a sequence run to its end, then updated back across its split; a
    # shake of the widest range run and drawn.
    add("action_trees", "targeted-sequence-stepped-after-its-end",
        bytes([0, 0, 0, 1, 0, 1, 0, 1, 1, 2, 0, 0, 1, 1, 3, 9, 2, 0, 1, 3, 0, 3]) + tree_frame * 8 +
        bytes([5, 3, 1, 0, 136, 5, 3, 1, 0, 96, 5, 3, 0, 0, 20]) + tree_frame)
    add("action_trees", "shake-of-the-widest-range", bytes([0, 0, 10, 3, 6, 0, 3, 0, 0]) + tree_frame * 3 +
        bytes([0, 1, 11, 3, 6, 1, 3, 1, 1]) + tree_frame * 3)
    add("action_trees", "every-byte", bytes(range(256)))
    # module_names: the segments of package.path and the names required, as token indexes of the
    # target's tables (kept in step with them). Names with a written ending, with ".luac" inside,
    # of empty folders ("./board"), and a segment without "?" whose file reached the key's search.
    name_tokens = ["board", "rq9", "tools", "luacheck", "luacompat", "luacsv", "lua", "luac", "lib", "x", "y",
                   "two", "src", "deep", "rq9m", "broken", "self", ".", "/", "./", "..", ".lua", ".luac", "?", ";",
                   "", "raw"]
    path_templates = ["?.lua", "./?.lua", "src/?.lua", "src/?", "?", "rq9m.lua", "src/?/init.lua", "", "src/",
                      "?.luac", "deep/?.lua", "/?.lua", "src/?.lua.lua", "??.lua", "src/?.lua?.lua", "src/./?.lua"]

    def module_names(segments, names):
        out = bytes([len(segments) - 1]) + bytes(path_templates.index(t) for t in segments)
        for parts, again in names:
            out += bytes([len(parts) - 1]) + bytes(name_tokens.index(p) for p in parts) + bytes([0 if again else 1])
        return out

    add("module_names", "luacheck-beside-tools",
        module_names(["src/?.lua"], [(["rq9", ".", "tools", ".", "luacheck"], True), (["rq9", ".", "tools"], False),
                                     (["rq9", ".", "luacsv"], False), (["x", ".luac", ".", "y"], False)]))
    add("module_names", "board-by-every-name",
        module_names(["./?.lua", "src/?.lua"], [(["board"], False), (["./", "board"], True), (["/", "board"], False),
                                                (["board", ".lua"], True), (["src", ".", "board"], False),
                                                (["src", "/", "board"], False), ([".", ".", "board"], False)]))
    add("module_names", "segment-without-a-question-mark",
        module_names(["?.lua", "rq9m.lua"], [(["rq9m"], True), (["rq9m", ".lua"], False)]))
    add("module_names", "modules-named-like-endings",
        module_names(["src/?.lua", "?.lua"], [(["lib", ".lua"], False), (["lib", "/", "lua"], True),
                                              (["lib", ".", "/", "lua"], False), (["lua"], False), (["luac"], False),
                                              (["two", ".luac"], False), (["two", "/", "lua"], False)]))
    add("module_names", "broken-and-self", module_names(["src/?.lua"], [(["broken"], True), (["self"], True)]))
    add("module_names", "every-byte", bytes(range(256)))
    # sound_scripts: the same for both audio engines; a finish callback carries its own steps, a
    # length byte and that many bytes. Finish callbacks that end the engine (of a tone that
    # played out and of a file that could not start), end it and play again, stop the other
    # sound, and end the simple engine while it plays.
    add("sound_scripts", "finish-ends-the-engine", bytes([0, 0, 0, 1, 3, 0, 1, 5]))
    add("sound_scripts", "finish-of-a-broken-file-ends-the-engine", bytes([0, 0, 1, 1, 3, 0, 1, 5]))
    add("sound_scripts", "finish-ends-the-engine-and-plays-again", bytes([0, 0, 0, 1, 3, 0, 5, 5, 0, 0, 0, 1]))
    add("sound_scripts", "finish-stops-the-other", bytes([0, 0, 0, 1, 0, 1, 0, 1, 3, 0, 3, 1, 1, 1]))
    add("sound_scripts", "simple-engine-ended-while-it-plays",
        bytes([7, 0, 0, 7, 4, 0, 1, 0, 0, 0, 1, 3, 0, 2, 7, 5]))
    add("sound_scripts", "every-byte", bytes(range(256)))
    # widget_sequences: the same form over widget slots (see the target's table; kinds 0 layout,
    # 1 list, 2 page view, 3 scroll view, 4 text field, 5 rich text, 6 button, 7 the extension's
    # scroll view, 8 table view, 9 node). The first keep what reached freed memory: a list given
    # itself and cloned, a table that closes itself from its count handler, rows added past the
    # positions, a view whose container went, and a layout taken away by its child's exit.
    step_frame = bytes([13])
    add("widget_sequences", "list-given-itself", bytes([0, 1, 1, 1, 0, 1, 4, 1, 1, 0, 4, 1, 1, 1, 0, 1, 1, 1, 8, 1, 2]) +
        step_frame + bytes([4, 1, 2, 0, 3, 1, 12]) + step_frame)
    # A table of three rows under a node, emptied, its count handler armed to take it out of the
    # node, and reloaded.
    table_in_node = bytes([0, 1, 9, 1, 0, 1, 0, 2, 8, 3, 20, 1, 1, 1, 2]) + step_frame
    add("widget_sequences", "table-closes-itself",
        table_in_node + bytes([6, 2, 4, 0, 6, 2, 5, 2, 6, 2, 0, 0, 0, 2, 2, 0, 12]) + step_frame * 2)
    # Two rows more, the later inserted first.
    add("widget_sequences", "rows-past-the-positions",
        table_in_node + bytes([6, 2, 4, 5, 6, 2, 1, 5, 6, 2, 1, 4, 12]) + step_frame * 2)
    add("widget_sequences", "container-gone", bytes([0, 3, 7, 1, 0, 3]) + step_frame +
        bytes([3, 3]) + step_frame + bytes([7, 3, 1, 40, 40, 1, 7, 3, 2, 2, 0, 12]) + step_frame * 3)
    # A button in a layout in a node; the button's handler takes the layout out of the node when
    # the script removes the button, its nested calls doing nothing more.
    add("widget_sequences", "layout-taken-by-its-child",
        bytes([0, 1, 9, 1, 0, 1, 0, 2, 0, 1, 1, 2, 0, 3, 6, 1, 2, 3]) + step_frame +
        bytes([9, 3, 2, 3, 0, 0, 2, 2, 0]) + bytes([0, 13]) * 6 + bytes([12]) + step_frame * 2)
    add("widget_sequences", "every-byte", bytes(range(256)))
    add("widget_sequences", "handlers-that-call-back",
        b"".join(bytes([0, i, i % 10, 1, 0, i, 1, i, (i + 1) % 8, 4, i, i + 1, 0, 5, i, i, 1, 6, i, i % 5, i, 7, i,
                        i % 6, 3, 4, 9, i, 2, 10, i, i % 4, 3, 11, i, i % 4, 1, 15, i, i % 4, 13]) for i in range(1, 10)))
    # physics_sequences: steps of a byte each (a step is the byte modulo 16) and their operands
    # (see the target's table; body kinds 0 box, 1 circle, 2 edge box, 3 edge segment, 4
    # polygon, 5 bare; a number byte below 128 is itself less 64, 136 picks math.huge, 138 NaN).
    # Kept: a body moved through three nodes, joints of numbers the library cannot take, joints
    # between static bodies, a body made static from a contact handler and a held world let go
    # from one while the script steps it.
    phys_frame = bytes([13])
    box = lambda s, x, y: bytes([0, s, 0, x, y, 10, 10, 10, 10, 0])
    add("physics_sequences", "body-through-three-nodes",
        box(1, 50, 50) + bytes([0, 2, 5, 80, 50, 10, 10, 0, 0, 3, 5, 110, 50, 10, 10, 0]) + phys_frame +
        bytes([1, 1, 2, 1, 1, 3, 1, 2, 2]) + phys_frame * 3 + bytes([4, 1, 3, 1, 1, 1]) + phys_frame * 2)
    add("physics_sequences", "joints-of-numbers-not-finite",
        box(0, 50, 50) + box(1, 90, 50) + phys_frame +
        # Refused ones read no slot: pin at infinity, spring of infinite stiffness, groove whose
        # ends meet, gear ratio 0, ratchet 0, rotary spring of NaN; then a spring set infinitely stiff.
        bytes([2, 0, 1, 1, 136, 0, 2, 0, 1, 6, 0, 0, 0, 0, 136, 10, 2, 0, 1, 7, 70, 70, 70, 70, 64, 64,
               2, 0, 1, 11, 64, 140, 2, 0, 1, 10, 64, 64, 2, 0, 1, 8, 138, 65, 2, 0, 1, 6, 0, 0, 0, 0, 74, 65, 2, 1]) +
        phys_frame * 2 + bytes([11, 2, 4, 1, 136, 5, 0, 6, 136, 138]) + phys_frame * 3)
    add("physics_sequences", "joints-between-static-bodies",
        bytes([0, 0, 2, 50, 50, 10, 10, 40, 40, 0, 0, 1, 2, 150, 50, 10, 10, 40, 40, 0]) +
        bytes([2, 0, 1, 1, 70, 70, 3, 1, 2, 0, 1, 8, 70, 65, 4, 1]) + phys_frame +
        box(2, 100, 100) + bytes([2, 2, 0, 1, 100, 100, 5, 1]) + phys_frame + bytes([5, 2, 0, 1]) + phys_frame * 3 +
        bytes([5, 2, 0, 0]) + phys_frame * 2)
    floor = bytes([0, 1, 3, 0, 0, 10, 10, 0, 20, 199, 20, 0])
    add("physics_sequences", "static-in-a-contact-handler",
        bytes([7, 4, 5, 0, 0, 1, 0, 0, 0, 1]) + floor + box(0, 100, 40) + box(2, 120, 40) +
        bytes([2, 0, 2, 1, 110, 104, 3, 1]) + phys_frame * 10)
    add("physics_sequences", "held-world-let-go-mid-step",
        bytes([7, 3, 8, 2, 0, 0, 0, 0, 1]) + floor + box(0, 100, 26) + bytes([8, 0, 9, 0, 0, 3, 12]) + phys_frame * 3)
    # Found by the target: joints removed from a contact handler, then the held world let go
    # with their removal still queued, which its end took out twice.
    add("physics_sequences", "world-gone-with-removals-queued", bytes.fromhex(
        "0704050000010000000100010300000a0a0014c7140000000064280a0a0a0a0000020078280a0a0a0a00020002016e6803010d0d0d"
        "0d0d0d0d0d000102030405080a070b0c06090d0d0d0e0f10111213141516171819767607030802000000000100010300000000007a"
        "00320a0a0a0a000001005a320a0a0a0a000d0200060388000201000100000b408c03083a0000000a018805400200010b408c03083a"
        "0000000a0188050006000a0a0014c71400000000641a0a7676767676767676767676767676767676760a0a0a010a0a0a0a00080009"
        "0000034c0d767676767676761a1b1c0d0506f9f9090a0b0c"))
    # Found by it too: a body moved from a node while it rested on the floor, whose contact's end
    # ran a handler that handed bodies on in the middle of the move.
    add("physics_sequences", "separation-handler-inside-a-move", bytes.fromhex(
        "000101141e0a0a0a0a0002010201464646464042010107020601020104052c000001008100000100010300000a0a0014c71400000000"
        "e4280a0a0a0a0000020078280a0a0a0a0002000201d66e6803010d0d0d0d0d0d0d0404010a32320d0003033c1e0a0a0a0a0002030402"
        "4646464640420301070206030203000001010306050303010f030405010a32320d000404501e0a0a0a0a0002040504460704052c0000"
        "01008100000100010300000a0a0014c71400000000e4280a0a0a0a0000020078280a0a0a0a0002000201d66e6803010d0d0d0d0d0d0d"
        "0d0d0d010500050505010f030407010a32320d000600781e0a0a0a0a0002060706464646464042060107020606020600000101060105"
        "0606010f030400010a32320d0007018c1e0a0a0a0a00020700074646464640420701070206070207000001010702050707010f030401"
        "010a32320d000002a01e0a0a0a0a0002000108464646464081141300a061000008000001010003050000010f030402010a32320d0001"
        "03b41e0a0a0a0a00020102094646464640420101070206010209000001010104050101010f430403f50a32320d"))
    add("physics_sequences", "every-byte", bytes(range(256)))
    add("physics_sequences", "handlers-that-call-back",
        b"".join(bytes([0, i % 8, i % 6, 20 * i, 30, 10, 10, 10, 10, 0, 2, i % 8, (i + 1) % 8, i % 13, 70, 70, 70, 70,
                        64, 66, i % 8, 1, 7, 2, 6, i % 8, 2, i, 0, 0, 1, 1, i % 8, (i + 3) % 8, 5, i % 8, i % 8, 1,
                        15, 3, 4, (i + 2) % 8, 1, 10, 50, 50, 13]) for i in range(1, 10)))
    # script_network: steps of a byte each and their operands (see the target's table); a handler
    # or callback reads a count byte and that many steps when it runs, so the bytes after a frame
    # (12) are what the handlers that fire in it do. Kept: a socket to the refusing port whose
    # error handler drops it and collects, a request that drops itself in its handler, a listener
    # and a manager's callbacks that do the same, a live socket asked to echo and to close.
    net_frame = bytes([12])
    drop_and_collect = lambda family, s: bytes([1, 4, family, s, 0, 5])
    add("script_network", "error-handler-drops-its-socket",
        bytes([0, 0, 1]) + net_frame + drop_and_collect(0, 0) + net_frame * 3)
    add("script_network", "reconnect-from-the-error-handler",
        bytes([0, 0, 1]) + net_frame + bytes([1, 0, 0, 1, 5]) + net_frame + bytes([1, 0, 0, 1, 5]) + net_frame * 3)
    add("script_network", "request-drops-itself",
        bytes([6, 0, 0, 1, 0, 0]) + net_frame + drop_and_collect(1, 0) + net_frame * 2 +
        bytes([8, 1, 1, 0, 0]) + net_frame + drop_and_collect(1, 1) + net_frame * 2)
    add("script_network", "manager-callback-drops-its-manager",
        bytes([10, 0, 0, 10, 1, 1]) + net_frame + drop_and_collect(2, 0) + drop_and_collect(2, 1) + net_frame * 3)
    add("script_network", "live-socket-echo-then-close",
        bytes([0, 1, 0]) + net_frame + bytes([0, 2, 1, 0, 7, 11, 1]) + net_frame + bytes([0, 2, 1, 1, 0]) +
        net_frame + drop_and_collect(0, 1) + net_frame * 2)
    add("script_network", "every-byte", bytes(range(256)))
    # texture_atlas: the capacity, then operations (0 update, 1 insert, 2 remove, 3 remove a range,
    # 4 move a block, 5 shift the tail, 6 clear, 7 add to the total, 8 resize, 9 remove all, 10 draw)
    # with one-byte numbers (the value + 8; a top bit picks an extreme).
    n = lambda *values: bytes(v + 8 for v in values)
    add("texture_atlas", "fill-and-move", bytes([5]) + b"".join(bytes([0]) + n(i) for i in range(5)) +
        bytes([4]) + n(3, 1, 1) + bytes([4]) + n(4, 5, 0) + bytes([10]) + n(5, 0))
    add("texture_atlas", "shift-and-grow", bytes([4]) + bytes([0]) + n(0) + bytes([0]) + n(1) + bytes([8]) + n(8) +
        bytes([5]) + n(0, 3) + bytes([7]) + n(3) + bytes([5]) + n(-1, 0) + bytes([10]) + n(8, 0))
    add("texture_atlas", "extremes", bytes([3]) + bytes([1]) + n(0) + bytes([3, 0x88, 0x80]) + bytes([6, 0x89, 0x81]) +
        bytes([4, 0x80, 0x80, 0x81]) + bytes([7, 0x80]) + bytes([8, 0x86]) + bytes([10, 0x80, 0x81]))
    reader_seeds(add)
    print("seeds in", out)


def wave(tag, channels, rate, bits, block, data, extra=b"", riff=b"RIFF", fact=None):
    """A wave file of one format chunk (and a fact chunk when given) and its data."""
    e = ">" if riff == b"RIFX" else "<"
    fmt = struct.pack(e + "HHIIHH", tag, channels, rate, rate * block, block, bits) + extra
    body = b"WAVE" + b"fmt " + struct.pack(e + "I", len(fmt)) + fmt
    if fact is not None:
        body += b"fact" + struct.pack(e + "II", 4, fact)
    body += b"data" + struct.pack(e + "I", len(data)) + data
    return riff + struct.pack(e + "I", len(body)) + body


def ed25519_signed(data):
    """A public key (64 hex digits) and the signature of data under it, made by the openssl tool."""
    with tempfile.TemporaryDirectory() as d:
        key, pub, msg, sig = (str(Path(d) / n) for n in ("key.pem", "pub.der", "msg", "sig"))
        Path(msg).write_bytes(data)
        run = lambda *a: subprocess.run(["openssl", *a], check=True, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        run("genpkey", "-algorithm", "ed25519", "-out", key)
        run("pkey", "-in", key, "-pubout", "-outform", "DER", "-out", pub)
        run("pkeyutl", "-sign", "-rawin", "-inkey", key, "-in", msg, "-out", sig)
        return Path(pub).read_bytes()[-32:].hex().encode(), Path(sig).read_bytes()


def tiny_truetype():
    """A TrueType font of two glyphs (.notdef and a square mapped to 'A' to 'z'), a kerning pair
    and the tables FreeType needs."""
    square = struct.pack(">hhhhh", 1, 0, 0, 500, 700) + struct.pack(">H", 3) + struct.pack(">H", 0) + \
        bytes([1, 1, 1, 1]) + struct.pack(">hhhh", 0, 500, 0, -500) + struct.pack(">hhhh", 0, 0, 700, 0)
    glyf = square + (b"\x00" if len(square) % 2 else b"")
    loca = struct.pack(">HHH", 0, 0, len(glyf) // 2)
    head = struct.pack(">IIIIHHqqhhhhHHhhh", 0x10000, 0x10000, 0, 0x5F0F3CF5, 0x000B, 1000, 0, 0, 0, 0, 500, 700,
                       0, 8, 2, 0, 0)
    hhea = struct.pack(">IhhhHhhhhhhhhhhhH", 0x10000, 800, -200, 0, 600, 0, 0, 500, 1, 0, 0, 0, 0, 0, 0, 0, 2)
    maxp = struct.pack(">IHHHHHHHHHHHHHH", 0x10000, 2, 4, 1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0)
    hmtx = struct.pack(">HhHh", 600, 0, 600, 0)
    segments = [(0x41, 0x7A, 1 - 0x41), (0xFFFF, 0xFFFF, 1)]
    n = len(segments)
    cmap4 = struct.pack(">HHHHHHH", 4, 16 + 8 * n, 0, 2 * n, 4, 1, 0)
    cmap4 += b"".join(struct.pack(">H", e) for _, e, _ in segments) + b"\x00\x00"
    cmap4 += b"".join(struct.pack(">H", st) for st, _, _ in segments)
    cmap4 += b"".join(struct.pack(">h", ((d + 0x8000) % 0x10000) - 0x8000) for _, _, d in segments)
    cmap4 += struct.pack(">" + "H" * n, *([0] * n))
    cmap = struct.pack(">HHHHI", 0, 1, 3, 1, 12) + cmap4
    kern = struct.pack(">HH", 0, 1) + struct.pack(">HHHHHHH", 0, 20, 1, 1, 6, 0, 0) + struct.pack(">HHh", 1, 1, -50)
    post = struct.pack(">IIhhIIIII", 0x30000, 0, 0, 0, 0, 0, 0, 0, 0)
    tables = sorted({b"cmap": cmap, b"glyf": glyf, b"head": head, b"hhea": hhea, b"hmtx": hmtx, b"kern": kern,
                     b"loca": loca, b"maxp": maxp, b"post": post}.items())
    out = struct.pack(">IHHHH", 0x10000, len(tables), 128, 3, len(tables) * 16 - 128)
    offset = 12 + 16 * len(tables)
    body = b""
    for tag, data in tables:
        padded = data + b"\x00" * (-len(data) % 4)
        out += tag + struct.pack(">III", 0, offset + len(body), len(data))
        body += padded
    return out + body


def tool_output(args, suffix):
    """What a sound tool (sox, ffmpeg) writes to a file of that suffix, named by OUT in its
    arguments; None without the tool."""
    with tempfile.TemporaryDirectory() as d:
        out = Path(d) / ("sound" + suffix)
        try:
            subprocess.run([str(out) if a == "OUT" else a for a in args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        except (OSError, subprocess.CalledProcessError):
            return None
        return out.read_bytes()


def reader_seeds(add):
    """Seeds of the sound-file, signature, pixel, frame list, UserDefault, rich text, font and
    widget image targets."""
    tone = b"".join(struct.pack("<h", (i * 331) % 4000 - 2000) for i in range(400))
    add("sound_files", "pcm16.wav", wave(1, 1, 22050, 16, 2, tone))
    add("sound_files", "pcm8-stereo.wav", wave(1, 2, 8000, 8, 2, bytes(range(256)) * 2))
    add("sound_files", "float.wav", wave(3, 1, 8000, 32, 4, struct.pack("<8f", 0, 0.5, -0.5, 1.5, -1.5, 1, -1, 0)))
    add("sound_files", "ulaw.wav", wave(7, 1, 8000, 8, 1, bytes(range(256))))
    add("sound_files", "alaw.wav", wave(6, 2, 8000, 8, 2, bytes(range(256))))
    block = struct.pack("<hBB", 100, 20, 0) + bytes(range(252))
    add("sound_files", "ima.wav", wave(0x11, 1, 22050, 4, 256, block * 3, struct.pack("<HH", 2, 505), fact=505 * 3))
    add("sound_files", "ima-3bit.wav", wave(0x11, 1, 22050, 3, 256, block * 2, struct.pack("<HH", 2, 673)))
    add("sound_files", "big-endian.wav", wave(1, 1, 11025, 16, 2, tone, riff=b"RIFX"))
    add("sound_files", "extensible.wav", wave(0xFFFE, 1, 8000, 16, 2, tone[:200], struct.pack("<HHI", 22, 16, 4) +
                                              bytes.fromhex("0100000000001000800000aa00389b71")))
    add("sound_files", "pcm24.wav", wave(1, 1, 8000, 24, 3, bytes(range(240))))
    add("sound_files", "tone.au", b".snd" + struct.pack(">IIIII", 24, len(tone), 3, 8000, 1) +
        b"".join(struct.pack(">h", v) for v in struct.unpack("<400h", tone)))

    # Files as other tools write them: Vorbis, FLAC of silence long enough to be streamed, and
    # IMA ADPCM.
    for name, data in [("tone.ogg", tool_output(["sox", "-n", "-r", "8000", "-c", "1", "OUT", "synth", "0.3", "sine",
                                                 "440"], ".ogg")),
                       ("silence.flac", tool_output(["sox", "-n", "-r", "22050", "-c", "2", "OUT", "trim",
                                                     "0", "30"], ".flac")),
                       ("ffmpeg-ima.wav", tool_output(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i",
                                                       "sine=f=440:d=0.1", "-c:a", "adpcm_ima_wav", "-y", "OUT"],
                                                      ".wav"))]:
        if data and len(data) < 65536:
            add("sound_files", name, data)

    key, signature = ed25519_signed(b"PK\x05\x06" + bytes(18))
    add("archive_signature", "signed", key + signature + b"PK\x05\x06" + bytes(18))
    add("archive_signature", "tampered", key + signature + b"PK\x05\x06" + bytes(17) + b"\x01")
    add("archive_signature", "short-key", key[:40] + b"zz" + signature)

    # Formats: 1 + the format's number (0 none, 1 auto, 3 RGBA8888, 4 RGB888, 6 A8, 7 I8, 8 AI88).
    for name, src, dst, pixels in [("rgba-to-565", 3, 5, bytes(range(64))), ("rgb-to-4444", 4, 9, bytes(range(60))),
                                   ("i8-to-rgba", 7, 3, bytes(range(16))), ("ai88-to-a8", 8, 6, bytes(range(31))),
                                   ("rgba-to-5a1", 3, 10, bytes(range(33))), ("rgb-to-ai88", 4, 8, bytes(range(9)))]:
        add("pixel_formats", name, bytes([src, dst]) + pixels)

    def frames(fmt, items):
        return plistlib.dumps({"frames": items, "metadata": {"format": fmt, "textureFileName": "sheet.png"}})
    add("frame_plists", "format0", b"\x00" + frames(0, {"a.png": {"x": 0, "y": 0, "width": 16, "height": 16,
                                                                  "offsetX": 1, "offsetY": -1, "originalWidth": 18,
                                                                  "originalHeight": -18}}))
    add("frame_plists", "format2", b"\x00" + frames(2, {"b.png": {"frame": "{{16,0},{16,32}}", "offset": "{0,1}",
                                                                  "rotated": True, "sourceSize": "{32,16}"}}))
    add("frame_plists", "format3", b"\x00" + frames(3, {"c.png": {"spriteSize": "{8,8}", "textureRect": "{{0,0},{8,8}}",
                                                                  "textureRotated": False, "spriteOffset": "{0,0}",
                                                                  "spriteSourceSize": "{8,8}", "aliases": ["d.png"]}}))
    sheet = frames(1, {"f1.png": {"frame": "{{0,0},{8,8}}", "offset": "{0,0}", "sourceSize": "{8,8}"},
                       "f2.png": {"frame": "{{8,0},{8,8}}", "offset": "{0,0}", "sourceSize": "{8,8}"}})
    add("frame_plists", "animations1", b"\x02" + sheet + b"\x00" + plistlib.dumps(
        {"animations": {"walk": {"frames": ["f1.png", "f2.png", "none.png"], "delay": 0.1}}}))
    add("frame_plists", "animations2", b"\x02" + sheet + b"\x00" + plistlib.dumps(
        {"properties": {"format": 2, "spritesheets": []}, "animations": {"run": {
            "delayPerUnit": 0.2, "loops": 2, "restoreOriginalFrame": True, "frames": [
                {"spriteframe": "f1.png", "delayUnits": 1}, {"spriteframe": "f2.png", "delayUnits": 3,
                                                               "notification": {"step": 1}}]}}}))

    add("user_default", "store", b"\x00" + plistlib.dumps({"a": True, "n": 3, "d": 2.5, "s": "text", "f": 1.5}))
    add("user_default", "binary-store", b"\x00" + plistlib.dumps({"n": -4, "key": b"\x01\x02"},
                                                                  fmt=plistlib.FMT_BINARY))
    add("user_default", "old-file", b"\x01" + b'<?xml version="1.0" encoding="utf-8"?><userDefaultRoot><a>true</a>'
        b"<n>12</n><s>old</s><d>1e308</d></userDefaultRoot>")
    add("user_default", "both", b"\x02" + plistlib.dumps({"s": "new"}) + b"\x00" +
        b"<?xml version=\"1.0\"?><userDefaultRoot><n>9</n><key>x</key></userDefaultRoot>")

    # Steps: tag, red, kind (0 text, 1 image, 2 node, 3 remove, 4 insert text, 5 size, 6 space,
    # 7 anchor, 8 lay out and draw), then the kind's bytes.
    text = lambda t, font, size: bytes([1, 200, 0, len(t)]) + t + bytes([font, size])
    add("rich_text", "runs", text(b"hello ", 1, 52) + text("wörld \u4e2d".encode(), 0, 40) + bytes([2, 0, 1, 0]) +
        bytes([3, 0, 5, 1, 132, 64]) + bytes([0, 0, 8]) + text(b"wrap me please", 3, 255) + bytes([0, 0, 8]))
    add("rich_text", "nodes", bytes([4, 0, 2, 40, 40, 33]) + bytes([5, 0, 4, 3]) + b"abc" + bytes([2, 50, 32]) +
        bytes([6, 0, 3, 33]) + bytes([0, 0, 6, 40]) + bytes([0, 0, 7, 48, 16]) + bytes([0, 0, 8]))

    font = tiny_truetype()
    for name, size, kind in [("plain", 24, 0), ("outline", 20, 2), ("distance", 30, 1), ("ascii", 16, 16)]:
        add("font_files", name + ".ttf", bytes([size + 8, kind]) + font)

    for kind in range(5):
        add("widget_images", "widget-%d" % kind, bytes([kind, kind & 1, 18, 18, 20, 20, 60, 40, 1, 80, 40]) +
            bytes(5) + png(8, 6))


def update_package_seeds(add):
    """update_package: 0 the storage's lines, "--", the package's (name or name=bytes, folders
    ending in "/", "!N" fails the Nth rename); 1 a failing rename, the storage's lines, a zero
    byte and a raw zip."""
    live = b"src/main.lua=v1\nres/a=file a\nres/b/x.png=x\nhollow/\nkeep.txt=k\n"
    forms = {
        "file-to-folder": b"src/main.lua=v2\nnew/n.txt=n\nres/a/b.png=png\n",
        "folder-to-file": b"src/main.lua=v2\nres/b=now a file\n",
        "empty-folder-to-file": b"hollow=h\nkeep.txt=K\n",
        "empty-and-nested": b"e/\ne/f/\ne/f/g/\nd/x=1\nd/y/\n",
        "folder-without-parent": b"p/q/\n",
        "climbing": b"ok.txt=ok\n../evil=e\na/../../evil2=e\n",
        "absolute": b"ok.txt=ok\n/tmp/evil=e\n\\evil=e\n",
        "duplicates": b"d.txt=1\nd.txt=2\nf/\nf/\nboth=x\nboth/\n",
        "own-names": b"ok=1\n.unpack/x=lost\n./.unpack//y=lost\ntalp-update-temp-package.zip=z\n",
        "odd-spellings": b"./a//b.txt=b\n./\n.\nc/./d=d\nw\\x=w\n",
        "long-name": (b"d" * 200 + b"/" + b"e" * 200 + b"/" + b"f" * 200 + b"=long\n" +
                      b"s" * 256 + b"=segment\n"),
        "rename-fails": b"src/main.lua=v2\nkeep.txt=K\nres/c/d=d\n!3\n",
        "rename-fails-first": b"keep.txt=K\n!1\n",
    }
    for name, package in forms.items():
        add("update_package", name, b"\x00" + live + b"--\n" + package)
    # Found by the target: an archive without entries, which the reader refuses.
    add("update_package", "no-entries", b"\x00" + live + b"'-\nok.txt=ok\n")
    add("update_package", "raw-zip", b"\x01\x00" + live + b"\x00" +
        zip_bytes([("src/", b""), ("src/main.lua", b"v2"), ("res/a/b.png", b"png"), ("e/", b"")]))
    add("update_package", "raw-zip-fails", b"\x01\x02" + live + b"\x00" +
        zip_bytes([("keep.txt", b"K"), ("src/main.lua", b"v2"), ("fresh/x", b"x")], zipfile.ZIP_STORED))


def websocket_frame(opcode, payload, fin=True, mask=None, length_form=None):
    """One frame as a server sends it: the 7, 16 or 64-bit length form (the shortest unless
    named), masked when a key is given (servers must not, clients must refuse it)."""
    head = bytes([(0x80 if fin else 0) | opcode])
    n = len(payload)
    form = length_form or (7 if n < 126 else 16 if n < 65536 else 64)
    bit = 0x80 if mask else 0
    if form == 7:
        head += bytes([bit | n])
    elif form == 16:
        head += bytes([bit | 126]) + struct.pack(">H", n)
    else:
        head += bytes([bit | 127]) + struct.pack(">Q", n)
    if mask:
        head += mask
        payload = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
    return head + payload


def websocket_and_cut_seeds(add):
    ws = websocket_frame
    add("websocket_frames", "text", b"\x00" + ws(1, b"hello"))
    add("websocket_frames", "binary-16", b"\x00" + ws(2, bytes(range(256)) * 2))
    add("websocket_frames", "binary-64", b"\x00" + ws(2, b"x" * 300, length_form=64))
    add("websocket_frames", "fragments", b"\x03" + ws(1, b"fir", fin=False) + ws(9, b"mid") + ws(0, b"st", fin=False) +
        ws(0, b"!") + ws(2, b"\x01\x02"))
    add("websocket_frames", "masked", b"\x00" + ws(1, b"masked", mask=b"\x11\x22\x33\x44"))
    add("websocket_frames", "ping-pong", b"\x01" + ws(9, b"p") + ws(10, b"") + ws(1, b"after"))
    add("websocket_frames", "close-1000", b"\x00" + ws(1, b"bye") + ws(8, struct.pack(">H", 1000) + b"done"))
    add("websocket_frames", "close-odd", b"\x00" + ws(8, struct.pack(">H", 4999)) + ws(1, b"late"))
    add("websocket_frames", "close-short", b"\x00" + ws(8, b"\x03"))
    add("websocket_frames", "long-claim", b"\x07" + bytes([0x82, 127]) + struct.pack(">Q", 1 << 40) + b"abc")
    # The relay's channel frames, cut one byte per receive (0) or in pieces (else).
    frames = (channel_frame(3, router_message(3, 0, b"hello")) + channel_frame(3, router_message(1, 1,
              struct.pack("<IIQ", 200, 7, 0))) + channel_frame(0, struct.pack("<I", 0)) +
              channel_frame(0, struct.pack("<IQ", 0, 5)) + channel_frame(3, router_message(4, 2, struct.pack("<I", 510))) +
              channel_frame(3, router_message(1, 0x00050009, struct.pack("<IIQ", 200, 7, 0))))
    add("relay_cuts", "bytes", b"\x00" + frames)
    add("relay_cuts", "pieces", b"\x02" + frames * 3)
    add("relay_cuts", "many", b"\x05" + channel_frame(3, router_message(3, 1, b"d" * 40)) * 70)
    add("relay_cuts", "refused", b"\x01" + frames + struct.pack("<HB", 2, 3) + frames)


if __name__ == "__main__":
    main(sys.argv[1])


# Seeds of fuzz_tmx_cap: [encoding] [size] [data mode] [delta] [classes] [GIDs ...], each
# byte as the target reads it (encoding 0 zstd, 1 zlib, 2 gzip, 3 base64, 4 csv; size an
# index into its table of sizes at and around 2^26 cells; mode 0 whole, 1 delta GIDs more
# or fewer, 2 cut short, 3 the bytes as the data; classes bit 1 classic, bit 2 fast).
def tmx_cap_seeds(out):
    folder = Path(out) / "tmx_cap"
    folder.mkdir(parents=True, exist_ok=True)
    gids = struct.pack("<4I", 1, 2, 3, 0x80000004)
    seeds = {
        "zstd-cap-whole": bytes([0, 0, 0, 0, 3]) + gids,
        "zstd-cap-one-short": bytes([0, 0, 1, 0xFF, 2]) + gids,
        "zstd-cap-one-more": bytes([0, 0, 1, 1, 2]) + gids,
        "zstd-past-cap": bytes([0, 1, 0, 0, 3]) + gids,
        "zstd-cut": bytes([0, 9, 2, 5, 2]) + gids,
        "zlib-row": bytes([1, 2, 0, 0, 3]) + gids,
        "zlib-column-longer": bytes([1, 3, 1, 100, 2]) + gids,
        "gzip-4096": bytes([2, 9, 0, 0, 3]) + gids,
        "gzip-cut": bytes([2, 10, 2, 20, 3]) + gids,
        "base64-short": bytes([3, 0, 0, 0, 3]) + gids,
        "csv-narrow": bytes([4, 11, 0, 0, 3]) + gids,
        "zstd-2048-whole": bytes([0, 12, 0, 0, 3]) + gids,
        "zlib-strip-one-short": bytes([1, 13, 1, 0xFF, 3]) + gids,
        "gzip-wide-more": bytes([2, 14, 1, 3, 3]) + gids,
        "raw-zstd-bytes": bytes([0, 0, 3, 0, 3]) + b"\x28\xb5\x2f\xfd\x00\x58\x01\x00\x00",
        "raw-zlib-bytes": bytes([1, 0, 3, 0, 3]) + b"\x78\x9c\x03\x00\x00\x00\x00\x01",
    }
    for name, data in seeds.items():
        (folder / name).write_bytes(data)


if __name__ == "__main__":
    tmx_cap_seeds(sys.argv[1])


# Seeds of fuzz_tmx_views: [layout] [width] [height] [cells] [tiles] [vertex z] [z value]
# [pattern], then steps of four bytes [operation] [a] [b] [c] (0/1 position x/y, 2 scale,
# 3 turn, 4 holder tilt, 5 z, 6 skew, 7 projection, 8 camera, 9 set, 10 remove, 11 fetch,
# 12 frame), in a view of 64 x 64. Each names the view it starts from; those of the camera, the pushed-back map,
# the tilt and the staggered map of tall tiles are the views the fast class once culled by
# the window alone.
def tmx_views_seeds(out):
    folder = Path(out) / "tmx_views"
    folder.mkdir(parents=True, exist_ok=True)
    frame = bytes([12, 0, 0, 0])

    def s16(v):
        v &= 0xFFFF
        return [v >> 8, v & 0xFF]

    def at(v):  # a camera's b or c byte: where it stands, in steps of 16
        return 128 + v // 16

    seeds = {
        "plain": bytes([0, 39, 39, 0, 0, 0, 0, 2]) + frame,
        # An orthographic camera 600 along and 400 up; then moved on, the map left alone.
        "orthographic-camera-moved": bytes([0, 39, 39, 0, 0, 0, 0, 3]) + frame +
            bytes([8, 1, at(608), at(400)]) + frame + bytes([8, 1, at(1008), at(96)]) + frame,
        "pushed-back-in-3d": bytes([0, 39, 39, 0, 0, 0, 0, 4]) + bytes([7, 1, 0, 0]) +
            bytes([5] + s16(-25 * 16) + [0]) + bytes([0] + s16(-200) + [0]) + frame,
        "tilted-in-3d": bytes([0, 39, 39, 0, 0, 0, 0, 5]) + bytes([7, 1, 0, 0]) +
            bytes([0] + s16(-600) + [0]) + bytes([1] + s16(-600) + [0]) + bytes([4, 128 + 64, 128, 128]) + frame,
        "staggered-tall-tiles": bytes([3, 5, 49, 1, 0, 0, 0, 6]) + frame,
        "isometric-automatic-z-tilted": bytes([1, 30, 30, 1, 1, 1, 0, 7]) + bytes([7, 1, 0, 0]) +
            bytes([4, 100, 140, 128]) + frame + bytes([5] + s16(-160) + [0]) + frame,
        "hexagonal-skewed-turned": bytes([2, 39, 20, 0, 0, 0, 0, 9]) + bytes([6, 160, 100, 0]) +
            bytes([3, 170, 0, 0]) + bytes([2, 2, 1, 0]) + frame,
        "perspective-camera-ahead": bytes([0, 39, 39, 2, 0, 2, 200, 11]) + bytes([8, 3 | (2 << 2), at(320), at(-200)]) +
            frame + bytes([9, 3, 10, 30]) + bytes([11, 0, 12, 12]) + frame,
        # Found by fuzzing the window-culled fast layer: the middle tile of a 3 x 1 isometric
        # strip left out in the plain view.
        "isometric-strip-plain": bytes([1, 2, 0, 0, 0, 0, 8, 0xDE]),
        "edits-and-sprites-far": bytes([0, 39, 39, 4, 2, 0, 0, 13]) + bytes([2, 3, 1, 0]) + bytes([9, 0xA2, 5, 5]) +
            bytes([10, 0, 6, 6]) + bytes([11, 200, 7, 7]) + frame + bytes([0] + s16(-4000) + [0]) + frame,
    }
    for name, data in seeds.items():
        (folder / name).write_bytes(data)


if __name__ == "__main__":
    tmx_views_seeds(sys.argv[1])
