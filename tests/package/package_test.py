#!/usr/bin/env python3
"""Checks the players' package as they receive it. The zip unpacks into one folder,
quenmira-<version>/, holding exactly the program, its README and the third-party notices. The
program is the one a player may run: stripped (no debug sections, no symbol table), without the
build's or the checkout's folder in it, needing no MinGW DLL, with every icon size and the
version information (resources_test.py's checks). The notices carry a notice for every
third-party object that the link map shows in the program, and the licence text of each stb
header compiled in; the README tells a player what the game does and where it keeps things.
With --play, the game, unpacked into a fresh folder and started from there under Wine, draws
its first frame and ends with exit code 0 after Alt+F4.

Usage: package_test.py --zip ZIP --version V --folder NAME --link-map MAP --build-dir DIR
       --source-dir DIR [--gcc-dir DIR] [--prefix PREFIX --play] STB_HEADER...
Exit code 0 passes, 1 fails, 77 skips (--play without a display).
"""
import argparse
import fnmatch
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "e2e"))
sys.path.insert(0, here)
import quen_e2e  # noqa: E402
import resources_test  # noqa: E402
from quen_e2e import Failure, check  # noqa: E402

CONTENTS = {"quenmira.exe", "README.txt", "THIRD-PARTY-NOTICES.txt"}
GCC_RUNTIME = {"libgcc.a", "libgcc_eh.a", "libstdc++.a", "libsupc++.a"}
# What each of these licences asks to be carried: a phrase of its text.
LICENCE_OF = [
    ("lib64_libmingwex_a-gdtoa.o", "Lucent Technologies"),
    ("lib64_libmingwex_a-dmisc.o", "Lucent Technologies"),
    ("lib64_libmingwex_a-mingw_vsnprintf.o", "Zope Public License (ZPL) Version 2.1"),
    ("crt2.o", "Zope Public License (ZPL) Version 2.1"),
    # winpthreads' licence in both its parts: MinGW-w64's and Lockless Inc.'s.
    ("*winpthread_la-*.o", "Copyright (c) 2011-2016 mingw-w64 project"),
    ("*winpthread_la-*.o", "Neither the name of Lockless Inc. nor the names of its contributors"),
    # zlib, which deflates the pictures.
    ("deflate.o", "Copyright (C) 1995-2022 Jean-loup Gailly and Mark Adler"),
    ("deflate.o", "This notice may not be removed or altered from any source distribution."),
]


def licence_text(header):
    """The licence block at the end of an stb header, as the notices must carry it."""
    with open(header, encoding="utf-8", errors="replace") as f:
        text = f.read()
    start = text.find("This software is available under 2 licenses")
    check(start >= 0, "%s carries no licence text" % header)
    return text[start:text.rfind("*/")].strip()


def map_objects(text):
    """(archive or None, object) for every input of the link: GNU ld's map names archive
    members as "path/lib.a(member)" and loads objects with "LOAD path"; lld's has a column
    "In" with "name:(section)", members without their archive."""
    found = set()
    first = text.split("\n", 1)[0]
    if first.startswith("Address ") and " In " in first:
        column = first.index(" In ") + 1
        for line in text.splitlines()[1:]:
            if len(line) > column and line[column - 1] == " " and line[column] != " " \
                    and ":(" in line[column:]:
                found.add((None, line[column:].split(":(", 1)[0]))
    else:
        for line in text.splitlines():
            m = re.match(r"^(\S+\.a)\((\S+)\)$", line)
            if m:
                found.add((m.group(1), m.group(2)))
            m = re.match(r"^LOAD (\S+\.o(bj)?)$", line)
            if m:
                found.add((None, m.group(1)))
    check(found, "the link map lists no objects")
    return found


def archive_members(archive):
    ar = shutil.which("x86_64-w64-mingw32-ar") or shutil.which("ar")
    out = subprocess.run([ar, "t", archive], stdout=subprocess.PIPE, check=True, timeout=60)
    return set(out.stdout.decode().split())


