#!/usr/bin/env python3
"""Where the board's cells are in a window, and what a screenshot shows there.

The board lays its controls out in twips (1/1440 inch) from the top-left
corner of its client area, which lies below the menu bar. A window shot from
`import -window` starts at the window's own corner, so the client area's
origin is found first, from the pale yellow background that the menu bar
does not have.

    screen.py origin SHOT DPI                 -> "X Y" (client origin in the shot)
    screen.py point DPI X Y CONTROL ROW       -> "X Y" (centre of a cell, window px)
    screen.py colour SHOT DPI X Y CONTROL ROW -> "R G B" (a cell's background)
    screen.py ink SHOT DPI X Y CONTROL ROW    -> dark pixels inside a cell (its text)
    screen.py redink SHOT DPI X Y CONTROL ROW -> red text pixels inside a cell

CONTROL is Member, Whereabouts or Return, ROW 1 to 10. Exit status 1 with a message
on stderr when the picture is not what a board window looks like.
"""

import subprocess
import sys
from collections import Counter

PALE_YELLOW = (255, 255, 224)

# Left, top, width, height in twips, as the board's layout gives them.
GROUP_BOX = (0, 0, 4695, 390)
HEADER_TOP = 495


def cell(control, row):
    top = 840 + 480 * (row - 1)
    if control == "Member":
        return (120, top, 1575, 405 if row <= 3 else 375)
    if control == "Whereabouts":
        return (1800, top, 3015, 405)
    if control == "Return":
        return (5160, top, 1215, 405)
    raise SystemExit(f"screen.py: unknown control {control}")


def px(twips, dpi):
    # Rounded like the board rounds it: edges are converted, not sizes.
    return int(twips * dpi / 1440.0 + 0.5)


def pixel_rect(rect, dpi, ox, oy):
    left, top, width, height = rect
    x0, y0 = px(left, dpi), px(top, dpi)
    x1, y1 = px(left + width, dpi), px(top + height, dpi)
    return ox + x0, oy + y0, ox + x1, oy + y1  # right and bottom exclusive


class Picture:
    def __init__(self, path):
        raw = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], check=True,
                             stdout=subprocess.PIPE).stdout
        fields, pos = [], 0
        while len(fields) < 4:
            while raw[pos:pos + 1].isspace():
                pos += 1
            if raw[pos:pos + 1] == b"#":
                pos = raw.index(b"\n", pos) + 1
                continue
            end = pos
            while not raw[end:end + 1].isspace():
                end += 1
            fields.append(raw[pos:end])
            pos = end
        if fields[0] != b"P6" or int(fields[3]) != 255:
            raise SystemExit(f"screen.py: {path} did not convert to an 8-bit PPM")
        self.width, self.height = int(fields[1]), int(fields[2])
        self.data = raw[pos + 1:]

    def at(self, x, y):
        if not (0 <= x < self.width and 0 <= y < self.height):
            raise SystemExit(f"screen.py: ({x}, {y}) lies outside the {self.width}x{self.height} shot")
        i = 3 * (y * self.width + x)
        return tuple(self.data[i:i + 3])

    def inside(self, box, inset):
        x0, y0, x1, y1 = box
        for y in range(y0 + inset, y1 - inset):
            for x in range(x0 + inset, x1 - inset):
                yield self.at(x, y)


def origin(pic, dpi):
    # Left of the member column the client area is background all the way
    # down, except for the group box at the top: so in a column a few pixels
    # in, the first pale yellow pixel from the top is the group box's lower
    # edge.
    combo_bottom = px(GROUP_BOX[3], dpi)
    column = 2
    first = next((y for y in range(pic.height) if pic.at(column, y) == PALE_YELLOW), None)
    if first is None:
        raise SystemExit("screen.py: no pale yellow background in the window: is it the board?")
    oy = first - combo_bottom
    if oy < 0:
        raise SystemExit(f"screen.py: background starts at y={first}, above where the group box can end")
    # Between the top strip and the header line the background runs across.
    gap = oy + (combo_bottom + px(HEADER_TOP, dpi)) // 2
    ox = next((x for x in range(pic.width) if pic.at(x, gap) == PALE_YELLOW), None)
    if ox is None or ox > 20:
        raise SystemExit(f"screen.py: no background at the left of row y={gap}")
    # A board window has its group box above that background and a white
    # name cell for the first member.
    if pic.at(ox + column, oy + combo_bottom - 2) == PALE_YELLOW:
        raise SystemExit("screen.py: no group box above the background")
    for y in range(oy + combo_bottom, min(pic.height, oy + px(5600, dpi))):
        if pic.at(ox + column, y) != PALE_YELLOW:
            raise SystemExit(f"screen.py: the left margin is not background at y={y}")
    return ox, oy


def dominant(pic, box):
    # Text and borders take some pixels; the background takes most of them.
    colours = Counter(pic.inside(box, 3))
    if not colours:
        raise SystemExit("screen.py: empty cell")
    return colours.most_common(1)[0][0]


def ink(pic, box):
    return sum(1 for r, g, b in pic.inside(box, 4) if r + g + b < 3 * 110)


def redink(pic, box):
    return sum(1 for r, g, b in pic.inside(box, 4) if r > 150 and g < 110 and b < 110)


def main(argv):
    if len(argv) < 2:
        raise SystemExit(__doc__)
    cmd = argv[1]
    if cmd == "origin" and len(argv) == 4:
        print(*origin(Picture(argv[2]), float(argv[3])))
    elif cmd == "point" and len(argv) == 7:
        dpi, ox, oy = float(argv[2]), int(argv[3]), int(argv[4])
        x0, y0, x1, y1 = pixel_rect(cell(argv[5], int(argv[6])), dpi, ox, oy)
        print((x0 + x1) // 2, (y0 + y1) // 2)
    elif cmd in ("colour", "ink", "redink") and len(argv) == 8:
        pic, dpi, ox, oy = Picture(argv[2]), float(argv[3]), int(argv[4]), int(argv[5])
        box = pixel_rect(cell(argv[6], int(argv[7])), dpi, ox, oy)
        if cmd == "colour":
            print(*dominant(pic, box))
        else:
            print(ink(pic, box) if cmd == "ink" else redink(pic, box))
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
