/*
 * Writes the screen on display as text, its characters in one function and its attributes in the
 * other. Each call fetches the screen anew, so a pair of snapshots match only if nothing is drawn
 * between them. Cells holds two bytes per cell, row by row: character, then attribute.
 */
#include "console/host/screen_dump.h"

#include "console/host/cp437.h"
#include "console/pc/machine/frontend.h"

std::string ScreenSnapshot() {
  const ShownScreen screen = ScreenOnDisplay();
  std::string text;
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 80; ++column) AppendCp437AsUtf8(text, screen.Cells[(row * 80 + column) * 2]);
    text += '\n';
  }
  text += "cursor " + std::to_string(screen.CursorColumn) + " " + std::to_string(screen.CursorRow) + " " +
          (screen.CursorVisible ? "visible" : "hidden") + "\n";
  return text;
}

std::string AttributeSnapshot() {
  static constexpr char Digits[] = "0123456789abcdef";
  const ShownScreen screen = ScreenOnDisplay();
  std::string text;
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 80; ++column) {
      // Row 1, column 2 is cell 82, with its attribute at 82 * 2 + 1 = 165.
      const uint8_t attribute = screen.Cells[(row * 80 + column) * 2 + 1];
      text += Digits[attribute >> 4];
      text += Digits[attribute & 0x0F];
    }
    text += '\n';
  }
  text += screen.Mono ? "video mono\n" : "video colour\n";
  return text;
}
