# Writes the editor-data fixtures: a texture, a particle property list, a small TMX map, editor
# XML layouts (one with every node kind and timeline kind, a nested layout, layouts that include
# themselves) and JSON node files.
import json
import plistlib
import struct
import sys
import zlib
from pathlib import Path


def png_bytes(width, height, pixel):
    rows = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


PARTICLE = {
    "maxParticles": 20, "configName": "", "angle": 90.0, "angleVariance": 10.0, "duration": -1.0,
    "blendFuncSource": 770, "blendFuncDestination": 1,
    "startColorRed": 1.0, "startColorGreen": 0.5, "startColorBlue": 0.25, "startColorAlpha": 1.0,
    "startColorVarianceRed": 0.0, "startColorVarianceGreen": 0.0, "startColorVarianceBlue": 0.0,
    "startColorVarianceAlpha": 0.0,
    "finishColorRed": 0.0, "finishColorGreen": 0.0, "finishColorBlue": 0.0, "finishColorAlpha": 0.0,
    "finishColorVarianceRed": 0.0, "finishColorVarianceGreen": 0.0, "finishColorVarianceBlue": 0.0,
    "finishColorVarianceAlpha": 0.0,
    "startParticleSize": 8.0, "startParticleSizeVariance": 0.0, "finishParticleSize": -1.0,
    "finishParticleSizeVariance": 0.0, "sourcePositionx": 0.0, "sourcePositiony": 0.0,
    "sourcePositionVariancex": 0.0, "sourcePositionVariancey": 0.0,
    "rotationStart": 0.0, "rotationStartVariance": 0.0, "rotationEnd": 0.0, "rotationEndVariance": 0.0,
    "emitterType": 0, "gravityx": 0.0, "gravityy": -9.5, "speed": 60.0, "speedVariance": 5.0,
    "radialAcceleration": 0.0, "radialAccelVariance": 0.0, "tangentialAcceleration": 0.0,
    "tangentialAccelVariance": 0.0, "particleLifespan": 1.0, "particleLifespanVariance": 0.0,
    "textureFileName": "spot.png",
}

TMX = ('<?xml version="1.0" encoding="UTF-8"?>\n'
       '<map version="1.0" orientation="orthogonal" width="2" height="2" tilewidth="32" tileheight="32">\n'
       '<tileset firstgid="1" name="tiles" tilewidth="32" tileheight="32"><image source="tiles.png" width="64" height="32"/></tileset>\n'
       '<layer name="ground" width="2" height="2"><data encoding="csv">1,2,2,1</data></layer>\n'
       '</map>\n')


def object_data(tag, attrs, inner="", ctype=None):
    a = "".join(' %s="%s"' % kv for kv in attrs)
    if ctype:
        a += ' ctype="%s"' % ctype
    return "<%s%s>%s</%s>" % (tag, a, inner, tag)


def common(x, y, extra=""):
    return ('<Size X="40" Y="20"/><Position X="%s" Y="%s"/><Scale ScaleX="1.5" ScaleY="0.5"/>'
            '<AnchorPoint ScaleX="0.25" ScaleY="0.75"/><CColor A="255" R="10" G="20" B="30"/>%s' % (x, y, extra))


