/*
 * Draws on a text screen of 80 by 25 cells and handles its cursor and keys. Text goes through the
 * text console at a cursor position, while whole screens of cells, and one corner of the frame,
 * are written straight into video memory. ShowCursor and DrawFrame depend on Setup.VideoSegment,
 * so it must hold the right segment before they are called.
 */
#include "console/console.h"

#include <string>

#include "console/pc/dos/dos_machine.h"
#include "console/pc/machine/keyboard.h"
#include "console/pc/machine/pc_screen.h"
#include "console/text_console.h"
#include "driver/setup_state.h"

namespace {
constexpr char Horizontal = static_cast<char>(0xC4);
const std::string Line78(78, Horizontal);
}  // namespace

// Bits 4 and 5 of the BIOS equipment word, both set, mean a monochrome adapter, whose text memory
// is at B000; colour text is at B800.
void DetectVideo(uint16_t& segment) { segment = (EquipmentWord() & 0x30) == 0x30 ? 0xB000 : 0xB800; }

// Bit 5 of the start line switches the cursor off.
void HideCursor() { SetCursorShape(0x20, 0); }

void ShowCursor() {
  if (Setup.VideoSegment == 0xB000) {
    SetCursorShape(11, 12);
  } else {
    SetCursorShape(6, 7);
  }
}

void WaitKey() { Setup.LastKey = ReadKey(); }

bool KeyWaiting() { return KeyInBuffer(); }

void WriteAt(int column, int row, std::string_view text) {
  MoveCursor(column & 0xFF, row & 0xFF);
  WriteText(text.substr(0, 80));
}

void WriteCentered(int row, std::string_view text) {
  text = text.substr(0, 80);
  // Ten characters start at column 35, and so do eleven, as the halving rounds down.
  MoveCursor(40 - static_cast<int>(text.size()) / 2, row);
  WriteText(text);
}

void WriteHighlighted(int column, int row, std::string_view text, AttributeWord attribute) {
  text = text.substr(0, 30);
  SetTextColor(attribute & 15);
  SetTextBackground(attribute / 32);
  WriteAt(column, row, text);
}

void DrawFrame(int top) {
  WriteAt(1, top, "\xDA");
  WriteText(Line78);
  WriteText("\xBF\xB3");  // the wrap carries the left side to the next row
  // The second bar wraps to column 1 of the next row; the one that reaches row 25 is overwritten
  // by the corner.
  for (int row = top + 1; row <= 24; ++row) WriteAt(80, row, "\xB3\xB3");
  WriteAt(1, 25, "\xC0");
  WriteText(Line78);
  // Written through the console, the last corner would scroll the screen.
  ScreenBufferAt(Setup.VideoSegment)[3998] = 0xD9;
}

void DrawRule(int row) {
  WriteAt(1, row, "\xC3");
  WriteText(Line78);
  WriteText("\xB4");
}

void SaveScreenCells(uint16_t segment, ScreenCells& cells) {
  const uint8_t* buffer = ScreenBufferAt(segment);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    // Character in the low byte, attribute in the high: bytes 41 and 07 (hex) become 0x0741.
    cells[i] = static_cast<uint16_t>(buffer[2 * i] | buffer[2 * i + 1] << 8);
  }
}

void FillScreenCells(uint16_t segment, uint16_t cell) {
  uint8_t* buffer = ScreenBufferAt(segment);
  for (std::size_t i = 0; i < std::tuple_size_v<ScreenCells>; ++i) {
    buffer[2 * i] = static_cast<uint8_t>(cell & 0xFF);
    buffer[2 * i + 1] = static_cast<uint8_t>(cell >> 8);
  }
}

void RestoreScreenCells(uint16_t segment, const ScreenCells& cells) {
  uint8_t* buffer = ScreenBufferAt(segment);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    buffer[2 * i] = static_cast<uint8_t>(cells[i] & 0xFF);
    buffer[2 * i + 1] = static_cast<uint8_t>(cells[i] >> 8);
  }
  ScreenTouched();
}
