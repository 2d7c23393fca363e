#include "console/host/terminal_screen.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <ncurses.h>

#include "console/host/cp437.h"

namespace {

using ColourScheme = TerminalScreen::ColourScheme;

// The pair of a combination; light grey on black comes out as pair 0.
short PairOf(ColourScheme scheme, int foreground, int background) {
  if (scheme == ColourScheme::Sixteen) return static_cast<short>(background * 16 + (foreground ^ 7));
  return static_cast<short>(background * 8 + ((foreground & 7) ^ 7));
}

// The glyph of character: itself on a Unicode terminal; otherwise a line
// from the alternate character set (curses falls back to ASCII where the
// terminal has none) or an ASCII stand-in.
void GlyphToCurses(uint8_t character, bool utf8, wchar_t& glyph, attr_t& attrs) {
  if (utf8) {
    glyph = static_cast<wchar_t>(Cp437ToUnicode(character));
    return;
  }
  if (const char letter = Cp437LineLetter(character)) {
    const chtype line = NCURSES_ACS(letter);
    glyph = static_cast<wchar_t>(line & A_CHARTEXT);
    attrs |= line & A_ATTRIBUTES;
    return;
  }
  glyph = static_cast<wchar_t>(static_cast<unsigned char>(Cp437AsciiStandIn(character)));
}

void CellToCurses(uint8_t character, uint8_t attribute, bool mono, ColourScheme scheme, bool utf8, cchar_t& out) {
  const CellLook look = LookOfAttribute(attribute, mono);
  attr_t attrs = A_NORMAL;
  short pair = 0;
  if (look.Blink) attrs |= A_BLINK;
  if (mono) {
    if (look.Intense) attrs |= A_BOLD;
    if (look.Underline) attrs |= A_UNDERLINE;
    if (look.Reverse) attrs |= A_REVERSE;
  } else if (scheme == ColourScheme::None) {
    if (look.Foreground >= 8) attrs |= A_BOLD;
    if (look.Background != 0) attrs |= A_REVERSE;
  } else {
    pair = PairOf(scheme, look.Foreground, look.Background);
    if (look.Foreground >= 8 && scheme == ColourScheme::Eight) attrs |= A_BOLD;
  }
  wchar_t glyph[2] = {0, 0};
  GlyphToCurses(look.Invisible ? uint8_t{' '} : character, utf8, glyph[0], attrs);
  setcchar(&out, glyph, attrs, pair, nullptr);
}

}  // namespace

const char* TerminfoString(const std::string& name) {
  const char* value = tigetstr(name.c_str());
  // tigetstr answers (char*)-1 for a name that is no string capability.
  // NOLINTNEXTLINE(performance-no-int-to-ptr): that marker is ncurses' own, only compared with
  return value == reinterpret_cast<const char*>(-1) ? nullptr : value;
}

void TerminalScreen::HideCursor() {
  curs_set(0);
  cursor_shown_ = false;
}

// Done at the first drawing: which adapter the PC has is only settled once
// the platform has laid out the machine.
void TerminalScreen::SetUpColours(bool mono) {
  if (colours_set_up_) return;
  colours_set_up_ = true;
  if (mono || no_colour_ || !has_colors() || start_color() == ERR) return;
  // Pair 0 is light grey on black, as the PC's normal cell; every other
  // foreground and background combination gets a pair of its own.
  assume_default_colors(COLOR_WHITE, COLOR_BLACK);
  if (COLORS >= 16 && COLOR_PAIRS >= 128) {
    colour_scheme_ = ColourScheme::Sixteen;
  } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
    colour_scheme_ = ColourScheme::Eight;
  } else {
    return;
  }
  const int foregrounds = colour_scheme_ == ColourScheme::Sixteen ? 16 : 8;
  for (int background = 0; background < 8; ++background) {
    for (int foreground = 0; foreground < foregrounds; ++foreground) {
      const short pair = PairOf(colour_scheme_, foreground, background);
      if (pair == 0) continue;
      const int colour = TerminalColourOf(foreground) + (foreground >= 8 ? 8 : 0);
      init_pair(pair, static_cast<short>(colour), static_cast<short>(TerminalColourOf(background)));
    }
  }
}

