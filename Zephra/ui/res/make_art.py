#!/usr/bin/env python3
"""Draws the programmer's art: the application icon (Zephra.ico, 16, 32 and 48
pixels, 32-bit with alpha) and the picture of the measurement band
(Supply.bmp, 51 x 57 pixels, 24-bit). Run it from any directory; it writes
next to itself. Shapes are sampled 4 x 4 per pixel for smooth edges."""

import os
import struct

SAMPLES = 4


def lerp(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(len(a)))


def in_round_rect(x, y, x0, y0, x1, y1, r):
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_polygon(x, y, points):
    inside = False
    n = len(points)
    for i in range(n):
        ax, ay = points[i]
        bx, by = points[(i + 1) % n]
        if (ay > y) != (by > y):
            cross = ax + (y - ay) * (bx - ax) / (by - ay)
            if x < cross:
                inside = not inside
    return inside


def bolt(cx, cy, h):
    """A lightning bolt centred on (cx, cy), h high."""
    unit = [(0.10, -0.50), (-0.22, 0.06), (0.00, 0.06), (-0.10, 0.50),
            (0.24, -0.08), (0.02, -0.08), (0.16, -0.50)]
    return [(cx + px * h, cy + py * h) for px, py in unit]


def grow(points, d):
    """The polygon pushed out from its centroid by d (an outline)."""
    mx = sum(p[0] for p in points) / len(points)
    my = sum(p[1] for p in points) / len(points)
    out = []
    for px, py in points:
        vx, vy = px - mx, py - my
        length = max((vx * vx + vy * vy) ** 0.5, 1e-6)
        out.append((px + vx / length * d, py + vy / length * d))
    return out


def render(width, height, paint):
    """paint(x, y) -> (r, g, b, a) in 0..1 for a point; returns rows of RGBA bytes."""
    rows = []
    for py in range(height):
        row = []
        for px in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    r, g, b, a = paint(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SAMPLES * SAMPLES
            alpha = acc[3] / n
            if alpha > 0:
                color = [c / acc[3] for c in acc[:3]]
            else:
                color = [0.0, 0.0, 0.0]
            row.append(tuple(int(round(c * 255)) for c in color) + (int(round(alpha * 255)),))
        rows.append(row)
    return rows


def rgb(hex_color):
    return tuple(int(hex_color[i:i + 2], 16) / 255 for i in (0, 2, 4))


BLUE_TOP = rgb("2F7BE0")
BLUE_BOTTOM = rgb("123F8C")
EDGE = rgb("0B2A63")
YELLOW = rgb("FFD23F")
AMBER = rgb("B07400")
STEEL = rgb("C9D1DC")
STEEL_DARK = rgb("7D8896")


def icon_painter(s):
    """A battery-shaped supply: blue body, two terminals, a yellow bolt."""
    body = (0.06 * s, 0.20 * s, 0.94 * s, 0.94 * s, 0.14 * s)
    line = max(s / 32.0, 0.75)
    inner = (body[0] + line, body[1] + line, body[2] - line, body[3] - line, body[4] - line)
    terminals = [(0.20 * s, 0.07 * s, 0.38 * s, 0.24 * s),
                 (0.62 * s, 0.07 * s, 0.80 * s, 0.24 * s)]
    flash = bolt(0.50 * s, 0.58 * s, 0.62 * s)
    flash_edge = grow(flash, line * 1.1)

    def paint(x, y):
        if in_polygon(x, y, flash):
            return YELLOW + (1.0,)
        if in_polygon(x, y, flash_edge):
            return AMBER + (1.0,)
        if in_round_rect(x, y, *inner):
            t = (y - body[1]) / (body[3] - body[1])
            return lerp(BLUE_TOP, BLUE_BOTTOM, t) + (1.0,)
        if in_round_rect(x, y, *body):
            return EDGE + (1.0,)
        for x0, y0, x1, y1 in terminals:
            if x0 <= x <= x1 and y0 <= y <= y1:
                edge = x < x0 + line or x > x1 - line or y < y0 + line
                return (STEEL_DARK if edge else STEEL) + (1.0,)
        return (0.0, 0.0, 0.0, 0.0)

    return paint


PANEL_TOP = rgb("1B2F52")
PANEL_BOTTOM = rgb("0D1830")
CASE_LIGHT = rgb("E3E8EF")
CASE_SHADE = rgb("AAB4C2")
GRILLE = rgb("3A4657")
GREEN = rgb("35D15A")


def picture_painter(w, h):
    """The supply unit front: a steel case with a fan grille, a bolt and a lit LED."""
    case = (5.0, 5.0, w - 5.0, h - 4.0, 5.0)
    case_inner = (6.0, 6.0, w - 6.0, h - 5.0, 4.0)
    fan_cx, fan_cy, fan_r = w / 2.0, 22.0, 13.5
    badge = (10.0, 40.0, w - 10.0, h - 8.0, 3.0)
    flash = bolt(w / 2.0 - 4.0, 44.5, 8.0)
    flash_edge = grow(flash, 0.8)
    led = (w - 15.5, 44.5, 2.2)

    def paint(x, y):
        d = ((x - fan_cx) ** 2 + (y - fan_cy) ** 2) ** 0.5
        if in_round_rect(x, y, *case_inner):
            if d <= fan_r:
                if d <= 3.0:
                    return CASE_SHADE + (1.0,)
                ring = (fan_r - d) % 3.0
                bar = abs(x - fan_cx) < 0.7 or abs(y - fan_cy) < 0.7
                return (CASE_SHADE if ring < 1.0 or bar else GRILLE) + (1.0,)
            if d <= fan_r + 1.2:
                return CASE_SHADE + (1.0,)
            if (x - led[0]) ** 2 + (y - led[1]) ** 2 <= led[2] ** 2:
                return GREEN + (1.0,)
            if in_polygon(x, y, flash):
                return YELLOW + (1.0,)
            if in_polygon(x, y, flash_edge):
                return AMBER + (1.0,)
            if in_round_rect(x, y, *badge):
                return GRILLE + (1.0,)
            t = (y - case[1]) / (case[3] - case[1])
            return lerp(CASE_LIGHT, CASE_SHADE, t * 0.7) + (1.0,)
        if in_round_rect(x, y, *case):
            return STEEL_DARK + (1.0,)
        return lerp(PANEL_TOP, PANEL_BOTTOM, y / h) + (1.0,)

    return paint


def ico_image(rows):
    """One icon image: BITMAPINFOHEADER, 32-bit BGRA bottom-up, AND mask."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + pixels + mask


def write_ico(path, sizes):
    images = [(s, ico_image(render(s, s, icon_painter(float(s))))) for s in sizes]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for s, data in images:
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    with open(path, "wb") as f:
        f.write(out)


def write_bmp(path, w, h):
    rows = render(w, h, picture_painter(float(w), float(h)))
    stride = (w * 3 + 3) & ~3
    pixels = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for r, g, b, _ in row:
            line += bytes((b, g, r))
        line += bytes(stride - len(line))
        pixels += line
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 3780, 3780, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    with open(path, "wb") as f:
        f.write(header + info + pixels)


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    write_ico(os.path.join(here, "Zephra.ico"), [16, 32, 48])
    write_bmp(os.path.join(here, "Supply.bmp"), 51, 57)
