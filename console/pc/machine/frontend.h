// The seam between the emulated PC and the front ends that show it on the
// host (console/host/): what a front end does for the PC, and the calls it
// makes into the PC. A front end includes nothing else of the PC.
#pragma once

#include <cstdint>

#include "console/leaf/key_codes.h"
#include "console/pc/run/process_end.h"

// What a front end does for the PC screen and keyboard.
class Frontend {
 public:
  virtual ~Frontend() = default;
  // Show the screen on display (ScreenOnDisplay) as it is now.
  virtual void Present() = 0;
  // Type the keys typed so far (TypeKey), without waiting.
  virtual void CollectKeys() = 0;
  // Wait until at least one key has been typed, or a stop signal has come.
  // Ends the process itself when no key can ever come.
  virtual void WaitForKeys() = 0;
  // The program has just taken a key out of the keyboard buffer.
  virtual void KeyTaken() {}
  // The bell character was written to the screen.
  virtual void Bell() {}
  // Give the terminal back, leaving the last screen visible on it.
  virtual void Close() = 0;
};

// The screen on display, as a front end draws it.
struct ShownScreen {
  const uint8_t* Cells;  // 80x25 cells of character and attribute, row by row
  bool Mono;             // the monochrome adapter's look, else the colour one
  int CursorColumn;      // from 1
  int CursorRow;         // from 1
  bool CursorVisible;
};

ShownScreen ScreenOnDisplay();

// A key typed on the PC's keyboard goes into the BIOS keyboard buffer. Keys
// typed while its 15 places are taken wait, in order, and enter it as the
// program takes keys out (so that a paste arrives whole); Ctrl+F4 swaps the
// diskettes when its turn comes and never reaches the program.
void TypeKey(KeyCode key);
