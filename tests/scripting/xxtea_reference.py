#!/usr/bin/python3
"""Independent XXTEA (Corrected Block TEA) for the tests.

usage: xxtea_reference.py encrypt|decrypt KEYFILE INFILE OUTFILE
       xxtea_reference.py batch JOBFILE   (one "mode keyfile infile outfile" a line)
encrypt appends the byte length as a last word; decrypt expects it there and
exits with status 2 when it does not fit.
"""
import struct
import sys

DELTA = 0x9E3779B9
MASK = 0xFFFFFFFF


def words(data):
    data = data + b"\0" * (-len(data) % 4)
    return list(struct.unpack("<%dI" % (len(data) // 4), data))


def key_words(key):
    key = (key + b"\0" * 16)[:16]
    return list(struct.unpack("<4I", key))


def mx(s, y, z, p, e, k):
    return ((((z >> 5) ^ (y << 2) & MASK) + ((y >> 3) ^ (z << 4) & MASK)) & MASK) ^ (((s ^ y) + (k[(p & 3) ^ e] ^ z)) & MASK)


def encrypt(v, k):
    n = len(v)
    if n < 2:
        return v
    z = v[n - 1]
    s = 0
    for _ in range(6 + 52 // n):
        s = (s + DELTA) & MASK
        e = (s >> 2) & 3
        for p in range(n):
            y = v[(p + 1) % n]
            v[p] = (v[p] + mx(s, y, z, p, e, k)) & MASK
            z = v[p]
    return v


def decrypt(v, k):
    n = len(v)
    if n < 2:
        return v
    q = 6 + 52 // n
    s = (q * DELTA) & MASK
    y = v[0]
    while s:
        e = (s >> 2) & 3
        for p in range(n - 1, -1, -1):
            z = v[p - 1] if p > 0 else v[n - 1]
            v[p] = (v[p] - mx(s, y, z, p, e, k)) & MASK
            y = v[p]
        s = (s - DELTA) & MASK
    return v


def run(mode, key_file, in_file, out_file):
    key = open(key_file, "rb").read()
    data = open(in_file, "rb").read()
    k = key_words(key)
    if mode == "encrypt":
        v = encrypt(words(data) + [len(data)], k)
        out = struct.pack("<%dI" % len(v), *v)
    else:
        v = decrypt(words(data), k)
        m = v[-1]
        n = len(v)
        if not (4 * n - 7 <= m <= 4 * n - 4):
            sys.exit(2)
        out = struct.pack("<%dI" % n, *v)[:m]
    open(out_file, "wb").write(out)


def main():
    if sys.argv[1] == "batch":
        for line in open(sys.argv[2]):
            if line.strip():
                run(*line.split())
    else:
        run(*sys.argv[1:5])


if __name__ == "__main__":
    main()
