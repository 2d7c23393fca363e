// ASCII case, the only case the program knows: a-z and A-Z change, every
// other byte (accented letters of code page 437 included) stays as it is.
// A leaf: it includes nothing of the program, and every layer may use it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline uint8_t AsciiUpper(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c; }
inline char AsciiUpper(char c) { return static_cast<char>(AsciiUpper(static_cast<uint8_t>(c))); }

inline bool IsAsciiLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

inline std::string AsciiUpper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = AsciiUpper(c);
  return result;
}
