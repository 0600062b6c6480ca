#!/usr/bin/env python3
"""Draws the tray monitor's two icons and writes them as .ico files.

ZephraTray.ico (icon 128): the application icon at 16, 32 and 48 pixels,
32-bit colour with alpha: a pale yellow battery with a red lightning bolt.

TrayBase.ico (icon 129): the tray icon's base image, 16x16 in 256 colours:
pale yellow with the four corner pixels transparent and the mark "ZP" (Z red,
P black) across the upper half; the lower half stays empty for the voltage.

Run from anywhere: python3 make_icons.py [output folder]
"""
import os
import struct
import sys

PALE_YELLOW = (255, 255, 204)
RED = (204, 0, 0)
BLACK = (0, 0, 0)
OUTLINE = (64, 64, 64)


def ico_file(images):
    """images: list of (width, height, bitmap bytes) -> .ico bytes."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    directory = b""
    data = b""
    for width, height, bits, colours, bpp in images:
        directory += struct.pack("<BBBBHHII", width % 256, height % 256, colours % 256, 0, 1,
                                 bpp, len(bits), offset + len(data))
        data += bits
    return header + directory + data


def and_mask(width, height, transparent):
    """1-bit mask rows, bottom-up, padded to 32 bits; 1 = transparent."""
    stride = ((width + 31) // 32) * 4
    out = b""
    for y in reversed(range(height)):
        row = bytearray(stride)
        for x in range(width):
            if transparent(x, y):
                row[x // 8] |= 0x80 >> (x % 8)
        out += bytes(row)
    return out


def bitmap_header(width, height, bpp, colours_used):
    return struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, bpp, 0, 0, 0, 0,
                       colours_used, 0)


# --- icon 129: 16x16, 256 colours -------------------------------------------

# 5x6 glyphs of the mark, rows top to bottom.
GLYPH_Z = ["#####", "....#", "...#.", "..#..", ".#...", "#####"]
GLYPH_P = ["####.", "#...#", "#...#", "####.", "#....", "#...."]


def tray_base():
    size = 16
    pixels = [[PALE_YELLOW] * size for _ in range(size)]
    for glyph, left, colour in ((GLYPH_Z, 2, RED), (GLYPH_P, 9, BLACK)):
        for row, line in enumerate(glyph):
            for column, cell in enumerate(line):
                if cell == "#":
                    pixels[1 + row][left + column] = colour
    corners = {(0, 0), (size - 1, 0), (0, size - 1), (size - 1, size - 1)}

    palette = [PALE_YELLOW, RED, BLACK] + [(0, 0, 0)] * 253
    index = {colour: i for i, colour in reversed(list(enumerate(palette)))}
    bits = bitmap_header(size, size, 8, 256)
    bits += b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    for y in reversed(range(size)):
        # Transparent pixels are black in the colour image, so that the
        # screen shows through unchanged where the mask lets it.
        bits += bytes(index[BLACK] if (x, y) in corners else index[pixels[y][x]]
                      for x in range(size))
    bits += and_mask(size, size, lambda x, y: (x, y) in corners)
    return ico_file([(size, size, bits, 256, 8)])


# --- icon 128: 16, 32 and 48 pixels, 32-bit with alpha ------------------------

def inside_polygon(px, py, polygon):
    inside = False
    j = len(polygon) - 1
    for i in range(len(polygon)):
        xi, yi = polygon[i]
        xj, yj = polygon[j]
        if (yi > py) != (yj > py) and px < (xj - xi) * (py - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


def inside_rounded_rect(px, py, left, top, right, bottom, radius):
    cx = min(max(px, left + radius), right - radius)
    cy = min(max(py, top + radius), bottom - radius)
    return (px - cx) ** 2 + (py - cy) ** 2 <= radius ** 2 and left <= px <= right and top <= py <= bottom


# Shapes on a unit square, drawn back to front: (test, colour).
BOLT = [(0.56, 0.18), (0.30, 0.55), (0.47, 0.55), (0.40, 0.84), (0.70, 0.43), (0.53, 0.43),
        (0.62, 0.18)]


def battery_colour(px, py):
    colour = None
    if inside_rounded_rect(px, py, 0.38, 0.04, 0.62, 0.16, 0.03):
        colour = OUTLINE  # terminal
    if inside_rounded_rect(px, py, 0.16, 0.12, 0.84, 0.96, 0.10):
        colour = OUTLINE  # case
    if inside_rounded_rect(px, py, 0.21, 0.17, 0.79, 0.91, 0.06):
        colour = PALE_YELLOW  # body
    if inside_polygon(px, py, BOLT):
        colour = RED
    return colour


def application_image(size):
    samples = 8  # per axis, for smooth edges
    bits = bitmap_header(size, size, 32, 0)
    rows = []
    opaque = []
    for y in range(size):
        row = b""
        opaque_row = []
        for x in range(size):
            r = g = b = hits = 0
            for sy in range(samples):
                for sx in range(samples):
                    colour = battery_colour((x + (sx + 0.5) / samples) / size,
                                            (y + (sy + 0.5) / samples) / size)
                    if colour:
                        r += colour[0]
                        g += colour[1]
                        b += colour[2]
                        hits += 1
            alpha = hits * 255 // (samples * samples)
            if hits:
                row += struct.pack("<BBBB", b // hits, g // hits, r // hits, alpha)
            else:
                row += struct.pack("<BBBB", 0, 0, 0, 0)
            opaque_row.append(alpha >= 128)
        rows.append(row)
        opaque.append(opaque_row)
    bits += b"".join(reversed(rows))
    bits += and_mask(size, size, lambda x, y: not opaque[y][x])
    return (size, size, bits, 0, 32)


def application_icon():
    return ico_file([application_image(size) for size in (16, 32, 48)])


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(folder, "ZephraTray.ico"), "wb") as f:
        f.write(application_icon())
    with open(os.path.join(folder, "TrayBase.ico"), "wb") as f:
        f.write(tray_base())


if __name__ == "__main__":
    main()
