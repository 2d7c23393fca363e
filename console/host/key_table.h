// The PC keyboard's codes for the keys a terminal or a key script can name.
#pragma once

#include <optional>
#include <string_view>

#include "console/leaf/key_codes.h"

// The key that types byte ch: printable ASCII with its US-layout scan code
// (a 0x1E61, A 0x1E41), control bytes as the Ctrl+letter keys (Ctrl+A
// 0x1E01), and the terminal's special bytes as their keys: 0x7F Backspace
// 0x0E08, 0x08 Ctrl+H 0x2308, 0x09 Tab, 0x0D Enter, 0x1B Esc. Bytes from
// 0x80 are code page 437 characters without a key of their own: scan code 0.
KeyCode KeyForByte(uint8_t ch);

// The cursor and function keys, numbered as a terminal names them.
// clang-format off
enum class ExtendedKey { Up, Down, Right, Left, Home, End, PgUp, PgDn, Ins, Del,
                         F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12 };
// clang-format on
enum class Modifier { None, Shift, Ctrl, Alt };

// The BIOS code of an extended key with one modifier (Ctrl+F4 0x6100,
// Home 0x4700). Combinations the BIOS does not report give the plain key.
KeyCode KeyForExtended(ExtendedKey key, Modifier modifier);

// Alt with a printable character: the character's scan code and 0 (Alt+A
// 0x1E00); Alt+digits have codes of their own (Alt+1 0x7800).
std::optional<KeyCode> KeyForAltByte(uint8_t ch);

// Key names of the key script, case-insensitive: Esc, Enter, Tab, Space,
// Backspace, Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins, Del, F1-F12,
// Ctrl-A to Ctrl-Z, Ctrl-F1 to Ctrl-F12, Shift-F1.., Alt-F1.., Shift-Tab.
std::optional<KeyCode> KeyForName(std::string_view name);
