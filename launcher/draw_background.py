#!/usr/bin/env python3
"""Draws the launcher's built-in background, background.png beside this file:
480 x 300 RGBA, 8 bits per channel, not interlaced. A night sky over three
ranges of hills with the game's name in block letters; the bottom band, where
the window puts its white status lines (y 230-275) and the bar (y 280-289),
stays nearly black. The corners are rounded with real transparency, so the
picture keeps its alpha channel when it is decoded.

python3 and zlib only:  python3 launcher/draw_background.py
"""
import math
import os
import struct
import zlib

WIDTH, HEIGHT = 480, 300
CORNER_RADIUS = 10
STATUS_BAND_TOP = 222

# 5 x 7 block glyphs, '#' set.
GLYPHS = {
    "Q": [" ### ", "#   #", "#   #", "#   #", "# # #", "#  # ", " ## #"],
    "U": ["#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "],
    "E": ["#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"],
    "N": ["#   #", "##  #", "# # #", "# # #", "#  ##", "#   #", "#   #"],
    "V": ["#   #", "#   #", "#   #", "#   #", " # # ", " # # ", "  #  "],
    "A": [" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"],
    "L": ["#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"],
    "H": ["#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"],
    "C": [" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "],
    "R": ["#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"],
    " ": ["     "] * 7,
}


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def noise(x, y, seed):
    """A repeatable hash of a pixel to 0..1."""
    n = (x * 374761393 + y * 668265263 + seed * 144665) & 0xFFFFFFFF
    n = ((n ^ (n >> 13)) * 1274126177) & 0xFFFFFFFF
    return ((n ^ (n >> 16)) & 0xFFFF) / 65535.0


def sky(x, y):
    top, horizon = (8, 12, 32), (38, 58, 98)
    colour = mix(top, horizon, (y / 190.0) ** 1.6)
    # A pale glow low over the middle of the hills.
    d = math.hypot((x - 240) / 1.8, y - 175)
    glow = max(0.0, 1.0 - d / 170.0) ** 2
    colour = mix(colour, (120, 150, 170), glow * 0.55)
    # Sparse faint stars, fewer towards the horizon.
    if noise(x, y, 1) > 0.9975 - 0.002 * (1.0 - y / 200.0):
        colour = mix(colour, (230, 235, 255), 0.25 + 0.5 * noise(x, y, 2))
    return colour


def ridge(x, base, parts):
    return base + sum(a * math.sin(x / w + p) for a, w, p in parts)


# Far to near: height of each range and its colour.
RANGES = [
    (lambda x: ridge(x, 168, [(14, 41.0, 0.3), (6, 13.0, 1.7), (2, 5.0, 0.4)]), (30, 42, 68)),
    (lambda x: ridge(x, 190, [(12, 57.0, 2.1), (5, 19.0, 0.9), (1.5, 6.0, 2.2)]), (17, 24, 42)),
    (lambda x: ridge(x, 210, [(9, 73.0, 4.0), (4, 23.0, 0.2), (1.2, 7.0, 1.1)]), (9, 12, 22)),
]
BAND = (5, 6, 11)


def landscape(x, y):
    colour = sky(x, y)
    for height, tone in RANGES:
        # Coverage of the pixel by the range, anti-aliased over one pixel.
        cover = y + 0.5 - height(x + 0.5)
        if cover > 0:
            shade = mix(tone, (tone[0] * 0.6, tone[1] * 0.6, tone[2] * 0.6), (y - height(x)) / 60.0)
            colour = mix(colour, shade, min(1.0, cover))
    if y >= STATUS_BAND_TOP:
        colour = mix(colour, BAND, 0.6 + (y - STATUS_BAND_TOP) / 40.0)
    # The faintest grain keeps the dark areas from banding.
    g = (noise(x, y, 3) - 0.5) * 2.0
    return tuple(c + g for c in colour)


