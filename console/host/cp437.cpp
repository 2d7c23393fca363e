#include "console/host/cp437.h"

#include <array>

namespace {

// All 256 glyphs in byte order; the control bytes show their PC pictures.
constexpr char32_t Glyphs[] =
    U" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
    U" !\"#$%&'()*+,-./0123456789:;<=>?"
    U"@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
    U"`abcdefghijklmnopqrstuvwxyz{|}~⌂"
    U"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
    U"áíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    U"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
// The 257th element is the string's terminating zero. A glyph lost or doubled would shift the
// meaning of the bytes after it.
static_assert(sizeof(Glyphs) / sizeof(Glyphs[0]) == 257, "one glyph per byte");

// ASCII stand-ins of the bytes below 0x20, and of those from 0x7F.
constexpr char LowStandIns[] = " *******#o#*****><|!PS-|^v><L-^v";
constexpr char HighStandIns[] =
    "^"
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPf"
    "aiounNao?--//!<>###|++++++|+++++"
    "++++-++++++++=+++++++++++++#####"
    "aBGpSsutFOOd8fen=+><||/~o..vn2# ";
// 0x7F to 0xFF is 0x81 bytes; the extra one in each size is the terminator.
static_assert(sizeof(LowStandIns) == 0x20 + 1 && sizeof(HighStandIns) == 0x81 + 1, "one stand-in per byte");

// VT100 line-drawing letters of 0xB3 to 0xDA.
constexpr char LineLetters[] = "xuuukkuxkjjjkmvwtqnttmlvwtqnvvwwmmllnnjl";
static_assert(sizeof(LineLetters) == 0xDA - 0xB3 + 2, "one letter per line glyph");

}  // namespace

char32_t Cp437ToUnicode(uint8_t b) { return Glyphs[b]; }

char Cp437LineLetter(uint8_t b) { return b >= 0xB3 && b <= 0xDA ? LineLetters[b - 0xB3] : '\0'; }

char Cp437AsciiStandIn(uint8_t b) {
  if (b < 0x20) return LowStandIns[b];
  if (b < 0x7F) return static_cast<char>(b);
  return HighStandIns[b - 0x7F];
}

int UnicodeToCp437(char32_t cp) {
  // U+007F is left out of this shortcut because byte 0x7F shows a house, so that code point ends
  // as -1.
  if (cp >= 0x20 && cp < 0x7F) return static_cast<int>(cp);
  for (int b = 1; b < 256; ++b) {
    if (Glyphs[b] == cp) return b;
  }
  return -1;
}

void AppendCp437AsUtf8(std::string& out, uint8_t b) {
  const char32_t cp = Glyphs[b];
  // No glyph lies above U+FFFF, so three bytes are enough: 0xC4 is U+2500 and becomes E2 94 80.
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

int DecodeUtf8(const uint8_t* s, std::size_t n, char32_t& cp) {
  if (n == 0) return 0;
  const uint8_t lead = s[0];
  int length;
  if (lead < 0x80) {
    cp = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    cp = lead & 0x07;
  } else {
    return -1;
  }
  for (int i = 1; i < length; ++i) {
    // Bytes are checked as they come, so a wrong second byte gives -1 even while the third is
    // still to arrive. After 0 or -1, cp may hold a partial value.
    if (static_cast<std::size_t>(i) >= n) return 0;
    if ((s[i] & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  return length;
}

std::string Cp437TextToUtf8(const std::string& text) {
  std::string out;
  for (char c : text) AppendCp437AsUtf8(out, static_cast<uint8_t>(c));
  return out;
}