def layout(project_path, animation=True):
    children = [
        object_data("AbstractNodeData", [("Name", "single"), ("ActionTag", "5"), ("Tag", "7"), ("ZOrder", "3"),
                                         ("Alpha", "300"), ("RotationSkewX", "15"), ("RotationSkewY", "25"),
                                         ("Rotation", "90")],
                    common(10, 20, '<Children>' +
                           object_data("AbstractNodeData", [("Name", "inner"), ("ActionTag", "6"),
                                                            ("VisibleForFrame", "true")],
                                       '<Position X="1" Y="2"/>') + '</Children>'),
                    "SingleNodeObjectData"),
        object_data("AbstractNodeData", [("Name", "spark"), ("ActionTag", "8")],
                    '<Position X="30" Y="40"/><FileData Type="PlistSubImage" Path="none.plist" Plist="x.plist"/>'
                    '<FileData Type="MarkedSubImage" Path="fx/spark.plist" Plist=""/>',
                    "ParticleObjectData"),
        object_data("AbstractNodeData", [("Name", "map"), ("ActionTag", "9"), ("Tag", "11")],
                    '<Position X="5" Y="6"/><Scale ScaleX="2" ScaleY="2"/><FileData Type="Normal" Path="maps/small.tmx"/>',
                    "GameMapObjectData"),
        object_data("AbstractNodeData", [("Name", "nested"), ("ActionTag", "10")],
                    '<Position X="100" Y="0"/><FileData Type="Normal" Path="%s"/>' % project_path,
                    "ProjectNodeObjectData"),
        object_data("AbstractNodeData", [("Name", "audio"), ("ActionTag", "12")], "", "SimpleAudioObjectData"),
        object_data("AbstractNodeData", [("Name", "unknown")], "", "NoSuchThingObjectData"),
    ]
    root = object_data("ObjectData", [("Name", "Scene"), ("ActionTag", "1")],
                       '<Size X="960" Y="640"/><Children>%s</Children>' % "".join(children))
    anim = ""
    if animation:
        anim = ('<Animation Duration="30" Speed="1.0">'
                '<Timeline ActionTag="5" FrameType="PositionFrame">'
                '<PointFrame FrameIndex="30" X="300" Y="20"/>'
                '<PointFrame FrameIndex="0" X="0" Y="20"/>'
                '<PointFrame FrameIndex="10" X="100" Y="20" Tween="False"/>'
                '</Timeline>'
                '<Timeline ActionTag="5" FrameType="EventFrame">'
                '<StringFrame FrameIndex="5" Value="hit"/><StringFrame FrameIndex="20" Value="end"/>'
                '</Timeline>'
                '<Timeline ActionTag="6" FrameType="VisibleFrame">'
                '<BoolFrame FrameIndex="0" Value="True" Tween="True"/><BoolFrame FrameIndex="15" Value="False"/>'
                '</Timeline>'
                '<Timeline ActionTag="6" FrameType="ColorFrame">'
                '<ColorFrame FrameIndex="0" Alpha="255"><Color R="0" G="0" B="0"/></ColorFrame>'
                '<ColorFrame FrameIndex="30" Alpha="0"><Color R="200" G="100" B="50"/></ColorFrame>'
                '</Timeline>'
                '<Timeline ActionTag="5" FrameType="ScaleFrame">'
                '<ScaleFrame FrameIndex="0" X="1" Y="1"/><ScaleFrame FrameIndex="30" X="3" Y="5"/>'
                '</Timeline>'
                '<Timeline ActionTag="5" FrameType="ZOrderFrame"><IntFrame FrameIndex="0" Value="9"/></Timeline>'
                '<Timeline ActionTag="5" FrameType="RotationSkewFrame"><ScaleFrame FrameIndex="0" X="1" Y="2"/></Timeline>'
                '<Timeline ActionTag="5" FrameType="AnchorPointFrame"><ScaleFrame FrameIndex="0" X="0.5" Y="0.5"/></Timeline>'
                '<Timeline ActionTag="5" FrameType="TextureFrame"><TextureFrame FrameIndex="0">'
                '<TextureFile Type="PlistSubImage" Path="frame.png" Plist="sheets/a.plist"/></TextureFrame></Timeline>'
                '<Timeline ActionTag="5" FrameType="NoSuchFrame"><X FrameIndex="1"/></Timeline>'
                '</Animation>')
    return ('<GameFile><PropertyGroup Name="main" Type="Layer"/>'
            '<Content ctype="GameProjectContent"><Content>%s%s</Content></Content></GameFile>' % (anim, root))


