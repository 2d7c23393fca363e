#!/usr/bin/env python3
"""Draws a tnsetup screen as SVG from the program's two dumps of it.

    screen-svg.py SCREEN_FILE ATTRIBUTES_FILE TITLE > picture.svg

SCREEN_FILE is what --screen (TNSETUP_SCREEN) writes: 25 lines of 80 code
page 437 glyphs as UTF-8, then "cursor COLUMN ROW visible|hidden".
ATTRIBUTES_FILE is what --attributes (TNSETUP_ATTRIBUTES) writes: 25 lines
of 80 attribute bytes in hexadecimal, then "video colour|mono".

Each cell is 9 by 16 units, as on the VGA text screen (720 by 400). The
colour adapter's attribute is foreground (bits 0-3) on background (bits
4-6) in the 16 CGA colours; the monochrome adapter's is light grey on
black, intense, underlined, reversed or invisible. Blinking is shown
steady. The line and block glyphs are drawn as lines and boxes, so that the
frames join whatever the reader's fonts; every other glyph is text in a
monospace font, placed in its cell.
"""

import sys
import unicodedata

CELL_W, CELL_H = 9, 16
COLUMNS, ROWS = 80, 25
# The lines of the box-drawing glyphs: their width, and how far each line
# of a double one stands from the middle.
STROKE = 1.5
HALF_STROKE = STROKE / 2
DOUBLE_GAP = 1.5

# The CGA palette, by PC colour number.
CGA = [
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff",
]


