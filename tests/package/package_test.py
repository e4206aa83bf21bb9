#!/usr/bin/env python3
"""Checks the players' package: the zip holds exactly the program, its README and the
third-party notices; the program needs no MinGW DLL; the notices carry the licence text of each
stb header compiled in; and the game, unpacked into a fresh folder and started from there under
Wine, draws its first frame and ends with exit code 0 after Alt+F4.

Usage: package_test.py ZIP PREFIX VERSION STB_HEADER... Exit code 0 passes, 1 fails, 77 skips
(no display).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import quen_e2e  # noqa: E402
from quen_e2e import Failure, check  # noqa: E402

CONTENTS = {"quenmira.exe", "README.txt", "THIRD-PARTY-NOTICES.txt"}


def licence_text(header):
    """The licence block at the end of an stb header, as the notices must carry it."""
    with open(header, encoding="utf-8", errors="replace") as f:
        text = f.read()
    start = text.find("This software is available under 2 licenses")
    check(start >= 0, "%s carries no licence text" % header)
    return text[start:text.rfind("*/")].strip()


def check_contents(folder, version, headers):
    names = set(os.listdir(folder))
    check(names == CONTENTS, "the package holds %s, expected %s" % (sorted(names), sorted(CONTENTS)))

    objdump = shutil.which("x86_64-w64-mingw32-objdump")
    if objdump:
        out = subprocess.run([objdump, "-p", os.path.join(folder, "quenmira.exe")],
                             stdout=subprocess.PIPE, check=True, timeout=60).stdout.decode()
        dlls = [line.split(":", 1)[1].strip() for line in out.splitlines() if "DLL Name:" in line]
        check(dlls and not [d for d in dlls if d.lower().startswith("lib")],
              "the program needs MinGW DLLs: %s" % dlls)

    with open(os.path.join(folder, "THIRD-PARTY-NOTICES.txt"), "rb") as f:
        notices = f.read().decode("utf-8").replace("\r\n", "\n")
    names = {os.path.basename(h) for h in headers}
    check({"stb_truetype.h", "stb_rect_pack.h"} <= names,
          "stb_truetype and stb_rect_pack are compiled in but not listed: %s" % sorted(names))
    for header in headers:
        check(licence_text(header) in notices, "the notices lack the licence of %s" % header)
        with open(header, encoding="utf-8", errors="replace") as f:
            title = f.readline().strip(" /*\n")
        check(title in notices, "the notices do not name %r" % title)

    with open(os.path.join(folder, "README.txt"), "rb") as f:
        readme = f.read().decode("utf-8")
    for needed in (version, "consola.ttf", "Verdana.ttf", "poems", "Escape", "F12", "Ctrl+C",
                   "Alt+F4"):
        check(needed in readme, "README.txt does not mention %s" % needed)
    check("\r\n" in readme, "README.txt has no Windows line ends")


def main(package, prefix, version, headers):
    folder = tempfile.mkdtemp(prefix="quen_package_")
    try:
        with zipfile.ZipFile(package) as z:
            z.extractall(folder)
        check_contents(folder, version, headers)
    except Exception:
        shutil.rmtree(folder, ignore_errors=True)
        raise
    print("%s holds the program, its README and the notices of %d stb headers"
          % (os.path.basename(package), len(headers)))

    if not os.environ.get("DISPLAY"):
        shutil.rmtree(folder, ignore_errors=True)
        print("SKIP: no display to play the unpacked game on")
        return 77
    # Played from the unpacked folder, which is also its working directory.
    game = quen_e2e.Game(os.path.join(folder, "quenmira.exe"), prefix, workdir=folder)
    try:
        game.wait_window()
        quen_e2e.park_pointer()
        game.wait_drawing()
        quen_e2e.activate()
        quen_e2e.key("Alt_L", "F4")
        code = game.wait_exit(10)
        check(code is not None, "the unpacked game still runs 10 s after Alt+F4")
        check(code == 0, "the unpacked game ended with exit code %d; standard error: %r"
              % (code, game.stderr()))
        print("the unpacked game drew its first frame and ended with exit code 0")
        return 0
    finally:
        game.kill()


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]))
    except Failure as failure:
        print("FAIL: %s" % failure)
        sys.exit(1)
