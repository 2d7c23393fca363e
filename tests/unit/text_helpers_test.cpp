// Directory normalisation, upper-casing and the decimal text of a number.
#include <gtest/gtest.h>

#include <string>

#include "console/leaf/text.h"

namespace {

TEST(NormalizeDirectoryTest, CanonicalForms) {
  const std::string letters25(25, 'X');
  const std::string letters26 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  struct Case {
    std::string Text;
    int Maximum;
    std::string Expected;
  } cases[] = {
      {"c:", 28, "C:\\"},
      {"c:fonts", 28, "C:\\FONTS\\"},
      {"c:\\fonts\\", 28, "C:\\FONTS\\"},
      {"fonts", 28, "FONTS\\"},
      {"\\fonts", 28, "\\FONTS\\"},
      {"", 28, "\\"},
      {"a:b:c", 28, "A:\\B:C\\"},    // only the first colon gains a backslash
      {"AB:X", 28, "AB:\\X\\"},      // wherever that colon stands
      {"C:\\TN\\", 28, "C:\\TN\\"},  // already canonical
      {"\x84:x", 28, "\x84:\\X\\"},  // accented letters keep their case
      // Too long after normalisation: the end goes, trailing backslash first.
      {"c:\\" + std::string(25, 'x'), 28, "C:\\" + letters25},
      {"c:" + std::string("abcdefghijklmnopqrstuvwxyz"), 28, "C:\\" + letters26.substr(0, 25)},
      {"c:tn", 4, "C:\\T"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NormalizeDirectory(c.Text, c.Maximum), c.Expected) << '"' << c.Text << "\" max " << c.Maximum;
  }
}

TEST(UpperCaseTest, OnlyAToZChange) {
  EXPECT_EQ(UpperCase("c:\\fonts\\abcxyz"), "C:\\FONTS\\ABCXYZ");
  EXPECT_EQ(UpperCase("\x84\x81\x94`{@["), "\x84\x81\x94`{@[");  // 0x84 "ä" and the neighbours of a-z stay
  EXPECT_EQ(UpperCase(""), "");
}

TEST(IntToTextTest, DecimalDigits) {
  struct Case {
    int16_t Value;
    const char* Text;
  } cases[] = {{101, "101"}, {0, "0"}, {-5, "-5"}, {7, "7"}, {32767, "32767"}, {-32768, "-32768"}};
  for (const Case& c : cases) EXPECT_EQ(IntToText(c.Value), c.Text) << c.Value;
}

}  // namespace
