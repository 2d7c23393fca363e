// The PC screen drawn on the terminal with curses: the adapter's colours
// and renditions as the terminal's, only the cells that changed since the
// last drawing sent (a shadow copy of the cells drawn is kept), and a
// message instead of the screen while the terminal is smaller than 80x25.
#pragma once

#include <cstdint>
#include <string>

#include "console/host/terminal_look.h"
#include "console/pc/machine/frontend.h"

// A string capability of the terminal's terminfo entry, nullptr when it
// has none.
const char* TerminfoString(const std::string& name);

class TerminalScreen {
 public:
  // The PC's screen, and the smallest terminal that shows it.
  static constexpr int Columns = 80;
  static constexpr int Rows = 25;

  enum class ColourScheme { None, Eight, Sixteen };

  // utf8: the terminal shows Unicode; else lines come from its alternate
  // character set and other glyphs as ASCII stand-ins. no_colour: the
  // colour adapter's screen in renditions only (bold, reverse), as on a
  // terminal without colours.
  TerminalScreen(bool utf8, bool no_colour) : utf8_(utf8), no_colour_(no_colour) {}

  // Hides the cursor until a drawing shows it.
  void HideCursor();
  // Takes up the terminal's current size; after a change the next drawing
  // starts afresh.
  void CheckSize();
  // After the program was stopped and continued: the alternate character
  // set enabled again (terminfo enacs, as curses sends at start), and the
  // next drawing sends the whole screen, whose contents may have been
  // lost.
  void Resume();
  bool TooSmall() const { return too_small_; }
  // Sends what changed of screen since the last drawing.
  void Draw(const ShownScreen& screen);
  // The message, word-wrapped to the width there is; drawn once a size.
  void ShowTooSmallMessage();
  // How the final screen is written on the terminal's normal screen once
  // curses has gone.
  FinalScreenStyle FinalStyle(bool mono) const;

 private:
  void SetUpColours(bool mono);

  bool utf8_;
  bool no_colour_;
  ColourScheme colour_scheme_ = ColourScheme::None;
  bool colours_set_up_ = false;
  uint8_t shadow_[Columns * Rows * 2]{};
  bool shadow_valid_ = false;
  bool cursor_shown_ = false;
  bool resend_cursor_ = false;
  int drawn_row_ = -1, drawn_column_ = -1;
  bool too_small_ = false;
  bool message_shown_ = false;
};
