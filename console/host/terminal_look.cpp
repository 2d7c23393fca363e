#include "console/host/terminal_look.h"

#include <climits>
#include <cwchar>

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

void AppendGlyph(std::string& out, uint8_t byte, bool utf8) {
  if (utf8) {
    AppendCp437AsUtf8(out, byte);
    return;
  }
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  const std::size_t length = std::wcrtomb(bytes, static_cast<wchar_t>(Cp437ToUnicode(byte)), &state);
  if (length == static_cast<std::size_t>(-1)) {
    out.push_back('?');
  } else {
    out.append(bytes, length);
  }
}

}  // namespace

std::string FinalScreenSequence(const uint8_t* buffer, const FinalScreenStyle& style, int cursor_column,
                                int cursor_row, bool cursor_visible) {
  std::string out = "\x1b[0m\x1b[H\x1b[2J";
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
      AppendGlyph(out, look.Invisible ? uint8_t{' '} : cell[0], style.Utf8);
    }
  }
  out += "\x1b[0m\x1b[" + std::to_string(cursor_row) + ";" + std::to_string(cursor_column) + "H";
  out += cursor_visible ? "\x1b[?25h" : "\x1b[?25l";
  return out;
}
