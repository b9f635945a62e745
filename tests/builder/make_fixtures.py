"""Writes the builder test documents (".ccbi") with a small writer of the format, and the
images, sprite sheet and bitmap font they name.

Usage: make_fixtures.py OUT_DIR   (files go to OUT_DIR/builder)
"""
import struct
import sys
import zlib
from pathlib import Path

# Property type codes.
POSITION, SIZE, POINT, POINT_LOCK, SCALE, DEGREES, INTEGER, FLOAT, FLOAT_VAR, FLAG = range(10)
SPRITEFRAME, TEXTURE, BYTE, COLOR3, COLOR4F_VAR, FLIP, BLEND, FNT_FILE, TEXT, FONT_TTF = range(10, 20)
INTEGER_LABELED, BLOCK, ANIMATION, CCB_FILE, STRING, BLOCK_CONTROL, FLOAT_SCALE, FLOAT_XY = range(20, 28)


def bits_of(v):
    """The bit-packed form of a raw value v >= 1, padded to whole bytes."""
    n = v.bit_length() - 1
    bits = [0] * n + [1] + [(v >> (n - 1 - i)) & 1 for i in range(n)]
    out = bytearray((len(bits) + 7) // 8)
    for i, bit in enumerate(bits):
        if bit:
            out[i // 8] |= 1 << (i % 8)
    return bytes(out)


def uint(n):
    return bits_of(n + 1)


def sint(n):
    return bits_of(2 * n + 1 if n >= 0 else -2 * n)


def flt(x):
    special = {0.0: 0, 1.0: 1, -1.0: 2, 0.5: 3}
    if x in special:
        return bytes([special[x]])
    if float(x).is_integer() and abs(x) < 1000:
        return b"\x04" + sint(int(x))
    return b"\x05" + struct.pack("<f", x)


def boolean(b):
    return b"\x01" if b else b"\x00"


def byte(b):
    return bytes([b])


def utf8(text):
    data = text.encode("utf-8")
    return struct.pack(">H", len(data)) + data


class Writer:
    """Collects the string cache while a document body is written."""

    def __init__(self, script_controlled=False):
        self.strings = []
        self.script_controlled = script_controlled

    def s(self, text):
        if text not in self.strings:
            self.strings.append(text)
        return uint(self.strings.index(text))

    def prop(self, kind, name, value, platform=0):
        return (kind, name, value, platform)

    def keyframe(self, time, easing, value=b"", opt=None):
        out = flt(time) + uint(easing)
        if 2 <= easing <= 7:
            out += flt(opt if opt is not None else 1.0)
        return out + value

    def node(self, cls, props=(), extra=(), children=(), member=None, anims=(), controller=""):
        out = self.s(cls)
        if self.script_controlled:
            out += self.s(controller)
        if member:
            out += uint(member[0]) + self.s(member[1])
        else:
            out += uint(0)
        out += uint(len(anims))
        for seq_id, tracks in anims:
            out += uint(seq_id) + uint(len(tracks))
            for name, kind, keyframes in tracks:
                out += self.s(name) + uint(kind) + uint(len(keyframes)) + b"".join(keyframes)
        out += uint(len(props)) + uint(len(extra))
        for kind, name, value, platform in list(props) + list(extra):
            out += uint(kind) + self.s(name) + byte(platform) + value
        out += uint(len(children)) + b"".join(children)
        return out

    def sequence(self, duration, name, seq_id, chained=-1, callbacks=(), sounds=()):
        out = flt(duration) + self.s(name) + uint(seq_id) + sint(chained)
        out += uint(len(callbacks))
        for time, callback, target in callbacks:
            out += flt(time) + self.s(callback) + uint(target)
        out += uint(len(sounds))
        for time, sound, pitch, pan, gain in sounds:
            out += flt(time) + self.s(sound) + flt(pitch) + flt(pan) + flt(gain)
        return out

    def document(self, root, sequences=(), autoplay=-1):
        body = uint(len(sequences)) + b"".join(sequences) + sint(autoplay) + root
        cache = uint(len(self.strings)) + b"".join(utf8(t) for t in self.strings)
        return b"ibcc" + uint(5) + boolean(self.script_controlled) + cache + body


# ---- value helpers


def pos(w, x, y, kind=0):
    return flt(x) + flt(y) + uint(kind)


def pair(x, y):
    return flt(x) + flt(y)


def colour(r, g, b):
    return bytes([r, g, b])


def frame(w, sheet, name):
    return w.s(sheet) + w.s(name)


# ---- documents


def all_properties():
    w = Writer()
    p = w.prop
    plain = w.node("TPNode", props=[
        p(POSITION, "position", pos(w, 10, 20, 1)),
        p(SIZE, "contentSize", pos(w, 50, 10, 2)),
        p(POINT, "anchorPoint", pair(0.25, 0.75)),
        p(POINT_LOCK, "lockedPoint", pair(3, 4)),
        p(SCALE, "scale", pos(w, 2, 3, 1)),
        p(DEGREES, "rotation", flt(30)),
        p(DEGREES, "rotationX", flt(5)),
        p(DEGREES, "rotationY", flt(6)),
        p(FLOAT_XY, "skew", pair(7, 8)),
        p(INTEGER, "tag", sint(42)),
        p(INTEGER, "level", sint(-3)),
        p(FLAG, "visible", boolean(True)),
        p(FLAG, "visible", boolean(False), platform=2),
        p(FLAG, "ignoreAnchorPointForPosition", boolean(True)),
        p(FLAG, "isBoss", boolean(True)),
        p(FLOAT, "opacityMultiplier", flt(0.25)),
        p(STRING, "note", w.s("hello")),
        p(ANIMATION, "walk", w.s("anims/walk.plist") + w.s("walk")),
    ], member=(2, "plainNode"))
    layer_colour = w.node("TPLayerColor", props=[
        p(COLOR3, "color", colour(10, 20, 30)),
        p(BYTE, "opacity", byte(128)),
        p(BLEND, "blendFunc", uint(1) + uint(0x303)),
        p(FLAG, "isMouseEnabled", boolean(True)),
        p(FLAG, "isKeyboardEnabled", boolean(True)),
    ])
    gradient = w.node("TPLayerGradient", props=[
        p(COLOR3, "startColor", colour(255, 0, 0)),
        p(COLOR3, "endColor", colour(0, 0, 255)),
        p(BYTE, "startOpacity", byte(200)),
        p(BYTE, "endOpacity", byte(100)),
        p(POINT, "vector", pair(1, 0)),
        p(POINT, "anchorPoint", pair(0.5, 0.5)),
        p(BLEND, "blendFunc", uint(0x302) + uint(0x303)),
    ])
    sprite = w.node("TPSprite", props=[
        p(SPRITEFRAME, "displayFrame", frame(w, "sheet.plist", "f1.png")),
        p(FLIP, "flip", boolean(True) + boolean(False)),
        p(COLOR3, "color", colour(1, 2, 3)),
        p(BYTE, "opacity", byte(77)),
        p(BLEND, "blendFunc", uint(1) + uint(1)),
    ])
    sprite_file = w.node("TPSprite", props=[p(SPRITEFRAME, "displayFrame", frame(w, "", "pic.png"))])
    bm = w.node("TPLabelBMFont", props=[
        p(FNT_FILE, "fntFile", w.s("font.fnt")),
        p(TEXT, "string", w.s("AB")),
        p(COLOR3, "color", colour(9, 8, 7)),
    ])
    ttf = w.node("TPLabelTTF", props=[
        p(FONT_TTF, "fontName", w.s("DejaVu Sans")),
        p(FLOAT_SCALE, "fontSize", flt(12) + uint(1)),
        p(TEXT, "string", w.s("Hi")),
        p(INTEGER_LABELED, "horizontalAlignment", sint(2)),
        p(INTEGER_LABELED, "verticalAlignment", sint(1)),
        p(SIZE, "dimensions", pos(w, 120.7, 40.2, 0)),
    ])
    nine = w.node("TPScale9Sprite", props=[
        p(SPRITEFRAME, "spriteFrame", frame(w, "sheet.plist", "f2.png")),
        p(SIZE, "contentSize", pos(w, 10, 10, 0)),
        p(SIZE, "preferedSize", pos(w, 60, 30, 0)),
        p(FLOAT, "insetLeft", flt(2)),
        p(FLOAT, "insetTop", flt(3)),
        p(FLOAT, "insetRight", flt(4)),
        p(FLOAT, "insetBottom", flt(5)),
        p(BLEND, "blendFunc", uint(1) + uint(1)),
        p(COLOR3, "color", colour(50, 60, 70)),
    ])
    scroll = w.node("TPScrollView", props=[
        p(SIZE, "contentSize", pos(w, 80, 40, 0)),
        p(FLAG, "clipsToBounds", boolean(False)),
        p(FLAG, "bounces", boolean(False)),
        p(INTEGER_LABELED, "direction", sint(1)),
        p(FLOAT, "scale", flt(2)),
        p(CCB_FILE, "container", w.s("container.tpb")),
    ])
    item = w.node("TPMenuItemImage", props=[
        p(SPRITEFRAME, "normalSpriteFrame", frame(w, "sheet.plist", "f1.png")),
        p(SPRITEFRAME, "selectedSpriteFrame", frame(w, "sheet.plist", "f2.png")),
        p(FLAG, "isEnabled", boolean(False)),
        p(BLOCK, "block", w.s("onItem") + uint(2)),
    ], member=(2, "item"))
    menu = w.node("TPMenu", props=[p(FLAG, "isTouchEnabled", boolean(True))], children=[item])
    button = w.node("TPControlButton", props=[
        p(STRING, "title|1", w.s("Go")),
        p(STRING, "title|3", w.s("OK")),
        p(STRING, "title|4", w.s("odd")),
        p(FONT_TTF, "titleTTF|1", w.s("DejaVu Sans")),
        p(FLOAT_SCALE, "titleTTFSize|1", flt(18) + uint(0)),
        p(COLOR3, "titleColor|1", colour(200, 100, 50)),
        p(SPRITEFRAME, "backgroundSpriteFrame|1", frame(w, "sheet.plist", "f2.png")),
        p(POINT, "labelAnchorPoint", pair(0.5, 0.25)),
        p(SIZE, "preferedSize", pos(w, 90, 30, 0)),
        p(FLAG, "zoomOnTouchDown", boolean(False)),
        p(FLAG, "enabled", boolean(True)),
        p(BLOCK_CONTROL, "tpControl", w.s("onButton") + uint(2) + uint(1 << 5)),
    ], member=(2, "button"))
    particles = w.node("TPParticleSystemQuad", props=[
        p(INTEGER_LABELED, "emitterMode", sint(1)),
        p(POINT, "posVar", pair(3, 4)),
        p(POINT, "gravity", pair(0, -10)),
        # The total recomputes the rate from the life, so it comes first.
        p(INTEGER, "totalParticles", sint(50)),
        p(FLOAT_VAR, "life", pair(2, 0.5)),
        p(FLOAT, "emissionRate", flt(25)),
        p(FLOAT, "duration", flt(-1)),
        p(FLOAT_VAR, "startRadius", pair(10, 1)),
        p(FLOAT_VAR, "rotatePerSecond", pair(90, 9)),
        p(COLOR4F_VAR, "startColor", b"".join(flt(v) for v in (1, 0.5, 0, 1, 0, 0, 0.5, 0))),
        p(COLOR4F_VAR, "endColor", b"".join(flt(v) for v in (0, 0, 1, 0.5, 0, 0, 0, 0))),
        p(BLEND, "blendFunc", uint(0x302) + uint(1)),
        p(TEXTURE, "texture", w.s("pic.png")),
    ])
    nested = w.node("TPBFile", props=[
        p(POSITION, "position", pos(w, 5, 6, 0)),
        p(DEGREES, "rotation", flt(45)),
        p(SCALE, "scale", pos(w, 1.5, 2.5, 0)),
        p(INTEGER, "tag", sint(7)),
        p(FLAG, "visible", boolean(False)),
        p(CCB_FILE, "tpbFile", w.s("sub.tpb")),
    ], extra=[
        p(FLOAT_XY, "skew", pair(3, 4)),
        p(POINT, "anchorPoint", pair(1, 1)),
    ])
    root = w.node("TPLayer", props=[
        p(SIZE, "contentSize", pos(w, 100, 50, 0)),
        p(FLAG, "isTouchEnabled", boolean(True)),
        p(FLAG, "isAccelerometerEnabled", boolean(False)),
    ], children=[plain, layer_colour, gradient, sprite, sprite_file, bm, ttf, nine, scroll, menu, button, particles,
                 nested])
    return w.document(root)


def sub_document():
    w = Writer()
    # Its root lets an embedding document override "anchorPoint" only.
    root = w.node("TPSprite", props=[w.prop(SPRITEFRAME, "displayFrame", frame(w, "", "pic.png"))],
                  extra=[w.prop(POINT, "anchorPoint", pair(0, 0))])
    return w.document(root)


def container_document():
    w = Writer()
    return w.document(w.node("TPLayer", props=[w.prop(SIZE, "contentSize", pos(w, 200, 300, 0))]))


def button_document():
    """One button whose long title decides its background's width."""
    w = Writer()
    p = w.prop
    button = w.node("TPControlButton", props=[
        p(POSITION, "position", pos(w, 32, 32, 0)),
        p(STRING, "title|1", w.s("Wide")),
        p(FONT_TTF, "titleTTF|1", w.s("DejaVu Sans")),
        p(FLOAT_SCALE, "titleTTFSize|1", flt(10) + uint(0)),
        p(COLOR3, "titleColor|1", colour(0, 0, 0)),
        p(SPRITEFRAME, "backgroundSpriteFrame|1", frame(w, "sheet.plist", "f2.png")),
        p(FLAG, "zoomOnTouchDown", boolean(False)),
    ])
    return w.document(w.node("TPNode", children=[button]))


def nesting(name, target):
    """A document whose only child embeds target."""
    w = Writer()
    child = w.node("TPBFile", props=[w.prop(CCB_FILE, "tpbFile", w.s(target))])
    return w.document(w.node("TPNode", children=[child]))


def deep_nodes(depth):
    w = Writer()
    node = w.node("TPNode")
    for _ in range(depth):
        node = w.node("TPNode", children=[node])
    return w.document(node)


def animation_document():
    w = Writer()
    kf = w.keyframe
    mover = w.node("TPSprite", props=[
        w.prop(POSITION, "position", pos(w, 10, 10, 0)),
        w.prop(BYTE, "opacity", byte(200)),
        w.prop(FLAG, "visible", boolean(True)),
        w.prop(DEGREES, "rotation", flt(350)),
        w.prop(SCALE, "scale", pos(w, 1, 1, 1)),
        w.prop(COLOR3, "color", colour(255, 255, 255)),
        w.prop(SPRITEFRAME, "displayFrame", frame(w, "sheet.plist", "f1.png")),
    ], anims=[
        (0, [
            ("position", POSITION, [kf(1, 1, pair(0, 0)), kf(3, 1, pair(100, 50))]),
            ("visible", FLAG, [kf(0, 5, boolean(True), 0.3), kf(2, 5, boolean(False), 0.3)]),
            ("rotation", DEGREES, [kf(0, 1, flt(350)), kf(1, 1, flt(10))]),
            ("scale", SCALE, [kf(0, 14, pair(1, 0.5)), kf(1, 1, pair(1, 0.5))]),
            ("color", COLOR3, [kf(0, 0, colour(10, 20, 30)), kf(1, 1, colour(90, 80, 70))]),
            ("displayFrame", SPRITEFRAME, [kf(0, 0, frame(w, "sheet.plist", "f2.png"))]),
        ]),
        (1, [
            ("opacity", BYTE, [kf(0, 1, byte(10)), kf(1, 1, byte(250))]),
        ]),
    ], member=(1, "mover"))
    root = w.node("TPNode", props=[w.prop(SIZE, "contentSize", pos(w, 100, 50, 0))], children=[mover])
    seqs = [
        w.sequence(3, "walk", 0, -1, callbacks=[(0.5, "onHalf", 1), (2, "onOwner", 2)],
                   sounds=[(1, "step.wav", 2.0, -1.0, 0.5)]),
        w.sequence(1, "fade", 1, 1),
        w.sequence(0.5, "chain", 2, 1),
    ]
    return w.document(root, seqs, autoplay=-1)


def easing_document():
    """One node per easing code (and one past the last), each moving x from 0 to 100 in a second."""
    w = Writer()
    kf = w.keyframe
    opts = {2: 2.0, 3: 2.0, 4: 2.0, 5: 0.3, 6: 0.3, 7: 0.3}
    movers = [
        w.node("TPNode", props=[w.prop(POSITION, "position", pos(w, 0, 0, 0))], anims=[
            (0, [("position", POSITION, [kf(0, code, pair(0, 0), opts.get(code)), kf(1, 1, pair(100, 0))])]),
        ])
        for code in range(15)
    ]
    root = w.node("TPNode", children=movers)
    return w.document(root, [w.sequence(1, "ease", 0)], autoplay=-1)


def script_document():
    w = Writer(script_controlled=True)
    item = w.node("TPMenuItemImage", props=[w.prop(BLOCK, "block", w.s("onOwnerItem") + uint(2))], member=(2, "item"))
    item2 = w.node("TPMenuItemImage", props=[w.prop(BLOCK, "block", w.s("onDocItem") + uint(1))], member=(1, "docItem"))
    button = w.node("TPControlButton", props=[w.prop(BLOCK_CONTROL, "tpControl", w.s("onPress") + uint(1) + uint(3))])
    menu = w.node("TPMenu", children=[item, item2])
    root = w.node("TPLayer", children=[menu, button], controller="MainController")
    seqs = [w.sequence(1, "intro", 0, -1, callbacks=[(0.5, "done", 1), (0.75, "tick", 2)])]
    return w.document(root, seqs, autoplay=0)


def self_outlet_document():
    """A script-controlled document whose root is its own outlet and callback node."""
    w = Writer(script_controlled=True)
    root = w.node("TPMenuItemImage", props=[w.prop(BLOCK, "block", w.s("onRoot") + uint(1))], member=(1, "self"))
    return w.document(root)


def png(path, width, height, rgba=(255, 255, 255, 255)):
    rows = (b"\x00" + bytes(rgba) * width) * height

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) +
                     chunk(b"IEND", b""))


