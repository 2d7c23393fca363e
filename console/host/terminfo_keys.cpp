#include "console/host/terminfo_keys.h"

#include "console/host/key_table.h"

namespace {

constexpr char EscByte = 0x1B;

struct Named {
  const char* Plain;  // the standard capability of the plain key
  const char* Base;   // the stem of its modified forms: kLFT, kLFT3, kLFT5
  ExtendedKey Key;
};

constexpr Named CursorKeys[] = {
    {"kcuu1", "kUP", ExtendedKey::Up},     {"kcud1", "kDN", ExtendedKey::Down},  {"kcub1", "kLFT", ExtendedKey::Left},
    {"kcuf1", "kRIT", ExtendedKey::Right}, {"khome", "kHOM", ExtendedKey::Home}, {"kend", "kEND", ExtendedKey::End},
    {"kpp", "kPRV", ExtendedKey::PgUp},    {"knp", "kNXT", ExtendedKey::PgDn},   {"kich1", "kIC", ExtendedKey::Ins},
    {"kdch1", "kDC", ExtendedKey::Del},
};

std::vector<KeyCapability> MakeCapabilities() {
  std::vector<KeyCapability> list;
  for (const Named& named : CursorKeys) list.push_back({named.Plain, KeyForExtended(named.Key, Modifier::None)});
  list.push_back({"kbs", KeyBackspace});
  list.push_back({"kent", KeyEnter});
  list.push_back({"kri", KeyForExtended(ExtendedKey::Up, Modifier::Shift)});  // scroll back: Shift+Up
  list.push_back({"kind", KeyForExtended(ExtendedKey::Down, Modifier::Shift)});
  list.push_back({"kcbt", KeyShiftTab});
  for (int f = 0; f < 12; ++f) {
    const auto key = static_cast<ExtendedKey>(static_cast<int>(ExtendedKey::F1) + f);
    list.push_back({"kf" + std::to_string(f + 1), KeyForExtended(key, Modifier::None)});
  }
  // xterm's modifier numbers: 2 Shift, 3 Alt, 5 Ctrl, 6 Ctrl+Shift.
  const std::pair<const char*, Modifier> suffixes[] = {{"", Modifier::Shift},
                                                       {"2", Modifier::Shift},
                                                       {"3", Modifier::Alt},
                                                       {"5", Modifier::Ctrl},
                                                       {"6", Modifier::Ctrl}};
  for (const auto& [suffix, modifier] : suffixes) {
    for (const Named& named : CursorKeys) {
      list.push_back({std::string(named.Base) + suffix, KeyForExtended(named.Key, modifier)});
    }
  }
  const Modifier groups[] = {Modifier::Shift, Modifier::Ctrl, Modifier::Ctrl, Modifier::Alt};
  for (int group = 0; group < 4; ++group) {
    for (int f = 0; f < 12; ++f) {
      const auto key = static_cast<ExtendedKey>(static_cast<int>(ExtendedKey::F1) + f);
      list.push_back({"kf" + std::to_string(13 + group * 12 + f), KeyForExtended(key, groups[group])});
    }
  }
  return list;
}

DecodedKey DecoderReading(const std::string& bytes) {
  return DecodeTerminalKey(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), true);
}

// The decoder reads bytes as one key by itself; ESC and one byte, its
// reading of Alt with that byte, does not count.
bool DecoderKnows(const std::string& bytes) {
  if (bytes.size() <= 2) return false;
  const DecodedKey own = DecoderReading(bytes);
  return own.Verdict == DecodeVerdict::Key && own.Consumed == bytes.size();
}

// The one control byte that Backspace sends where it is not DEL (^H on the
// VT100 and its kin), which the decoder would read as another key.
bool BackspaceByte(const KeyCapability& capability, const std::string& bytes) {
  return capability.Key == KeyBackspace && bytes.size() == 1 && bytes[0] != EscByte &&
         static_cast<unsigned char>(bytes[0]) < 0x20 && DecoderReading(bytes).Key != KeyBackspace;
}

}  // namespace

const std::vector<KeyCapability>& KeyCapabilities() {
  static const std::vector<KeyCapability> List = MakeCapabilities();
  return List;
}

KeySequences TerminalKeySequences(const std::function<const char*(const std::string&)>& string_of) {
  KeySequences sequences;
  for (const KeyCapability& capability : KeyCapabilities()) {
    const char* text = string_of(capability.Name);
    if (text == nullptr) continue;
    const std::string bytes = text;
    if (!BackspaceByte(capability, bytes) && (bytes.size() < 2 || bytes[0] != EscByte || DecoderKnows(bytes))) {
      continue;
    }
    bool taken = false;
    for (const KeySequence& earlier : sequences) taken = taken || earlier.Bytes == bytes;
    if (!taken) sequences.push_back({bytes, capability.Key});
  }
  return sequences;
}
