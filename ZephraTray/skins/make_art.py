#!/usr/bin/env python3
"""Draws the popup's background bitmaps as 24-bit Windows BMP files.

Every pixel outside a shape is RGB(255, 0, 255), the popup's transparent
colour key, and edges are hard so that no pink fringe shows. Run it from
anywhere; it writes next to itself:

    python3 ZephraTray/skins/make_art.py
"""
import os
import struct

KEY = (255, 0, 255)


def write_bmp(path, width, height, pixel):
    """pixel(x, y) -> (r, g, b), y counted from the top."""
    row_size = (width * 3 + 3) & ~3
    image = bytearray()
    for y in reversed(range(height)):  # bottom-up rows
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += bytes(row_size - len(row))
        image += row
    header = struct.pack('<2sIHHI', b'BM', 14 + 40 + len(image), 0, 0, 14 + 40)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(image), 2835, 2835, 0, 0)
    with open(path, 'wb') as f:
        f.write(header + info + image)


def inside_rounded(x, y, left, top, right, bottom, radius):
    """Whether pixel (x, y) lies in the rectangle [left, right) x [top, bottom) with round corners."""
    if not (left <= x < right and top <= y < bottom):
        return False
    cx = min(max(x + 0.5, left + radius), right - radius)
    cy = min(max(y + 0.5, top + radius), bottom - radius)
    return (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= radius ** 2


def mix(a, b, t):
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))


BOLT = [(8, 0), (1, 15), (6, 15), (4, 26), (13, 10), (8, 10), (11, 0)]


def inside_polygon(px, py, points):
    """Even-odd rule at the point (px, py)."""
    inside = False
    for (x1, y1), (x2, y2) in zip(points, points[1:] + points[:1]):
        if (y1 > py) != (y2 > py) and px < x1 + (py - y1) * (x2 - x1) / (y2 - y1):
            inside = not inside
    return inside


def inside_bolt(x, y, left, top):
    """A lightning bolt, 14 x 26 pixels, with its top-left corner at (left, top)."""
    return inside_polygon(x - left + 0.5, y - top + 0.5, BOLT)


def battery(width, height, top_colour, bottom_colour, rim, nub, bolt):
    """A battery lying on its side: a rounded body with a terminal on the right."""
    body_right = width - 7

    def pixel(x, y):
        if inside_rounded(x, y, 0, 0, body_right, height, 7):
            inner = inside_rounded(x, y, 2, 2, body_right - 2, height - 2, 5)
            if not inner:
                return rim
            if bolt and inside_bolt(x, y, 6, (height - 26) // 2):
                return bolt
            return mix(top_colour, bottom_colour, y / (height - 1))
        if body_right - 1 <= x < width and height // 3 <= y < height - height // 3:
            return nub if inside_rounded(x, y, body_right - 3, height // 3, width, height - height // 3, 2) else KEY
        return KEY

    return pixel


def panel(width, height, face, rim, radius, stripe=None):
    """A plain rounded panel with a rim and, optionally, a thin stripe under the top."""

    def pixel(x, y):
        if not inside_rounded(x, y, 0, 0, width, height, radius):
            return KEY
        if not inside_rounded(x, y, 1, 1, width - 1, height - 1, max(radius - 1, 0)):
            return rim
        if stripe and 3 <= y <= 4 and 6 <= x < width - 6:
            return stripe
        return face

    return pixel


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    green = ((28, 78, 62), (12, 40, 32), (96, 168, 136), (150, 200, 176), (232, 184, 40))
    blue = ((34, 46, 92), (14, 20, 46), (112, 132, 204), (168, 180, 228), (232, 184, 40))
    art = {
        # The built-in skin's bitmaps, sized for its fixed layout. Docked: deep
        # green; floating: deep blue.
        'battery1.bmp': (192, 50, battery(192, 50, *green)),
        'battery2.bmp': (192, 50, battery(192, 50, *blue)),
        # Classic: the same battery, long enough for the widest readings
        # ("39.58V", a temperature of -128) with room between the texts.
        'classic1.bmp': (212, 50, battery(212, 50, *green)),
        'classic2.bmp': (212, 50, battery(212, 50, *blue)),
        # Amber LCD: near-black panel, amber rim; the floating one shows a brighter stripe.
        'lcd1.bmp': (210, 58, panel(210, 58, (18, 14, 8), (150, 100, 20), 4)),
        'lcd2.bmp': (210, 58, panel(210, 58, (18, 14, 8), (150, 100, 20), 4, stripe=(90, 60, 12))),
        # Compact: light grey, square-ish when docked, rounder when floating.
        'compact1.bmp': (166, 44, panel(166, 44, (222, 226, 232), (120, 128, 140), 2)),
        'compact2.bmp': (166, 44, panel(166, 44, (214, 222, 236), (70, 96, 150), 8)),
    }
    for name, (width, height, pixel) in art.items():
        write_bmp(os.path.join(here, name), width, height, pixel)


if __name__ == '__main__':
    main()
