// The screen a test expects, drawn as characters on an 80x25 grid with the
// same placement rules as the program (centred texts start at column
// 40 - length/2), and compared row by row with the screen on display.
// Also the program as the driver's start-up leaves it.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "console/host/cp437.h"
#include "console/pc/machine/pc_screen.h"
#include "driver/setup_driver.h"
#include "driver/setup_state.h"

namespace grid {

class ScreenGrid {
 public:
  ScreenGrid() { rows_.fill(std::string(80, ' ')); }

  ScreenGrid& At(int column, int row, const std::string& text) {
    rows_[FromOne(row)].replace(FromOne(column), text.size(), text);
    return *this;
  }
  ScreenGrid& Centred(int row, const std::string& text) {
    return At(40 - static_cast<int>(text.size()) / 2, row, text);
  }
  ScreenGrid& Frame(int top) {
    At(1, top, "\xDA" + std::string(78, '\xC4') + "\xBF");
    for (int row = top + 1; row < 25; ++row) At(1, row, "\xB3").At(80, row, "\xB3");
    return At(1, 25, "\xC0" + std::string(78, '\xC4') + "\xD9");
  }
  ScreenGrid& Rule(int row) { return At(1, row, "\xC3" + std::string(78, '\xC4') + "\xB4"); }
  const std::string& Row(int row) const { return rows_[FromOne(row)]; }

 private:
  // Columns and rows count from 1, as on the screen.
  static std::size_t FromOne(int position) { return static_cast<std::size_t>(position - 1); }
  std::array<std::string, 25> rows_;
};

// The characters of a row of the buffer on display.
inline std::string ShownRow(int row) {
  const uint8_t* buffer = ActiveScreenBuffer();
  std::string text;
  for (int column = 0; column < 80; ++column) text += static_cast<char>(buffer[((row - 1) * 80 + column) * 2]);
  return text;
}

// Every row of the screen on display against the grid; a differing row is
// reported in its glyphs.
inline void ExpectScreen(const ScreenGrid& expected) {
  for (int row = 1; row <= 25; ++row) {
    const std::string shown = ShownRow(row);
    EXPECT_EQ(shown, expected.Row(row)) << "row " << row << "\n shown:    " << Cp437TextToUtf8(shown)
                                        << "\n expected: " << Cp437TextToUtf8(expected.Row(row));
  }
}

// The driver's start-up on a fresh state record, as a run begins: the start
// values, and the normal colours on a cleared screen with the cursor hidden.
inline void FreshStart() {
  Setup = SetupState{};
  StartUp();
}

}  // namespace grid
