// The key script of unattended runs.
#include <gtest/gtest.h>

#include "console/host/key_script.h"

namespace {

// Runs whole scripts through ParseKeyScript and checks the keys in order with their type-ahead
// flags, or, for a bad token, the false return and a filled error text.
TEST(KeyScriptTest, TokensBecomeKeys) {
  std::vector<ScriptedKey> keys;
  std::string error;
  // A backslash within quotes is an ordinary character, so "c:\f" gives four keys and the ten
  // tokens make thirteen.
  ASSERT_TRUE(ParseKeyScript("esc ENTER +Down \"c:\\f\" +\"y\" 0x3B00 Ctrl-F4 ctrl-c F12 \"ä\"", keys, error)) << error;
  const std::vector<std::pair<KeyCode, bool>> expected = {
      {0x011B, false}, {0x1C0D, false}, {0x5000, true},  {0x2E63, false}, {0x273A, false},
      {0x2B5C, false}, {0x2166, false}, {0x1579, true},  {0x3B00, false}, {0x6100, false},
      {0x2E03, false}, {0x8600, false}, {0x0084, false},
  };
  ASSERT_EQ(keys.size(), expected.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(keys[i].key, expected[i].first) << i;
    EXPECT_EQ(keys[i].type_ahead, expected[i].second) << i;
  }
}

TEST(KeyScriptTest, BadTokensAreNamed) {
  // A valid Enter does not rescue the script; the last one quotes the euro sign, which code page
  // 437 lacks.
  for (const char* script : {"Enter Bogus", "\"open", "0xZZ", "F13", "\"\xE2\x82\xAC\""}) {
    std::vector<ScriptedKey> keys;
    std::string error;
    EXPECT_FALSE(ParseKeyScript(script, keys, error)) << script;
    EXPECT_FALSE(error.empty()) << script;
  }
}

}  // namespace
