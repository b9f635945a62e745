# Writes the tile-map fixtures: tile-set images, TMX maps in every tile-data encoding,
# external tile sets, broken maps, and TGA maps for the image-driven tile map.
import base64
import gzip
import struct
import sys
import zlib
from pathlib import Path

RED, GREEN, BLUE, WHITE, YELLOW = (255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 255), (255, 255, 255, 255), (255, 255, 0, 255)
H, V, D = 0x80000000, 0x40000000, 0x20000000

# The 4 x 3 layer every encoding carries (row 0 the top row).
TILES = [1, 2, 0, 3,
         0, 4, 1 | H, 0,
         3 | V, 0, 0, 2]


def png(path, width, height, pixel):
    rows = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) +
                     chunk(b"IEND", b""))


def tileset_pixel(x, y):
    # Four 32 x 32 tiles: red, green, blue-left/white-right, yellow.
    tile = x // 32
    if tile == 0:
        return RED
    if tile == 1:
        return GREEN
    if tile == 2:
        return BLUE if x % 32 < 16 else WHITE
    return YELLOW


# The forest sheet: 4 x 2 cells of 16 x 16, each one colour (index row * 4 + column).
FOREST = [(255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 255), (255, 255, 0, 255),
          (255, 0, 255, 255), (0, 255, 255, 255), (255, 128, 0, 255), (128, 0, 255, 255)]


