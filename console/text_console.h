// The text console the screens write through: text at the cursor with wrap
// and scroll inside the current window, in the current attribute, and the
// window, colours and text mode themselves.
#pragma once

#include <string_view>

// Cursor to column, row of the window (from 1); outside it, nothing moves.
void MoveCursor(int column, int row);
void WriteText(std::string_view text);
void WriteLineEnd();
void ClearScreen();
void ClearToLineEnd();
void SetWindow(int left, int top, int right, int bottom);
void SetTextColor(int color);
void SetTextBackground(int color);
void SetTextMode(int mode);
