// The terminal's bytes turned into the PC keyboard's codes, checked against
// the IBM PC scan-code reference (BIOS function 00h: scan code high,
// character low, 0 for the extended keys).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "console/host/key_decoder.h"
#include "console/host/key_table.h"

namespace {

struct Decoding {
  const char* What;
  std::string Bytes;
  KeyCode Key;
};

DecodedKey Decode(const std::string& bytes, bool idle) {
  return DecodeTerminalKey(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), idle);
}

// A key whose bytes are all taken, idle or not.
void ExpectWholeKey(const Decoding& c) {
  for (bool idle : {false, true}) {
    const DecodedKey got = Decode(c.Bytes, idle);
    EXPECT_EQ(got.Verdict, DecodeVerdict::Key) << c.What << " idle " << idle;
    EXPECT_EQ(got.Consumed, c.Bytes.size()) << c.What << " idle " << idle;
    EXPECT_EQ(got.Key, c.Key) << std::hex << c.What << " idle " << idle << ": 0x" << got.Key;
  }
}

// "\033" is ESC; octal escapes stop after three digits, so a following
// letter or digit is never taken into the escape.
TEST(KeyDecoderTest, CursorAndEditingKeysOfEveryTerminalKind) {
  const std::vector<Decoding> cases = {
      {"Up xterm", "\033[A", 0x4800},
      {"Down xterm", "\033[B", 0x5000},
      {"Right xterm", "\033[C", 0x4D00},
      {"Left xterm", "\033[D", 0x4B00},
      {"Up application", "\033OA", 0x4800},
      {"Down application", "\033OB", 0x5000},
      {"Right application", "\033OC", 0x4D00},
      {"Left application", "\033OD", 0x4B00},
      {"Home xterm", "\033[H", 0x4700},
      {"Home vt220/linux", "\033[1~", 0x4700},
      {"Home application", "\033OH", 0x4700},
      {"Home rxvt", "\033[7~", 0x4700},
      {"End xterm", "\033[F", 0x4F00},
      {"End vt220/linux", "\033[4~", 0x4F00},
      {"End application", "\033OF", 0x4F00},
      {"End rxvt", "\033[8~", 0x4F00},
      {"PgUp", "\033[5~", 0x4900},
      {"PgDn", "\033[6~", 0x5100},
      {"Ins", "\033[2~", 0x5200},
      {"Del", "\033[3~", 0x5300},
      {"Shift+Tab", "\033[Z", 0x0F00},
  };
  for (const Decoding& c : cases) ExpectWholeKey(c);
}

TEST(KeyDecoderTest, FunctionKeysOfEveryTerminalKind) {
  const std::vector<Decoding> cases = {
      {"F1 xterm", "\033OP", 0x3B00},  {"F2 xterm", "\033OQ", 0x3C00},  {"F3 xterm", "\033OR", 0x3D00},
      {"F4 xterm", "\033OS", 0x3E00},  {"F1 rxvt", "\033[11~", 0x3B00}, {"F2 rxvt", "\033[12~", 0x3C00},
      {"F3 rxvt", "\033[13~", 0x3D00}, {"F4 rxvt", "\033[14~", 0x3E00}, {"F1 linux", "\033[[A", 0x3B00},
      {"F2 linux", "\033[[B", 0x3C00}, {"F3 linux", "\033[[C", 0x3D00}, {"F4 linux", "\033[[D", 0x3E00},
      {"F5 linux", "\033[[E", 0x3F00}, {"F5", "\033[15~", 0x3F00},      {"F6", "\033[17~", 0x4000},
      {"F7", "\033[18~", 0x4100},      {"F8", "\033[19~", 0x4200},      {"F9", "\033[20~", 0x4300},
      {"F10", "\033[21~", 0x4400},     {"F11", "\033[23~", 0x8500},     {"F12", "\033[24~", 0x8600},
  };
  for (const Decoding& c : cases) ExpectWholeKey(c);
}