def read_dumps(screen_path, attributes_path):
    with open(screen_path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    glyphs = [list(line) for line in lines[:ROWS]]
    if len(glyphs) != ROWS or any(len(row) != COLUMNS for row in glyphs):
        sys.exit(f"{screen_path}: not 25 lines of 80 characters")
    cursor = lines[ROWS].split()
    if len(cursor) != 4 or cursor[0] != "cursor":
        sys.exit(f"{screen_path}: no cursor line")
    with open(attributes_path, encoding="ascii") as f:
        lines = f.read().split("\n")
    attributes = [bytes.fromhex(line) for line in lines[:ROWS]]
    if len(attributes) != ROWS or any(len(row) != COLUMNS for row in attributes):
        sys.exit(f"{attributes_path}: not 25 lines of 80 attribute bytes")
    if lines[ROWS] not in ("video colour", "video mono"):
        sys.exit(f"{attributes_path}: no video line")
    return glyphs, attributes, lines[ROWS] == "video mono", (int(cursor[1]), int(cursor[2]), cursor[3] == "visible")


def look(attribute, mono):
    """Foreground, background and underline of a cell's attribute."""
    if not mono:
        return CGA[attribute & 0x0F], CGA[(attribute >> 4) & 0x07], False
    foreground, background = attribute & 0x07, (attribute >> 4) & 0x07
    bright = "#ffffff" if attribute & 0x08 else "#aaaaaa"
    if foreground == 0 and background == 0:
        return "#000000", "#000000", False
    if foreground == 0 and background == 7:
        return "#000000", "#aaaaaa", False
    return bright, "#000000", foreground == 1


def box_arms(glyph):
    """The arms of a box-drawing glyph: {direction: 1 single, 2 double}."""
    name = unicodedata.name(glyph, "")
    if not name.startswith("BOX DRAWINGS "):
        return None
    rest, weight_of_all = name[len("BOX DRAWINGS "):], None
    for word, weight in (("LIGHT ", 1), ("DOUBLE ", 2)):
        if rest.startswith(word):
            rest, weight_of_all = rest[len(word):], weight
    arms = {}
    for part in rest.split(" AND "):
        weight, directions = weight_of_all, []
        for word in part.split():
            if word in ("LIGHT", "SINGLE"):
                weight = 1
            elif word == "DOUBLE":
                weight = 2
            elif word in ("UP", "DOWN", "LEFT", "RIGHT"):
                directions.append(word)
            elif word == "VERTICAL":
                directions += ["UP", "DOWN"]
            elif word == "HORIZONTAL":
                directions += ["LEFT", "RIGHT"]
            else:
                return None
        for direction in directions:
            arms[direction] = weight
    return arms


def box_segments(x, y, arms):
    """The arms as lines from the cell's middle to its edges, each line
    (x1, y1, x2, y2) with x1 <= x2 and y1 <= y2."""
    cx, cy = x + CELL_W / 2, y + CELL_H / 2
    # Each arm reaches past the middle by half a stroke, or to the far line
    # of a double arm across it, so that the arms meet without a gap.
    past = HALF_STROKE + (DOUBLE_GAP if 2 in arms.values() else 0)
    segments = []
    for direction, weight in arms.items():
        for o in [0] if weight == 1 else [-DOUBLE_GAP, DOUBLE_GAP]:
            if direction == "UP":
                segments.append((cx + o, y, cx + o, cy + past))
            elif direction == "DOWN":
                segments.append((cx + o, cy - past, cx + o, y + CELL_H))
            elif direction == "LEFT":
                segments.append((x, cy + o, cx + past, cy + o))
            else:
                segments.append((cx - past, cy + o, x + CELL_W, cy + o))
    return segments


def path_data(segments):
    """Path data of the lines, those on one line that touch made one."""
    merged = []
    for horizontal in (True, False):
        # Lines on the same row (or column), in order along it.
        def key(s):
            return (s[1], s[0]) if horizontal else (s[0], s[1])
        group = sorted((s for s in segments if (s[1] == s[3]) == horizontal), key=key)
        for s in group:
            last = merged[-1] if merged and merged[-1][4] == horizontal else None
            if last and horizontal and last[1] == s[1] and s[0] <= last[2]:
                last[2] = max(last[2], s[2])
            elif last and not horizontal and last[0] == s[0] and s[1] <= last[3]:
                last[3] = max(last[3], s[3])
            else:
                merged.append([*s, horizontal])
    return "".join(f"M{a:g} {b:g}{'H' if h else 'V'}{c if h else d:g}" for a, b, c, d, h in merged)


# Block glyphs: the part of the cell filled (x, y, width, height as
# fractions) and how densely.
BLOCKS = {
    "█": (0, 0, 1, 1, 1), "▄": (0, 0.5, 1, 0.5, 1), "▀": (0, 0, 1, 0.5, 1), "▌": (0, 0, 0.5, 1, 1),
    "▐": (0.5, 0, 0.5, 1, 1), "░": (0, 0, 1, 1, 0.25), "▒": (0, 0, 1, 1, 0.5), "▓": (0, 0, 1, 1, 0.75),
}


def escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def runs(values):
    """(start, end, value) of each run of equal values."""
    start = 0
    for i in range(1, len(values) + 1):
        if i == len(values) or values[i] != values[start]:
            yield start, i, values[start]
            start = i


def draw(glyphs, attributes, mono, cursor, title):
    width, height = COLUMNS * CELL_W, ROWS * CELL_H
    out = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
        f'viewBox="0 0 {width} {height}" role="img">',
        f"<title>{escape(title)}</title>",
        f'<rect width="{width}" height="{height}" fill="#000000"/>',
    ]
    looks = [[look(a, mono) for a in row] for row in attributes]
    for r in range(ROWS):
        y = r * CELL_H
        for start, end, background in runs([cell[1] for cell in looks[r]]):
            if background != "#000000":
                out.append(f'<rect x="{start * CELL_W}" y="{y}" width="{(end - start) * CELL_W}" '
                           f'height="{CELL_H}" fill="{background}"/>')
    lines, texts = {}, {}
    for r in range(ROWS):
        y = r * CELL_H
        for c in range(COLUMNS):
            glyph, (foreground, _, underline) = glyphs[r][c], looks[r][c]
            x = c * CELL_W
            if underline:
                lines.setdefault(foreground, []).append((x, y + CELL_H - 1.5, x + CELL_W, y + CELL_H - 1.5))
            arms = box_arms(glyph)
            if arms:
                lines.setdefault(foreground, []).extend(box_segments(x, y, arms))
            elif glyph in BLOCKS:
                bx, by, bw, bh, density = BLOCKS[glyph]
                out.append(f'<rect x="{x + bx * CELL_W:g}" y="{y + by * CELL_H:g}" width="{bw * CELL_W:g}" '
                           f'height="{bh * CELL_H:g}" fill="{foreground}"'
                           + (f' fill-opacity="{density}"' if density < 1 else "") + "/>")
            elif glyph != " ":
                texts.setdefault(foreground, []).append((x, y, glyph))
    for colour, segments in lines.items():
        out.append(f'<path d="{path_data(segments)}" stroke="{colour}" stroke-width="{STROKE:g}" fill="none"/>')
    # A text element a glyph, centred in its cell: every renderer places it
    # there, whatever the font's widths.
    out.append('<g font-family="DejaVu Sans Mono,Menlo,Consolas,monospace" font-size="14" text-anchor="middle">')
    for colour, cells in texts.items():
        out.append(f'<g fill="{colour}">')
        out += [f'<text x="{x + CELL_W / 2:g}" y="{y + 12}">{escape(glyph)}</text>' for x, y, glyph in cells]
        out.append("</g>")
    out.append("</g>")
    column, row, visible = cursor
    if visible and 1 <= column <= COLUMNS and 1 <= row <= ROWS:
        foreground = looks[row - 1][column - 1][0]
        out.append(f'<rect x="{(column - 1) * CELL_W}" y="{(row - 1) * CELL_H + 13}" width="{CELL_W}" '
                   f'height="2" fill="{foreground}"/>')
    out.append("</svg>")
    return "\n".join(out) + "\n"


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: screen-svg.py SCREEN_FILE ATTRIBUTES_FILE TITLE")
    glyphs, attributes, mono, cursor = read_dumps(sys.argv[1], sys.argv[2])
    sys.stdout.write(draw(glyphs, attributes, mono, cursor, sys.argv[3]))


if __name__ == "__main__":
    main()
