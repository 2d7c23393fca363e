// Key codes as the PC BIOS keyboard service gives them: scan code in the high
// byte, character code in the low byte (0 for function and cursor keys).
// Keys are compared as whole codes. A leaf: every layer may include it.
#pragma once

#include <cstdint>

using KeyCode = uint16_t;

constexpr KeyCode KeyEsc = 0x011B;
constexpr KeyCode KeyEnter = 0x1C0D;
constexpr KeyCode KeyF1 = 0x3B00;
constexpr KeyCode KeyF2 = 0x3C00;
constexpr KeyCode KeyUp = 0x4800;
constexpr KeyCode KeyDown = 0x5000;
constexpr KeyCode KeyBackspace = 0x0E08;
constexpr KeyCode KeyLeft = 0x4B00;

// Keys the program itself never compares against, but that the keyboard
// delivers with their PC codes.
constexpr KeyCode KeyRight = 0x4D00;
constexpr KeyCode KeyHome = 0x4700;
constexpr KeyCode KeyEnd = 0x4F00;
constexpr KeyCode KeyPgUp = 0x4900;
constexpr KeyCode KeyPgDn = 0x5100;
constexpr KeyCode KeyIns = 0x5200;
constexpr KeyCode KeyDel = 0x5300;
constexpr KeyCode KeyTab = 0x0F09;
constexpr KeyCode KeyShiftTab = 0x0F00;
constexpr KeyCode KeySpace = 0x3920;
constexpr KeyCode KeyCtrlH = 0x2308;
constexpr KeyCode KeyCtrlC = 0x2E03;

// Ctrl+F4 swaps the diskette in the drive; the PC's keyboard keeps it from
// the program.
constexpr KeyCode KeyCtrlF4 = 0x6100;

inline uint8_t KeyChar(KeyCode key) { return static_cast<uint8_t>(key & 0xFF); }
inline uint8_t KeyScan(KeyCode key) { return static_cast<uint8_t>(key >> 8); }
