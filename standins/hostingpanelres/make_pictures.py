#!/usr/bin/env python3
"""Draws the hosting panel's icon and three selection cursors as .ico/.cur files.

usage: make_pictures.py OUTPUT_DIR
Each picture is 32x32, 32-bit BGRA with a 1-bit AND mask, stored as one image entry.
"""
import os
import struct
import sys

SIZE = 32


def blank():
    return [[None] * SIZE for _ in range(SIZE)]


def put(img, x, y, colour):
    if 0 <= x < SIZE and 0 <= y < SIZE:
        img[y][x] = colour


def rect(img, x0, y0, x1, y1, colour):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            put(img, x, y, colour)


def outline(img, x0, y0, x1, y1, colour):
    for x in range(x0, x1 + 1):
        put(img, x, y0, colour)
        put(img, x, y1, colour)
    for y in range(y0, y1 + 1):
        put(img, x0, y, colour)
        put(img, x1, y, colour)


BLACK = (0, 0, 0)
WHITE = (255, 255, 255)
NAVY = (30, 60, 130)
SKY = (120, 190, 245)
GREEN = (40, 170, 70)
GREY = (150, 150, 150)


def icon_picture():
    """A monitor with a green arrow leaving it: this screen is being shown to others."""
    img = blank()
    rect(img, 2, 4, 25, 21, NAVY)       # frame
    rect(img, 4, 6, 23, 19, SKY)        # screen
    rect(img, 11, 22, 16, 24, GREY)     # neck
    rect(img, 7, 25, 20, 26, GREY)      # foot
    # arrow from the screen's centre to the top right corner
    for i in range(9):
        rect(img, 13 + i, 14 - i, 15 + i, 16 - i, GREEN)
    rect(img, 22, 3, 29, 5, GREEN)
    rect(img, 27, 3, 29, 10, GREEN)
    return img


def crosshair(img, cx, cy, arm):
    """A black crosshair with a white rim so it shows on any background."""
    for d in range(-arm, arm + 1):
        if abs(d) < 2:
            continue
        for w in (-1, 1):
            put(img, cx + d, cy + w, WHITE)
            put(img, cx + w, cy + d, WHITE)
    for d in range(-arm, arm + 1):
        if abs(d) < 2:
            continue
        put(img, cx + d, cy, BLACK)
        put(img, cx, cy + d, BLACK)


def select_app_cursor():
    """Crosshair with a small window beside it: click on the window to share."""
    img = blank()
    crosshair(img, 10, 10, 9)
    outline(img, 19, 19, 30, 29, BLACK)
    rect(img, 20, 20, 29, 21, NAVY)
    rect(img, 20, 22, 29, 28, WHITE)
    return img, (10, 10)


def select_area_cursor():
    """Crosshair with one open corner: press where the area starts."""
    img = blank()
    crosshair(img, 10, 10, 9)
    for i in range(20, 31):
        put(img, i, 20, BLACK)
        put(img, 20, i, BLACK)
    return img, (10, 10)


def drag_area_cursor():
    """Crosshair inside a dashed frame: the area follows the pointer."""
    img = blank()
    for i in range(0, 32, 4):
        rect(img, i, 0, i + 1, 0, BLACK)
        rect(img, i, 31, i + 1, 31, BLACK)
        rect(img, 0, i, 0, i + 1, BLACK)
        rect(img, 31, i, 31, i + 1, BLACK)
    crosshair(img, 15, 15, 10)
    return img, (15, 15)


def image_bytes(img):
    """BITMAPINFOHEADER (height doubled for the mask), BGRA rows bottom-up, then the AND mask."""
    header = struct.pack('<IiiHHIIiiII', 40, SIZE, SIZE * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    mask = bytearray()
    for y in reversed(range(SIZE)):
        bits = 0
        for x in range(SIZE):
            c = img[y][x]
            if c is None:
                pixels += bytes((0, 0, 0, 0))
                bits |= 1 << (31 - x)
            else:
                pixels += bytes((c[2], c[1], c[0], 255))
        mask += struct.pack('>I', bits)  # rows of 4 bytes, most significant bit leftmost
    return header + bytes(pixels) + bytes(mask)


def write(path, kind, img, hotspot=(0, 0)):
    data = image_bytes(img)
    if kind == 1:  # icon: planes and bit count
        fields = (1, 32)
    else:  # cursor: hotspot
        fields = hotspot
    entry = struct.pack('<BBBBHHII', SIZE, SIZE, 0, 0, fields[0], fields[1], len(data), 6 + 16)
    with open(path, 'wb') as f:
        f.write(struct.pack('<HHH', 0, kind, 1) + entry + data)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    write(os.path.join(out, 'apphost.ico'), 1, icon_picture())
    for name, make in (('selapp.cur', select_app_cursor), ('selssa1.cur', select_area_cursor),
                       ('selssa2.cur', drag_area_cursor)):
        img, hot = make()
        write(os.path.join(out, name), 2, img, hot)


if __name__ == '__main__':
    main()
