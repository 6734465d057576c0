#!/usr/bin/env python3
"""Writes resources/vumara.bmp, the 16 x 16, 4-bit toolbox image: a small
spectrum of green, yellow and red bars with a peak tick above each, on black.
Run it again only to change the picture; the .bmp is committed."""
import struct
import sys

# The standard 16-colour palette (blue, green, red, reserved per entry).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
    (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255),
    (255, 0, 255), (0, 255, 255), (255, 255, 255),
]  # (r, g, b)
BLACK, GREEN, YELLOW, RED, GREY = 0, 10, 11, 9, 8

HEIGHTS = [5, 9, 13, 11, 8, 12, 7, 4]  # bar heights in pixels, two columns each minus a gap
PEAKS = [7, 11, 14, 13, 10, 14, 9, 6]


def pixel(x, y_from_bottom):
    bar, column = divmod(x, 2)
    if column == 1:
        return BLACK
    h = HEIGHTS[bar]
    if y_from_bottom < h:
        if y_from_bottom >= 11:
            return RED
        if y_from_bottom >= 7:
            return YELLOW
        return GREEN
    if y_from_bottom == PEAKS[bar]:
        return GREY
    return BLACK


def main(path):
    rows = []
    for y in range(16):  # bottom-up rows, as a BMP stores them
        row = bytearray()
        for x in range(0, 16, 2):
            row.append(pixel(x, y) << 4 | pixel(x + 1, y))
        rows.append(bytes(row))  # 8 bytes: already a multiple of 4
    pixels = b"".join(rows)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
    info = struct.pack("<IiiHHIIiiII", 40, 16, 16, 1, 4, 0, len(pixels), 2835, 2835, 16, 0)
    offset = 14 + len(info) + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    with open(path, "wb") as f:
        f.write(header + info + palette + pixels)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "vumara.bmp")
