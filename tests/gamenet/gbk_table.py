# Prints every two-byte GBK code with its UTF-8 form as Python's gbk codec decodes it
# ("-" when the codec refuses it): "<gbk hex> <utf-8 hex>" a line.
import sys

out = []
for lead in range(0x81, 0xFF):
    for trail in range(0x40, 0xFF):
        if trail == 0x7F:
            continue
        code = bytes([lead, trail])
        try:
            text = code.decode("gbk").encode("utf-8").hex()
        except UnicodeDecodeError:
            text = "-"
        out.append("%s %s" % (code.hex(), text))
sys.stdout.write("\n".join(out) + "\n")