def sheet(path):
    frames = {"f1.png": (0, 0, 8, 8), "f2.png": (8, 0, 8, 8)}
    body = "".join(
        "<key>%s</key><dict><key>frame</key><string>{{%d,%d},{%d,%d}}</string>"
        "<key>offset</key><string>{0,0}</string><key>rotated</key><false/>"
        "<key>sourceSize</key><string>{%d,%d}</string></dict>" % (n, x, y, fw, fh, fw, fh)
        for n, (x, y, fw, fh) in frames.items())
    path.write_text('<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict><key>frames</key><dict>' +
                    body + "</dict><key>metadata</key><dict><key>format</key><integer>2</integer>"
                    "<key>textureFileName</key><string>sheet.png</string></dict></dict></plist>\n")


def font(path):
    path.write_text('info face="t" size=8\ncommon lineHeight=8 base=7 scaleW=16 scaleH=8 pages=1\n'
                    'page id=0 file="sheet.png"\nchars count=2\n'
                    'char id=65 x=0 y=0 width=8 height=8 xoffset=0 yoffset=0 xadvance=8 page=0\n'
                    'char id=66 x=8 y=0 width=8 height=8 xoffset=0 yoffset=0 xadvance=8 page=0\n')


def documents():
    """Every test document by file name."""
    docs = {
        "all_props.ccbi": all_properties(),
        "sub.ccbi": sub_document(),
        "container.ccbi": container_document(),
        "button.ccbi": button_document(),
        "self.ccbi": nesting("self", "self"),
        "loop_a.ccbi": nesting("loop_a", "loop_b"),
        "loop_b.ccbi": nesting("loop_b", "loop_a"),
        "deep_nodes.ccbi": deep_nodes(300),
        "anim.ccbi": animation_document(),
        "easings.ccbi": easing_document(),
        "script.ccbi": script_document(),
        "self_outlet.ccbi": self_outlet_document(),
    }
    for i in range(20):
        docs["chain%d.ccbi" % i] = nesting("chain%d" % i, "chain%d" % (i + 1))
    docs["chain20.ccbi"] = container_document()
    return docs


def main(out):
    out = Path(out) / "builder"
    out.mkdir(parents=True, exist_ok=True)
    for name, data in documents().items():
        (out / name).write_bytes(data)
    png(out / "pic.png", 4, 2)
    png(out / "sheet.png", 16, 8)
    sheet(out / "sheet.plist")
    font(out / "font.fnt")


if __name__ == "__main__":
    main(sys.argv[1])
