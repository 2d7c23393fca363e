#include "console/host/terminal_look.h"

#include "console/host/cp437.h"

CellLook LookOfAttribute(uint8_t attribute, bool mono) {
  CellLook look;
  look.Blink = (attribute & 0x80) != 0;
  if (!mono) {
    look.Foreground = attribute & 0x0F;
    look.Background = (attribute >> 4) & 0x07;
    return look;
  }
  const int foreground = attribute & 0x07;
  const int background = (attribute >> 4) & 0x07;
  look.Intense = (attribute & 0x08) != 0;
  if (foreground == 0 && background == 0) {
    look.Invisible = true;
  } else if (foreground == 0 && background == 7) {
    look.Reverse = true;
  } else if (foreground == 1) {
    look.Underline = true;
  }
  return look;
}

int TerminalColourOf(int pc_colour) {
  static constexpr int TerminalColours[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return TerminalColours[pc_colour & 7];
}

namespace {

std::string SgrOf(const CellLook& look, const FinalScreenStyle& style) {
  std::string sgr = "\x1b[0";
  if (look.Blink) sgr += ";5";
  if (style.Mono) {
    if (look.Intense) sgr += ";1";
    if (look.Underline) sgr += ";4";
    if (look.Reverse) sgr += ";7";
  } else {
    const int foreground = TerminalColourOf(look.Foreground);
    if (look.Foreground >= 8 && style.BrightColours) {
      sgr += ";" + std::to_string(90 + foreground);
    } else {
      if (look.Foreground >= 8) sgr += ";1";
      sgr += ";" + std::to_string(30 + foreground);
    }
    sgr += ";" + std::to_string(40 + TerminalColourOf(look.Background));
  }
  return sgr + "m";
}

// The character that draws VT100 line letter on the terminal, 0 when it
// cannot.
char LineCharacter(const LineDrawing& lines, char letter) {
  if (letter == 0 || lines.On.empty()) return 0;
  for (std::size_t i = 0; i + 1 < lines.Pairs.size(); i += 2) {
    if (lines.Pairs[i] == letter) return lines.Pairs[i + 1];
  }
  return 0;
}

// Appends byte's glyph; alternate tells whether the alternate character set
// is on, and is switched as the glyph needs.
void AppendGlyph(std::string& out, uint8_t byte, const FinalScreenStyle& style, bool& alternate) {
  if (style.Utf8) {
    AppendCp437AsUtf8(out, byte);
    return;
  }
  const char line = LineCharacter(style.Lines, Cp437LineLetter(byte));
  if ((line != 0) != alternate) {
    out += alternate ? style.Lines.Off : style.Lines.On;
    alternate = !alternate;
  }
  out.push_back(line != 0 ? line : Cp437AsciiStandIn(byte));
}

bool Drawn(const uint8_t* cell) {
  const uint8_t character = cell[0];
  return (character != ' ' && character != 0 && character != 0xFF) || (cell[1] & 0x70) != 0;
}

}  // namespace

CursorPlace FinalCursorPlace(const uint8_t* buffer, int cursor_column, int cursor_row, bool cursor_visible) {
  int last_drawn = 0;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      if (Drawn(buffer + ((row - 1) * 80 + column - 1) * 2)) {
        last_drawn = row;
        break;
      }
    }
  }
  if (cursor_visible && cursor_row > last_drawn) return {cursor_column, cursor_row};
  return {1, last_drawn + 1};
}

std::string FinalScreenSequence(const uint8_t* buffer, const FinalScreenStyle& style, int cursor_column, int cursor_row,
                                bool cursor_visible) {
  std::string out = "\x1b[0m\x1b[H\x1b[2J";
  if (!style.Utf8) out += style.Lines.Enable;
  bool alternate = false;
  for (int row = 0; row < 25; ++row) {
    // Each row is placed on its own: a terminal wider than 80 columns does
    // not wrap after column 80, and one of exactly 80 keeps its cursor on
    // the row's last cell instead of scrolling after row 25.
    out += "\x1b[" + std::to_string(row + 1) + ";1H";
    bool first = true;
    CellLook current;
    for (int column = 0; column < 80; ++column) {
      const uint8_t* cell = buffer + (row * 80 + column) * 2;
      const CellLook look = LookOfAttribute(cell[1], style.Mono);
      if (first || !(look == current)) {
        out += SgrOf(look, style);
        current = look;
        first = false;
      }
      AppendGlyph(out, look.Invisible ? uint8_t{' '} : cell[0], style, alternate);
    }
  }
  if (alternate) out += style.Lines.Off;
  out += "\x1b[0m";
  if (cursor_row > 25) {
    out += "\x1b[25;1H\r\n";  // below the screen: the terminal scrolls when it has no more rows
  } else {
    out += "\x1b[" + std::to_string(cursor_row) + ";" + std::to_string(cursor_column) + "H";
  }
  out += cursor_visible ? "\x1b[?25h" : "\x1b[?25l";
  return out;
}
