#!/usr/bin/python3
"""Exits 0 when PNG files hold the same pixels, whatever encoder wrote
them (8-bit RGB or RGBA, not interlaced: what libpng's simple API and
vumara.write_png write); else says where the first difference is.

    same_pictures.py a.png b.png [c.png ...]
    same_pictures.py --dirs dir_a dir_b     every frame_*.png of both
"""
import os
import struct
import sys
import zlib


def pixels(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("%s is not a PNG file" % path)
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError("%s is not 8-bit RGB or RGBA" % path)
    bpp = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = row[x - bpp] if x >= bpp else 0
            b = previous[x]
            c = previous[x - bpp] if x >= bpp else 0
            if kind == 1:
                row[x] = (row[x] + a) & 255
            elif kind == 2:
                row[x] = (row[x] + b) & 255
            elif kind == 3:
                row[x] = (row[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[x] = (row[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(row) if bpp == 4 else b"".join(row[i:i + 3] + b"\xff" for i in range(0, stride, 3)))
        previous = row
    return width, height, b"".join(rows)


def main(argv):
    if len(argv) == 4 and argv[1] == "--dirs":
        names = sorted(n for n in os.listdir(argv[2]) if n.startswith("frame_") and n.endswith(".png"))
        if not names or names != sorted(n for n in os.listdir(argv[3]) if n.startswith("frame_") and n.endswith(".png")):
            print("same_pictures: %s and %s hold different frames" % (argv[2], argv[3]))
            return 1
        pairs = [(os.path.join(argv[2], n), os.path.join(argv[3], n)) for n in names]
    elif len(argv) >= 3:
        pairs = [(argv[1], other) for other in argv[2:]]
    else:
        print(__doc__, file=sys.stderr)
        return 2
    for first, second in pairs:
        a, b = pixels(first), pixels(second)
        if a != b:
            print("same_pictures: %s and %s differ" % (first, second))
            return 1
    print("same_pictures: %d pairs of pictures alike" % len(pairs))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