def text_pixels(text, left, top, scale):
    """The set of (x, y) pixels the letters cover."""
    cells = set()
    for k, ch in enumerate(text):
        rows = GLYPHS[ch]
        for gy, row in enumerate(rows):
            for gx, bit in enumerate(row):
                if bit != "#":
                    continue
                x0 = left + (k * 6 + gx) * scale
                y0 = top + gy * scale
                for yy in range(y0, y0 + scale):
                    for xx in range(x0, x0 + scale):
                        cells.add((xx, yy))
    return cells


def text_width(text, scale):
    return (len(text) * 6 - 1) * scale


def draw():
    pixels = [[landscape(x, y) for x in range(WIDTH)] for y in range(HEIGHT)]

    def blend(x, y, colour, amount):
        if 0 <= x < WIDTH and 0 <= y < HEIGHT:
            pixels[y][x] = mix(pixels[y][x], colour, amount)

    title, scale = "QUENVALE", 6
    left, top = (WIDTH - text_width(title, scale)) // 2, 46
    letters = text_pixels(title, left, top, scale)
    # A soft shadow, then the face lit from above.
    for (x, y) in letters:
        for dx, dy, a in ((3, 3, 0.5), (2, 2, 0.35), (4, 4, 0.25)):
            if (x + dx, y + dy) not in letters:
                blend(x + dx, y + dy, (0, 0, 0), a)
    for (x, y) in letters:
        t = (y - top) / (7.0 * scale)
        blend(x, y, mix((236, 228, 200), (176, 150, 104), t), 1.0)
        if (x, y - 1) not in letters:
            blend(x, y, (255, 250, 230), 0.8)

    sub, sub_scale = "LAUNCHER", 2
    sub_left = (WIDTH - text_width(sub, sub_scale)) // 2
    for (x, y) in text_pixels(sub, sub_left, top + 7 * scale + 12, sub_scale):
        blend(x, y, (150, 170, 200), 0.9)

    # A thin rule between the picture and the status band.
    for x in range(20, WIDTH - 20):
        fade = min(1.0, (x - 20) / 80.0, (WIDTH - 20 - x) / 80.0)
        blend(x, STATUS_BAND_TOP, (90, 110, 150), 0.5 * fade)

    rows = []
    for y in range(HEIGHT):
        row = bytearray()
        for x in range(WIDTH):
            r, g, b = (max(0, min(255, int(round(c)))) for c in pixels[y][x])
            row += bytes((r, g, b, corner_alpha(x, y)))
        rows.append(bytes(row))
    return rows


def corner_alpha(x, y):
    """255 inside the rounded rectangle, fading to 0 over its edge."""
    r = CORNER_RADIUS
    cx = min(max(x + 0.5, r), WIDTH - r)
    cy = min(max(y + 0.5, r), HEIGHT - r)
    d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
    return int(round(255 * max(0.0, min(1.0, r - d + 0.5))))


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_row(row, prev, kind):
    out = bytearray(len(row))
    for i, v in enumerate(row):
        a = row[i - 4] if i >= 4 else 0
        b = prev[i]
        c = prev[i - 4] if i >= 4 else 0
        pred = (0, a, b, (a + b) // 2, paeth(a, b, c))[kind]
        out[i] = (v - pred) & 0xFF
    return out


def png(rows):
    raw = bytearray()
    prev = bytes(WIDTH * 4)
    for row in rows:
        # The filter with the smallest sum of signed residues, as encoders do.
        filtered = [filter_row(row, prev, k) for k in range(5)]
        kind = min(range(5), key=lambda k: sum(v if v < 128 else 256 - v for v in filtered[k]))
        raw.append(kind)
        raw += filtered[kind]
        prev = row

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))

    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 6, 0, 0, 0)  # RGBA, 8 bits, not interlaced
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


if __name__ == "__main__":
    target = os.path.join(os.path.dirname(os.path.abspath(__file__)), "background.png")
    with open(target, "wb") as f:
        f.write(png(draw()))
    print(target)
