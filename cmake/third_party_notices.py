#!/usr/bin/env python3
"""Writes THIRD-PARTY-NOTICES.txt for the package from the program's link map: every object
the linker put into quenmira.exe is sorted into the program's own code, import stubs of Windows
DLLs, the GCC runtime, or a third-party part whose notice goes into the file. The program's own
objects are looked up in compile_commands.json: a source that compiles an stb library's
implementation brings that library's licence, read from the end of its header.

A linked object that no rule below knows stops the build: find out where it comes from and
under which licence, then add a rule (and a notice text in cmake/notices/ when it needs one).

Reads the map of GNU ld (-Wl,-Map), of lld (-Wl,-Map, which names archive members without
their archive) and of MSVC's link.exe (/MAP; checked on the sample tests/package/msvc_sample.map,
not yet on a map of a real MSVC build).

Usage: third_party_notices.py --map FILE --compile-commands FILE --build-dir DIR
       --notices-dir DIR [--gcc-dir DIR] --output FILE
"""
import argparse
import fnmatch
import json
import os
import re
import sys
import textwrap

# Third-party parts by object name (the archive's member, or the object file's own name), first
# match wins. A part names its notice file in cmake/notices/, or None when it needs no notice.
# MinGW-w64's archives name their members lib64_<archive>_a-<source>.o.
MINGW_GDTOA = ["dmisc", "dtoa", "g__fmt", "g_dfmt", "g_ffmt", "g_xfmt", "gdtoa", "gethex",
               "gmisc", "hd_init", "hexnan", "misc", "qnan", "smisc", "strtodg", "strtodnrp",
               "strtof", "strtopx", "sum", "ulp"]
# zlib's objects (libz.a from libz-mingw-w64-dev; vcpkg's zlib.lib for MSVC), which lld's map
# names without their archive.
ZLIB = ["adler32", "compress", "crc32", "deflate", "gzclose", "gzlib", "gzread", "gzwrite",
        "infback", "inffast", "inflate", "inftrees", "trees", "uncompr", "zutil"]
RULES = (
    [("lib64_libmingwex_a-%s.o" % name, "gdtoa") for name in MINGW_GDTOA] +
    [("libz.a(*)", "zlib"), ("zlib(*)", "zlib")] + [("%s.o" % name, "zlib") for name in ZLIB] + [
        ("lib64_libmingwex_a-mingw_pformat.o", "mingw-w64-printf"),
        ("lib64_libmingwex_a-mingw_vsnprintf.o", "mingw-w64-printf"),
        ("lib64_libwinpthread_la-*.o", "winpthreads"),
        ("libwinpthread.a(*)", "winpthreads"),
        # GCC's link takes the same archive under the name libpthread.a; lld's map names the
        # members alone.
        ("libpthread.a(libwinpthread_la-*)", "winpthreads"),
        ("libwinpthread_la-*.o", "winpthreads"),
        ("lib64_lib*_a-*.o", "mingw-w64-runtime"),
        ("crt2.o", "mingw-w64-runtime"),
        # GCC's own crtbegin.o and crtend.o (in the compiler's folder) are taken for the GCC
        # runtime before these rules; clang links MinGW-w64's.
        ("crtbegin.o", "mingw-w64-runtime"),
        ("crtend.o", "mingw-w64-runtime"),
        ("dllcrt2.o", "mingw-w64-runtime"),
        # Import stubs: a DLL's name and one symbol each, no code.
        ("lib*s[0-9][0-9][0-9][0-9][0-9].o", None),
        ("lib*h.o", None),
        ("lib*t.o", None),
        ("d[0-9][0-9][0-9][0-9][0-9][0-9].o", None),
        # MSVC's static run time, which Visual Studio's licence lets a program carry, and the
        # Windows SDK's import and GUID libraries (MSVC's map names a library without ".lib").
        ("libcmt*(*)", None), ("libvcruntime*(*)", None), ("libucrt*(*)", None),
        ("libcpmt*(*)", None), ("uuid*(*)", None), ("dxguid*(*)", None), ("*.dll", None),
    ])
# Parts that some rule's object may also carry: the MinGW-w64 runtime's ZPL notice goes with
# the printf objects (mingw_vsnprintf is published under it), and gdtoa's with mingw_pformat,
# which formats floating point through it.
ALSO = {"mingw-w64-printf": ["mingw-w64-runtime", "gdtoa"]}
GCC_RUNTIME = ("libgcc.a", "libgcc_eh.a", "libstdc++.a", "libsupc++.a")

STB_IMPLEMENTATION = re.compile(r"^\s*#\s*define\s+STB_([A-Z_]+)_IMPLEMENTATION\b", re.M)


class Failure(Exception):
    pass


