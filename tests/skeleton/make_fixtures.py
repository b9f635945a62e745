"""Writes the skeleton test fixtures into the folder given: a small atlas page
(PNG written here), its atlas text, a skeleton with three bones, a region and a
mesh, two animations and an event, and malformed variants of both files."""
import json
import os
import struct
import sys
import zlib


def png(path, width, height, pixel):
    rows = b""
    for y in range(height):
        rows += b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def page_pixel(x, y):
    # body region (left) red, cape region (right) green, the lower half blue.
    if y >= 32:
        return (0, 0, 255, 255)
    return (255, 0, 0, 255) if x < 32 else (0, 255, 0, 255)


ATLAS = """
hero.png
size: 64,64
format: RGBA8888
filter: Linear,Linear
repeat: none
body
  rotate: false
  xy: 0, 0
  size: 32, 32
  orig: 32, 32
  offset: 0, 0
  index: -1
cape
  rotate: false
  xy: 32, 0
  size: 32, 32
  orig: 32, 32
  offset: 0, 0
  index: -1
"""

SKELETON = {
    "skeleton": {"spine": "3.x", "width": 80, "height": 60},
    "bones": [
        {"name": "root"},
        {"name": "hip", "parent": "root", "x": 10, "y": 20},
        {"name": "arm", "parent": "hip", "x": 40, "y": 0, "rotation": 90, "length": 20},
    ],
    "slots": [
        {"name": "body", "bone": "hip", "attachment": "body"},
        {"name": "cape", "bone": "arm", "attachment": "cape"},
    ],
    "skins": {
        "default": {
            "body": {"body": {"x": 0, "y": 0, "width": 32, "height": 32}},
            "cape": {
                "cape": {
                    "type": "mesh",
                    "uvs": [0, 1, 1, 1, 1, 0, 0, 0],
                    "triangles": [0, 1, 2, 2, 3, 0],
                    "vertices": [0, 0, 20, 0, 20, 20, 0, 20],
                    "hull": 4,
                    "width": 20,
                    "height": 20,
                }
            },
        }
    },
    "events": {"step": {"int": 1, "float": 0.5, "string": "left"}},
    "animations": {
        "walk": {
            "bones": {
                "hip": {
                    "rotate": [{"time": 0, "angle": 0}, {"time": 1, "angle": 90}],
                    "translate": [{"time": 0, "x": 0, "y": 0}, {"time": 1, "x": 10, "y": -20}],
                },
                "arm": {"scale": [{"time": 0, "x": 1, "y": 1}, {"time": 1, "x": 2, "y": 1}]},
            },
            "events": [{"time": 0.5, "name": "step", "int": 7}],
        },
        "jump": {
            "bones": {"hip": {"rotate": [{"time": 0, "angle": -30, "curve": "stepped"}, {"time": 0.5, "angle": -30}]}},
            "slots": {
                "body": {"color": [{"time": 0, "color": "ff000080"}]},
                "cape": {"attachment": [{"time": 0.25, "name": None}]},
            },
        },
    },
}


