#!/usr/bin/env python3
"""Writes a zip of one folder, the folder itself at the top, the same bytes for the same files:
entries in name order, one fixed date, no extra fields (a zip tool's access and creation times
would change it from one build to the next).

Usage: make_zip.py OUTPUT.zip PARENT FOLDER
"""
import os
import sys
import zipfile


def main(output, parent, folder):
    names = []
    for base, _, files in os.walk(os.path.join(parent, folder)):
        names += [os.path.relpath(os.path.join(base, f), parent) for f in files]
    with zipfile.ZipFile(output, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for name in sorted(names):
            info = zipfile.ZipInfo(name.replace(os.sep, "/"), date_time=(2000, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            with open(os.path.join(parent, name), "rb") as f:
                z.writestr(info, f.read())
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
