// What the terminal sends, assembled into PC keys across reads and pauses,
// and the rule of the terminal that is too small.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/host/terminal_input.h"

namespace {

// Bytes read at once, then the keys taken after the input has been quiet
// for quiet_ms.
struct Read {
  std::string bytes;
  int quiet_ms;
};

TEST(TerminalInputTest, KeysAcrossReadsAndPauses) {
  constexpr int Pause = TerminalInput::SequencePauseMs;
  struct Case {
    const char* what;
    bool too_small;
    std::vector<Read> reads;
    std::vector<KeyCode> keys;
    bool interrupt;
    bool waiting;  // a sequence begun is still waiting at the end
  } cases[] = {
      {"keys in one read", false, {{"ab\r", 0}}, {0x1E61, 0x3062, KeyEnter}, false, false},
      {"a sequence split over two reads", false, {{"\033[", 0}, {"A", 0}}, {KeyUp}, false, false},
      {"a UTF-8 character split over two reads", false, {{"\xC3", 0}, {"\xA9", 0}}, {0x0082}, false, false},
      {"keys before a sequence begun", false, {{"a\033[1;5", 0}}, {0x1E61}, false, true},
      {"a lone Esc waits", false, {{"\033", 0}}, {}, false, true},
      {"a lone Esc, quiet for less than the pause", false, {{"\033", 0}, {"", Pause - 1}}, {}, false, true},
      {"a lone Esc, quiet for the pause", false, {{"\033", 0}, {"", Pause}}, {KeyEsc}, false, false},
      {"Esc and [ with nothing after them: Alt+[", false, {{"\033[", Pause}}, {0x1A00}, false, false},
      {"Ctrl-C on a terminal large enough", false, {{"\003", 0}}, {KeyCtrlC}, false, false},
      {"too small: keys are dropped", true, {{"ab\033[A", 0}}, {}, false, false},
      {"too small: Ctrl-C interrupts", true, {{"a\003b", 0}}, {}, true, false},
      {"too small: a lone Esc is dropped after the pause", true, {{"\033", 0}, {"", Pause}}, {}, false, false},
  };
  for (const Case& c : cases) {
    TerminalInput input;
    std::vector<KeyCode> keys;
    bool interrupt = false;
    for (const Read& read : c.reads) {
      input.Feed(read.bytes);
      const TerminalInput::Keys taken = input.Take(read.quiet_ms, c.too_small);
      keys.insert(keys.end(), taken.Typed.begin(), taken.Typed.end());
      interrupt = interrupt || taken.Interrupt;
    }
    EXPECT_EQ(keys, c.keys) << c.what;
    EXPECT_EQ(interrupt, c.interrupt) << c.what;
    EXPECT_EQ(input.Waiting(), c.waiting) << c.what;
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
    std::string bytes;
    bool interrupt;
  } cases[] = {{"ab", false}, {"a\003", true}, {"\033[", false}, {"\033[1;\003", true}};
  for (const Case& c : cases) {
    TerminalInput input;
    input.Feed(c.bytes);
    EXPECT_EQ(input.DropAll(), c.interrupt) << c.bytes;
    EXPECT_FALSE(input.Waiting()) << c.bytes;
    EXPECT_TRUE(input.Take(TerminalInput::SequencePauseMs, false).Typed.empty()) << c.bytes;
  }
}

}  // namespace
