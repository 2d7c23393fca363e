/*
 * Maps bytes, extended keys and key names to PC key codes, with the scan code in the high byte and
 * the character, or 0, in the low byte. KeyForName works on a lower-case copy of the name: it
 * looks for a fixed name, then takes off one modifier prefix and leaves the code of the remaining
 * key to KeyForExtended, KeyForByte or KeyForAltByte. A name that fits nothing gives no value,
 * which lets the script parser try the token as a character.
 */
#include "console/host/key_table.h"

#include <array>
#include <cctype>
#include <string>

namespace {

// US-layout scan codes of the printable ASCII characters, 0x20 to 0x7E.
constexpr std::array<uint8_t, 95> PrintableScan = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //  !"#$%&'
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ()*+,-./
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 01234567
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 89:;<=>?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ABCDEFG
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // HIJKLMNO
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // PQRSTUVW
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // XYZ[\]^_
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // `abcdefg
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // hijklmno
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // pqrstuvw
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // xyz{|}~
};

// Callers keep ch within 0x20 to 0x7E, the range of the table. For a, 0x61 - 0x20 is index 65,
// which holds 0x1E.
uint8_t ScanOf(uint8_t ch) { return PrintableScan[ch - 0x20]; }

KeyCode Make(uint8_t scan, uint8_t ch) { return static_cast<KeyCode>(scan << 8 | ch); }

struct ExtendedCodes {
  uint8_t Plain, Shift, Ctrl, Alt;
};

// Scan codes per extended key: plain, Shift, Ctrl, Alt (0: as plain).
constexpr std::array<ExtendedCodes, 22> ExtendedTable = {{
    {0x48, 0x48, 0x8D, 0x98},  // Up
    {0x50, 0x50, 0x91, 0xA0},  // Down
    {0x4D, 0x4D, 0x74, 0x9D},  // Right
    {0x4B, 0x4B, 0x73, 0x9B},  // Left
    {0x47, 0x47, 0x77, 0x97},  // Home
    {0x4F, 0x4F, 0x75, 0x9F},  // End
    {0x49, 0x49, 0x84, 0x99},  // PgUp
    {0x51, 0x51, 0x76, 0xA1},  // PgDn
    {0x52, 0x52, 0x92, 0xA2},  // Ins
    {0x53, 0x53, 0x93, 0xA3},  // Del
    {0x3B, 0x54, 0x5E, 0x68},  // F1
    {0x3C, 0x55, 0x5F, 0x69},  // F2
    {0x3D, 0x56, 0x60, 0x6A},  // F3
    {0x3E, 0x57, 0x61, 0x6B},  // F4
    {0x3F, 0x58, 0x62, 0x6C},  // F5
    {0x40, 0x59, 0x63, 0x6D},  // F6
    {0x41, 0x5A, 0x64, 0x6E},  // F7
    {0x42, 0x5B, 0x65, 0x6F},  // F8
    {0x43, 0x5C, 0x66, 0x70},  // F9
    {0x44, 0x5D, 0x67, 0x71},  // F10
    {0x85, 0x87, 0x89, 0x8B},  // F11
    {0x86, 0x88, 0x8A, 0x8C},  // F12
}};

