// The key capabilities of a terminfo entry as PC keys: the table of the
// terminal's own sequences that the key decoder is handed. Pure: the
// terminal front end looks the capabilities up and passes them in.
#pragma once

#include <functional>
#include <vector>

#include "console/host/key_decoder.h"

// A terminfo key capability and the PC key it stands for.
struct KeyCapability {
  std::string Name;  // "kf1", "kcuu1", "kLFT5", ...
  KeyCode Key;
};

// Every capability looked up, plain keys first: the cursor and editing
// keys, Backspace, keypad Enter and Shift+Tab, their Shift, Alt and Ctrl forms (the
// standard kLFT..kNXT and the extended kUP3, kLFT5, ...), and kf1 to kf60 in
// ncurses' grouping of twelve (plain, Shift, Ctrl, Ctrl+Shift, Alt).
const std::vector<KeyCapability>& KeyCapabilities();

// The sequences the decoder must be told of, from string_of(name) (nullptr
// when the terminal lacks the capability). Left out: what does not begin
// with ESC or is ESC alone, but for the control byte Backspace sends (^H
// where the entry says kbs=^H: there that byte is Backspace, not Ctrl+H;
// DEL is Backspace everywhere); what the decoder already reads as a key by
// itself (its reading knows the modifiers of xterm and rxvt, which
// terminfo's numbering of function keys does not tell apart); and a
// sequence already taken by an earlier capability.
KeySequences TerminalKeySequences(const std::function<const char*(const std::string&)>& string_of);
