# Writes a zip archive with the named entries: make_zip.py <archive> <name>=<text>...
import sys
import zipfile

with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for arg in sys.argv[2:]:
        name, _, text = arg.partition("=")
        z.writestr(zipfile.ZipInfo(name), text)
