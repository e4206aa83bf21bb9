#!/usr/bin/env python3
"""Reads the resources back from the built quenmira.exe and checks them: the version
information (fixed and string versions, product name, description, copyright), the application
manifest (Windows 10 and 11, common controls 6, the UTF-8 code page, per-monitor DPI awareness)
and the icon group (16, 20, 24, 32, 40, 48, 64 and 256 pixels, the poem's three lines legible
in the small ones). The PE file is parsed here, with no help from the build's tools.
package_test.py runs the same checks on the packed program.

Usage: resources_test.py EXE VERSION. Exit code 0 passes, 1 fails.
"""
import struct
import sys
import xml.etree.ElementTree as ET

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def sections(image):
    check(image[:2] == b"MZ", "not an MZ executable")
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    check(image[pe:pe + 4] == b"PE\0\0", "no PE signature")
    count = struct.unpack_from("<H", image, pe + 6)[0]
    optional_size = struct.unpack_from("<H", image, pe + 20)[0]
    table = pe + 24 + optional_size
    result = []
    for i in range(count):
        name, vsize, rva, raw_size, raw = struct.unpack_from("<8sIIII", image, table + 40 * i)
        result.append((name.rstrip(b"\0"), rva, vsize, raw, raw_size))
    return result


def resources(image):
    """{(type, id): bytes} for every resource with a numeric type and id (first language)."""
    rsrc = [s for s in sections(image) if s[0] == b".rsrc"]
    check(len(rsrc) == 1, "no .rsrc section")
    _, base_rva, _, base, _ = rsrc[0]

    def entries(offset):
        named, numbered = struct.unpack_from("<HH", image, base + offset + 12)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", image, base + offset + 16 + 8 * i)
            yield name, target

    found = {}
    for type_id, type_target in entries(0):
        check(type_target & 0x80000000, "a resource type without a directory")
        for res_id, res_target in entries(type_target & 0x7FFFFFFF):
            check(res_target & 0x80000000, "a resource without a language directory")
            for _, leaf in entries(res_target & 0x7FFFFFFF):
                rva, size = struct.unpack_from("<II", image, base + leaf)
                data = image[base + rva - base_rva:base + rva - base_rva + size]
                if not (type_id & 0x80000000) and not (res_id & 0x80000000):
                    found.setdefault((type_id, res_id), data)
    return found


