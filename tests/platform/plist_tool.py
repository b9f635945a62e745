"""Property-list helper for the platform tests: writes the shared sample with plistlib and
dumps any list as canonical JSON so the C++ side can compare trees."""
import datetime
import json
import plistlib
import sys

SAMPLE = {
    "integer": 5,
    "negative": -42,
    "big": 2**40 + 3,
    "real": 2.5,
    "flag": True,
    "off": False,
    "text": "h\u00e9llo <&> w\u00f6rld",
    "empty": "",
    "when": datetime.datetime(2020, 1, 2, 3, 4, 5),
    "blob": b"\x00\x01\x02",
    "nested": {"list": [1, "two", 3.25, {"deep": True}, [], b"skip"], "map": {}},
}


def plain(v):
    if isinstance(v, dict):
        return {k: plain(x) for k, x in v.items()}
    if isinstance(v, list):
        return [plain(x) for x in v]
    if isinstance(v, bytes):
        return "<data>"
    if isinstance(v, datetime.datetime):
        return "<date>"
    return v


def main():
    cmd = sys.argv[1]
    if cmd == "write":
        fmt = plistlib.FMT_BINARY if sys.argv[2] == "binary" else plistlib.FMT_XML
        root = SAMPLE if sys.argv[3:4] != ["array"] else [1, "a", {"k": 2.0}]
        with open(sys.argv[-1], "wb") as f:
            plistlib.dump(root, f, fmt=fmt)
    elif cmd == "dump":
        with open(sys.argv[2], "rb") as f:
            root = plistlib.load(f)
        print(json.dumps(plain(root), sort_keys=True, ensure_ascii=True))
    else:
        sys.exit(2)


if __name__ == "__main__":
    main()
