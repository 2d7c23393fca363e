// Code page 437: the PC's character set, mapped to and from Unicode.
#pragma once

#include <cstdint>
#include <string>

// The glyph of byte b as the PC shows it (0x01 is U+263A, 0xC4 is U+2500).
// Byte 0 shows as a blank, like the PC's empty cell.
char32_t Cp437ToUnicode(uint8_t b);

// For a terminal that cannot show Unicode: the line-drawing glyphs (single
// and double lines, corners, tees, crossings) as the letter of the VT100
// line-drawing character set that draws them, double lines as single ones
// ('q' for 0xC4 and 0xCD, 'j' for 0xD9); 0 for every other byte.
char Cp437LineLetter(uint8_t b);

// A printable ASCII character that stands for byte b's glyph: b itself for
// printable ASCII, a letter without its accent ('e' for 0x82), the nearest
// sign otherwise ('<' for 0x11, '+' for a corner, '#' for a block).
char Cp437AsciiStandIn(uint8_t b);

// The byte whose glyph is cp, or -1 when code page 437 has none.
int UnicodeToCp437(char32_t cp);

// The UTF-8 form of byte b's glyph, appended to out.
void AppendCp437AsUtf8(std::string& out, uint8_t b);

// Decodes one UTF-8 sequence from s[0..n); returns its length (0 when more
// bytes are needed, -1 when s does not start a valid sequence).
int DecodeUtf8(const uint8_t* s, std::size_t n, char32_t& cp);

// A whole text of code page 437 bytes rendered as UTF-8.
std::string Cp437TextToUtf8(const std::string& text);
