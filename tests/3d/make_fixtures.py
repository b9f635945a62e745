#!/usr/bin/python3
"""Writes the 3D test models into the folder given as the only argument.

An independent writer of the text (JSON) and binary model bundles and of OBJ
models, so the readers are checked against files they did not produce.
"""
import json
import os
import struct
import sys
import zlib

OUT = sys.argv[1]

IDENTITY = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]


def translation(x, y, z):
    return [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1]


def write(name, data):
    path = os.path.join(OUT, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    mode = "wb" if isinstance(data, bytes) else "w"
    with open(path, mode) as f:
        f.write(data)


def png(width, height, rgba):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    rows = b"".join(b"\x00" + bytes(rgba) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


# ---------------------------------------------------------------- the model
# A quad from (-1,-1) to (1,1) facing +z. Left vertices follow skin bone 0 ("b0"),
# right ones skin bone 1 ("b1"). Bones: root (a node bone) -> b0 -> b1, b1 one unit
# along x from b0, so the bind pose of b1 is translation(1, 0, 0).
# Per vertex: position 3, normal 3, texcoord 2, blend weight 4, blend index 4.
QUAD = []
for (x, y, u, v) in [(-1, -1, 0, 1), (1, -1, 1, 1), (1, 1, 1, 0), (-1, 1, 0, 0)]:
    bone = 0 if x < 0 else 1
    QUAD += [x, y, 0, 0, 0, 1, u, v, 1, 0, 0, 0, bone, 0, 0, 0]
QUAD_INDICES = [0, 1, 2, 0, 2, 3]
ATTRS = [(3, "VERTEX_ATTRIB_POSITION", 0), (3, "VERTEX_ATTRIB_NORMAL", 3), (2, "VERTEX_ATTRIB_TEX_COORD", 2),
         (4, "VERTEX_ATTRIB_BLEND_WEIGHT", 4), (4, "VERTEX_ATTRIB_BLEND_INDEX", 5)]
SKIN_BONES = [("b0", IDENTITY), ("b1", translation(-1, 0, 0))]
# Animation "move": b0 slides from x 0 to x 2, b1 turns 90 degrees about z at the end.
S = 0.7071067690849304
KEYS_B0 = [(0.0, (0, 0, 0, 1), (1, 1, 1), (0, 0, 0)), (1.0, (0, 0, 0, 1), (1, 1, 1), (2, 0, 0))]
KEYS_B1 = [(0.0, (0, 0, 0, 1), (1, 1, 1), (1, 0, 0)), (1.0, (0, 0, S, S), (1, 1, 1), (1, 0, 0))]
LENGTH = 2.0


def json_attrs():
    return [{"size": s, "type": "GL_FLOAT", "attribute": n} for (s, n, _) in ATTRS]


def json_skin():
    return [
        {"id": "skin", "bones": [{"node": n, "bindshape": m} for (n, m) in SKIN_BONES]},
        {"id": "root", "tansform": IDENTITY, "children": [
            {"id": "b0", "tansform": IDENTITY, "children": [
                {"id": "b1", "tansform": translation(1, 0, 0)}]}]},
    ]


def json_keys(keys):
    return [{"keytime": t, "rotation": list(r), "scale": list(s), "translation": list(tr)} for (t, r, s, tr) in keys]


def json_animations():
    return [
        {"id": "other", "length": 9.0, "bones": []},
        {"id": "move", "length": LENGTH, "bones": [
            {"boneId": "b0", "keyframes": json_keys(KEYS_B0)},
            {"boneId": "b1", "keyframes": json_keys(KEYS_B1)}]},
    ]


def text_current(version="0.3", **changes):
    doc = {
        "version": version,
        "meshes": [{"attributes": json_attrs(), "vertices": QUAD,
                    "parts": [{"id": "part0", "type": "TRIANGLES", "indices": QUAD_INDICES}]}],
        "materials": [{"id": "mat0", "textures": [
            {"id": "t0", "filename": "red.png", "type": "DIFFUSE", "wrapModeU": "CLAMP", "wrapModeV": "REPEAT"},
            {"id": "t1", "filename": "alpha.png", "type": "TRANSPARENCY", "wrapModeU": "REPEAT",
             "wrapModeV": "REPEAT"}]}],
        "nodes": [
            {"id": "root", "skeleton": True, "transform": IDENTITY, "children": [
                {"id": "b0", "transform": IDENTITY, "children": [
                    {"id": "b1", "transform": translation(1, 0, 0)}]}]},
            {"id": "quad", "skeleton": False, "transform": IDENTITY, "parts": [
                {"meshpartid": "part0", "materialid": "mat0",
                 "bones": [{"node": n, "transform": m} for (n, m) in SKIN_BONES]}]},
        ],
        "animations": json_animations(),
    }
    doc.update(changes)
    return doc


def text_early(version):
    doc = {
        "version": version,
        "mesh": [{"attributes": json_attrs(), "body": [
            {"vertices": QUAD, "vertexsize": len(QUAD), "indices": QUAD_INDICES, "indexnum": len(QUAD_INDICES)}]}],
        "skin": json_skin(),
        "animation": json_animations(),
    }
    if version == [1, 2]:
        doc["material"] = [{"base": [{"filename": "red.png"}]}]
    else:
        doc["material"] = [{"textures": "red.png"}, {"textures": "alpha.png"}]
    return doc


def write_text():
    write("text/v03.c3t", json.dumps(text_current()))
    write("text/V03CAPS.C3T", json.dumps(text_current()))
    write("text/v12.c3t", json.dumps(text_early([1, 2])))
    write("text/v02.c3t", json.dumps(text_early("0.2")))
    v01 = text_current("0.1")
    del v01["nodes"]
    del v01["meshes"][0]["parts"][0]["id"]
    v01["skin"] = json_skin()
    write("text/v01.c3t", json.dumps(v01))
    write("text/noskin_v01.c3t", json.dumps({k: v for k, v in v01.items() if k != "skin"}))

    # Broken files, each a valid document with one inconsistency.
    zero = text_current()
    zero["meshes"][0]["attributes"] = [{"size": 0, "type": "GL_FLOAT", "attribute": "VERTEX_ATTRIB_POSITION"}]
    write("bad/zero_stride.c3t", json.dumps(zero))
    noattr = text_current()
    noattr["meshes"][0]["attributes"] = []
    write("bad/no_attributes.c3t", json.dumps(noattr))
    past = text_current()
    past["meshes"][0]["parts"][0]["indices"] = [0, 1, 4]
    write("bad/index_past.c3t", json.dumps(past))
    wide = text_current()
    wide["meshes"][0]["parts"][0]["indices"] = [0, 1, 65538]
    write("bad/index_wide.c3t", json.dumps(wide))
    rep = text_early("0.2")
    rep["skin"][1]["children"][0]["children"].append({"id": "b0", "tansform": IDENTITY})
    write("bad/repeated_bone.c3t", json.dumps(rep))
    dup = text_early("0.2")
    dup["skin"][0]["bones"].insert(1, {"node": "b0", "bindshape": IDENTITY})
    write("bad/duplicate_skin_bone.c3t", json.dumps(dup))
    many = text_current()
    names = ["bone%d" % i for i in range(61)]
    chain = None
    for n in reversed(names):
        node = {"id": n, "transform": IDENTITY}
        if chain:
            node["children"] = [chain]
        chain = node
    many["nodes"][0] = {"id": "root", "skeleton": True, "transform": IDENTITY, "children": [chain]}
    many["nodes"][1]["parts"][0]["bones"] = [{"node": n, "transform": IDENTITY} for n in names]
    write("bad/too_many_bones.c3t", json.dumps(many))
    missing = text_current()
    missing["nodes"][1]["parts"][0]["bones"][1]["node"] = "nobody"
    write("bad/unknown_bone.c3t", json.dumps(missing))
    nopart = text_current()
    nopart["nodes"][1]["parts"][0]["meshpartid"] = ""
    write("bad/empty_part_id.c3t", json.dumps(nopart))
    write("bad/not_json.c3t", "{\"version\": \"0.3\", ")
    write("bad/empty.c3t", "")


# ---------------------------------------------------------------- binary bundles

def u8(v):
    return struct.pack("<B", v)


def u16s(vs):
    return struct.pack("<%dH" % len(vs), *vs)


def u32(v):
    return struct.pack("<I", v)


def f32s(vs):
    return struct.pack("<%df" % len(vs), *vs)


def string(s):
    b = s.encode()
    return u32(len(b)) + b


def bundle(major, minor, sections):
    """sections: list of (id, type, bytes); offsets computed from the table size."""
    header = b"C3B\x00" + u8(major) + u8(minor) + u32(len(sections))
    table_size = sum(len(string(i)) + 8 for (i, _, _) in sections)
    offset = len(header) + table_size
    table = b""
    body = b""
    for (sid, kind, data) in sections:
        table += string(sid) + u32(kind) + u32(offset + len(body))
        body += data
    return header + table + body


EARLY_USAGE = {0: 0, 6: 3, 2: 2, 7: 4, 8: 5}


def mesh_early(indices=QUAD_INDICES):
    out = u32(len(ATTRS))
    for (size, _, slot) in ATTRS:
        out += u32(EARLY_USAGE[{0: 0, 3: 6, 2: 2, 4: 7, 5: 8}[slot]]) + u32(size)
    return out + u32(len(QUAD)) + f32s(QUAD) + u32(len(indices)) + u16s(indices)


def mesh_list(indices=QUAD_INDICES, attrs=None):
    attrs = ATTRS if attrs is None else attrs
    out = u32(1) + u32(len(attrs))
    for (size, name, _) in attrs:
        out += u32(size) + string("GL_FLOAT") + string(name)
    return out + u32(len(QUAD)) + f32s(QUAD) + u32(1) + string("part0") + u32(len(indices)) + u16s(indices)


def materials_full():
    out = u32(1) + string("mat0") + f32s([0.0] * 14) + u32(2)
    out += string("t0") + string("red.png") + f32s([0, 0, 1, 1]) + string("DIFFUSE") + string("CLAMP") + string("REPEAT")
    out += string("t1") + string("alpha.png") + f32s([0, 0, 1, 1]) + string("TRANSPARENCY") + string("REPEAT") + string(
        "REPEAT")
    return out


def node(nid, skeleton, transform, parts=(), children=()):
    out = string(nid) + u8(1 if skeleton else 0) + f32s(transform) + u32(len(parts))
    for (mesh_part, material, bones) in parts:
        out += string(mesh_part) + string(material) + u32(len(bones))
        for (n, m) in bones:
            out += string(n) + f32s(m)
        out += u32(1) + u32(2) + struct.pack("<2I", 0, 1)  # one texture mapping, discarded
    out += u32(len(children))
    for c in children:
        out += c
    return out


def nodes_section(bones=SKIN_BONES):
    skeleton = node("root", True, IDENTITY, children=[
        node("b0", False, IDENTITY, children=[node("b1", False, translation(1, 0, 0))])])
    quad = node("quad", False, IDENTITY, parts=[("part0", "mat0", bones)])
    return u32(2) + skeleton + quad


def skin_section(links=None):
    out = string("skin") + f32s(IDENTITY) + u32(len(SKIN_BONES))
    for (n, m) in SKIN_BONES:
        out += string(n) + f32s(m)
    out += string("root") + f32s(IDENTITY)
    # Child before parent on purpose: matrices must land on their own bones.
    links = links if links is not None else [("b1", "b0", translation(1, 0, 0)), ("b0", "root", IDENTITY)]
    out += u32(len(links))
    for (n, p, m) in links:
        out += string(n) + string(p) + f32s(m)
    return out


def animation(aid, flags, length=LENGTH):
    out = string(aid) + f32s([length]) + u32(2)
    for (name, keys) in (("b0", KEYS_B0), ("b1", KEYS_B1)):
        out += string(name) + u32(len(keys))
        for (t, r, s, tr) in keys:
            out += f32s([t])
            if flags:
                # b1 carries rotation and translation only (flags 0b101).
                f = 0b101 if name == "b1" else 0b111
                out += u8(f)
                out += f32s(r) if f & 1 else b""
                out += f32s(s) if f & 2 else b""
                out += f32s(tr) if f & 4 else b""
            else:
                out += f32s(r) + f32s(s) + f32s(tr)
    return out


def write_binary():
    mat01 = string("red.png")
    mat02 = u32(3) + string("red.png") + string("alpha.png") + u32(0)  # the empty third path ends the list
    for minor, mats in ((1, mat01), (2, mat02)):
        write("bin/v0%d.c3b" % minor, bundle(0, minor, [
            ("mesh", 34, mesh_early()), ("mat", 16, mats), ("skin", 36, skin_section()),
            ("anim", 3, animation("move", False))]))
    write("bin/v03.c3b", bundle(0, 3, [
        ("mesh", 34, mesh_list()), ("mat", 16, materials_full()), ("nodes", 2, nodes_section()),
        ("anim", 3, u32(2) + animation("other", False, 9.0) + animation("move", False))]))
    write("bin/v04.c3b", bundle(0, 4, [
        ("mesh", 34, mesh_list()), ("mat", 16, materials_full()), ("nodes", 2, nodes_section()),
        ("anim", 3, u32(1) + animation("move", True))]))
    write("bin/v05.c3b", bundle(0, 5, [
        ("mesh", 34, mesh_list()), ("mat", 16, materials_full()), ("nodes", 2, nodes_section()),
        ("otheranimation", 3, animation("other", True)), ("moveanimation", 3, animation("move", True)),
        ("wronganimation", 3, animation("notwrong", True))]))
    write("bin/count0_v03.c3b", bundle(0, 3, [("mesh", 34, mesh_list()), ("anim", 3, u32(0))]))

    write("bad/index_past.c3b", bundle(0, 5, [
        ("mesh", 34, mesh_list(indices=[0, 1, 7])), ("mat", 16, materials_full()), ("nodes", 2, nodes_section())]))
    write("bad/zero_stride.c3b", bundle(0, 5, [
        ("mesh", 34, u32(1) + u32(1) + u32(0) + string("GL_FLOAT") + string("VERTEX_ATTRIB_POSITION") +
         u32(len(QUAD)) + f32s(QUAD) + u32(1) + string("part0") + u32(3) + u16s([0, 1, 2]))]))
    write("bad/repeated_bone.c3b", bundle(0, 2, [
        ("mesh", 34, mesh_early()), ("mat", 16, mat01),
        ("skin", 36, skin_section(links=[("b0", "root", IDENTITY), ("b1", "b0", IDENTITY), ("b0", "b1", IDENTITY)]))]))
    write("bad/cycle.c3b", bundle(0, 2, [
        ("mesh", 34, mesh_early()), ("mat", 16, mat01),
        ("skin", 36, skin_section(links=[("b0", "b1", IDENTITY), ("b1", "b0", IDENTITY)]))]))
    write("bad/huge_count.c3b", bundle(0, 5, [
        ("mesh", 34, u32(1) + u32(1) + u32(3) + string("GL_FLOAT") + string("VERTEX_ATTRIB_POSITION") +
         u32(0x3FFFFFFF) + f32s([0, 0, 0]))]))
    write("bad/bad_magic.c3b", b"C3X\x00" + bytes(20))
    write("bad/empty_ref_id.c3b", b"C3B\x00\x00\x05" + u32(1) + u32(0) + u32(34) + u32(0))


# ---------------------------------------------------------------- OBJ models

CUBE_OBJ = """# a unit cube, one face per quad
mtllib cube.mtl
o Cube
v -1 -1 1
v 1 -1 1
v 1 1 1
v -1 1 1
v -1 -1 -1
v 1 -1 -1
v 1 1 -1
v -1 1 -1
vt 0 0
vt 1 0
vt 1 1
vt 0 1
vn 0 0 1
vn 0 0 -1
vn 1 0 0
vn -1 0 0
vn 0 1 0
vn 0 -1 0
usemtl red
f 1/1/1 2/2/1 3/3/1 4/4/1
f 6/1/2 5/2/2 8/3/2 7/4/2
f 2/1/3 6/2/3 7/3/3 3/4/3
f 5/1/4 1/2/4 4/3/4 8/4/4
f 4/1/5 3/2/5 7/3/5 8/4/5
f 5/1/6 6/2/6 2/3/6 1/4/6
"""

CUBE_MTL = """newmtl red\r
Kd 1 1 1\r
Ns 1.23456789e2\r
map_Kd red.png\r
custom_key some value\r
newmtl red\r
map_Kd blue.png\r
"""


def write_obj():
    write("objs/cube.obj", CUBE_OBJ)
    write("objs/cube.mtl", CUBE_MTL)
    write("objs/red.png", png(2, 2, (255, 0, 0, 255)))
    write("text/red.png", png(2, 2, (255, 0, 0, 255)))
    write("text/alpha.png", png(2, 2, (255, 255, 255, 128)))
    write("bin/red.png", png(2, 2, (255, 0, 0, 255)))
    write("bin/alpha.png", png(2, 2, (255, 255, 255, 128)))
    write("billboard.png", png(16, 16, (0, 255, 0, 255)))

    # The edge cases of the reader in one file each.
    write("objs/forms.obj", "\n".join([
        "v 0 0 0", "v 1 0 0", "v 1 1 0", "v 0 1 0",
        "vt 0 0", "vt 1 0", "vn 0 0 1",
        "f 1 2 3 4",
        "g second extra",
        "f -4//1 -3//1 -2//1",
        "g ",
        "f 1/1 2/2 3/1",
        "o shared",
        "f 1 2 3",
        "f 1 2",
        ""]))
    write("objs/numbers.obj", "v 1.23456789e-05 -2.5E+2 +3\nf 1 1 1\n")
    long_comment = "# " + "x" * 20000
    write("objs/longline.obj", "v 0 0 0\nv 1 0 0\n" + long_comment + "\nv 0 1 0\nf 1 2 3\n")
    write("objs/out_of_range.obj", "v 0 0 0\nv 1 0 0\nf 1 2 9\n")
    write("objs/escape.obj", "mtllib ../secret.mtl\nmtllib /etc/passwd\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n")
    write("objs/missing_mtl.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nmtllib nothere.mtl\nf 1 3 2\n")
    write("secret.mtl", "newmtl stolen\nmap_Kd stolen.png\n")
    write("objs/crlf.obj", "mtllib cube.mtl\r\nv 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nusemtl red\r\nf 1 2 3\r\n")


os.makedirs(OUT, exist_ok=True)
write_text()
write_binary()
write_obj()
