// Turns the bytes a terminal sends into PC key codes. Pure: the terminal
// front end feeds it whatever it has read and acts on the verdict.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/key_codes.h"

enum class DecodeVerdict {
  Key,       // a key was recognised; consumed bytes make it up
  Ignored,   // consumed bytes are a sequence without a PC key; drop them
  NeedMore,  // the bytes may be the start of a longer sequence; wait for more
};

struct DecodedKey {
  DecodeVerdict verdict;
  std::size_t consumed;
  KeyCode key;
};

// Decodes the first key in bytes[0..size), size > 0. When input_idle is set
// no more bytes are on their way soon, so a sequence that is still
// incomplete is taken as far as it goes: a lone ESC is the Esc key, ESC and
// a character is Alt with that character.
DecodedKey DecodeTerminalKey(const uint8_t* bytes, std::size_t size, bool input_idle);
