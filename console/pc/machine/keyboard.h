// The BIOS keyboard: a type-ahead buffer of 15 keys that the front end
// fills (TypeKey, frontend.h) and the program empties. Keys typed while it
// is full wait behind it and move in as it empties.
#pragma once

#include "console/leaf/key_codes.h"

constexpr int KeyboardBufferKeys = 15;

// Waits for a key and takes it (BIOS read-key function).
KeyCode ReadKey();
// A key is waiting; it stays in the buffer (BIOS check-for-key function).
bool KeyInBuffer();
// Empties the buffer and the keys waiting behind it.
void ClearKeyboard();