// xterm's modifier parameter (2 Shift, 3 Alt, 5 Ctrl) picks the BIOS's
// code for the combination.
TEST(KeyDecoderTest, ModifiedKeys) {
  const std::vector<Decoding> cases = {
      {"Ctrl+F4 (the diskette swap)", "\033[1;5S", 0x6100},
      {"Shift+F1", "\033[1;2P", 0x5400},
      {"Shift+F1 old xterm", "\033O2P", 0x5400},
      {"Ctrl+F1 old xterm", "\033O5P", 0x5E00},
      {"Alt+F4", "\033[1;3S", 0x6B00},
      {"Ctrl+F5", "\033[15;5~", 0x6200},
      {"Shift+F12", "\033[24;2~", 0x8800},
      {"Ctrl+Up", "\033[1;5A", 0x8D00},
      {"Ctrl+Left", "\033[1;5D", 0x7300},
      {"Ctrl+Home", "\033[1;5H", 0x7700},
      {"Ctrl+End", "\033[1;5F", 0x7500},
      {"Ctrl+PgUp", "\033[5;5~", 0x8400},
      {"Ctrl+Del", "\033[3;5~", 0x9300},
      {"Shift+Up: the BIOS reports the plain key", "\033[1;2A", 0x4800},
      {"Ctrl+F4 rxvt", "\033[14^", 0x6100},
      {"Shift+F11 rxvt", "\033[23$", 0x8700},
      {"Ctrl+Shift+F1 rxvt: Ctrl", "\033[11@", 0x5E00},
      {"Shift+Del rxvt", "\033[3$", 0x5300},
      {"Ctrl+PgDn rxvt", "\033[6^", 0x7600},
      {"Shift+F3 rxvt and Linux (VT220 F13)", "\033[25~", 0x5600},
      {"Shift+F10 rxvt and Linux (VT220 F20)", "\033[34~", 0x5D00},
      {"Ctrl+Shift+F3 rxvt: Ctrl", "\033[25^", 0x6000},
      {"Alt+a", "\033a", 0x1E00},
      {"Alt+A", "\033A", 0x1E00},
      {"Alt+1", "\0331", 0x7800},
      {"Alt+0", "\0330", 0x8100},
  };
  for (const Decoding& c : cases) ExpectWholeKey(c);
}

struct Partial {
  const char* What;
  std::string Bytes;
  bool Idle;
  DecodeVerdict Verdict;
  std::size_t Consumed;
  KeyCode Key;
};

// The keypad in application mode (terminfo smkx), as the PC's keypad with
// Num Lock on: Enter is Enter, not Ctrl+J.
TEST(KeyDecoderTest, KeypadInApplicationMode) {
  const std::vector<Decoding> cases = {
      {"keypad Enter", "\033OM", 0x1C0D}, {"keypad *", "\033Oj", 0x372A}, {"keypad +", "\033Ok", 0x4E2B},
      {"keypad -", "\033Om", 0x4A2D},     {"keypad .", "\033On", 0x532E}, {"keypad /", "\033Oo", 0x352F},
      {"keypad 0", "\033Op", 0x5230},     {"keypad 1", "\033Oq", 0x4F31}, {"keypad 5", "\033Ou", 0x4C35},
      {"keypad 7", "\033Ow", 0x4737},     {"keypad 9", "\033Oy", 0x4939},
  };
  for (const Decoding& c : cases) ExpectWholeKey(c);
}

// The terminal's own sequences (from its terminfo entry) come before those
// every terminal sends: more are awaited while the bytes may still grow
// into one, and the common reading applies once they cannot.
TEST(KeyDecoderTest, TheTerminalsOwnSequencesComeFirst) {
  const KeySequences own = {
      {"\033A", KeyUp},      // vt52: not Alt+A here
      {"\033[M", KeyF1},     // cons25; the mouse report of xterm
      {"\033[224z", KeyF1},  // sun
      {"\033[24z", 0x8600},  // F12 of an invented terminal
  };
  const std::vector<Partial> cases = {
      {"vt52 Up", "\033A", false, DecodeVerdict::Key, 2, KeyUp},
      {"cons25 F1", "\033[Mx", false, DecodeVerdict::Key, 3, KeyF1},
      {"sun F1", "\033[224z", false, DecodeVerdict::Key, 6, KeyF1},
      {"sun F1 begun", "\033[22", false, DecodeVerdict::NeedMore, 0, 0},
      {"the longer one", "\033[24z", false, DecodeVerdict::Key, 5, 0x8600},
      {"neither: the common reading", "\033[24~", false, DecodeVerdict::Key, 5, 0x8600},
      {"sun F1 begun, idle: the common reading", "\033[22", true, DecodeVerdict::Ignored, 4, 0},
      {"a plain byte", "a", false, DecodeVerdict::Key, 1, 0x1E61},
  };
  for (const Partial& c : cases) {
    const DecodedKey got =
        DecodeTerminalKey(reinterpret_cast<const uint8_t*>(c.Bytes.data()), c.Bytes.size(), c.Idle, own);
    EXPECT_EQ(got.Verdict, c.Verdict) << c.What;
    EXPECT_EQ(got.Consumed, c.Consumed) << c.What;
    if (c.Verdict == DecodeVerdict::Key) {
      EXPECT_EQ(got.Key, c.Key) << std::hex << c.What << ": 0x" << got.Key;
    }
  }
}