def third_party(objects, build_dir, gcc_dir):
    """The objects that come neither from this project, nor from the GCC runtime (under the
    GCC Runtime Library Exception), nor are import stubs of a Windows DLL (no code)."""
    gcc_members = set()
    for name in GCC_RUNTIME:
        if gcc_dir and os.path.isfile(os.path.join(gcc_dir, name)):
            gcc_members |= archive_members(os.path.join(gcc_dir, name))
    result = []
    for archive, obj in sorted(objects, key=lambda o: (o[0] or "", o[1])):
        path = archive or obj
        name = os.path.basename(obj)
        if not os.path.isabs(path) or os.path.realpath(path).startswith(
                os.path.realpath(build_dir) + os.sep):
            if name.endswith((".obj", ".res")) or os.path.basename(path).startswith("libquen_"):
                continue  # the project's own
        if archive and os.path.basename(archive) in GCC_RUNTIME:
            continue
        if gcc_dir and os.path.isabs(obj) and \
                os.path.realpath(obj).startswith(os.path.realpath(gcc_dir) + os.sep):
            continue
        if archive is None and not os.path.isabs(obj) and name in gcc_members:
            continue
        # A DLL's import stubs: libuser32s00906.o, libmsvcrt_defh.o and the like, in the
        # archive named after the DLL (lld's map does not name the archive).
        stem = os.path.basename(archive)[:-2] if archive else "lib"
        if not name.startswith(("lib64_", "lib32_")) and any(
                fnmatch.fnmatchcase(name, stem + "*" + tail)
                for tail in ("s[0-9][0-9][0-9][0-9][0-9].o", "h.o", "t.o")):
            continue
        result.append((archive, name))
    return result


def notice_sections(notices):
    """{title: (linked objects text, licence text)} of the notices file."""
    sections = {}
    parts = re.split(r"^={78}\n", notices, flags=re.M)
    # parts: preamble, then title and body in turn.
    for title, body in zip(parts[1::2], parts[2::2]):
        head, _, licence = body.partition("-" * 78 + "\n")
        sections[title.strip()] = (" ".join(head.split()), licence.strip())
    return sections


def check_notices(folder, link_map, build_dir, gcc_dir, headers):
    with open(os.path.join(folder, "THIRD-PARTY-NOTICES.txt"), "rb") as f:
        raw = f.read()
    check(b"\r\n" in raw and b"\n" not in raw.replace(b"\r\n", b""),
          "THIRD-PARTY-NOTICES.txt does not have Windows line ends throughout")
    notices = raw.decode("utf-8").replace("\r\n", "\n")

    with open(link_map, encoding="utf-8", errors="replace") as f:
        objects = third_party(map_objects(f.read()), build_dir, gcc_dir)
    check(objects, "no third-party object found in the link map")
    sections = notice_sections(notices)
    missing = []
    for archive, name in objects:
        label = "%s(%s)" % (os.path.basename(archive), name) if archive else name
        covering = [t for t, (linked, licence) in sections.items()
                    if re.search(r"[ ,:]%s(,|$)" % re.escape(label), linked) and licence]
        if not covering:
            missing.append(label)
            continue
        for member, phrase in LICENCE_OF:
            if fnmatch.fnmatchcase(name, member):
                check(any(phrase in " ".join(sections[t][1].split()) for t in covering),
                      "the notice for %s lacks %r" % (label, phrase))
    check(not missing, "linked third-party objects without a notice: %s" % missing)

    names = {os.path.basename(h) for h in headers}
    check({"stb_truetype.h", "stb_rect_pack.h"} <= names,
          "stb_truetype and stb_rect_pack are compiled in but not listed: %s" % sorted(names))
    for header in headers:
        check(licence_text(header) in notices, "the notices lack the licence of %s" % header)
        with open(header, encoding="utf-8", errors="replace") as f:
            title = f.readline().strip(" /*\n")
        check(title in notices, "the notices do not name %r" % title)
    return len(objects)


def check_program(exe, version, build_dir, source_dir):
    with open(exe, "rb") as f:
        image = f.read()
    sections = resources_test.sections(image)
    names = [s[0] for s in sections]
    # Long section names (.debug_info and the like) are "/offset" into the symbol table.
    check(not [n for n in names if n.startswith((b".debug", b"/"))],
          "the packed program has debug sections: %s" % names)
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    symbols, count = struct.unpack_from("<II", image, pe + 12)
    check(symbols == 0 and count == 0, "the packed program keeps a symbol table (%d symbols)" % count)
    # Reproducible: the header carries no time of the build (lld and GNU ld write 0 when told
    # to leave it out).
    stamp = struct.unpack_from("<I", image, pe + 8)[0]
    check(stamp == 0, "the packed program's header holds a build time (%d)" % stamp)
    for folder in {build_dir.rstrip("/"), source_dir.rstrip("/")}:
        for encoding in ("utf-8", "utf-16-le"):
            check(folder.encode(encoding) not in image,
                  "the packed program holds the path %s (%s)" % (folder, encoding))
    resources_test.main(exe, version)

    objdump = shutil.which("x86_64-w64-mingw32-objdump")
    if objdump:
        out = subprocess.run([objdump, "-p", exe], stdout=subprocess.PIPE, check=True,
                             timeout=60).stdout.decode()
        dlls = [line.split(":", 1)[1].strip() for line in out.splitlines() if "DLL Name:" in line]
        check(dlls and not [d for d in dlls if d.lower().startswith("lib")],
              "the program needs MinGW DLLs: %s" % dlls)


