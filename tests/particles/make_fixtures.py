# Writes the particle fixtures: small PNG textures in a few folders, and particle
# property lists that name them, embed them (base64 of gzip or zlib data), or are broken.
import base64
import gzip
import plistlib
import struct
import sys
import zlib
from pathlib import Path


def png_bytes(width, height, pixel, alpha=True):
    channels = 4 if alpha else 3
    rows = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)[:channels]) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def white(x, y):
    return (255, 255, 255, 255)


def red(x, y):
    return (255, 0, 0, 255)


def write(path, value):
    path.parent.mkdir(parents=True, exist_ok=True)
    with open(path, "wb") as f:
        plistlib.dump(value, f, fmt=plistlib.FMT_XML)


def gravity_list(**extra):
    d = {
        "maxParticles": 40, "configName": "", "angle": 90.0, "angleVariance": 10.0, "duration": -1.0,
        "blendFuncSource": 770, "blendFuncDestination": 1,
        "startColorRed": 1.0, "startColorGreen": 0.5, "startColorBlue": 0.25, "startColorAlpha": 1.0,
        "startColorVarianceRed": 0.0, "startColorVarianceGreen": 0.0, "startColorVarianceBlue": 0.0,
        "startColorVarianceAlpha": 0.0,
        "finishColorRed": 0.0, "finishColorGreen": 0.0, "finishColorBlue": 0.0, "finishColorAlpha": 0.0,
        "finishColorVarianceRed": 0.0, "finishColorVarianceGreen": 0.0, "finishColorVarianceBlue": 0.0,
        "finishColorVarianceAlpha": 0.0,
        "startParticleSize": 16.0, "startParticleSizeVariance": 2.0, "finishParticleSize": -1.0,
        "finishParticleSizeVariance": 0.0,
        "sourcePositionx": 120.0, "sourcePositiony": 80.0,
        "sourcePositionVariancex": 7.0, "sourcePositionVariancey": 3.0,
        "rotationStart": 0.0, "rotationStartVariance": 0.0, "rotationEnd": 0.0, "rotationEndVariance": 0.0,
        "emitterType": 0, "gravityx": 1.5, "gravityy": -9.5, "speed": 60.0, "speedVariance": 5.0,
        "radialAcceleration": 2.0, "radialAccelVariance": 0.5, "tangentialAcceleration": -3.0,
        "tangentialAccelVariance": 0.25, "rotationIsDir": True,
        "particleLifespan": 2.0, "particleLifespanVariance": 0.5,
        "textureFileName": "spot.png", "yCoordFlipped": -1,
    }
    d.update(extra)
    return d


def main(out):
    out = Path(out)
    out.mkdir(parents=True, exist_ok=True)
    for folder in ("", "sub/", "other/"):
        (out / folder).mkdir(parents=True, exist_ok=True)
        (out / (folder + "spot.png")).write_bytes(png_bytes(8, 8, white))
    (out / "rgb.png").write_bytes(png_bytes(8, 8, white, alpha=False))
    (out / "wide.png").write_bytes(png_bytes(64, 32, white))

    sub = str(out / "sub") + "/"
    write(out / "sub/local.plist", gravity_list(textureFileName="spot.png"))
    write(out / "sub/foreign.plist", gravity_list(textureFileName="other/spot.png"))
    write(out / "sub/same.plist", gravity_list(textureFileName=sub + "spot.png"))
    write(out / "bare.plist", gravity_list(textureFileName="other/spot.png"))
    write(out / "full.plist", gravity_list())

    strings = {k: str(v) for k, v in gravity_list().items()}
    strings["rotationIsDir"] = "true"
    write(out / "strings.plist", strings)

    radius = gravity_list(emitterType=1, maxRadius=12.7, maxRadiusVariance=1.0, minRadius=-1.0,
                          rotatePerSecond=45.5, rotatePerSecondVariance=2.0)
    del radius["yCoordFlipped"]
    write(out / "radius.plist", radius)
    write(out / "type2.plist", gravity_list(emitterType=2))

    red_png = png_bytes(4, 4, red)
    write(out / "embedded_gzip.plist", gravity_list(
        textureFileName="embedded_red.png", textureImageData=base64.b64encode(gzip.compress(red_png)).decode()))
    write(out / "embedded_zlib.plist", gravity_list(
        textureFileName="embedded_red_z.png", textureImageData=base64.b64encode(zlib.compress(red_png)).decode()))
    write(out / "embedded_bad_base64.plist", gravity_list(textureFileName="nothing_a.png", textureImageData="A"))
    write(out / "embedded_not_gzip.plist", gravity_list(
        textureFileName="nothing_b.png", textureImageData=base64.b64encode(red_png).decode()))
    write(out / "embedded_not_image.plist", gravity_list(
        textureFileName="nothing_c.png", textureImageData=base64.b64encode(gzip.compress(b"hello world")).decode()))
    write(out / "embedded_empty.plist", gravity_list(textureFileName="missing.png", textureImageData=""))


if __name__ == "__main__":
    main(sys.argv[1])