std::string Lower(std::string_view s) {
  std::string out(s);
  // The cast matters for bytes from 0x80: tolower is undefined for negative values other than EOF.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

KeyCode KeyForByte(uint8_t ch) {
  // These bytes come before the ranges below, which would turn Tab, 0x09, into Ctrl+I, 0x1709.
  switch (ch) {
    case 0x00: return 0x0300;    // Ctrl+@ (Ctrl+2)
    case 0x08: return KeyCtrlH;  // the terminal's Ctrl+H, not Backspace
    case 0x09: return KeyTab;
    case 0x0A: return 0x240A;  // Ctrl+J
    case 0x0D: return KeyEnter;
    case 0x1B: return KeyEsc;
    case 0x1C: return 0x2B1C;        // Ctrl+backslash
    case 0x1D: return 0x1B1D;        // Ctrl+]
    case 0x1E: return 0x071E;        // Ctrl+6
    case 0x1F: return 0x0C1F;        // Ctrl+-
    case 0x7F: return KeyBackspace;  // what terminals send for Backspace
    default: break;
  }
  // Adding 0x60 gives the lower-case letter on the same key: 0x03 becomes 0x63, c, with scan code
  // 0x2E, so the result is 0x2E03.
  if (ch < 0x20) return Make(ScanOf(static_cast<uint8_t>(ch + 0x60)), ch);  // Ctrl+letter
  if (ch < 0x7F) return Make(ScanOf(ch), ch);
  return ch;  // code page 437 character, no key of its own
}

KeyCode KeyForExtended(ExtendedKey key, Modifier modifier) {
  // The enum value is the row number, so the rows must stay in the order of ExtendedKey.
  const ExtendedCodes& codes = ExtendedTable[static_cast<std::size_t>(key)];
  uint8_t scan = codes.Plain;
  if (modifier == Modifier::Shift) scan = codes.Shift;
  if (modifier == Modifier::Ctrl) scan = codes.Ctrl;
  if (modifier == Modifier::Alt) scan = codes.Alt;
  // The low byte is 0 because these keys type no character: Shift+F1 reads 0x54 from row 10 and
  // gives 0x5400.
  return Make(scan, 0);
}

std::optional<KeyCode> KeyForAltByte(uint8_t ch) {
  if (ch >= '1' && ch <= '9') return Make(static_cast<uint8_t>(0x78 + ch - '1'), 0);
  // The codes run on along the top row: 9 ends at 0x78 + 8 = 0x80, so 0 takes 0x81.
  if (ch == '0') return Make(0x81, 0);
  if (ch == '-') return Make(0x82, 0);
  if (ch == '=') return Make(0x83, 0);
  // Both cases of a letter share a scan code and so give the same result. Space, control bytes and
  // bytes from 0x7F give no value.
  if (ch >= 0x21 && ch < 0x7F) return Make(ScanOf(ch), 0);
  return std::nullopt;
}

std::optional<KeyCode> KeyForName(std::string_view name) {
  const std::string n = Lower(name);
  static constexpr std::pair<const char*, KeyCode> NamedKeys[] = {
      {"esc", KeyEsc},     {"enter", KeyEnter},         {"tab", KeyTab},
      {"space", KeySpace}, {"backspace", KeyBackspace}, {"shift-tab", KeyShiftTab},
  };
  // Shift-tab has to match here as a whole, since tab is not among the extended names tried after
  // the prefix is removed.
  for (const auto& [text, code] : NamedKeys) {
    if (n == text) return code;
  }
  // The index is cast to ExtendedKey below, so this order must follow the enum's first ten values.
  static constexpr const char* ExtendedNames[] = {"up",  "down", "right", "left", "home",
                                                  "end", "pgup", "pgdn",  "ins",  "del"};
  Modifier modifier = Modifier::None;
  std::string base = n;
  // One prefix is removed at most: ctrl-alt-x leaves alt-x, which matches nothing.
  if (base.starts_with("ctrl-")) {
    modifier = Modifier::Ctrl;
    base = base.substr(5);
  } else if (base.starts_with("shift-")) {
    modifier = Modifier::Shift;
    base = base.substr(6);
  } else if (base.starts_with("alt-")) {
    modifier = Modifier::Alt;
    base = base.substr(4);
  }
  for (int i = 0; i < 10; ++i) {
    if (base == ExtendedNames[i]) return KeyForExtended(static_cast<ExtendedKey>(i), modifier);
  }
  if (base.size() >= 2 && base[0] == 'f' && std::isdigit(static_cast<unsigned char>(base[1]))) {
    const std::string digits = base.substr(1);
    // Two digits at most keep stoi within range; f01 is accepted as F1.
    if (digits.find_first_not_of("0123456789") == std::string::npos && digits.size() <= 2) {
      const int number = std::stoi(digits);
      if (number >= 1 && number <= 12) {
        // F12 gives 10 + 12 - 1 = 21, the last row of ExtendedTable.
        return KeyForExtended(static_cast<ExtendedKey>(static_cast<int>(ExtendedKey::F1) + number - 1), modifier);
      }
    }
  }
  if (base.size() == 1 && base[0] >= 'a' && base[0] <= 'z') {
    // The letter becomes its control byte, so Ctrl-I, byte 9, gives Tab and Ctrl-M, byte 13, gives
    // Enter.
    if (modifier == Modifier::Ctrl) return KeyForByte(static_cast<uint8_t>(base[0] - 'a' + 1));
    if (modifier == Modifier::Alt) return KeyForAltByte(static_cast<uint8_t>(base[0]));
  }
  // A bare letter ends here too; ParseKeyScript then types it from the original token, with its
  // case kept.
  return std::nullopt;
}
