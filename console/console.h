// The setup program's screen and keyboard operations: text at a position,
// centred or highlighted, the frame and its rules, the cursor, the choice
// of screen buffer, its cells saved and put back, and the two keyboard
// calls.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "console/leaf/attribute_word.h"

// 0xB000 when the equipment word reports a monochrome adapter, else 0xB800.
void DetectVideo(uint16_t& segment);
void HideCursor();
void ShowCursor();
// Waits for a key; LastKey := its code.
void WaitKey();
bool KeyWaiting();
void WriteAt(int column, int row, std::string_view text);
void WriteCentered(int row, std::string_view text);
void WriteHighlighted(int column, int row, std::string_view text, AttributeWord attribute);
void DrawFrame(int top);
void DrawRule(int row);

// The 80x25 cells of a screen buffer, each a word with the character in
// the low byte and the attribute in the high one.
using ScreenCells = std::array<uint16_t, 2000>;
// Copies the cells of the screen buffer at segment.
void SaveScreenCells(uint16_t segment, ScreenCells& cells);
// Puts cell into every cell of the screen buffer at segment.
void FillScreenCells(uint16_t segment, uint16_t cell);
// Puts cells back into the screen buffer at segment, and shows them.
void RestoreScreenCells(uint16_t segment, const ScreenCells& cells);
