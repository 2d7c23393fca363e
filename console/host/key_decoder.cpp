#include "console/host/key_decoder.h"

#include <algorithm>
#include <string_view>

#include "console/host/cp437.h"
#include "console/host/key_table.h"

namespace {

constexpr uint8_t EscByte = 0x1B;

DecodedKey Key(std::size_t consumed, KeyCode key) { return {DecodeVerdict::Key, consumed, key}; }
DecodedKey Ignored(std::size_t consumed) { return {DecodeVerdict::Ignored, consumed, 0}; }
DecodedKey NeedMore() { return {DecodeVerdict::NeedMore, 0, 0}; }

// xterm's modifier parameter: 2 Shift, 3 Alt, 5 Ctrl (others: the plain key).
Modifier ModifierOf(int parameter) {
  switch (parameter) {
    case 2: return Modifier::Shift;
    case 3: return Modifier::Alt;
    case 5: return Modifier::Ctrl;
    default: return Modifier::None;
  }
}

// Final letter of ESC [ ... X or ESC O X for the cursor keys and F1-F4.
bool ExtendedForLetter(uint8_t letter, ExtendedKey& key) {
  switch (letter) {
    case 'A': key = ExtendedKey::Up; return true;
    case 'B': key = ExtendedKey::Down; return true;
    case 'C': key = ExtendedKey::Right; return true;
    case 'D': key = ExtendedKey::Left; return true;
    case 'H': key = ExtendedKey::Home; return true;
    case 'F': key = ExtendedKey::End; return true;
    case 'P': key = ExtendedKey::F1; return true;
    case 'Q': key = ExtendedKey::F2; return true;
    case 'R': key = ExtendedKey::F3; return true;
    case 'S': key = ExtendedKey::F4; return true;
    default: return false;
  }
}

// Number of ESC [ n ~ for the editing and function keys. 25 to 34 are the
// VT220's F13 to F20, which the Linux console and rxvt send for Shift+F3
// to Shift+F10 (Shift+F1 and Shift+F2 send F11 and F12).
bool ExtendedForTilde(int number, ExtendedKey& key, bool& shifted) {
  shifted = false;
  switch (number) {
    case 1:
    case 7: key = ExtendedKey::Home; return true;
    case 2: key = ExtendedKey::Ins; return true;
    case 3: key = ExtendedKey::Del; return true;
    case 4:
    case 8: key = ExtendedKey::End; return true;
    case 5: key = ExtendedKey::PgUp; return true;
    case 6: key = ExtendedKey::PgDn; return true;
    case 11: key = ExtendedKey::F1; return true;
    case 12: key = ExtendedKey::F2; return true;
    case 13: key = ExtendedKey::F3; return true;
    case 14: key = ExtendedKey::F4; return true;
    case 15: key = ExtendedKey::F5; return true;
    case 17: key = ExtendedKey::F6; return true;
    case 18: key = ExtendedKey::F7; return true;
    case 19: key = ExtendedKey::F8; return true;
    case 20: key = ExtendedKey::F9; return true;
    case 21: key = ExtendedKey::F10; return true;
    case 23: key = ExtendedKey::F11; return true;
    case 24: key = ExtendedKey::F12; return true;
    default: break;
  }
  static constexpr int Vt220Shifted[] = {25, 26, 28, 29, 31, 32, 33, 34};
  for (int i = 0; i < 8; ++i) {
    if (number == Vt220Shifted[i]) {
      key = static_cast<ExtendedKey>(static_cast<int>(ExtendedKey::F3) + i);
      shifted = true;
      return true;
    }
  }
  return false;
}

// The numbered key of ESC [ n final, with the modifier of the final byte or
// of xterm's second parameter.
DecodedKey NumberedKey(std::size_t length, int number, Modifier modifier) {
  ExtendedKey key;
  bool shifted = false;
  if (!ExtendedForTilde(number, key, shifted)) return Ignored(length);
  if (shifted && modifier == Modifier::None) modifier = Modifier::Shift;
  return Key(length, KeyForExtended(key, modifier));
}

// The keypad in application mode (ESC O letter), as the PC's keypad with
// Num Lock on gives its keys: Enter, the operators and the digits, each
// with the keypad key's scan code.
bool KeypadKey(uint8_t letter, KeyCode& key) {
  static constexpr struct {
    uint8_t Letter;
    KeyCode Key;
  } Keypad[] = {
      {'M', KeyEnter}, {'j', 0x372A}, {'k', 0x4E2B}, {'m', 0x4A2D}, {'n', 0x532E}, {'o', 0x352F},
      {'p', 0x5230},   {'q', 0x4F31}, {'r', 0x5032}, {'s', 0x5133}, {'t', 0x4B34}, {'u', 0x4C35},
      {'v', 0x4D36},   {'w', 0x4737}, {'x', 0x4838}, {'y', 0x4939},
  };
  for (const auto& entry : Keypad) {
    if (entry.Letter == letter) {
      key = entry.Key;
      return true;
    }
  }
  return false;
}

// A control sequence as the terminal sent it: ESC [, parameter bytes
// (digits, ';' and others), intermediate bytes, a final byte.
struct CsiToken {
  enum class State {
    Complete,    // Length bytes, ending in Final
    Broken,      // a byte that belongs in no sequence: the Length before it are dropped
    Incomplete,  // no final byte yet
  };
  State Is = State::Incomplete;
  std::size_t Length = 0;
  uint8_t Final = 0;
  int Parameters[2] = {0, 0};  // the first two numbers, at most 9999 each; 0 when absent
  int Separators = 0;          // the ';' among the parameter bytes
  bool Digits = false;
  bool OtherBytes = false;  // parameter or intermediate bytes besides digits and ';'
};

// rxvt ends ESC [ n with $ (Shift), where $ would be an intermediate byte,
// and with ^ (Ctrl) and @ (Ctrl+Shift, which the BIOS reports as Ctrl).
bool RxvtModifier(uint8_t final, Modifier& modifier) {
  switch (final) {
    case '$': modifier = Modifier::Shift; return true;
    case '^':
    case '@': modifier = Modifier::Ctrl; return true;
    default: return false;
  }
}

// The one number of rxvt's ESC [ n, before its final byte.
bool OneNumberOnly(const CsiToken& csi) { return csi.Digits && csi.Separators == 0 && !csi.OtherBytes; }

// Reads ESC [ ... from bytes[0..size); bytes[0] is ESC, bytes[1] is '['.
CsiToken TokenizeCsi(const uint8_t* bytes, std::size_t size) {
  CsiToken csi;
  for (std::size_t i = 2; i < size; ++i) {
    const uint8_t b = bytes[i];
    if (b >= '0' && b <= '9') {
      if (csi.Separators < 2) {
        int& number = csi.Parameters[csi.Separators];
        number = std::min(number * 10 + (b - '0'), 9999);
      }
      csi.Digits = true;
      continue;
    }
    // rxvt's $ after one number is a final byte.
    const bool ends_rxvt = b == '$' && OneNumberOnly(csi);
    if (b == ';') {
      ++csi.Separators;
    } else if (b >= 0x20 && b < 0x40 && !ends_rxvt) {
      csi.OtherBytes = true;
    } else if (b < 0x20 || b > 0x7E) {
      csi.Is = CsiToken::State::Broken;
      csi.Length = i;
      return csi;
    } else {
      csi.Is = CsiToken::State::Complete;
      csi.Length = i + 1;
      csi.Final = b;
      return csi;
    }
  }
  return csi;
}

// The key of a complete sequence, by its final byte and parameters: the
// cursor keys and F1-F4 by letter, with xterm's modifier as the second
// parameter; the editing and function keys by number before ~, or before
// rxvt's modifier; Shift+Tab.
DecodedKey KeyOfCsi(const CsiToken& csi) {
  Modifier modifier = Modifier::None;
  if (RxvtModifier(csi.Final, modifier)) {
    return OneNumberOnly(csi) ? NumberedKey(csi.Length, csi.Parameters[0], modifier) : Ignored(csi.Length);
  }
  modifier = ModifierOf(csi.Separators >= 1 ? csi.Parameters[1] : 0);
  ExtendedKey key;
  if (csi.Final == '~') return NumberedKey(csi.Length, csi.Parameters[0], modifier);
  if (csi.Final == 'Z') return Key(csi.Length, KeyShiftTab);
  if (ExtendedForLetter(csi.Final, key)) return Key(csi.Length, KeyForExtended(key, modifier));
  return Ignored(csi.Length);
}

// ESC [ parameters final. bytes[0] is ESC, bytes[1] is '['.
DecodedKey DecodeCsi(const uint8_t* bytes, std::size_t size, bool input_idle) {
  // The Linux console's F1-F5: ESC [ [ A..E.
  if (size >= 3 && bytes[2] == '[') {
    if (size < 4) return input_idle ? Ignored(size) : NeedMore();
    if (bytes[3] >= 'A' && bytes[3] <= 'E') {
      const auto key = static_cast<ExtendedKey>(static_cast<int>(ExtendedKey::F1) + bytes[3] - 'A');
      return Key(4, KeyForExtended(key, Modifier::None));
    }
    return Ignored(4);
  }
  const CsiToken csi = TokenizeCsi(bytes, size);
  switch (csi.Is) {
    case CsiToken::State::Complete: return KeyOfCsi(csi);
    case CsiToken::State::Broken: return Ignored(csi.Length);
    case CsiToken::State::Incomplete: break;
  }
  return input_idle ? Ignored(size) : NeedMore();
}

}  // namespace

