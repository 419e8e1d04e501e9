#!/usr/bin/env python3
"""Draws bitmap 102, the banner at the foot of the settings dialog, and writes it as a BMP file.

The bitmap is 128 x 19 pixels, 8 bits per pixel with a 256-entry colour table, uncompressed: the
resource compiler keeps everything after the 14-byte file header, 3496 bytes. It is drawn here
from the pixel patterns below (no font or image files), so every build makes the same bytes.

The dialog shows it in a bitmap static whose border the dialog manager turns into a two-pixel
client edge; the static sizes itself to the bitmap, edge included, and so paints the picture
squeezed into 124 x 15, ANDing source columns 15/16, 47/48, 79/80, 111/112 and rows 1/2, 6/7,
11/12, 16/17 together. The picture is therefore drawn at 124 x 15 and exactly those lines are
doubled: squeezed, it comes back as drawn; shown whole, eight lines are a pixel wider.

usage: make_banner.py OUTPUT.bmp
"""
import struct
import sys

WIDTH, HEIGHT = 128, 19
DOUBLED_COLUMNS = (15, 46, 77, 108)  # in the 124 x 15 picture
DOUBLED_ROWS = (1, 5, 9, 13)
SHOWN_WIDTH, SHOWN_HEIGHT = WIDTH - len(DOUBLED_COLUMNS), HEIGHT - len(DOUBLED_ROWS)

# A caption-bar gradient, dark on the left, so the banner sits well in a classic grey dialog.
GRADIENT_FROM = (0, 0, 128)
GRADIENT_TO = (16, 132, 208)
GRADIENT_STEPS = 64
SHADOW = 250
WAVE = 254
WHITE = 255

# The codec's name: 10-pixel capitals, 7-pixel x-height, strokes two pixels wide. Row 0 of each
# pattern is the cap line; rows 3..9 are the x-height; rows 10..12 the descender.
GLYPHS = {
    "S": [
        ".######.",
        "########",
        "##......",
        "##......",
        "#######.",
        ".#######",
        "......##",
        "......##",
        "########",
        ".######.",
    ],
    "p": [
        "", "", "",
        "######.",
        "#######",
        "##...##",
        "##...##",
        "##...##",
        "#######",
        "######.",
        "##.....",
        "##.....",
        "##.....",
    ],
    "e": [
        "", "", "",
        ".#####.",
        "#######",
        "##...##",
        "#######",
        "##.....",
        "#######",
        ".######",
    ],
    "x": [
        "", "", "",
        "##...##",
        "###.###",
        ".#####.",
        "..###..",
        ".#####.",
        "###.###",
        "##...##",
    ],
}
TOP = 1  # the cap line's row
LEFT = 5
SPACING = 2

# Beside the name, a spoken phrase's envelope: bar heights, centred on the name's middle. Bars
# and gaps are two pixels wide.
WAVEFORM = [3, 5, 9, 13, 11, 7, 5, 9, 13, 11, 7, 3, 5, 7, 3, 3]
BAR = 2


def palette():
    colours = [(0, 0, 0)] * 256
    for i in range(GRADIENT_STEPS):
        t = i / (GRADIENT_STEPS - 1)
        colours[i] = tuple(round(a + (b - a) * t) for a, b in zip(GRADIENT_FROM, GRADIENT_TO))
    colours[SHADOW] = (0, 0, 48)
    colours[WAVE] = (168, 216, 255)
    colours[WHITE] = (255, 255, 255)
    return colours


def picture():
    """The banner as the dialog shows it, SHOWN_WIDTH x SHOWN_HEIGHT colour indices."""
    pixels = [[x * GRADIENT_STEPS // SHOWN_WIDTH for x in range(SHOWN_WIDTH)]
              for _ in range(SHOWN_HEIGHT)]
    x = LEFT
    for char in "Speex":
        pattern = GLYPHS[char]
        for offset, colour in ((1, SHADOW), (0, WHITE)):  # a drop shadow below and right
            for dy, row in enumerate(pattern):
                for dx, cell in enumerate(row):
                    if cell == "#":
                        pixels[TOP + dy + offset][x + dx + offset] = colour
        x += max(len(row) for row in pattern) + SPACING
    name_end = x - SPACING + 1  # the shadow's last column

    middle = TOP + 6  # halfway between the cap line and the descender's foot
    x = SHOWN_WIDTH - LEFT - (2 * len(WAVEFORM) - 1) * BAR
    assert x >= name_end + 4, "the waveform runs into the name"
    for height in WAVEFORM:
        for y in range(middle - height // 2, middle - height // 2 + height):
            for dx in range(BAR):
                pixels[y][x + dx] = WAVE
        x += 2 * BAR
    return pixels


def doubled(pixels):
    """The bitmap: the picture with DOUBLED_ROWS and DOUBLED_COLUMNS each drawn twice."""
    rows = []
    for y, row in enumerate(pixels):
        wide = []
        for x, index in enumerate(row):
            wide += [index] * (2 if x in DOUBLED_COLUMNS else 1)
        rows += [wide] * (2 if y in DOUBLED_ROWS else 1)
    assert len(rows) == HEIGHT and all(len(row) == WIDTH for row in rows)
    return rows


def bmp(pixels, colours):
    stride = (WIDTH + 3) & ~3
    rows = b"".join(bytes(row) + b"\0" * (stride - WIDTH) for row in reversed(pixels))  # bottom-up
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in colours)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 8, 0, len(rows), 2835, 2835, 256, 0)
    offset = 14 + len(info) + len(table)
    header = struct.pack("<2sIHHI", b"BM", offset + len(rows), 0, 0, offset)
    return header + info + table + rows


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    data = bmp(doubled(picture()), palette())
    assert len(data) == 14 + 3496, len(data)
    with open(sys.argv[1], "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main()
