// The BIOS keyboard: a type-ahead buffer of 15 keys that the front end
// fills and WaitKey empties.
#pragma once

#include "console/key_codes.h"

constexpr int KeyboardBufferKeys = 15;

// A key from the keyboard. A full buffer drops it, as the BIOS does.
// Ctrl+F4 swaps the diskettes and never reaches the program.
void PushKey(KeyCode key);
// Waits for a key and takes it (BIOS read-key function).
KeyCode ReadKey();
// A key is waiting; it stays in the buffer (BIOS check-for-key function).
bool KeyInBuffer();
void ClearKeyboard();