// Single bytes: the terminal's control bytes and printable ASCII.
TEST(KeyDecoderTest, SingleBytes) {
  const std::vector<Decoding> cases = {
      {"DEL is Backspace", "\x7F", 0x0E08},
      {"BS is Ctrl+H", "\x08", 0x2308},
      {"Tab", "\x09", 0x0F09},
      {"Enter", "\x0D", 0x1C0D},
      {"Ctrl+J", "\x0A", 0x240A},
      {"Ctrl+A", "\x01", 0x1E01},
      {"Ctrl+C", "\x03", 0x2E03},
      {"Ctrl+Z", "\x1A", 0x2C1A},
      {"Ctrl+@", std::string(1, '\0'), 0x0300},
      {"Ctrl+backslash", "\x1C", 0x2B1C},
      {"a", "a", 0x1E61},
      {"A", "A", 0x1E41},
      {"z", "z", 0x2C7A},
      {"1", "1", 0x0231},
      {"0", "0", 0x0B30},
      {"9", "9", 0x0A39},
      {"space", " ", 0x3920},
      {"-", "-", 0x0C2D},
      {"\\", "\\", 0x2B5C},
      {"/", "/", 0x352F},
      {":", ":", 0x273A},
      {".", ".", 0x342E},
      {"_", "_", 0x0C5F},
      {"=", "=", 0x0D3D},
      {"~", "~", 0x297E},
      {"'", "'", 0x2827},
      {"\"", "\"", 0x2822},
      {"@", "@", 0x0340},
  };
  for (const Decoding& c : cases) ExpectWholeKey(c);
}

// Every letter, plain, shifted and with Ctrl, against the PC's three rows
// of letter keys (Q at 0x10, A at 0x1E, Z at 0x2C). Ctrl+I and Ctrl+M are
// the bytes of Tab and Enter and come out as those keys.
TEST(KeyDecoderTest, LettersFollowTheKeyboardRows) {
  const std::pair<const char*, uint8_t> rows[] = {{"qwertyuiop", 0x10}, {"asdfghjkl", 0x1E}, {"zxcvbnm", 0x2C}};
  for (const auto& [letters, first_scan] : rows) {
    for (int i = 0; letters[i] != '\0'; ++i) {
      const char letter = letters[i];
      const auto scan = static_cast<KeyCode>((first_scan + i) << 8);
      const char upper = static_cast<char>(letter - 'a' + 'A');
      const char control = static_cast<char>(letter - 'a' + 1);
      ExpectWholeKey({"letter", std::string(1, letter), static_cast<KeyCode>(scan | letter)});
      ExpectWholeKey({"shifted letter", std::string(1, upper), static_cast<KeyCode>(scan | upper)});
      if (letter == 'i' || letter == 'm') continue;
      ExpectWholeKey({"Ctrl+letter", std::string(1, control), static_cast<KeyCode>(scan | control)});
    }
  }
}

// Characters beyond ASCII come as UTF-8 and are typed as their code page
// 437 byte with scan code 0.
TEST(KeyDecoderTest, Utf8CharactersBecomeCodePageBytes) {
  const std::vector<Decoding> cases = {
      {"a umlaut", "\xC3\xA4", 0x0084},
      {"e acute", "\xC3\xA9", 0x0082},
      {"light shade", "\xE2\x96\x91", 0x00B0},
      {"box corner", "\xE2\x94\x98", 0x00D9},
  };
  for (const Decoding& c : cases) ExpectWholeKey(c);
}