def linked_objects(map_text):
    """(archive or None, object) for each input the linker used, in the map's order."""
    found = []
    seen = set()

    def add(archive, obj):
        key = (archive, obj)
        if key not in seen:
            seen.add(key)
            found.append(key)

    header = map_text.split("\n", 1)[0]
    if header.startswith("Address ") and " In " in header and " Symbol" in header:
        # lld: columns "Address Size Align Out In Symbol"; an input's "name:(section)" starts
        # in the In column (a symbol starts further right).
        column = header.index(" In ") + 1
        for line in map_text.splitlines()[1:]:
            if len(line) > column and line[column - 1] == " " and line[column] != " ":
                name = line[column:].split(":(", 1)[0]
                if name != line[column:]:
                    add(None, name)
        return found
    if "Archive member included" in map_text or "Linker script and memory map" in map_text:
        # GNU ld: archive members as "path/libx.a(member.o)" and plain objects after "LOAD".
        for line in map_text.splitlines():
            m = re.match(r"^LOAD (\S+)$", line)
            if m and not m.group(1).endswith(".a"):
                add(None, m.group(1))
            m = re.match(r"^(\S+\.a)\((\S+)\)$", line)
            if m:
                add(m.group(1), m.group(2))
        return found
    # MSVC (link.exe /MAP): a header (module name, time stamp, load address), the section table
    # ("0001:00000000 0001a2b0H .text$mn CODE"), then "Publics by Value" and, after the entry
    # point, "Static symbols": one symbol per line as "section:offset name Rva+Base [f] [i]
    # Lib:Object", where Lib:Object is "library:member" (the library without ".lib"; an import
    # library's member is the DLL's name) or an object file's own name.
    if not re.search(r"^\s*Address\s+Publics by Value\s+Rva\+Base\s+Lib:Object\s*$", map_text,
                     re.M):
        raise Failure("the link map has no format this script reads")
    for line in map_text.splitlines():
        m = re.match(r"^\s*[0-9a-f]{4}:[0-9a-f]{8}\s+\S+\s+[0-9a-f]{8,16}\s+(?:f\s+)?(?:i\s+)?(\S+)$",
                     line, re.I)
        if not m:
            continue
        origin = m.group(1)
        # No object: <absolute> symbols (__guard_flags and the like) and <linker-defined> ones
        # (__ImageBase) are the linker's own; <common> is C tentative data the linker places,
        # whose object the map does not name.
        if origin in ("<absolute>", "<linker-defined>", "<common>"):
            continue
        lib, _, obj = origin.rpartition(":")
        add(lib or None, obj)
    if not found:
        raise Failure("the link map names no linked object")
    return found


def archive_members(path):
    """Member names of a Unix ar archive (GNU or BSD long names)."""
    names = []
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(b"!<arch>\n"):
        return names
    offset, long_names = 8, b""
    while offset + 60 <= len(data):
        header = data[offset:offset + 60]
        name = header[:16].decode("latin-1").rstrip()
        size = int(header[48:58].decode().strip())
        body = data[offset + 60:offset + 60 + size]
        if name == "//":
            long_names = body
        elif name.startswith("/") and name[1:].isdigit() and long_names:
            start = int(name[1:])
            end = long_names.index(b"\n", start)
            names.append(long_names[start:end].decode("latin-1").rstrip("/"))
        elif name not in ("/", "/SYM64/"):
            names.append(name.rstrip("/"))
        offset += 60 + size + (size & 1)
    return names


def file_name(path):
    """The last part of a path in either system's spelling: MSVC's compile commands write
    backslashes, which a Linux Python would take for part of the name."""
    return re.split(r"[\\/]", path)[-1]


def command_output(command):
    """The object a compile command writes (-o for GCC and clang, /Fo for MSVC)."""
    m = re.search(r"(?:^|\s)(?:-o\s+|[/-]Fo)(\S+)", command)
    return m.group(1) if m else ""


