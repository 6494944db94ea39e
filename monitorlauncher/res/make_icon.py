#!/usr/bin/env python3
"""Writes the monitor's icon group: nine 32-bit images (16 to 128 pixels), a ring on clear ground."""
import struct
import sys

SIZES = [16, 20, 24, 32, 40, 48, 64, 96, 128]


def image(size):
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    centre = (size - 1) / 2
    for y in range(size):  # bottom-up rows
        for x in range(size):
            d = ((x - centre) ** 2 + (y - centre) ** 2) ** 0.5 / (size / 2)
            if 0.55 <= d <= 0.95:
                pixels += bytes((0xB0, 0x60, 0x20, 0xFF))  # BGRA
            else:
                pixels += bytes(4)
    mask_row = ((size + 31) // 32) * 4
    mask = bytes(mask_row * size)  # alpha decides; the AND mask stays clear
    return header + bytes(pixels) + mask


def main(path):
    images = [image(s) for s in SIZES]
    out = bytearray(struct.pack('<HHH', 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, data in zip(SIZES, images):
        out += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for data in images:
        out += data
    with open(path, 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main(sys.argv[1])