// What may still grow into a longer sequence waits for more bytes until
// the input is idle; sequences without a PC key are dropped whole; a key
// takes only its own bytes from a longer read.
TEST(KeyDecoderTest, IncompleteUnknownAndFollowedSequences) {
  const std::vector<Partial> cases = {
      {"lone ESC, idle", "\033", true, DecodeVerdict::Key, 1, 0x011B},
      {"lone ESC, more may come", "\033", false, DecodeVerdict::NeedMore, 0, 0},
      {"ESC ESC: the first stands alone", "\033\033", false, DecodeVerdict::Key, 1, 0x011B},
      {"ESC [ unfinished", "\033[", false, DecodeVerdict::NeedMore, 0, 0},
      {"ESC [ idle is Alt+[", "\033[", true, DecodeVerdict::Key, 2, 0x1A00},
      {"ESC [ 1 ; 5 unfinished", "\033[1;5", false, DecodeVerdict::NeedMore, 0, 0},
      {"ESC O unfinished", "\033O", false, DecodeVerdict::NeedMore, 0, 0},
      {"ESC O idle is Alt+O", "\033O", true, DecodeVerdict::Key, 2, 0x1800},
      {"ESC O 2 unfinished", "\033O2", false, DecodeVerdict::NeedMore, 0, 0},
      {"linux ESC [ [ unfinished", "\033[[", false, DecodeVerdict::NeedMore, 0, 0},
      {"UTF-8 lead byte alone", "\xC3", false, DecodeVerdict::NeedMore, 0, 0},
      {"UTF-8 lead byte alone, idle", "\xC3", true, DecodeVerdict::Ignored, 1, 0},
      {"unknown tilde key", "\033[99~", false, DecodeVerdict::Ignored, 5, 0},
      {"bracketed paste start", "\033[200~", false, DecodeVerdict::Ignored, 6, 0},
      {"device attributes report", "\033[?1;2c", false, DecodeVerdict::Ignored, 7, 0},
      {"unknown final letter", "\033[1;5X", false, DecodeVerdict::Ignored, 6, 0},
      {"unknown ESC O letter", "\033Oz", false, DecodeVerdict::Ignored, 3, 0},
      {"character without a glyph on the PC", "\xE2\x82\xAC", false, DecodeVerdict::Ignored, 3, 0},
      {"invalid UTF-8 byte",
       "\xFF"
       "a",
       false, DecodeVerdict::Ignored, 1, 0},
      {"Up followed by a letter", "\033[Aq", false, DecodeVerdict::Key, 3, 0x4800},
      {"F12 followed by Esc", "\033[24~\033", false, DecodeVerdict::Key, 5, 0x8600},
      {"letter followed by more", "yes", false, DecodeVerdict::Key, 1, 0x1579},
      {"umlaut followed by a letter", "\xC3\xA4x", false, DecodeVerdict::Key, 2, 0x0084},
  };
  for (const Partial& c : cases) {
    const DecodedKey got = Decode(c.Bytes, c.Idle);
    EXPECT_EQ(got.Verdict, c.Verdict) << c.What;
    EXPECT_EQ(got.Consumed, c.Consumed) << c.What;
    if (c.Verdict == DecodeVerdict::Key) {
      EXPECT_EQ(got.Key, c.Key) << std::hex << c.What << ": 0x" << got.Key;
    }
  }
}

TEST(KeyTableTest, KeyNamesOfTheKeyScript) {
  const std::vector<std::pair<const char*, std::optional<KeyCode>>> cases = {
      {"Esc", 0x011B},         {"ENTER", 0x1C0D},
      {"tab", 0x0F09},         {"Space", 0x3920},
      {"Backspace", 0x0E08},   {"Shift-Tab", 0x0F00},
      {"Up", 0x4800},          {"Down", 0x5000},
      {"Left", 0x4B00},        {"Right", 0x4D00},
      {"Home", 0x4700},        {"End", 0x4F00},
      {"PgUp", 0x4900},        {"PgDn", 0x5100},
      {"Ins", 0x5200},         {"Del", 0x5300},
      {"F1", 0x3B00},          {"f2", 0x3C00},
      {"F10", 0x4400},         {"F11", 0x8500},
      {"F12", 0x8600},         {"Ctrl-A", 0x1E01},
      {"ctrl-c", 0x2E03},      {"Ctrl-H", 0x2308},
      {"Ctrl-Z", 0x2C1A},      {"Ctrl-F4", 0x6100},
      {"Shift-F1", 0x5400},    {"Alt-F4", 0x6B00},
      {"Ctrl-Home", 0x7700},   {"Alt-a", 0x1E00},
      {"F0", std::nullopt},    {"F13", std::nullopt},
      {"Ctrl-", std::nullopt}, {"Hyper-A", std::nullopt},
      {"", std::nullopt},      {"Escape", std::nullopt},
  };
  for (const auto& [name, code] : cases) EXPECT_EQ(KeyForName(name), code) << name;
}

}  // namespace
