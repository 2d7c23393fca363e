// The key script of unattended runs.
#include <gtest/gtest.h>

#include "console/host/key_script.h"

namespace {

// Keys, each with whether it is typed ahead.
using KeyList = std::vector<std::pair<KeyCode, bool>>;

// The keys script parses into.
void ExpectKeys(const char* script, const KeyList& expected) {
  std::vector<ScriptedKey> keys;
  std::string error;
  ASSERT_TRUE(ParseKeyScript(script, keys, error)) << error;
  ASSERT_EQ(keys.size(), expected.size()) << script;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(keys[i].Key, expected[i].first) << script << " " << i;
    EXPECT_EQ(keys[i].TypeAhead, expected[i].second) << script << " " << i;
  }
}

TEST(KeyScriptTest, TokensBecomeKeys) {
  const KeyList expected = {
      {0x011B, false}, {0x1C0D, false}, {0x5000, true},  {0x2E63, false}, {0x273A, false},
      {0x2B5C, false}, {0x2166, false}, {0x1579, true},  {0x3B00, false}, {0x6100, false},
      {0x2E03, false}, {0x8600, false}, {0x0084, false},
  };
  ExpectKeys("esc ENTER +Down \"c:\\f\" +\"y\" 0x3B00 Ctrl-F4 ctrl-c F12 \"\xC3\xA4\"", expected);
}

// A token of one character is that character's key, as the prompts' Y, N
// and C answers want; a lone + is the + key, ++ the + typed ahead.
TEST(KeyScriptTest, OneCharacterIsItsKey) {
  const KeyList expected = {
      {0x1579, false}, {0x314E, false}, {0x2E63, false}, {0x0635, false}, {0x0D2B, false},
      {0x0D2B, true},  {0x316E, true},  {0x0082, false}, {0x0423, false},
  };
  ExpectKeys("y N c 5 + ++ +n \xC3\xA9 #", expected);
}

// A key file's comments: # at a token's start to the end of its line; a #
// inside a text is typed.
TEST(KeyScriptTest, HashBeginsACommentInAKeyFile) {
  std::vector<ScriptedKey> keys;
  std::string error;
  ASSERT_TRUE(
      ParseKeyScript("# settings screen\nF2 # go on\n#\n\"#\" Space #end", keys, error, KeyScriptComments::Hash))
      << error;
  ASSERT_EQ(keys.size(), 3U);
  EXPECT_EQ(keys[0].Key, 0x3C00);
  EXPECT_EQ(keys[1].Key, 0x0423);
  EXPECT_EQ(keys[2].Key, 0x3920);
}

TEST(KeyScriptTest, BadTokensAreNamed) {
  for (const char* script : {"Enter Bogus", "\"open", "0xZZ", "F13", "\"\xE2\x82\xAC\"", "\xE2\x82\xAC", "ny"}) {
    std::vector<ScriptedKey> keys;
    std::string error;
    EXPECT_FALSE(ParseKeyScript(script, keys, error)) << script;
    EXPECT_FALSE(error.empty()) << script;
  }
}

}  // namespace
