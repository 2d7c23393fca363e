// The key capabilities of real terminfo entries (as infocmp prints them)
// turned into the decoder's table, and the keys those terminals' sequences
// then decode to, against the IBM PC scan-code reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "console/host/terminfo_keys.h"

namespace {

using Entry = std::map<std::string, std::string>;

KeySequences TableOf(const Entry& entry) {
  return TerminalKeySequences([&entry](const std::string& name) -> const char* {
    const auto found = entry.find(name);
    return found == entry.end() ? nullptr : found->second.c_str();
  });
}

KeyCode Decode(const KeySequences& table, const std::string& bytes) {
  const DecodedKey got = DecodeTerminalKey(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), true, table);
  EXPECT_EQ(got.Verdict, DecodeVerdict::Key) << bytes.substr(1);
  EXPECT_EQ(got.Consumed, bytes.size()) << bytes.substr(1);
  return got.Key;
}

// Parts of rxvt's, cons25's, vt52's and sun's entries.
const Entry Rxvt = {{"kcuu1", "\033[A"},  {"kf1", "\033[11~"},  {"kf11", "\033[23~"}, {"kf13", "\033[25~"},
                    {"kf21", "\033[23$"}, {"kf26", "\033[14^"}, {"kUP", "\033[a"},    {"kUP5", "\033Oa"},
                    {"kLFT", "\033[d"},   {"kLFT5", "\033Od"},  {"kDC", "\033[3$"},   {"kent", "\033OM"},
                    {"kdch1", "\033[3~"}};
const Entry Cons25 = {{"kf1", "\033[M"},  {"kf3", "\033[O"},  {"kf12", "\033[X"},  {"kf13", "\033[Y"},
                      {"kf14", "\033[Z"}, {"kf28", "\033[n"}, {"kf49", "\033[k"},  {"kcbt", "\033[Z"},
                      {"kdch1", "\x7f"},  {"knp", "\033[G"},  {"kich1", "\033[L"}, {"kf41", "\033[@"}};
const Entry Vt52 = {{"kcuu1", "\033A"}, {"kcub1", "\033D"}, {"kf1", "\033P"}, {"kf5", "\033?t"}, {"kbs", "\x08"}};
const Entry Sun = {{"kf1", "\033[224z"}, {"kf12", "\033[235z"}, {"khome", "\033[214z"}, {"kpp", "\033[216z"}};
// Backspace as vt220's and xterm's entries have it.
const Entry Vt220 = {{"kbs", "\x08"}, {"kcuu1", "\033[A"}, {"kf6", "\033[17~"}};
const Entry Xterm = {{"kbs", "\x7f"}, {"kcuu1", "\033OA"}, {"kdch1", "\033[3~"}};
const Entry PrintableBackspace = {{"kbs", "a"}};

TEST(TerminfoKeysTest, EveryTerminalsKeysDecode) {
  struct Case {
    const char* Terminal;
    const Entry* Terminfo;
    std::string Bytes;
    KeyCode Key;
  } cases[] = {
      {"rxvt Ctrl+F4", &Rxvt, "\033[14^", 0x6100},
      {"rxvt Shift+F3", &Rxvt, "\033[25~", 0x5600},
      {"rxvt Shift+F11", &Rxvt, "\033[23$", 0x8700},
      {"rxvt Shift+Up", &Rxvt, "\033[a", 0x4800},
      {"rxvt Ctrl+Up", &Rxvt, "\033Oa", 0x8D00},
      {"rxvt Shift+Left", &Rxvt, "\033[d", 0x4B00},
      {"rxvt Ctrl+Left", &Rxvt, "\033Od", 0x7300},
      {"rxvt keypad Enter", &Rxvt, "\033OM", KeyEnter},
      {"cons25 F1", &Cons25, "\033[M", KeyF1},
      {"cons25 F3", &Cons25, "\033[O", 0x3D00},
      {"cons25 F12", &Cons25, "\033[X", 0x8600},
      {"cons25 Shift+F1", &Cons25, "\033[Y", 0x5400},
      {"cons25 Shift+Tab, also its Shift+F2", &Cons25, "\033[Z", KeyShiftTab},
      {"cons25 Ctrl+F4", &Cons25, "\033[n", 0x6100},
      {"cons25 Alt+F1", &Cons25, "\033[k", 0x6800},
      {"cons25 Ctrl+Shift+F5: Ctrl", &Cons25, "\033[@", 0x6200},
      {"cons25 PgDn", &Cons25, "\033[G", KeyPgDn},
      {"cons25 Ins", &Cons25, "\033[L", KeyIns},
      {"vt52 Up, not Alt+A", &Vt52, "\033A", KeyUp},
      {"vt52 Left", &Vt52, "\033D", KeyLeft},
      {"vt52 F1", &Vt52, "\033P", KeyF1},
      {"vt52 F5", &Vt52, "\033?t", 0x3F00},
      {"sun F1", &Sun, "\033[224z", KeyF1},
      {"sun F12", &Sun, "\033[235z", 0x8600},
      {"sun Home", &Sun, "\033[214z", KeyHome},
      {"sun PgUp", &Sun, "\033[216z", KeyPgUp},
      {"vt220 Backspace (kbs=^H)", &Vt220, "\x08", KeyBackspace},
      {"vt220 DEL, Backspace still", &Vt220, "\x7f", KeyBackspace},
      {"vt52 Backspace (kbs=^H)", &Vt52, "\x08", KeyBackspace},
      {"xterm Backspace (kbs=^?)", &Xterm, "\x7f", KeyBackspace},
      {"xterm ^H, Ctrl+H: not its Backspace", &Xterm, "\x08", 0x2308},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(TableOf(*c.Terminfo), c.Bytes), c.Key) << std::hex << c.Terminal;
  }
}

// The table holds only what the decoder cannot read by itself; rxvt's
// modifier finals, which terminfo's numbering of the function keys would
// misread in groups of twelve, are among what it reads.
TEST(TerminfoKeysTest, TheTableLeavesOutWhatTheDecoderReads) {
  struct Case {
    const char* Terminal;
    const Entry* Terminfo;
    std::vector<std::string> Table;
  } cases[] = {
      {"rxvt", &Rxvt, {"\033[a", "\033[d", "\033Oa", "\033Od"}},
      {"cons25", &Cons25, {"\033[M", "\033[O", "\033[X", "\033[Y", "\033[n", "\033[@", "\033[k", "\033[G", "\033[L"}},
      {"vt52", &Vt52, {"\x08", "\033A", "\033D", "\033P", "\033?t"}},
      {"vt220", &Vt220, {"\x08"}},
      {"xterm", &Xterm, {}},
      // A Backspace that sends DEL, which the decoder reads as Backspace,
      // or a printable byte has no sequence of its own.
      {"kbs=a", &PrintableBackspace, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> table;
    for (const KeySequence& sequence : TableOf(*c.Terminfo)) table.push_back(sequence.Bytes);
    std::sort(table.begin(), table.end());
    std::vector<std::string> expected = c.Table;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(table, expected) << c.Terminal;
  }
}

}  // namespace
