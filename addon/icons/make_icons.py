#!/usr/bin/env python3
"""Draws the toolbar button's pictures: icon 202 (normal) and 203 (hot, under the pointer).

Writes 202_button.ico and 203_button_hot.ico (16, 20, 24 and 32 pixels in 8-, 24- and 32-bit
colour, 48 pixels in 24- and 32-bit colour) and the PNG files the browser extension uses.
Standard library only; run it again after changing the drawing:  make_icons.py OUT_ICONS OUT_PNGS
"""
import math
import struct
import sys
import zlib

# (background, ring) colours of the round badge; the handset is white.
STYLES = {202: ((0x1f, 0x6f, 0xc9), (0x15, 0x4f, 0x91)),
          203: ((0xf2, 0x8c, 0x1c), (0xc2, 0x66, 0x0a))}


def coverage(size, inside):
    """Fraction of each pixel inside the shape, sampled 4x4 per pixel."""
    grid = []
    for y in range(size):
        row = []
        for x in range(size):
            hits = 0
            for sy in range(4):
                for sx in range(4):
                    u = (x + (sx + 0.5) / 4) / size
                    v = (y + (sy + 0.5) / 4) / size
                    hits += inside(u, v)
            row.append(hits / 16)
        grid.append(row)
    return grid


def in_circle(u, v, r):
    return (u - 0.5) ** 2 + (v - 0.5) ** 2 <= r * r


def in_handset(u, v):
    """A telephone handset: a thick arc with an ear and a mouth piece, tilted 45 degrees."""
    x, y = u - 0.5, v - 0.5
    c, s = math.cos(math.radians(45)), math.sin(math.radians(45))
    x, y = x * c + y * s, -x * s + y * c
    r = math.hypot(x, y + 0.23)
    arc = 0.24 <= r <= 0.33 and y + 0.23 > 0.08 and abs(x) < 0.28
    ear = abs(x + 0.22) < 0.1 and -0.02 < y < 0.1
    mouth = abs(x - 0.22) < 0.1 and -0.02 < y < 0.1
    return arc or ear or mouth


def render(size, style):
    background, ring = STYLES[style]
    disc = coverage(size, lambda u, v: in_circle(u, v, 0.48))
    inner = coverage(size, lambda u, v: in_circle(u, v, 0.42))
    hand = coverage(size, in_handset)
    pixels = []  # rows of (r, g, b, a), top row first
    for y in range(size):
        row = []
        for x in range(size):
            a = disc[y][x]
            mix = [ring[i] + (background[i] - ring[i]) * inner[y][x] for i in range(3)]
            mix = [m + (255 - m) * hand[y][x] for m in mix]
            row.append(tuple(int(round(m)) for m in mix) + (int(round(a * 255)),))
        pixels.append(row)
    return pixels


def png(pixels):
    size = len(pixels)
    raw = b''.join(b'\0' + bytes(c for p in row for c in p) for row in pixels)
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def and_mask(pixels):
    size = len(pixels)
    stride = ((size + 31) // 32) * 4
    out = b''
    for row in reversed(pixels):
        bits = bytearray(stride)
        for x, p in enumerate(row):
            if p[3] < 128:
                bits[x // 8] |= 0x80 >> (x % 8)
        out += bytes(bits)
    return out


def dib(pixels, bits):
    """One icon image: BITMAPINFOHEADER, palette (8-bit), colour rows bottom up, AND mask."""
    size = len(pixels)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, bits, 0, 0, 0, 0, 0, 0)
    body = b''
    palette = b''
    if bits == 8:
        colours = []
        index = {}
        rows = []
        for row in reversed(pixels):
            line = bytearray()
            for r, g, b, a in row:
                key = (r >> 3 << 3, g >> 3 << 3, b >> 3 << 3) if a >= 128 else (0, 0, 0)
                if key not in index:
                    if len(colours) < 256:
                        index[key] = len(colours)
                        colours.append(key)
                    else:  # nearest colour already in the palette
                        index[key] = min(range(len(colours)),
                                         key=lambda i: sum((colours[i][k] - key[k]) ** 2 for k in range(3)))
                line.append(index[key])
            line += bytes((-len(line)) % 4)
            rows.append(bytes(line))
        colours += [(0, 0, 0)] * (256 - len(colours))
        palette = b''.join(bytes((b, g, r, 0)) for r, g, b in colours)
        body = b''.join(rows)
    else:
        for row in reversed(pixels):
            if bits == 32:
                line = b''.join(bytes((b, g, r, a)) for r, g, b, a in row)
            else:
                line = b''.join(bytes((b, g, r)) if a >= 128 else b'\0\0\0' for r, g, b, a in row)
                line += bytes((-len(line)) % 4)
            body += line
    return header + palette + body + and_mask(pixels)


def ico(style):
    images = []
    for size in (16, 20, 24, 32):
        for bits in (8, 24, 32):
            images.append((size, bits, dib(render(size, style), bits)))
    for bits in (24, 32):
        images.append((48, bits, dib(render(48, style), bits)))
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, bits, data in images:
        colours = 0
        out += struct.pack('<BBBBHHII', size, size, colours, 0, 1, bits, len(data), offset)
        offset += len(data)
    return out + b''.join(d for _, _, d in images)


def main():
    icons, pngs = sys.argv[1], sys.argv[2]
    for style, name in ((202, '202_button.ico'), (203, '203_button_hot.ico')):
        with open(f'{icons}/{name}', 'wb') as f:
            f.write(ico(style))
        for size in (16, 24, 32, 48):
            with open(f'{pngs}/{style}_{size}.png', 'wb') as f:
                f.write(png(render(size, style)))


if __name__ == '__main__':
    main()
