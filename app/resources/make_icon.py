#!/usr/bin/env python3
"""Draws the program's icon and writes app/resources/quenmira.ico, which is committed, so that
no build (MinGW here, MSVC on Windows) needs an image tool. Run it again after changing the
drawing; it needs nothing beyond Python.

The icon is the game in miniature: a poem of three white lines at the top left, words floating
on the right, the one under the mouse in magenta, on a black rounded square. Each size is drawn
for itself on whole pixels: the bars' heights and the gaps between them are rounded to pixels
and never fall below one, so that the three lines stay three lines at 16 pixels, where a scaled
256-pixel picture merges them into a grey block. Only the rounded corners are smoothed.

Usage: make_icon.py [OUTPUT.ico]
"""
import os
import struct
import sys
import zlib

SIZES = (16, 20, 24, 32, 40, 48, 64, 256)

# The drawing on a 256-pixel grid: the rounded square, the three poem lines (left, top, width),
# their height and spacing, and the floating words (box and colour).
CORNER = 40
POEM_LEFT, POEM_TOP, POEM_HEIGHT, POEM_GAP = 28, 34, 22, 14
POEM_WIDTHS = (96, 68, 84)
WHITE = (255, 255, 255)
WORDS = (
    ((150, 58, 222, 78), (0x9A, 0x9A, 0x9A)),
    ((130, 120, 226, 146), (0xFF, 0x00, 0xFF)),
    ((160, 170, 222, 190), (0xDC, 0xDC, 0xDC)),
    ((104, 206, 184, 226), (0x6A, 0x6A, 0x6A)),
)


def layout(size):
    """[(x0, y0, x1, y1, corner radius, colour)] in whole pixels of an icon of `size`, the
    background first."""
    s = size / 256.0
    bar_corner = 6 * s if size >= 40 else 0  # below that a rounded bar end is a grey smudge
    # At least two pixels tall and one apart, so that the lines read as lines.
    height = max(2, round(POEM_HEIGHT * s))
    gap = max(1, round(POEM_GAP * s))
    top = max(1, round(POEM_TOP * s))
    left = max(1, round(POEM_LEFT * s))
    shapes = [(0, 0, size, size, CORNER * s, (0, 0, 0))]
    for i, width in enumerate(POEM_WIDTHS):
        y0 = top + i * (height + gap)
        shapes.append((left, y0, left + max(2, round(width * s)), y0 + height, bar_corner, WHITE))
    for (x0, y0, x1, y1), colour in WORDS:
        px0, py0 = round(x0 * s), round(y0 * s)
        shapes.append((px0, py0, max(px0 + 2, round(x1 * s)), max(py0 + 1, round(y1 * s)),
                       bar_corner, colour))
    return shapes


def inside(x, y, shape):
    x0, y0, x1, y1, r, _ = shape
    if not (x0 <= x < x1 and y0 <= y < y1):
        return False
    if r <= 0:
        return True
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def draw(size):
    """RGBA rows, top row first. Each pixel is sampled 4 x 4 times; the shapes' straight edges
    lie on pixel edges, so only corners come out partly covered."""
    shapes = layout(size)
    n = 4
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(n):
                for sx in range(n):
                    px, py = x + (sx + 0.5) / n, y + (sy + 0.5) / n
                    colour = None
                    for shape in shapes:
                        if inside(px, py, shape):
                            colour = shape[5]
                    if colour is not None:
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
                        acc[3] += 1
            if acc[3]:
                row += bytes((round(acc[0] / acc[3]), round(acc[1] / acc[3]),
                              round(acc[2] / acc[3]), round(255 * acc[3] / (n * n))))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    raw = b"".join(b"\0" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib(size, rows):
    """A 32-bit icon image: BITMAPINFOHEADER (height counts the mask too), BGRA rows bottom up,
    then the 1-bit AND mask (set where the pixel is fully transparent)."""
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for r in reversed(rows):
        for k in range(0, len(r), 4):
            pixels += bytes((r[k + 2], r[k + 1], r[k], r[k + 3]))
    stride = (size + 31) // 32 * 4
    mask = bytearray()
    for r in reversed(rows):
        line = bytearray(stride)
        for x in range(size):
            if r[4 * x + 3] == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    return header + bytes(pixels) + bytes(mask)


def ico():
    # Sizes below 256 as bitmaps, which every Windows reads; 256 as PNG, as Windows keeps it.
    images = [(size, png(size, draw(size)) if size == 256 else dib(size, draw(size)))
              for size in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "quenmira.ico")
    with open(target, "wb") as f:
        f.write(ico())
    print("wrote %s (%s pixels)" % (target, ", ".join(str(s) for s in SIZES)))
