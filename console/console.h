// The setup program's screen and keyboard operations: text at a position,
// centred or highlighted, the frame and its rules, the cursor, the choice
// of screen buffer and the two keyboard calls.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/attribute_word.h"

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