def check_readme(folder, version):
    with open(os.path.join(folder, "README.txt"), "rb") as f:
        readme = f.read().decode("utf-8")
    check("\r\n" in readme, "README.txt has no Windows line ends")
    flat = " ".join(readme.split())
    for needed in (version, "consola.ttf", "Verdana.ttf", "Escape", "F12", "Ctrl+C", "Alt+F4",
                   "Documents\\Quenmira", "%LOCALAPPDATA%\\Quenmira", "Unzip", "SmartScreen",
                   "More info", "Run anyway"):
        check(needed in flat, "README.txt does not mention %s" % needed)
    # The full stop comes only after the three title words, not with them.
    check("only the three title words" in flat and "then a full stop" in flat,
          "README.txt does not tell the introduction as the game plays it")


def unpack(package, folder_name):
    """The zip unpacked into a fresh folder; returns (that folder, the package's folder)."""
    top = tempfile.mkdtemp(prefix="quen_package_")
    with zipfile.ZipFile(package) as z:
        names = z.namelist()
        z.extractall(top)
    roots = {n.split("/", 1)[0] for n in names}
    check(roots == {folder_name},
          "the zip unpacks into %s, expected one folder %s/" % (sorted(roots), folder_name))
    folder = os.path.join(top, folder_name)
    check(set(os.listdir(folder)) == CONTENTS, "the package holds %s, expected %s"
          % (sorted(os.listdir(folder)), sorted(CONTENTS)))
    return top, folder


def play(folder, prefix):
    # Played from the unpacked folder, which is also its working directory.
    game = quen_e2e.Game(os.path.join(folder, "quenmira.exe"), prefix, workdir=folder)
    try:
        game.wait_window()
        quen_e2e.park_pointer()
        game.wait_drawing()
        quen_e2e.activate()
        quen_e2e.key("Alt_L", "F4")
        code = game.wait_exit(quen_e2e.HANG)
        check(code is not None, "the unpacked game still runs %d s after Alt+F4" % quen_e2e.HANG)
        check(code == 0, "the unpacked game ended with exit code %d; standard error: %r"
              % (code, game.stderr()))
        print("the unpacked game drew its first frame and ended with exit code 0")
    finally:
        game.kill()


def main():
    parser = argparse.ArgumentParser()
    for option in ("--zip", "--version", "--folder", "--link-map", "--build-dir", "--source-dir"):
        parser.add_argument(option, required=True)
    parser.add_argument("--gcc-dir", default="")
    parser.add_argument("--prefix")
    parser.add_argument("--play", action="store_true")
    parser.add_argument("headers", nargs="*")
    args = parser.parse_args()

    if args.play and not os.environ.get("DISPLAY"):
        print("SKIP: no display to play the unpacked game on")
        return 77
    top, folder = unpack(args.zip, args.folder)
    try:
        if args.play:
            play(folder, args.prefix)
            return 0
        check_program(os.path.join(folder, "quenmira.exe"), args.version, args.build_dir,
                      args.source_dir)
        count = check_notices(folder, args.link_map, args.build_dir, args.gcc_dir, args.headers)
        check_readme(folder, args.version)
        print("%s unpacks into %s/: a stripped program of %d bytes, its README and the notices "
              "of %d linked third-party objects and %d stb headers"
              % (os.path.basename(args.zip), args.folder,
                 os.path.getsize(os.path.join(folder, "quenmira.exe")), count, len(args.headers)))
        return 0
    finally:
        shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (Failure, resources_test.Failure) as failure:
        print("FAIL: %s" % failure)
        sys.exit(1)
