// The PC's text screen: the adapter's 4,000-byte buffer (80x25 cells of
// character and attribute), the console's window, cursor and attribute,
// and the BIOS video service's cursor shape.
#pragma once

#include <array>
#include <cstdint>

struct PcScreen {
  std::array<uint8_t, 4000> ColourBuffer{};  // segment 0xB800
  std::array<uint8_t, 4000> MonoBuffer{};    // segment 0xB000
  bool Mono = false;                         // which adapter the machine has
  int CursorColumn = 1, CursorRow = 1;       // on the whole screen, from 1
  uint8_t CursorStart = 6, CursorEnd = 7;    // cursor shape; start bit 5 hides it
  int WindowLeft = 1, WindowTop = 1, WindowRight = 80, WindowBottom = 25;
  uint8_t Attribute = 0x07;         // current text attribute
  uint8_t StartupAttribute = 0x07;  // what the screen had at start
};

extern PcScreen Screen;

// Lays out a blank screen for the adapter (mono or colour).
void ResetScreen(bool mono);

// The 4,000 bytes at segment: 0xB800 and 0xB000 name the two adapters'
// buffers; only the machine's own adapter is on display.
uint8_t* ScreenBufferAt(uint16_t segment);
// The buffer on display.
uint8_t* ActiveScreenBuffer();
bool CursorVisible();

// The BIOS video service's cursor shape.
void SetCursorShape(uint8_t start, uint8_t end);

// The screen changed: it is shown at the next checkpoint (checkpoint.h),
// at most every few tens of milliseconds while the program works without
// waiting. A pending stop signal ends the run here.
void ScreenTouched();

// The bell character written to the screen: the front end rings its bell;
// the screen does not change.
void RingBell();
