// The BIOS keyboard: a type-ahead buffer of 15 keys that the front end
// fills and the program empties.
#pragma once

#include "console/key_codes.h"

constexpr int KeyboardBufferKeys = 15;

// A key into the buffer; false when the buffer is full and the key is lost,
// as the BIOS loses it.
bool PushKey(KeyCode key);
// Waits for a key and takes it (BIOS read-key function).
KeyCode ReadKey();
// A key is waiting; it stays in the buffer (BIOS check-for-key function).
bool KeyInBuffer();
void ClearKeyboard();