# Constraints, shear, deform and draw order over the same atlas. The red region and
# the green mesh overlap on [0, 16] squared around the root; the green one draws last.
SQUARE = [0, 0, 20, 0, 20, 20, 0, 20]
RIG = {
    "skeleton": {"spine": "3.x", "width": 100, "height": 100},
    "bones": [
        {"name": "root"},
        {"name": "upper", "parent": "root", "length": 50},
        {"name": "lower", "parent": "upper", "x": 50, "length": 50},
        {"name": "goal", "parent": "root", "x": 60, "y": 60},
        {"name": "pointer", "parent": "root", "x": -40, "length": 10},
        {"name": "spot", "parent": "root", "x": -40, "y": 30},
        {"name": "leader", "parent": "root", "x": 20, "y": -60, "rotation": 30, "scaleX": 2},
        {"name": "follower", "parent": "root", "y": -50},
        {"name": "tail", "parent": "follower", "x": 10},
        {"name": "sheared", "parent": "root"},
    ],
    "slots": [
        {"name": "red", "bone": "root", "attachment": "body"},
        {"name": "green", "bone": "root", "attachment": "cape"},
        {"name": "bound", "bone": "root", "attachment": "cape"},
    ],
    "ik": [
        {"name": "arm", "order": 0, "bones": ["upper", "lower"], "target": "goal", "bendPositive": True},
        {"name": "point", "order": 1, "bones": ["pointer"], "target": "spot"},
    ],
    "transform": [
        {"name": "follow", "order": 2, "bones": ["follower"], "target": "leader", "rotation": 10, "x": 5,
         "scaleMix": 0.5, "shearMix": 0},
    ],
    "skins": {
        "default": {
            "red": {"body": {"width": 32, "height": 32}},
            "green": {"cape": {"type": "mesh", "uvs": [0, 1, 1, 1, 1, 0, 0, 0], "triangles": [0, 1, 2, 2, 3, 0],
                               "vertices": SQUARE, "hull": 4}},
            # The same square bound to the root by weights, so its deform keys are per weight.
            "bound": {"cape": {"type": "mesh", "uvs": [0, 1, 1, 1, 1, 0, 0, 0], "triangles": [0, 1, 2, 2, 3, 0],
                               "vertices": [1, 0, 100, 0, 1, 1, 0, 120, 0, 1, 1, 0, 120, 20, 1, 1, 0, 100, 20, 1],
                               "hull": 4}},
        }
    },
    "animations": {
        "shear": {"bones": {"sheared": {"shear": [{"time": 0, "x": 0, "y": 0}, {"time": 1, "x": 0, "y": 30}]}}},
        "bend": {"ik": {"arm": [{"time": 0, "mix": 1}, {"time": 1, "mix": 0, "bendPositive": False}]}},
        "loosen": {"transform": {"follow": [{"time": 0, "rotateMix": 0, "translateMix": 0, "scaleMix": 0}]}},
        "reorder": {"drawOrder": [{"time": 0.5, "offsets": [{"slot": "red", "offset": 1}]}, {"time": 1}]},
        "stretch": {"deform": {"default": {
            "green": {"cape": [{"time": 0}, {"time": 1, "offset": 4, "vertices": [10, 10]}]},
            "bound": {"cape": [{"time": 0}, {"time": 1, "offset": 4, "vertices": [10, 10]}]},
        }}},
    },
}


def variant(change, base=None):
    data = json.loads(json.dumps(base or SKELETON))
    change(data)
    return json.dumps(data)


def rig_variant(change):
    return variant(change, RIG)