namespace {

// The terminal's own sequence that bytes begin with, the longest; NeedMore
// while bytes are still the beginning of a longer one. Ignored (and
// nothing consumed) when none applies.
DecodedKey TerminalSequence(const uint8_t* bytes, std::size_t size, bool input_idle,
                            const KeySequences& terminal_keys) {
  const std::string_view have(reinterpret_cast<const char*>(bytes), size);
  const KeySequence* longest = nullptr;
  for (const KeySequence& sequence : terminal_keys) {
    const std::string_view wanted = sequence.Bytes;
    if (wanted.empty()) continue;
    if (wanted.size() > have.size()) {
      if (!input_idle && wanted.starts_with(have)) return NeedMore();
    } else if (have.starts_with(wanted) && (longest == nullptr || wanted.size() > longest->Bytes.size())) {
      longest = &sequence;
    }
  }
  if (longest != nullptr) return Key(longest->Bytes.size(), longest->Key);
  return Ignored(0);
}

}  // namespace

DecodedKey DecodeTerminalKey(const uint8_t* bytes, std::size_t size, bool input_idle,
                             const KeySequences& terminal_keys) {
  if (!terminal_keys.empty()) {
    const DecodedKey own = TerminalSequence(bytes, size, input_idle, terminal_keys);
    if (own.Verdict != DecodeVerdict::Ignored) return own;
  }
  const uint8_t first = bytes[0];
  if (first == EscByte) {
    if (size == 1) return input_idle ? Key(1, KeyEsc) : NeedMore();
    const uint8_t second = bytes[1];
    if (second == '[') {
      // Alone and with nothing on its way, it is Alt with [.
      if (size == 2 && input_idle) return Key(2, KeyForAltByte('[').value());
      return DecodeCsi(bytes, size, input_idle);
    }
    if (second == 'O') {
      if (size == 2) return input_idle ? Key(2, KeyForAltByte('O').value()) : NeedMore();
      // Older xterms put the modifier between O and the letter: ESC O 2 P.
      if (bytes[2] >= '0' && bytes[2] <= '9') {
        if (size == 3) return input_idle ? Key(2, KeyForAltByte('O').value()) : NeedMore();
        ExtendedKey key;
        if (ExtendedForLetter(bytes[3], key)) return Key(4, KeyForExtended(key, ModifierOf(bytes[2] - '0')));
        return Ignored(4);
      }
      ExtendedKey key;
      if (ExtendedForLetter(bytes[2], key)) return Key(3, KeyForExtended(key, Modifier::None));
      KeyCode keypad;
      if (KeypadKey(bytes[2], keypad)) return Key(3, keypad);
      return Ignored(3);
    }
    if (second == EscByte) return Key(1, KeyEsc);  // Esc pressed twice: the first one stands alone
    if (const auto alt = KeyForAltByte(second)) return Key(2, *alt);
    return Key(1, KeyEsc);
  }
  if (first < 0x80) return Key(1, KeyForByte(first));
  char32_t cp = 0;
  const int length = DecodeUtf8(bytes, size, cp);
  if (length == 0) return input_idle ? Ignored(size) : NeedMore();
  if (length < 0) return Ignored(1);
  const int b = UnicodeToCp437(cp);
  if (b < 0) return Ignored(static_cast<std::size_t>(length));
  return Key(static_cast<std::size_t>(length), KeyForByte(static_cast<uint8_t>(b)));
}
