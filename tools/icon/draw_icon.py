#!/usr/bin/env python3
"""Draws the program's icon, web/skeinfold.png: a rounded blue square holding a white
loop of thread that crosses itself, 128 x 128 pixels with smooth edges."""
import math
import struct
import sys
import zlib

SIZE = 128
SAMPLES = 4  # per axis, for smooth edges


def inside_rounded_square(x, y):
    margin, radius = 6.0, 26.0
    lo, hi = margin, SIZE - margin
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    return lo <= x <= hi and lo <= y <= hi and (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def on_thread(x, y):
    # A figure-eight of thread, drawn as a thick curve.
    best = 1e9
    for i in range(720):
        t = 2 * math.pi * i / 720
        px = 64 + 34 * math.sin(t)
        py = 64 + 40 * math.sin(t) * math.cos(t) * 1.6
        best = min(best, (x - px) ** 2 + (y - py) ** 2)
    return best <= 7.5 ** 2


def pixel(x, y):
    r = g = b = a = 0.0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            fx = x + (sx + 0.5) / SAMPLES
            fy = y + (sy + 0.5) / SAMPLES
            if not inside_rounded_square(fx, fy):
                continue
            if on_thread(fx, fy):
                cr, cg, cb = 255, 255, 255
            else:
                k = fy / SIZE
                cr, cg, cb = 40 + 20 * k, 90 + 30 * k, 200 - 40 * k
            r, g, b, a = r + cr, g + cg, b + cb, a + 1
    n = SAMPLES * SAMPLES
    if a == 0:
        return (0, 0, 0, 0)
    return (round(r / a), round(g / a), round(b / a), round(255 * a / n))


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main(out):
    rows = b"".join(b"\x00" + bytes(c for x in range(SIZE) for c in pixel(x, y)) for y in range(SIZE))
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    with open(out, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "web/skeinfold.png")
