#!/usr/bin/env python3
"""Checks cmake/third_party_notices.py on small link maps written here, in GNU ld's and lld's
formats, and on msvc_sample.map beside this file, in the layout of MSVC's link.exe /MAP: which objects bring which notice, which need none (the project's own, import stubs, the
GCC runtime), and that an object of unknown origin stops the build, naming it. The package
test reads the real program's notices; this one shows the rules at work where each case is
plain to see.

Usage: notices_test.py. Exit code 0 passes, 1 fails.
"""
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
SCRIPT = os.path.join(ROOT, "cmake", "third_party_notices.py")

STB_HEADER = """// stb_fake.h - v0.1 - public domain - a stand-in
int stbfake(void);
/*
This software is available under 2 licenses -- choose whichever you prefer.
FAKE LICENCE TEXT
*/
"""

GNU_MAP = """Archive member included to satisfy reference by file (symbol)

/usr/x86_64-w64-mingw32/lib/libmingwex.a(lib64_libmingwex_a-gdtoa.o)
                              app/libquen_app.a(keep.cpp.obj) (__gdtoa)
/usr/x86_64-w64-mingw32/lib/libmingwex.a(lib64_libmingwex_a-mingw_vsnprintf.o)
                              app/libquen_app.a(keep.cpp.obj) (__mingw_vsnprintf)
/usr/x86_64-w64-mingw32/lib/libpthread.a(libwinpthread_la-thread.o)
                              /usr/lib/gcc/x86_64-w64-mingw32/12-posix/libgcc_eh.a(unwind-seh.o) (pthread_once)
/usr/x86_64-w64-mingw32/lib/libuser32.a(libuser32s00906.o)
                              window/libquen_window.a(window.cpp.obj) (__imp_UnregisterClassW)
{gcc}/libgcc.a(_chkstk_ms.o)
                              app/libquen_app.a(keep.cpp.obj) (___chkstk_ms)
app/libquen_app.a(fake.cpp.obj)
                              app/CMakeFiles/quenmira.dir/main.cpp.obj (stbfake)
{extra}
Linker script and memory map

LOAD /usr/x86_64-w64-mingw32/lib/crt2.o
LOAD {gcc}/crtbegin.o
LOAD app/CMakeFiles/quenmira.dir/main.cpp.obj
"""

LLD_MAP = """Address  Size     Align Out     In      Symbol
00001000 00032f00  4096 .text
00001000 00000510    16         /usr/x86_64-w64-mingw32/lib/crt2.o:(.text)
00001010 00000000     0                 pre_c_init
00001510 00000000    16         /usr/x86_64-w64-mingw32/lib/crtbegin.o:(.text)
00001520 00000040    16         fake.cpp.obj:(.text)
00001560 00000040    16         lib64_libmingwex_a-gdtoa.o:(.text)
00001600 00000040    16         lib64_libmingwex_a-mingw_vsnprintf.o:(.text)
00001640 00000040    16         _chkstk_ms.o:(.text)
00001660 00000020    16         libwinpthread_la-thread.o:(.text)
00001680 00000008     8         libuser32s00906.o:(.idata$5)
{extra}
"""


def ar_archive(members):
    """A Unix ar archive holding empty members of these names."""
    data = b"!<arch>\n"
    for name in members:
        data += ("%-16s%-12s%-6s%-6s%-8s%-10s`\n" % (name + "/", 0, 0, 0, 644, 0)).encode()
    return data


