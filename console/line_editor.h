// The one-line text field of the directory entry screens.
#pragma once

#include "console/leaf/key_codes.h"
#include "console/leaf/text.h"

// Shows text at column, row and lets the user edit it at its end: printable
// keys append (while fewer than width characters stand in the field),
// Backspace and Left remove the last character. Returns when key (always
// LastKey, which WaitKey fills) is Esc, Enter or F1; the text keeps
// everything typed whichever of them ended the edit.
void EditLine(int column, int row, int width, Text<80>& text, KeyCode& key);