def version_blocks(data, offset=0, end=None):
    """The VS_VERSIONINFO tree: yields (key, value bytes, value type, children offset range)."""
    end = len(data) if end is None else end
    while offset + 6 <= end:
        length, value_length, value_type = struct.unpack_from("<HHH", data, offset)
        if length == 0:
            return
        key_end = offset + 6
        while data[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = data[offset + 6:key_end].decode("utf-16-le")
        value_at = (key_end + 2 + 3) & ~3
        value_size = value_length * 2 if value_type == 1 else value_length
        value = data[value_at:value_at + value_size]
        children_at = (value_at + value_size + 3) & ~3
        yield key, value, children_at, offset + length
        offset = (offset + length + 3) & ~3


def version_strings(data):
    strings = {}
    (_, fixed, children, end), = list(version_blocks(data))[:1]
    for key, _, child_at, child_end in version_blocks(data, children, end):
        if key != "StringFileInfo":
            continue
        for _, _, table_at, table_end in version_blocks(data, child_at, child_end):
            for name, value, _, _ in version_blocks(data, table_at, table_end):
                strings[name] = value.decode("utf-16-le").rstrip("\0")
    return fixed, strings


ICON_SIZES = (16, 20, 24, 32, 40, 48, 64, 256)


def icon_pixels(image, size):
    """RGBA rows (top first) of a 32-bit bitmap icon image of `size` pixels."""
    header_size, width, height, _, bits = struct.unpack_from("<IiiHH", image)
    check(header_size == 40 and bits == 32, "the %d-pixel icon is not a 32-bit bitmap" % size)
    check(width == size and height == 2 * size,
          "the %d-pixel icon's bitmap is %d x %d" % (size, width, height // 2))
    rows = []
    for y in range(size):
        row = image[40 + y * size * 4:40 + (y + 1) * size * 4]
        rows.append([(row[k + 2], row[k + 1], row[k], row[k + 3]) for k in range(0, len(row), 4)])
    return rows[::-1]


def check_poem_lines(rows, size):
    """The poem's three white lines at the top left stay three lines: rows holding white,
    in three runs with dark rows between them. Below 40 pixels they lie on whole pixels:
    nothing there is a blend of white and black."""
    white_rows = []
    for y in range(int(size * 0.6)):
        pixels = rows[y][:int(size * 0.4)]
        if any(p[:3] == (255, 255, 255) and p[3] == 255 for p in pixels):
            white_rows.append(y)
        if size < 40:
            blends = [p for p in pixels if p[3] == 255 and p[:3] not in ((0, 0, 0), (255, 255, 255))]
            check(not blends, "the %d-pixel icon's poem lines are blurred: %s" % (size, blends[:4]))
    runs = sum(1 for i, y in enumerate(white_rows) if i == 0 or white_rows[i - 1] != y - 1)
    check(runs == 3, "the %d-pixel icon shows %d poem lines, not 3 (white rows %s)"
          % (size, runs, white_rows))


def main(exe, version):
    with open(exe, "rb") as f:
        image = f.read()
    found = resources(image)

    # Version information: the fixed part's file and product versions and the strings.
    check((RT_VERSION, 1) in found, "no version resource")
    fixed, strings = version_strings(found[(RT_VERSION, 1)])
    signature, _, ms, ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
    check(signature == 0xFEEF04BD, "the fixed version information has no signature")
    numbers = [int(n) for n in version.split(".")] + [0]
    expected = ((numbers[0] << 16) | numbers[1], (numbers[2] << 16) | numbers[3])
    check((ms, ls) == expected, "file version %d.%d.%d.%d, expected %s"
          % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF, version))
    check((product_ms, product_ls) == expected, "the product version differs from %s" % version)
    for key, value in (("ProductName", "Quenmira"), ("ProductVersion", version),
                       ("FileVersion", version), ("OriginalFilename", "quenmira.exe")):
        check(strings.get(key) == value, "%s is %r, expected %r" % (key, strings.get(key), value))
    # Task Manager shows the description as the process's name.
    check(strings.get("FileDescription") == "Quenmira",
          "FileDescription is %r, expected 'Quenmira'" % strings.get("FileDescription"))
    check(strings.get("LegalCopyright", "").startswith("Copyright"), "no copyright: %r" % strings)

    # The manifest: parsed as XML, the three settings looked up by their namespaces.
    check((RT_MANIFEST, 1) in found, "no application manifest with id 1")
    root = ET.fromstring(found[(RT_MANIFEST, 1)])
    ns = {"v1": "urn:schemas-microsoft-com:asm.v1", "v3": "urn:schemas-microsoft-com:asm.v3",
          "c": "urn:schemas-microsoft-com:compatibility.v1",
          "ws": "http://schemas.microsoft.com/SMI/2019/WindowsSettings",
          "ws2005": "http://schemas.microsoft.com/SMI/2005/WindowsSettings",
          "ws2016": "http://schemas.microsoft.com/SMI/2016/WindowsSettings"}
    oses = {e.get("Id") for e in root.findall("c:compatibility/c:application/c:supportedOS", ns)}
    check(oses == {"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"},
          "supported systems are %s, expected Windows 10 and 11 alone" % oses)
    controls = [e for e in root.findall("v1:dependency/v1:dependentAssembly/v1:assemblyIdentity", ns)
                if e.get("name") == "Microsoft.Windows.Common-Controls"]
    check(len(controls) == 1 and controls[0].get("version") == "6.0.0.0",
          "no dependency on common controls 6")
    code_page = root.findall("v3:application/v3:windowsSettings/ws:activeCodePage", ns)
    check(len(code_page) == 1 and code_page[0].text == "UTF-8", "the active code page is not UTF-8")
    # Per-monitor DPI awareness: PerMonitorV2 where the system knows it, true/pm (per monitor)
    # on older Windows 10, which reads only dpiAware. Windows reads both values case-blind.
    settings = "v3:application/v3:windowsSettings/"
    awareness = root.findall(settings + "ws2016:dpiAwareness", ns)
    check(len(awareness) == 1 and [v.strip().lower() for v in awareness[0].text.split(",")][0]
          == "permonitorv2", "the manifest does not ask for PerMonitorV2 DPI awareness")
    aware = root.findall(settings + "ws2005:dpiAware", ns)
    check(len(aware) == 1 and aware[0].text.strip().lower() == "true/pm",
          "the manifest's dpiAware fallback is not true/pm")
    identity = root.find("v1:assemblyIdentity", ns)
    check(identity is not None and identity.get("version") == version + ".0",
          "the manifest's own version is not %s.0" % version)

    # The icon group: every size Windows picks from at 100 to 200 % scale, each image present,
    # of its size, and the small ones drawn for their size.
    groups = [data for (t, _), data in found.items() if t == RT_GROUP_ICON]
    check(len(groups) == 1, "expected one icon group, found %d" % len(groups))
    reserved, kind, count = struct.unpack_from("<HHH", groups[0])
    check(kind == 1, "the icon group is not of icons")
    sizes = set()
    for i in range(count):
        width, height, _, _, _, bits, size, icon_id = struct.unpack_from("<BBBBHHIH", groups[0], 6 + 14 * i)
        check((RT_ICON, icon_id) in found and len(found[(RT_ICON, icon_id)]) == size,
              "icon image %d is missing or of another size" % icon_id)
        check(bits == 32, "icon image %d has %d bits per pixel, not 32" % (icon_id, bits))
        pixels = (width or 256) < 256 and icon_pixels(found[(RT_ICON, icon_id)], width)
        if pixels:
            check_poem_lines(pixels, width)
        sizes.add(width or 256)
    check(sizes == set(ICON_SIZES), "icon sizes %s, expected %s" % (sorted(sizes), list(ICON_SIZES)))
    print("version %s, manifest and %d icon sizes read back from %s" % (version, len(sizes), exe))
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1], sys.argv[2]))
    except Failure as failure:
        print("FAIL: %s" % failure)
        sys.exit(1)