def run(folder, map_text):
    stb = os.path.join(folder, "stb")
    gcc = os.path.join(folder, "gcc")
    map_path = os.path.join(folder, "quenmira.map")
    with open(map_path, "w") as f:
        f.write(map_text)
    output = os.path.join(folder, "NOTICES.txt")
    done = subprocess.run(
        [sys.executable, SCRIPT, "--map", map_path,
         "--compile-commands", os.path.join(folder, "compile_commands.json"),
         "--build-dir", os.path.join(folder, "build"), "--notices-dir", os.path.join(ROOT, "cmake", "notices"),
         "--stb-dir", stb, "--gcc-dir", gcc, "--output", output],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    text = ""
    if done.returncode == 0:
        with open(output, "rb") as f:
            text = f.read().decode("utf-8").replace("\r\n", "\n")
    return done.returncode, " ".join(text.split()), done.stderr.decode()


def section(text, title):
    """The text of the part whose title starts with `title` (flattened), or None."""
    chunks = text.split("=" * 78)[1:]  # title, body, title, body, ...
    for k in range(0, len(chunks) - 1, 2):
        if chunks[k].strip().startswith(title):
            return chunks[k] + chunks[k + 1]
    return None


def main():
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        os.makedirs(os.path.join(folder, "stb"))
        os.makedirs(os.path.join(folder, "gcc"))
        with open(os.path.join(folder, "stb", "stb_fake.h"), "w") as f:
            f.write(STB_HEADER)
        with open(os.path.join(folder, "gcc", "libgcc.a"), "wb") as f:
            f.write(ar_archive(["_chkstk_ms.o", "_ctors.o"]))
        source = os.path.join(folder, "fake.cpp")
        with open(source, "w") as f:
            f.write("#define STB_FAKE_IMPLEMENTATION\n#include <stb_fake.h>\n")
        # The sample MSVC map's stb object, compiled as MSVC's compile commands write it
        # (backslashes, /Fo).
        msvc_source = os.path.join(folder, "stb.cpp")
        with open(msvc_source, "w") as f:
            f.write("#define STB_FAKE_IMPLEMENTATION\n#include <stb_fake.h>\n")
        with open(os.path.join(folder, "compile_commands.json"), "w") as f:
            json.dump([{"directory": folder, "file": source,
                        "command": "g++ -c fake.cpp -o app/CMakeFiles/quen_app.dir/fake.cpp.obj"},
                       {"directory": folder, "file": msvc_source,
                        "command": "cl.exe /nologo /MT /O2 /Fotext\\CMakeFiles\\quen_text.dir\\stb.cpp.obj "
                                   "/FdTARGET_COMPILE_PDB /FS -c stb.cpp"}], f)
        with open(os.path.join(HERE, "msvc_sample.map"), encoding="utf-8") as f:
            msvc_map = f.read()
        msvc_mystery = msvc_map.replace(
            " 0001:00002000       memcpy",
            " 0001:00001f00       mystery                    0000000140002f00 f   libmystery:mystery.obj\n"
            " 0001:00002000       memcpy")
        gcc = os.path.join(folder, "gcc")

        # (case, map, expected exit code, [(part title, phrases it holds)], phrases nowhere)
        known = [("stb_fake.h", ["FAKE LICENCE TEXT", "fake.cpp.obj"]),
                 ("gdtoa", ["lib64_libmingwex_a-gdtoa.o", "Lucent Technologies"]),
                 ("MinGW-w64 runtime", ["crt2.o", "lib64_libmingwex_a-mingw_vsnprintf.o",
                                        "Zope Public License (ZPL) Version 2.1"]),
                 ("MinGW-w64 formatted output", ["lib64_libmingwex_a-mingw_vsnprintf.o",
                                                 "Keith Marshall"]),
                 ("GCC runtime library", ["_chkstk_ms.o", "Runtime Library Exception"]),
                 # winpthreads' licence has two parts: MinGW-w64's own and Lockless Inc.'s.
                 ("winpthreads", ["libwinpthread_la-thread.o", "Copyright (c) 2011-2016 mingw-w64 project",
                                  "Permission is hereby granted, free of charge",
                                  "(C) 2010 Lockless Inc.",
                                  "Neither the name of Lockless Inc. nor the names of its contributors"])]
        # MSVC's map: the project's own objects (one compiles stb), the static run time and the
        # Windows SDK's libraries, which need no notice, and entries that name no object.
        msvc_known = [("stb_fake.h", ["FAKE LICENCE TEXT", "quen_text(stb.cpp.obj)"])]
        msvc_absent = ["absolute", "linker-defined", "common", "LIBCMT", "libvcruntime", "libucrt",
                       "KERNEL32", "D3DCOMPILER_47", "dxguid", "main.cpp.obj", "startup.cpp.obj",
                       "font.cpp.obj", "Zope", "winpthreads", "GCC runtime"]
        cases = [
            ("GNU ld", GNU_MAP.format(gcc=gcc, extra=""), 0, known, ["libuser32s00906.o"]),
            ("lld", LLD_MAP.format(extra=""), 0, known, ["libuser32s00906.o"]),
            ("GNU ld, an unknown library", GNU_MAP.format(
                gcc=gcc, extra="/usr/lib/libmystery.a(mystery.o)\n                              "
                               "app/libquen_app.a(keep.cpp.obj) (mystery)"),
             1, [("stderr", ["libmystery.a(mystery.o)"])], []),
            ("lld, an unknown object", LLD_MAP.format(
                extra="00001700 00000040    16         mystery.o:(.text)"),
             1, [("stderr", ["mystery.o"])], []),
            ("MSVC", msvc_map, 0, msvc_known, msvc_absent),
            ("MSVC, an unknown library", msvc_mystery, 1,
             [("stderr", ["libmystery(mystery.obj)"])], []),
            ("no map this script reads", "Memory map of something else\n", 1,
             [("stderr", ["no format this script reads"])], []),
        ]
        for name, map_text, want_code, parts, absent in cases:
            code, text, stderr = run(folder, map_text)
            if code != want_code:
                failures.append("%s: exit code %d, expected %d (%s)" % (name, code, want_code,
                                                                        stderr.strip()))
                continue
            for title, phrases in parts:
                body = " ".join(stderr.split()) if title == "stderr" else section(text, title)
                if body is None:
                    failures.append("%s: no part %r in the notices" % (name, title))
                    continue
                for phrase in phrases:
                    if phrase not in body:
                        failures.append("%s: %r lacks %r" % (name, title, phrase))
            for phrase in absent:
                if phrase in text:
                    failures.append("%s: the notices name %r, which needs none" % (name, phrase))
    for failure in failures:
        print("FAIL: %s" % failure)
    if not failures:
        print("the notices follow the link map in %d cases" % len(cases))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
