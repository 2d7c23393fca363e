/*
 * Keeps the text screen's state in one global, Screen, and gathers it for the front end whenever
 * the display is asked for. A new cursor shape is reported to the checkpoint code like any other
 * change, and a pending stop can end the run there.
 */
#include "console/pc/machine/pc_screen.h"

#include "console/pc/machine/frontend_in_use.h"
#include "console/pc/run/checkpoint.h"

PcScreen Screen;

void ResetScreen(bool mono) {
  Screen = PcScreen{};
  Screen.Mono = mono;
  if (mono) {
    Screen.CursorStart = 11;
    Screen.CursorEnd = 12;
  }
  for (auto* buffer : {&Screen.ColourBuffer, &Screen.MonoBuffer}) {
    // A cell is two bytes, character then attribute, so i steps over 2,000 cells.
    for (std::size_t i = 0; i < buffer->size(); i += 2) {
      (*buffer)[i] = ' ';
      (*buffer)[i + 1] = Screen.StartupAttribute;
    }
  }
}

uint8_t* ScreenBufferAt(uint16_t segment) {
  return segment == 0xB000 ? Screen.MonoBuffer.data() : Screen.ColourBuffer.data();
}

uint8_t* ActiveScreenBuffer() { return ScreenBufferAt(Screen.Mono ? 0xB000 : 0xB800); }

bool CursorVisible() { return (Screen.CursorStart & 0x20) == 0; }

void SetCursorShape(uint8_t start, uint8_t end) {
  Screen.CursorStart = start;
  Screen.CursorEnd = end;
  ScreenTouched();
}

void ScreenTouched() { ScreenChanged(); }

void RingBell() {
  if (Frontend* frontend = CurrentFrontend()) frontend->Bell();
}

ShownScreen ScreenOnDisplay() {
  // The cells are a pointer into Screen and show later writes; the cursor fields are copies.
  return {ActiveScreenBuffer(), Screen.Mono, Screen.CursorColumn, Screen.CursorRow, CursorVisible()};
}
