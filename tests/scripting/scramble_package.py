#!/usr/bin/python3
"""Builds a scrambled chunk package from a zip archive, for the tests.

usage: scramble_package.py ZIPFILE KEYHEX OUTFILE

Each entry's bytes are mixed with MD5(entry name) + package key, the whole
archive with the package key; the key is stored interleaved before the
trailing length byte and tag.
"""
import hashlib
import io
import sys
import zipfile

TAG = bytes([0x4C, 0x55, 0x5A, 0x01])


def step_for(b):
    return (b % 13) + 1


def mix(data, key, base, step):
    return bytes(d ^ key[i % len(key)] ^ ((base + i * step) & 0xFF) for i, d in enumerate(data))


def main():
    zip_path, key_hex, out_path = sys.argv[1:4]
    key = bytes.fromhex(key_hex)
    src = zipfile.ZipFile(zip_path)
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as dst:
        for info in src.infolist():
            data = src.read(info.filename)
            entry_key = hashlib.md5(info.filename.encode()).digest() + key
            dst.writestr(info.filename, mix(data, entry_key, key[0], step_for(key[-1])))
    body = mix(buf.getvalue(), key, key[0], step_for(key[1]))
    n = len(key)
    # Stored order: even positions from the key's front, odd ones from its back.
    stored = bytearray(n)
    front, back = 0, n - 1
    for j in range(n):
        if j % 2 == 0:
            stored[j] = key[front]
            front += 1
        else:
            stored[j] = key[back]
            back -= 1
    open(out_path, "wb").write(TAG + body + bytes(stored) + bytes([n]) + TAG)


if __name__ == "__main__":
    main()
