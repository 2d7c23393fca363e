// Turns the bytes a terminal sends into PC key codes. Pure: the terminal
// front end feeds it whatever it has read and acts on the verdict.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/leaf/key_codes.h"

enum class DecodeVerdict {
  Key,       // a key was recognised; consumed bytes make it up
  Ignored,   // consumed bytes are a sequence without a PC key; drop them
  NeedMore,  // the bytes may be the start of a longer sequence; wait for more
};

struct DecodedKey {
  DecodeVerdict Verdict;
  std::size_t Consumed;
  KeyCode Key;
};

// A sequence that the terminal in use sends for a key, as its terminfo
// entry describes it.
struct KeySequence {
  std::string Bytes;
  KeyCode Key;
};
using KeySequences = std::vector<KeySequence>;

// Decodes the first key in bytes[0..size), size > 0. When input_idle is set
// no more bytes are on their way soon, so a sequence that is still
// incomplete is taken as far as it goes: a lone ESC is the Esc key, ESC and
// a character is Alt with that character.
//
// The terminal's own sequences come first (the longest that matches; while
// the bytes may still grow into one, more are awaited), then the sequences
// every terminal of the xterm, VT220, rxvt and Linux console families
// sends.
DecodedKey DecodeTerminalKey(const uint8_t* bytes, std::size_t size, bool input_idle,
                             const KeySequences& terminal_keys = {});
