// What the terminal sends, assembled into PC keys across reads and pauses,
// and the rule of the terminal that is too small.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "console/host/terminal_input.h"

namespace {

// Bytes read at once, then the keys taken after the input has been quiet
// for quiet_ms.
struct Read {
  std::string Bytes;
  int QuietMs;
};

TEST(TerminalInputTest, KeysAcrossReadsAndPauses) {
  constexpr int Pause = DefaultSequencePauseMs;
  struct Case {
    const char* What;
    int PauseMs;
    bool TooSmall;
    std::vector<Read> Reads;
    std::vector<KeyCode> Keys;
    bool Interrupt;
    bool Waiting;  // a sequence begun is still waiting at the end
  } cases[] = {
      {"keys in one read", Pause, false, {{"ab\r", 0}}, {0x1E61, 0x3062, KeyEnter}, false, false},
      {"a sequence split over two reads", Pause, false, {{"\033[", 0}, {"A", 0}}, {KeyUp}, false, false},
      {"a UTF-8 character split over two reads", Pause, false, {{"\xC3", 0}, {"\xA9", 0}}, {0x0082}, false, false},
      {"keys before a sequence begun", Pause, false, {{"a\033[1;5", 0}}, {0x1E61}, false, true},
      {"a lone Esc waits", Pause, false, {{"\033", 0}}, {}, false, true},
      {"a lone Esc, quiet for less than the pause", Pause, false, {{"\033", 0}, {"", Pause - 1}}, {}, false, true},
      {"a lone Esc, quiet for the pause", Pause, false, {{"\033", 0}, {"", Pause}}, {KeyEsc}, false, false},
      {"Esc and [ with nothing after them: Alt+[", Pause, false, {{"\033[", Pause}}, {0x1A00}, false, false},
      // A slow link: the pieces of one key 100 ms apart, each gap shorter
      // than the pause, which counts from the last byte.
      {"an arrow split by 100 ms", Pause, false, {{"\033", 0}, {"", 100}, {"[A", 0}}, {KeyUp}, false, false},
      {"an arrow in three pieces 100 ms apart",
       Pause,
       false,
       {{"\033", 0}, {"", 100}, {"[", 0}, {"", 100}, {"1;5", 0}, {"", 100}, {"C", 0}},
       {0x7400},
       false,
       false},
      {"an F1 split after ESC O", Pause, false, {{"\033O", 0}, {"", 100}, {"P", 0}}, {KeyF1}, false, false},
      {"an arrow split by 100 ms, ESCDELAY=25: Esc and two characters",
       25,
       false,
       {{"\033", 0}, {"", 100}, {"[A", 0}},
       {KeyEsc, 0x1A5B, 0x1E41},
       false,
       false},
      {"an arrow split by 400 ms, ESCDELAY=1000",
       1000,
       false,
       {{"\033[", 0}, {"", 400}, {"B", 0}},
       {KeyDown},
       false,
       false},
      {"a lone Esc, ESCDELAY=1000, quiet for 999 ms", 1000, false, {{"\033", 0}, {"", 999}}, {}, false, true},
      {"a lone Esc, ESCDELAY=0: at once", 0, false, {{"\033", 0}}, {KeyEsc}, false, false},
      {"a whole arrow, ESCDELAY=0", 0, false, {{"\033[A", 0}}, {KeyUp}, false, false},
      {"Ctrl-C on a terminal large enough", Pause, false, {{"\003", 0}}, {KeyCtrlC}, false, false},
      {"too small: keys are dropped", Pause, true, {{"ab\033[A", 0}}, {}, false, false},
      {"too small: Ctrl-C interrupts", Pause, true, {{"a\003b", 0}}, {}, true, false},
      {"too small: a lone Esc is dropped after the pause", Pause, true, {{"\033", 0}, {"", Pause}}, {}, false, false},
  };
  for (const Case& c : cases) {
    TerminalInput input({}, c.PauseMs);
    std::vector<KeyCode> keys;
    bool interrupt = false;
    for (const Read& read : c.Reads) {
      input.Feed(read.Bytes);
      const TerminalInput::Keys taken = input.Take(read.QuietMs, c.TooSmall);
      keys.insert(keys.end(), taken.Typed.begin(), taken.Typed.end());
      interrupt = interrupt || taken.Interrupt;
    }
    EXPECT_EQ(keys, c.Keys) << c.What;
    EXPECT_EQ(interrupt, c.Interrupt) << c.What;
    EXPECT_EQ(input.Waiting(), c.Waiting) << c.What;
  }
}

// ESCDELAY as ncurses reads it; anything else leaves the default.
TEST(TerminalInputTest, EscDelayAsCursesReadsIt) {
  struct Case {
    const char* Value;
    std::optional<int> Ms;
  } cases[] = {
      {"25", 25},
      {"0", 0},
      {"1000", 1000},
      {"0x64", 100},
      {"0144", 100},
      {" 50", 50},
      {"2147483647", 2147483647},
      {nullptr, std::nullopt},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"50ms", std::nullopt},
      {"1.5", std::nullopt},
      {"fast", std::nullopt},
      {"2147483648", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscDelayMs(c.Value), c.Ms) << (c.Value == nullptr ? "unset" : c.Value);
  }
}

// The terminal's own sequences reach the decoder: one split over two reads
// waits for its end, and is its key.
TEST(TerminalInputTest, TheTerminalsOwnSequences) {
  TerminalInput input({{"\033[224z", KeyF1}});
  input.Feed("\033[22");
  EXPECT_TRUE(input.Take(0, false).Typed.empty());
  EXPECT_TRUE(input.Waiting());
  input.Feed("4za");
  EXPECT_EQ(input.Take(0, false).Typed, (std::vector<KeyCode>{KeyF1, 0x1E61}));
}

TEST(TerminalInputTest, DroppingWhatWasTypedFindsCtrlC) {
  struct Case {
    std::string Bytes;
    bool Interrupt;
  } cases[] = {{"ab", false}, {"a\003", true}, {"\033[", false}, {"\033[1;\003", true}};
  for (const Case& c : cases) {
    TerminalInput input;
    input.Feed(c.Bytes);
    EXPECT_EQ(input.DropAll(), c.Interrupt) << c.Bytes;
    EXPECT_FALSE(input.Waiting()) << c.Bytes;
    EXPECT_TRUE(input.Take(DefaultSequencePauseMs, false).Typed.empty()) << c.Bytes;
  }
}

}  // namespace