class Classifier:
    def __init__(self, build_dir, compile_commands, gcc_dir):
        self.build_dir = os.path.realpath(build_dir)
        with open(compile_commands) as f:
            self.commands = json.load(f)
        self.gcc_members = set()
        self.gcc_dir = os.path.realpath(gcc_dir) if gcc_dir else None
        if gcc_dir:
            for name in GCC_RUNTIME:
                path = os.path.join(gcc_dir, name)
                if os.path.isfile(path):
                    self.gcc_members.update(archive_members(path))

    def sources(self, archive, obj):
        """The project's sources that compile to this object."""
        if obj.endswith((".res", ".rc.res")):
            return []
        wanted = file_name(obj)
        target = None
        if archive:
            # libquen_text.a holds objects of CMakeFiles/quen_text.dir/.
            target = re.sub(r"^lib|\.(a|lib)$", "", os.path.basename(archive))
        found = []
        for entry in self.commands:
            output = entry.get("output") or command_output(entry.get("command", ""))
            if file_name(output) != wanted:
                continue
            if "/" in obj and not os.path.normpath(os.path.join(entry["directory"], output)) \
                    .endswith(os.path.normpath(obj)):
                continue
            if target and "/%s.dir/" % target not in output.replace("\\", "/"):
                continue
            found.append(entry["file"])
        return found

    def is_own(self, archive, obj):
        path = archive or obj
        if os.path.isabs(path):
            return os.path.realpath(path).startswith(self.build_dir + os.sep)
        # Relative paths in a map are the build folder's; lld writes bare member names.
        return obj.endswith((".cpp.obj", ".c.obj", ".rc.res", ".res")) or \
            (archive is not None and os.path.basename(archive).startswith(("libquen_", "quen_")))

    def is_gcc(self, archive, obj):
        if archive and os.path.basename(archive) in GCC_RUNTIME:
            return True
        if os.path.isabs(obj) and self.gcc_dir:
            return os.path.realpath(obj).startswith(self.gcc_dir + os.sep)
        return archive is None and not os.path.isabs(obj) and obj in self.gcc_members

    def part(self, archive, obj):
        name = os.path.basename(obj)
        with_archive = "%s(%s)" % (os.path.basename(archive), name) if archive else name
        for pattern, part in RULES:
            # Case does not matter: MSVC's map writes LIBCMT and USER32.dll.
            if fnmatch.fnmatchcase((with_archive if "(" in pattern else name).lower(), pattern):
                return part, True
        return None, False


def stb_notice(header):
    with open(header, encoding="utf-8", errors="replace") as f:
        source = f.read()
    start = source.find("This software is available under 2 licenses")
    if start < 0:
        raise Failure("no licence text at the end of %s" % header)
    end = source.rfind("*/")
    if end < start:
        raise Failure("the licence text of %s does not end" % header)
    title = source.splitlines()[0].strip(" /*")
    return title, source[start:end].strip() + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--map", required=True)
    parser.add_argument("--compile-commands", required=True)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--notices-dir", required=True)
    parser.add_argument("--stb-dir", required=True, help="the folder holding the stb headers")
    parser.add_argument("--gcc-dir", help="the folder of the compiler's libgcc.a")
    parser.add_argument("--output", required=True)
    args = parser.parse_args()

    with open(args.map, encoding="utf-8", errors="replace") as f:
        objects = linked_objects(f.read())
    classifier = Classifier(args.build_dir, args.compile_commands, args.gcc_dir)

    parts = {}      # part -> [object names]
    stb = {}        # header -> [object names]
    gcc, unknown = [], []
    for archive, obj in objects:
        label = "%s(%s)" % (os.path.basename(archive), obj) if archive else os.path.basename(obj)
        if classifier.is_own(archive, obj):
            for source in classifier.sources(archive, obj):
                with open(source, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for library in STB_IMPLEMENTATION.findall(text):
                    header = os.path.join(args.stb_dir, "stb_%s.h" % library.lower())
                    stb.setdefault(header, []).append(label)
            continue
        if classifier.is_gcc(archive, obj):
            gcc.append(label)
            continue
        part, known = classifier.part(archive, obj)
        if not known:
            unknown.append(label)
        elif part:
            for p in [part] + ALSO.get(part, []):
                parts.setdefault(p, []).append(label)
    if unknown:
        raise Failure("linked into the program, but of unknown origin and licence (add a rule to "
                      "cmake/third_party_notices.py): %s" % ", ".join(unknown))

    def linked(names):
        return textwrap.fill("Linked objects: " + ", ".join(sorted(set(names))), width=78,
                             subsequent_indent="  ", break_long_words=False,
                             break_on_hyphens=False)

    rule = "=" * 78
    text = ("Quenmira includes the following third-party software, compiled or linked into\n"
            "quenmira.exe. Each part lists the objects of the link that come from it.\n")
    for header in sorted(stb):
        title, licence = stb_notice(header)
        text += "\n%s\n%s\n%s\n%s\n%s\n%s" % (
            rule, title, rule, linked(stb[header]), "-" * 78, licence)
    for part in sorted(parts):
        with open(os.path.join(args.notices_dir, part + ".txt"), encoding="utf-8") as f:
            notice = f.read()
        title, _, licence = notice.partition("\n")
        text += "\n%s\n%s\n%s\n%s\n%s\n%s" % (
            rule, title, rule, linked(parts[part]), "-" * 78, licence.lstrip("\n"))
    if gcc:
        text += ("\n%s\nGCC runtime library\n%s\n%s\n%s\n"
                 "These come with the compiler under the GCC Runtime Library Exception, which\n"
                 "asks for no notice; they are listed here for completeness.\n"
                 % (rule, rule, linked(gcc), "-" * 78))
    # Windows line ends, for the players' text editors.
    with open(args.output, "w", encoding="utf-8", newline="\r\n") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failure as failure:
        print("third_party_notices: %s" % failure, file=sys.stderr)
        sys.exit(1)
