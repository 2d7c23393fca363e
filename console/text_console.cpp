/*
 * Writes characters and attributes straight into the active 80-column screen buffer and keeps the
 * cursor inside a window. Window edges, cursor and attribute live in the shared Screen record as
 * absolute positions counted from 1; only MoveCursor takes window-relative ones. WriteText puts
 * down cells and steps the cursor, going through LineFeed to ScrollWindowUp at the window's
 * bottom. WriteText, ClearScreen and ClearToLineEnd call ScreenTouched once, after their cells are
 * changed.
 */
#include "console/text_console.h"

#include <algorithm>
#include <cstdint>

#include "console/pc/machine/pc_screen.h"

namespace {

// Two bytes a cell, character then attribute: column 1 of row 2 is at (80 + 0) * 2 = 160. Nothing
// is checked here, so callers must pass positions on the screen.
uint8_t* Cell(int column, int row) { return ActiveScreenBuffer() + ((row - 1) * 80 + (column - 1)) * 2; }

void BlankCells(int left, int right, int row) {
  for (int column = left; column <= right; ++column) {
    uint8_t* cell = Cell(column, row);
    cell[0] = ' ';
    cell[1] = Screen.Attribute;
  }
}

void ScrollWindowUp() {
  for (int row = Screen.WindowTop; row < Screen.WindowBottom; ++row) {
    // Going from the top down, each row is read before the next copy overwrites it. A one-row
    // window copies nothing and is just blanked.
    std::copy_n(Cell(Screen.WindowLeft, row + 1), (Screen.WindowRight - Screen.WindowLeft + 1) * 2,
                Cell(Screen.WindowLeft, row));
  }
  BlankCells(Screen.WindowLeft, Screen.WindowRight, Screen.WindowBottom);
}

void LineFeed() {
  if (Screen.CursorRow < Screen.WindowBottom) {
    ++Screen.CursorRow;
  } else {
    ScrollWindowUp();
  }
}

}  // namespace

void MoveCursor(int column, int row) {
  const int width = Screen.WindowRight - Screen.WindowLeft + 1;
  const int height = Screen.WindowBottom - Screen.WindowTop + 1;
  if (column < 1 || column > width || row < 1 || row > height) return;
  Screen.CursorColumn = Screen.WindowLeft + column - 1;
  Screen.CursorRow = Screen.WindowTop + row - 1;
}

void WriteText(std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<uint8_t>(ch);
    switch (c) {
      case 7:  // the bell rings; no cell changes
        RingBell();
        break;
      case 8:
        if (Screen.CursorColumn > Screen.WindowLeft) --Screen.CursorColumn;
        break;
      case 10: LineFeed(); break;
      case 13: Screen.CursorColumn = Screen.WindowLeft; break;
      default: {
        uint8_t* cell = Cell(Screen.CursorColumn, Screen.CursorRow);
        cell[0] = c;
        cell[1] = Screen.Attribute;
        // The wrap, and the scroll it may cause, follow at once on writing
        // the window's last column.
        if (++Screen.CursorColumn > Screen.WindowRight) {
          Screen.CursorColumn = Screen.WindowLeft;
          LineFeed();
        }
      }
    }
  }
  ScreenTouched();
}

void WriteLineEnd() { WriteText("\r\n"); }

void ClearScreen() {
  for (int row = Screen.WindowTop; row <= Screen.WindowBottom; ++row) {
    BlankCells(Screen.WindowLeft, Screen.WindowRight, row);
  }
  Screen.CursorColumn = Screen.WindowLeft;
  Screen.CursorRow = Screen.WindowTop;
  ScreenTouched();
}

void ClearToLineEnd() {
  BlankCells(Screen.CursorColumn, Screen.WindowRight, Screen.CursorRow);
  ScreenTouched();
}

void SetWindow(int left, int top, int right, int bottom) {
  if (left < 1 || left > right || right > 80 || top < 1 || top > bottom || bottom > 25) return;
  Screen.WindowLeft = left;
  Screen.WindowTop = top;
  Screen.WindowRight = right;
  Screen.WindowBottom = bottom;
  Screen.CursorColumn = left;
  Screen.CursorRow = top;
}

void SetTextColor(int color) {
  // Both branches keep the background through 0x70 and drop an earlier bit 7; the second then sets
  // it. Colour 20 on background 0 gives 20 & 15 = 4, with 0x80 added 0x84.
  if (color >= 0 && color <= 15) {
    Screen.Attribute = static_cast<uint8_t>((Screen.Attribute & 0x70) | color);
  } else {
    Screen.Attribute = static_cast<uint8_t>((Screen.Attribute & 0x70) | (color & 15) | 0x80);
  }
}

void SetTextBackground(int color) {
  Screen.Attribute = static_cast<uint8_t>((Screen.Attribute & 0x8F) | ((color & 7) << 4));
}

void SetTextMode(int /*mode*/) {
  // Both 80x25 modes look alike here; the adapter decides the buffer.
  Screen.WindowLeft = 1;
  Screen.WindowTop = 1;
  Screen.WindowRight = 80;
  Screen.WindowBottom = 25;
  Screen.Attribute = Screen.StartupAttribute;
  // Must follow the resets above, as it blanks the current window in the current attribute.
  ClearScreen();
  Screen.CursorStart = Screen.Mono ? 11 : 6;
  Screen.CursorEnd = Screen.Mono ? 12 : 7;
}