def set_anim(name, body):
    return lambda d: d["animations"].update({name: body})


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    png(os.path.join(out, "hero.png"), 64, 64, page_pixel)
    with open(os.path.join(out, "hero.atlas"), "w") as f:
        f.write(ATLAS)
    with open(os.path.join(out, "hero.json"), "w") as f:
        json.dump(SKELETON, f, indent=1)

    # The cape bound half to the hip and half to the arm, at places where both agree.
    weighted = [2, 1, 40, 0, 0.5, 2, 0, 0, 0.5,
                2, 1, 40, 20, 0.5, 2, 20, 0, 0.5,
                1, 2, 20, 20, 1,
                1, 1, 20, 20, 1]
    # Its "nudge" key moves one weight alone: the second vertex's weight on the hip.
    def weigh(d):
        d["skins"]["default"]["cape"]["cape"].update(vertices=weighted)
        d["animations"]["nudge"] = {"deform": {"default": {"cape": {"cape": [
            {"time": 0, "offset": 4, "vertices": [10, 0]}]}}}}
    with open(os.path.join(out, "weighted.json"), "w") as f:
        f.write(variant(weigh))

    text = json.dumps(SKELETON)
    bad_json = {
        "truncated.json": text[: len(text) // 2],
        "trailing.json": text + " {}",
        "not_object.json": "[1, 2, 3]",
        "bone_parent_later.json": variant(lambda d: d["bones"].insert(0, d["bones"].pop(2))),
        "slot_without_bone.json": variant(lambda d: d["slots"][0].update(bone="tail")),
        "triangle_past_vertices.json": variant(
            lambda d: d["skins"]["default"]["cape"]["cape"].update(triangles=[0, 1, 4])),
        "weights_past_data.json": variant(
            lambda d: d["skins"]["default"]["cape"]["cape"].update(vertices=[1, 1, 0, 0, 1, 2, 1])),
        "weight_names_missing_bone.json": variant(
            lambda d: d["skins"]["default"]["cape"]["cape"].update(
                vertices=[1, 9, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 0, 0, 1])),
        "weight_count_huge.json": variant(
            lambda d: d["skins"]["default"]["cape"]["cape"].update(vertices=[1e30, 0, 0, 0, 1])),
        "weight_bone_huge.json": variant(
            lambda d: d["skins"]["default"]["cape"]["cape"].update(
                vertices=[1, 3e9, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 0, 0, 1])),
        "region_not_in_atlas.json": variant(lambda d: d["skins"]["default"]["body"]["body"].update(path="head")),
        "unknown_event.json": variant(lambda d: d["animations"]["walk"]["events"][0].update(name="jumpstep")),
        "keys_out_of_order.json": variant(
            lambda d: d["animations"]["walk"]["bones"]["hip"]["rotate"].reverse()),
        "angle_is_text.json": variant(
            lambda d: d["animations"]["walk"]["bones"]["hip"]["rotate"][0].update(angle="ninety")),
        "bad_colour.json": variant(lambda d: d["slots"][0].update(color="ff00zz00")),
    }
    with open(os.path.join(out, "rig.json"), "w") as f:
        json.dump(RIG, f, indent=1)
    bad_json.update({
        "path_constraint.json": rig_variant(lambda d: d.update(path=[{"name": "p", "bones": ["upper"]}])),
        "path_timeline.json": rig_variant(set_anim("walk", {"paths": {"p": {"position": [{"time": 0}]}}})),
        "clipping.json": rig_variant(lambda d: d["skins"]["default"]["red"].update(
            clip={"type": "clipping", "end": "green", "vertices": SQUARE})),
        "two_colour.json": rig_variant(set_anim("tint", {"slots": {"red": {"twoColor": [{"time": 0}]}}})),
        "wobble.json": rig_variant(set_anim("wobble", {"bones": {"upper": {"wobble": [{"time": 0}]}}})),
        "ik_three_bones.json": rig_variant(lambda d: d["ik"][0].update(bones=["root", "upper", "lower"])),
        "ik_not_child.json": rig_variant(lambda d: d["ik"][0].update(bones=["upper", "pointer"])),
        "ik_target_below.json": rig_variant(lambda d: d["ik"][0].update(target="lower")),
        "local_transform.json": rig_variant(lambda d: d["transform"][0].update(local=True)),
        "deform_past_mesh.json": rig_variant(set_anim("grow", {"deform": {"default": {"green": {"cape": [
            {"time": 0, "offset": 6, "vertices": [1, 2, 3]}]}}}})),
        "draw_order_off.json": rig_variant(set_anim("shuffle", {"drawOrder": [
            {"time": 0, "offsets": [{"slot": "green", "offset": 5}]}]})),
        # The offset added to the slot's place would pass int's range before the check.
        "draw_order_offset_huge.json": rig_variant(set_anim("shuffle", {"drawOrder": [
            {"time": 0, "offsets": [{"slot": "green", "offset": 2147483647}]}]})),
    })
    # The last key at 1e-30 s: a second played is 1e30 loops.
    with open(os.path.join(out, "tiny_duration.json"), "w") as f:
        f.write(rig_variant(set_anim("flicker", {"bones": {"upper": {"rotate": [
            {"time": 0, "angle": 0}, {"time": 1e-30, "angle": 10}]}}})))
    for name, body in bad_json.items():
        with open(os.path.join(out, name), "w") as f:
            f.write(body)

    bad_atlas = {
        "bad_xy.atlas": ATLAS.replace("xy: 32, 0", "xy: 32, zero"),
        "outside_page.atlas": ATLAS.replace("xy: 32, 0", "xy: 48, 0"),
        "no_size.atlas": ATLAS.replace("  size: 32, 32\n  orig: 32, 32\n  offset: 0, 0\n  index: -1\n", "", 1),
        "three_numbers.atlas": ATLAS.replace("size: 64,64", "size: 64,64,64"),
        "missing_image.atlas": ATLAS.replace("hero.png", "nothere.png"),
        "escaping_image.atlas": ATLAS.replace("hero.png", "../hero.png"),
        "binary.atlas": ATLAS.replace("body\n", "bo\x00dy\n", 1),
    }
    for name, body in bad_atlas.items():
        with open(os.path.join(out, name), "w") as f:
            f.write(body)


main()
