#!/usr/bin/env python3
"""Draws the chart's five 16 x 16 legend icons into resources/chart/.

Each icon is a disc in its contestant's line colour with a dark rim and the contestant's
number. The output is byte-for-byte reproducible: run it again after changing a colour.
"""
import os
import struct
import zlib

# Line colours of contestants 1 to 5 (red, green, blue).
COLOURS = [(255, 255, 255), (0, 255, 255), (255, 0, 255), (255, 255, 0), (0, 0, 255)]
RIM = (40, 40, 40)

# 3 x 5 digits, one string of three characters per row.
DIGITS = {
    1: [".#.", "##.", ".#.", ".#.", "###"],
    2: ["##.", "..#", ".#.", "#..", "###"],
    3: ["##.", "..#", ".#.", "..#", "##."],
    4: ["#.#", "#.#", "###", "..#", "..#"],
    5: ["###", "#..", "##.", "..#", "##."],
}


def icon(number):
    fill = COLOURS[number - 1]
    light = sum(fill) > 300
    ink = (32, 32, 32) if light else (255, 255, 255)
    pixels = [[(0, 0, 0, 0)] * 16 for _ in range(16)]
    for y in range(16):
        for x in range(16):
            d2 = (x - 7.5) ** 2 + (y - 7.5) ** 2
            if d2 <= 7.9 ** 2:
                pixels[y][x] = RIM + (255,) if d2 > 6.6 ** 2 else fill + (255,)
    # The digit at twice its size, centred.
    for row, line in enumerate(DIGITS[number]):
        for col, c in enumerate(line):
            if c == "#":
                for dy in range(2):
                    for dx in range(2):
                        pixels[3 + 2 * row + dy][5 + 2 * col + dx] = ink + (255,)
    return pixels


def png(pixels):
    height, width = len(pixels), len(pixels[0])
    raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "chart")
    os.makedirs(out, exist_ok=True)
    for n in range(1, 6):
        with open(os.path.join(out, "contestant%d.png" % n), "wb") as f:
            f.write(png(icon(n)))


if __name__ == "__main__":
    main()
