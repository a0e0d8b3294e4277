#!/usr/bin/env python3
"""Draws the module's icon and writes it as dialog/isoweaver.ico.

The picture: a shaded blue sphere (an implicit surface) with a triangle net
woven over it, in 32 x 32 and 16 x 16 pixels, 32-bit colour with alpha and a
1-bit mask so every Windows version shows it. Standard library only; run it
again after changing the drawing and commit both files.

    python3 dialog/draw_icon.py [output.ico]
"""
import math
import os
import struct
import sys

SAMPLES = 4  # supersampling per axis, for smooth edges and lines


def sphere_colour(px, py):
    """Colour and coverage of the sphere at a point of the unit square."""
    cx, cy, r = 0.5, 0.5, 0.44
    dx, dy = (px - cx) / r, (py - cy) / r
    d2 = dx * dx + dy * dy
    if d2 > 1.0:
        return None
    dz = math.sqrt(1.0 - d2)
    # Light from the upper left, slightly in front.
    lx, ly, lz = -0.45, -0.55, 0.70
    n = math.sqrt(lx * lx + ly * ly + lz * lz)
    lx, ly, lz = lx / n, ly / n, lz / n
    diffuse = max(0.0, dx * lx + dy * ly + dz * lz)
    # Half vector for a small highlight.
    hx, hy, hz = lx, ly, lz + 1.0
    h = math.sqrt(hx * hx + hy * hy + hz * hz)
    specular = max(0.0, (dx * hx + dy * hy + dz * hz) / h) ** 40
    base = (30, 90, 200)
    shade = 0.25 + 0.75 * diffuse
    rgb = [min(255.0, c * shade + 255.0 * 0.8 * specular) for c in base]
    return rgb, (dx, dy, dz)


def on_net(dx, dy, dz, width, step):
    """True when a sphere point lies on a line of the woven net.

    The net is a triangulated latitude/longitude weave: rings of constant
    height, meridians, and one diagonal family, which together cut the
    visible cap into triangles."""
    lat = math.asin(max(-1.0, min(1.0, -dy)))      # -pi/2 ... pi/2
    lon = math.atan2(dx, dz)                        # front is 0
    a = lat / step
    b = lon / step
    c = (lat + lon) / step
    for t in (a, b, c):
        if abs(t - round(t)) < width:
            return True
    return False


def draw(size):
    """Returns size x size RGBA pixels, rows top to bottom."""
    width = 0.075 if size >= 32 else 0.09
    step = math.pi / (5.0 if size >= 32 else 3.0)  # fewer, clearer lines when small
    pixels = []
    for y in range(size):
        row = []
        for x in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    px = (x + (sx + 0.5) / SAMPLES) / size
                    py = (y + (sy + 0.5) / SAMPLES) / size
                    hit = sphere_colour(px, py)
                    if hit is None:
                        continue
                    rgb, (dx, dy, dz) = hit
                    if on_net(dx, dy, dz, width, step):
                        # The net is light, dimmed on the shaded side.
                        k = 0.55 + 0.45 * (rgb[2] / 255.0)
                        rgb = [235 * k, 240 * k, 255 * k]
                    acc[0] += rgb[0]
                    acc[1] += rgb[1]
                    acc[2] += rgb[2]
                    acc[3] += 1.0
            n = SAMPLES * SAMPLES
            cover = acc[3] / n
            if acc[3] > 0:
                r, g, b = (acc[i] / acc[3] for i in range(3))
            else:
                r = g = b = 0.0
            row.append((int(r + 0.5), int(g + 0.5), int(b + 0.5), int(255 * cover + 0.5)))
        pixels.append(row)
    return pixels


def icon_image(size):
    """One icon image: a BITMAPINFOHEADER, 32-bit BGRA rows and the AND mask,
    both stored bottom-up."""
    pixels = draw(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = bytearray()
    for row in reversed(pixels):
        for r, g, b, a in row:
            colour += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(pixels):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a < 128:  # transparent where the sphere covers less than half
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    data = header + colour + mask
    assert len(data) == 40 + size * size * 4 + size * mask_stride, "image size"
    return bytes(data)


def write_ico(path, sizes=(32, 16)):
    images = [(s, icon_image(s)) for s in sizes]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "isoweaver.ico")
    write_ico(target)