def small_layout(child_project=None, name="sub"):
    child = ""
    if child_project:
        child = ('<Children>' + object_data("AbstractNodeData", [("Name", "again")],
                                            '<FileData Type="Normal" Path="%s"/>' % child_project,
                                            "ProjectNodeObjectData") + '</Children>')
    return ('<GameFile><Content ctype="GameProjectContent"><Content>'
            '<Animation Duration="10" Speed="1.0"><Timeline ActionTag="2" FrameType="PositionFrame">'
            '<PointFrame FrameIndex="0" X="0" Y="0"/><PointFrame FrameIndex="10" X="50" Y="0"/></Timeline></Animation>'
            '<ObjectData Name="%s" ActionTag="2"><Size X="10" Y="10"/>%s</ObjectData>'
            '</Content></Content></GameFile>' % (name, child))


def main(out):
    out = Path(out)
    for d in ("fx", "maps", "layout", "json"):
        (out / d).mkdir(parents=True, exist_ok=True)
    spot = png_bytes(8, 8, lambda x, y: (255, 255, 255, 255))
    (out / "spot.png").write_bytes(spot)
    (out / "fx" / "spot.png").write_bytes(spot)
    (out / "json" / "spot.png").write_bytes(spot)
    (out / "maps" / "tiles.png").write_bytes(png_bytes(64, 32, lambda x, y: (x * 4, y * 8, 0, 255)))
    with open(out / "fx" / "spark.plist", "wb") as f:
        plistlib.dump(PARTICLE, f, fmt=plistlib.FMT_XML)
    (out / "maps" / "small.tmx").write_text(TMX)

    (out / "layout" / "main.csd").write_text(layout("layout/sub.csd"))
    (out / "layout" / "main_bin.csd").write_text(layout("layout/sub.csb"))
    (out / "layout" / "sub.csd").write_text(small_layout())
    (out / "layout" / "self.csd").write_text(small_layout("layout/self.csd", "self"))
    (out / "layout" / "self_bin.csd").write_text(small_layout("layout/self.csb", "self"))
    (out / "layout" / "loop_a.csd").write_text(small_layout("layout/loop_b.csd", "a"))
    (out / "layout" / "loop_b.csd").write_text(small_layout("layout/loop_a.csd", "b"))
    (out / "layout" / "empty.csd").write_text('<GameFile><Content ctype="x"/></GameFile>')
    (out / "layout" / "broken.csd").write_text('<GameFile><Content><ObjectData Name="x"></Content>')

    node_file = {
        "talpVersion": "3.x",
        "nodeTree": {
            "classname": "Node",
            "options": {"x": 5, "y": 6, "visible": True, "tag": 3, "actionTag": 4, "opacity": 255,
                        "colorR": 255, "colorG": 255, "colorB": 255, "width": 20, "height": 10},
            "children": [
                {"classname": "Node", "options": {"name": "hidden"}},
                {"classname": "Sprite", "options": {"fileName": "spot.png", "visible": True, "flipX": True,
                                                    "scaleX": 2, "rotation": 30, "colorR": 10,
                                                    "anchorPointX": 0, "actionTag": 21}},
                {"classname": "Particle", "options": {"plistFile": "fx/spark.plist", "particleNum": 5,
                                                      "visible": True}},
                {"classname": "Particle", "options": {"plistFile": "fx/none.plist", "visible": True}},
                {"classname": "TMXTiledMap", "options": {"tmxFile": "maps/small.tmx", "x": 50}},
                {"classname": "SubGraph", "options": {"fileName": "json/sub.json", "visible": True, "y": 9}},
                {"classname": "SubGraph", "options": {"fileName": "json/self.json", "visible": True}},
                {"classname": "Mystery", "options": {}, "children": [{"classname": "Node", "options": {}}]},
            ],
        },
        "action": {
            "duration": 20, "speed": 2.0,
            "timelines": [
                {"frameType": "PositionFrame", "actionTag": 21,
                 "frames": [{"frameIndex": 10, "x": 100, "y": 0, "tween": True},
                            {"frameIndex": 0, "x": 0, "y": 0, "tween": True}]},
                {"frameType": "ColorFrame", "actionTag": 21, "frames": [{"frameIndex": 0, "red": 300}]},
                {"frameType": "TextureFrame", "actionTag": 21, "frames": [{"frameIndex": 0, "value": "pic.png"}]},
                {"frameType": "Bogus", "actionTag": 21, "frames": [{"frameIndex": 0}]},
                {"actionTag": 21, "frames": [{"frameIndex": 0}]},
            ],
        },
    }
    (out / "json" / "main.json").write_text(json.dumps(node_file))
    (out / "json" / "sub.json").write_text(json.dumps(
        {"nodeTree": {"classname": "Node", "options": {"name": "subroot", "visible": True}}}))
    (out / "json" / "self.json").write_text(json.dumps(
        {"nodeTree": {"classname": "SubGraph", "options": {"fileName": "json/self.json", "visible": True}}}))
    (out / "json" / "broken.json").write_text('{"nodeTree": {')

    # One audio component in each form: a simple-audio node of a layout, a component of a JSON node.
    audio = object_data("AbstractNodeData", [("Name", "bgm"), ("Loop", "True"), ("Volume", "40")],
                        '<FileData Type="Normal" Path="sound/theme.wav"/>', "SimpleAudioObjectData")
    (out / "layout" / "audio.csd").write_text(
        '<GameFile><Content ctype="GameProjectContent"><Content>'
        '<ObjectData Name="root"><Size X="10" Y="10"/><Children>%s</Children></ObjectData>'
        '</Content></Content></GameFile>' % audio)
    (out / "json" / "audio.json").write_text(json.dumps({"nodeTree": {
        "classname": "Node", "options": {"name": "root", "visible": True},
        "children": [{"classname": "Node", "options": {"name": "holder", "visible": True, "components": [
            {"componentType": "ComAudio", "componentName": "bgm", "componentEnabled": True,
             "comAudioFilePath": "sound/theme.wav", "comAudioloop": True},
            {"componentType": "NoSuchComponent", "componentName": "odd"}]}}]}}))

    # Widget images of solid colours, a character map of 8 x 12 cells and a two-glyph bitmap font.
    (out / "ui").mkdir(parents=True, exist_ok=True)
    for name, rgb, w, h in (("red", (255, 0, 0), 16, 16), ("green", (0, 255, 0), 16, 8), ("white", (255, 255, 255), 8, 8),
                            ("yellow", (255, 255, 0), 8, 8)):
        (out / "ui" / (name + ".png")).write_bytes(png_bytes(w, h, lambda x, y, c=rgb: c + (255,)))
    (out / "ui" / "digits.png").write_bytes(png_bytes(80, 12, lambda x, y: (255, 255, 255, 255)))
    (out / "ui" / "font.png").write_bytes(png_bytes(16, 12, lambda x, y: (255, 255, 255, 255)))
    (out / "ui" / "font.fnt").write_text(
        'info face="t" size=12 bold=0 italic=0 charset="" unicode=0 stretchH=100 smooth=0 aa=1 padding=0,0,0,0 spacing=0,0\n'
        'common lineHeight=12 base=10 scaleW=16 scaleH=12 pages=1 packed=0\n'
        'page id=0 file="font.png"\n'
        'chars count=2\n'
        'char id=65 x=0 y=0 width=8 height=12 xoffset=0 yoffset=0 xadvance=8 page=0 chnl=0\n'
        'char id=66 x=8 y=0 width=8 height=12 xoffset=0 yoffset=0 xadvance=8 page=0 chnl=0\n')


if __name__ == "__main__":
    main(sys.argv[1])