void TerminalScreen::Draw(const ShownScreen& screen) {
  SetUpColours(screen.Mono);
  const uint8_t* buffer = screen.Cells;
  bool changed = !shadow_valid_;
  for (int row = 0; row < Rows; ++row) {
    for (int column = 0; column < Columns; ++column) {
      const int at = (row * Columns + column) * 2;
      if (shadow_valid_ && shadow_[at] == buffer[at] && shadow_[at + 1] == buffer[at + 1]) continue;
      cchar_t cell;
      CellToCurses(buffer[at], buffer[at + 1], screen.Mono, colour_scheme_, utf8_, cell);
      // Written without moving the cursor, so that the bottom-right cell
      // of an 80x25 terminal is no special case.
      mvadd_wchnstr(row, column, &cell, 1);
      shadow_[at] = buffer[at];
      shadow_[at + 1] = buffer[at + 1];
      changed = true;
    }
  }
  shadow_valid_ = true;
  const bool visible = screen.CursorVisible;
  const int cursor_row = screen.CursorRow - 1, cursor_column = screen.CursorColumn - 1;
  if (visible != cursor_shown_ || (visible && (cursor_row != drawn_row_ || cursor_column != drawn_column_))) {
    changed = true;
  }
  if (!changed) return;
  if (resend_cursor_) {
    // curses sends only a change of the cursor's visibility: make one.
    curs_set(visible ? 0 : 1);
    resend_cursor_ = false;
  }
  curs_set(visible ? 1 : 0);
  cursor_shown_ = visible;
  drawn_row_ = cursor_row;
  drawn_column_ = cursor_column;
  move(cursor_row, cursor_column);
  refresh();
}

void TerminalScreen::Resume() {
  const char* enable_lines = TerminfoString("enacs");
  if (enable_lines != nullptr) {
    putp(enable_lines);
    std::fflush(stdout);  // putp writes through stdio, curses past it: in order, before the drawing
  }
  clearok(curscr, TRUE);
  shadow_valid_ = false;
  message_shown_ = false;
  resend_cursor_ = true;
}

void TerminalScreen::CheckSize() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0 &&
      (size.ws_row != LINES || size.ws_col != COLS)) {
    resizeterm(size.ws_row, size.ws_col);
    clearok(curscr, TRUE);
    erase();
    shadow_valid_ = false;
    message_shown_ = false;
  }
  const bool small = LINES < Rows || COLS < Columns;
  if (small != too_small_) {
    too_small_ = small;
    shadow_valid_ = false;
    message_shown_ = false;
    erase();
  }
}

void TerminalScreen::ShowTooSmallMessage() {
  if (message_shown_) return;
  const std::string message = "tnsetup needs a terminal of at least 80 columns and 25 rows; this one has " +
                              std::to_string(COLS) + (utf8_ ? "\xC3\x97" : "x") + std::to_string(LINES) +
                              " and did not grow when asked. Enlarge it to go on, with the terminal's own size "
                              "setting or tmux's resize-window -x 80 -y 25; before a run, resize -s 25 80 asks "
                              "an xterm. (Ctrl-C quits.)";
  erase();
  attrset(A_NORMAL);
  int row = 0, column = 0;
  std::size_t at = 0;
  while (at < message.size() && row < LINES) {
    std::size_t end = message.find(' ', at);
    if (end == std::string::npos) end = message.size();
    const std::string word = message.substr(at, end - at);
    const int width = static_cast<int>(word.size()) - (word.find("\xC3\x97") != std::string::npos ? 1 : 0);
    if (column > 0 && column + 1 + width > COLS) {
      ++row;
      column = 0;
    }
    if (row >= LINES) break;
    if (column > 0) ++column;
    mvaddnstr(row, column, word.c_str(), static_cast<int>(word.size()));
    column += width;
    at = end + 1;
  }
  HideCursor();
  refresh();
  message_shown_ = true;
}

FinalScreenStyle TerminalScreen::FinalStyle(bool mono) const {
  FinalScreenStyle style;
  style.Mono = mono || colour_scheme_ == ColourScheme::None;
  style.BrightColours = colour_scheme_ == ColourScheme::Sixteen;
  style.Utf8 = utf8_;
  if (!utf8_) {
    auto string_of = [](const char* name) -> std::string {
      const char* value = TerminfoString(name);
      return value == nullptr ? std::string() : std::string(value);
    };
    style.Lines = {string_of("enacs"), string_of("smacs"), string_of("rmacs"), string_of("acsc")};
  }
  return style;
}
