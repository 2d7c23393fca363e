// How a PC screen cell looks on a terminal: the attribute byte taken apart
// for the colour or the monochrome adapter, and the whole 80x25 screen as
// plain escape sequences for the terminal's normal screen after the run.
#pragma once

#include <cstdint>
#include <string>

// One cell's attribute as the adapter shows it. Colours are PC colour
// numbers (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown,
// 7 light grey, 8-15 their bright forms).
struct CellLook {
  int Foreground = 7;
  int Background = 0;
  bool Blink = false;
  // The monochrome adapter's renditions; it has no colours.
  bool Intense = false;
  bool Underline = false;
  bool Reverse = false;
  bool Invisible = false;

  bool operator==(const CellLook&) const = default;
};

// The colour adapter: bits 0-3 foreground, 4-6 background, bit 7 blink.
// The monochrome one: bit 3 intensity, 0x70 reverse, foreground 1
// underline, no foreground and background at all invisible, bit 7 blink.
CellLook LookOfAttribute(uint8_t attribute, bool mono);

// The curses (and ANSI) colour number of a PC colour 0-7: the PC counts
// blue as 1 and red as 4, the terminal the other way round.
int TerminalColourOf(int pc_colour);

// How a terminal without Unicode draws lines (terminfo): the strings that
// enable its alternate character set once and switch it on and off
// (enacs, smacs, rmacs; On empty when it has none), and acsc, the pairs of
// a VT100 line-drawing letter and the character that draws it there.
struct LineDrawing {
  std::string Enable;
  std::string On;
  std::string Off;
  std::string Pairs;
};

// How the final screen is written.
struct FinalScreenStyle {
  bool Mono = false;           // attributes only, the terminal's own colours
  bool BrightColours = false;  // SGR 90-97 for bright foregrounds; else bold
  bool Utf8 = true;            // else lines from Lines, other glyphs as ASCII stand-ins
  LineDrawing Lines;
};

// Where the cursor is left after the run: where the program left it when
// it is visible there below everything drawn (a report's last line);
// otherwise at the start of the row below the last row that holds
// anything (a glyph or a coloured background), row 26 being the line
// below the screen.
struct CursorPlace {
  int Column;
  int Row;
};
CursorPlace FinalCursorPlace(const uint8_t* buffer, int cursor_column, int cursor_row, bool cursor_visible);

// The 25 rows of buffer (4,000 bytes of character and attribute) from the
// top-left corner of a cleared terminal, then the cursor put at column,
// row (from 1; row 26 is a new line below row 25) and shown or hidden.
std::string FinalScreenSequence(const uint8_t* buffer, const FinalScreenStyle& style, int cursor_column, int cursor_row,
                                bool cursor_visible);