def forest_pixel(x, y):
    return FOREST[(y // 16) * 4 + x // 16]


def diamond_pixel(x, y):
    # Four isometric tiles of 64 x 32: a diamond of one colour each (red, green, blue,
    # yellow), clear outside it; the diamonds of neighbouring cells fit edge to edge.
    tile, u, v = x // 64, x % 64 + 0.5, y + 0.5
    inside = abs(u - 32) / 32 + abs(v - 16) / 16 <= 1
    return (RED, GREEN, BLUE, YELLOW)[tile] if inside else (0, 0, 0, 0)


def quarters_pixel(x, y):
    # Two 32 x 32 tiles of four colours each, a quarter each: red, green over blue, white;
    # yellow, magenta over cyan, black. A flip of either shows in every quarter.
    quarters = ((RED, GREEN, BLUE, WHITE), (YELLOW, (255, 0, 255, 255), (0, 255, 255, 255), (0, 0, 0, 255)))
    return quarters[x // 32][(y % 32 >= 16) * 2 + (x % 32 >= 16)]


def tga(path, width, height, cells, depth=24):
    # Uncompressed true colour, bottom row first; cells[(x, y)] = (r, g, b), y = 0 the bottom row.
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, depth, 0)
    body = bytearray()
    for y in range(height):
        for x in range(width):
            r, g, b = cells.get((x, y), (0, 0, 0))
            body += bytes((b, g, r)) + (b"\xff" if depth == 32 else b"")
    path.write_bytes(header + bytes(body))


def gid_bytes(tiles):
    return b"".join(struct.pack("<I", t) for t in tiles)


def data_element(kind, tiles):
    raw = gid_bytes(tiles)
    if kind == "xml":
        return "<data>" + "".join('<tile gid="%d"/>' % t for t in tiles) + "</data>"
    if kind == "csv":
        return '<data encoding="csv">\n' + ",\n".join(str(t) for t in tiles) + "\n</data>"
    if kind == "b64":
        return '<data encoding="base64">\n   ' + base64.b64encode(raw).decode() + "\n  </data>"
    if kind == "zlib":
        return '<data encoding="base64" compression="zlib">\n   ' + base64.b64encode(zlib.compress(raw)).decode() + "\n  </data>"
    if kind == "gzip":
        return '<data encoding="base64" compression="gzip">\n   ' + base64.b64encode(gzip.compress(raw)).decode() + "\n  </data>"
    raise ValueError(kind)


TILESET = ('<tileset firstgid="1" name="tiles" tilewidth="32" tileheight="32">\n'
           ' <image source="tiles.png" width="128" height="32"/>\n'
           ' <tile id="1"><properties><property name="kind" value="grass"/><property name="kind" value="moss"/></properties></tile>\n'
           '</tileset>\n')


def tmx(body, width=4, height=3, orientation="orthogonal", tw=32, th=32):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<map version="1.0" orientation="%s" width="%d" height="%d" tilewidth="%d" tileheight="%d">\n%s</map>\n'
            % (orientation, width, height, tw, th, body))


def main(out):
    out = Path(out)
    out.mkdir(parents=True, exist_ok=True)
    png(out / "tiles.png", 128, 32, tileset_pixel)
    png(out / "sheet.png", 128, 64, lambda x, y: (x, y, 0, 255))
    png(out / "forest.png", 64, 32, forest_pixel)
    # Images of their own for a tile set of separate images: 16 x 16 grey, 32 x 16 teal.
    png(out / "stone.png", 16, 16, lambda x, y: (128, 128, 128, 255))
    png(out / "bush.png", 32, 16, lambda x, y: (0, 128, 128, 255))
    png(out / "diamonds.png", 256, 32, diamond_pixel)
    png(out / "quarters.png", 64, 32, quarters_pixel)

    for kind in ("xml", "csv", "b64", "zlib", "gzip"):
        body = ('<properties><property name="title" value="first"/><property name="title" value="second"/></properties>\n'
                + TILESET +
                '<layer name="ground" width="4" height="3">\n'
                '<properties><property name="layerprop" value="7"/></properties>\n'
                + data_element(kind, TILES) + '\n</layer>\n'
                '<objectgroup name="things" x="2" y="0">\n'
                ' <properties><property name="groupprop" value="g"/></properties>\n'
                ' <object name="spawn" type="start" x="10" y="20" width="8" height="30">\n'
                '  <properties><property name="hp" value="1"/><property name="hp" value="2"/></properties>\n'
                ' </object>\n'
                ' <object name="path" x="0" y="0"><polyline points="0,0 32,0 32,32"/></object>\n'
                ' <object name="area" x="0" y="0"><polygon points="1,2  3"/></object>\n'
                '</objectgroup>\n')
        (out / ("ortho_%s.tmx" % kind)).write_text(tmx(body))

    (out / "tiles.tsx").write_text('<?xml version="1.0"?>\n<tileset name="ext" tilewidth="32" tileheight="32">\n'
                                   ' <image source="tiles.png" width="128" height="32"/>\n</tileset>\n')
    (out / "loop.tsx").write_text('<?xml version="1.0"?>\n<tileset source="loop.tsx" firstgid="1"/>\n')
    (out / "external.tmx").write_text(tmx(
        '<tileset firstgid="1" source="tiles.tsx"/>\n'
        '<tileset firstgid="40" name="inline" tilewidth="32" tileheight="32"><image source="tiles.png"/></tileset>\n'
        '<tileset firstgid="50" source="missing.tsx"/>\n'
        '<tileset firstgid="60" source="loop.tsx"/>\n'
        '<layer name="ground" width="4" height="3">' + data_element("csv", TILES) + '</layer>\n'))

    layers = ""
    for name, visible in (("one", None), ("two", "0"), ("three", None)):
        attr = ' visible="%s"' % visible if visible else ""
        layers += '<layer name="%s" width="4" height="3"%s>%s</layer>\n' % (name, attr, data_element("b64", TILES))
    (out / "three_layers.tmx").write_text(tmx(TILESET + layers))

    (out / "missing_image.tmx").write_text(tmx(
        '<tileset firstgid="1" name="gone" tilewidth="32" tileheight="32"><image source="nothere.png"/></tileset>\n'
        '<layer name="ground" width="4" height="3">' + data_element("csv", TILES) + '</layer>\n'))
    whole = tmx(TILESET + '<layer name="ground" width="4" height="3">' + data_element("zlib", TILES) + '</layer>\n')
    (out / "truncated.tmx").write_text(whole[: len(whole) // 2])
    (out / "malformed.tmx").write_text('<map width="4" height="3"><layer name="a"></map>')
    (out / "bad_base64.tmx").write_text(tmx(
        TILESET + '<layer name="ground" width="4" height="3"><data encoding="base64">A</data></layer>\n'))
    (out / "bad_zlib.tmx").write_text(tmx(
        TILESET + '<layer name="ground" width="4" height="3"><data encoding="base64" compression="zlib">'
        + base64.b64encode(b"this is not a zlib stream at all").decode() + '</data></layer>\n'))
    (out / "short_data.tmx").write_text(tmx(
        TILESET + '<layer name="ground" width="4" height="3"><data encoding="base64">'
        + base64.b64encode(gid_bytes([1, 2, 3])).decode() + '</data></layer>\n'))

    # Image-driven maps: 4 x 2 with red 1, 0, 2, 0 (bottom row) and 0, 0, 0, 3 (top row).
    tga(out / "map.tga", 4, 2, {(0, 0): (1, 10, 20), (2, 0): (2, 0, 0), (3, 1): (3, 0, 0)})
    tga(out / "item5.tga", 2, 1, {(0, 0): (5, 0, 0)})
    tga(out / "big.tga", 10, 8, {(x, y): (1, 0, 0) for x in range(10) for y in range(8)})
    # 128 x 128 cells of one item of the forest sheet: 1 (row 0, between 0 and 2, above 5) and 6.
    for item in (1, 6):
        tga(out / ("forest%d.tga" % item), 128, 128, {(x, y): (item, 0, 0) for x in range(128) for y in range(128)})
    tga(out / "deep.tga", 4, 2, {(0, 0): (1, 0, 0)}, depth=32)
    (out / "broken.tga").write_bytes(b"\x00\x01\x02")


if __name__ == "__main__":
    main(sys.argv[1])
