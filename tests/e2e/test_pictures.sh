# The pictures of the README (docs/pictures/*.svg) are what the program
# shows: scripts/pictures.sh makes them afresh from the built program's own
# screen dumps, and each must equal the one checked in. The drawing itself:
# well-formed SVG, and attribute bytes drawn in the CGA colours and in the
# monochrome adapter's renditions.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$@"

SOURCE_DIR=$(realpath "$(dirname "${BASH_SOURCE[0]}")/../..")
e2e_need python3 || exit "$E2E_SKIPPED"

pictures_match_the_program() {
  local fresh=$E2E_DIR/pictures name
  bash "$SOURCE_DIR/scripts/pictures.sh" "$E2E_PROGRAM" "$E2E_BUILD_DIR/sample" "$fresh" ||
    e2e_fail "scripts/pictures.sh failed"
  e2e_assert_eq "the pictures made" "$(cd "$SOURCE_DIR/docs/pictures" && ls)" "$(cd "$fresh" && ls)"
  for name in "$fresh"/*.svg; do
    cmp -s "$name" "$SOURCE_DIR/docs/pictures/$(basename "$name")" ||
      e2e_fail "docs/pictures/$(basename "$name") is not what the program shows now; scripts/pictures.sh makes it again"
  done
  python3 - "$fresh"/*.svg <<'EOF' || e2e_fail "a picture is not well-formed SVG"
import sys, xml.etree.ElementTree as tree
for name in sys.argv[1:]:
    root = tree.parse(name).getroot()
    assert root.tag == "{http://www.w3.org/2000/svg}svg" and root.get("width") == "720", name
EOF
}

# A screen of blanks in white on black but for the cells given, as the two
# dumps hold it, drawn; prints the SVG.
# draw_cells VIDEO ROW COLUMN GLYPH ATTRIBUTE [...]
draw_cells() {
  python3 - "$E2E_DIR" "$@" <<'EOF'
import sys
folder, video, cells = sys.argv[1], sys.argv[2], sys.argv[3:]
glyphs = [[" "] * 80 for _ in range(25)]
attributes = [[0x0F] * 80 for _ in range(25)]
for i in range(0, len(cells), 4):
    row, column, glyph, attribute = int(cells[i]), int(cells[i + 1]), cells[i + 2], int(cells[i + 3], 16)
    glyphs[row - 1][column - 1], attributes[row - 1][column - 1] = glyph, attribute
with open(f"{folder}/cells.txt", "w", encoding="utf-8") as out:
    out.write("".join("".join(row) + "\n" for row in glyphs) + "cursor 1 1 hidden\n")
with open(f"{folder}/cells.attr", "w") as out:
    out.write("".join(bytes(row).hex() + "\n" for row in attributes) + f"video {video}\n")
EOF
  python3 "$SOURCE_DIR/scripts/screen-svg.py" "$E2E_DIR/cells.txt" "$E2E_DIR/cells.attr" cells
}

colours_and_renditions() {
  local svg
  # Yellow on blue, light red on brown with the blink bit, and a box corner.
  svg=$(draw_cells colour 1 1 A 1e 2 3 B ec 3 1 ┘ 0a)
  e2e_assert_contains "yellow on blue" '<rect x="0" y="0" width="9" height="16" fill="#0000aa"/>' "$svg"
  e2e_assert_contains "its glyph" $'<g fill="#ffff55">\n<text x="4.5" y="12">A</text>' "$svg"
  e2e_assert_contains "brown behind a blinking cell" '<rect x="18" y="16" width="9" height="16" fill="#aa5500"/>' "$svg"
  e2e_assert_contains "its glyph" $'<g fill="#ff5555">\n<text x="22.5" y="28">B</text>' "$svg"
  e2e_assert_contains "the corner drawn as lines" '<path d="M0 40H5.25M4.5 32V40.75" stroke="#55ff55"' "$svg"
  # Monochrome: reverse, intense, underlined, invisible.
  svg=$(draw_cells mono 1 1 R 70 1 2 I 0f 1 3 U 01 1 4 X 00)
  e2e_assert_contains "reverse" '<rect x="0" y="0" width="9" height="16" fill="#aaaaaa"/>' "$svg"
  e2e_assert_contains "reverse's glyph" $'<g fill="#000000">\n<text x="4.5" y="12">R</text>' "$svg"
  e2e_assert_contains "intense" $'<g fill="#ffffff">\n<text x="13.5" y="12">I</text>' "$svg"
  e2e_assert_contains "underlined" '<path d="M18 14.5H27" stroke="#aaaaaa"' "$svg"
  [[ $svg == *'<text x="31.5" y="12">X</text>'* && $svg == *$'<g fill="#000000">\n<text x="4.5" y="12">R</text>\n<text x="31.5"'* ]] ||
    e2e_fail "the invisible cell is not drawn in black: $svg"
}

e2e_case "the README's pictures are what the program shows" pictures_match_the_program
e2e_case "colours and monochrome renditions" colours_and_renditions
