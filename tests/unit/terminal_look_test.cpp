// How screen cells look on the terminal: the attribute byte on the two
// adapters, and the last screen written back after the run.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "console/host/terminal_look.h"

namespace {

TEST(TerminalLookTest, AttributesOnTheTwoAdapters) {
  struct Case {
    uint8_t attribute;
    bool mono;
    CellLook look;
  };
  auto colour = [](int fg, int bg, bool blink) {
    CellLook l;
    l.Foreground = fg;
    l.Background = bg;
    l.Blink = blink;
    return l;
  };
  auto mono = [](bool intense, bool underline, bool reverse, bool invisible, bool blink) {
    CellLook l;
    l.Intense = intense;
    l.Underline = underline;
    l.Reverse = reverse;
    l.Invisible = invisible;
    l.Blink = blink;
    return l;
  };
  const Case cases[] = {
      {0x0F, false, colour(15, 0, false)},  // white on black
      {0x70, false, colour(0, 7, false)},   // black on light grey
      {0x1E, false, colour(14, 1, false)},  // yellow on blue
      {0xCF, false, colour(15, 4, true)},   // blink, background red
      {0x07, true, mono(false, false, false, false, false)},
      {0x0F, true, mono(true, false, false, false, false)},
      {0x70, true, mono(false, false, true, false, false)},
      {0x01, true, mono(false, true, false, false, false)},
      {0x09, true, mono(true, true, false, false, false)},
      {0x00, true, mono(false, false, false, true, false)},
      {0x87, true, mono(false, false, false, false, true)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LookOfAttribute(c.attribute, c.mono), c.look) << std::hex << int{c.attribute} << " mono " << c.mono;
  }
}

TEST(TerminalLookTest, PcColoursOnTheTerminal) {
  // PC: black, blue, green, cyan, red, magenta, brown, light grey.
  const int expected[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int pc = 0; pc < 8; ++pc) EXPECT_EQ(TerminalColourOf(pc), expected[pc]) << pc;
}

class FinalScreenTest : public ::testing::Test {
 protected:
  FinalScreenTest() {
    for (std::size_t i = 0; i < buffer.size(); i += 2) {
      buffer[i] = ' ';
      buffer[i + 1] = 0x07;
    }
  }
  void Put(int column, int row, const std::string& text, uint8_t attribute) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const std::size_t at = ((row - 1) * 80 + (column - 1) + i) * 2;
      buffer[at] = static_cast<uint8_t>(text[i]);
      buffer[at + 1] = attribute;
    }
  }
  std::array<uint8_t, 4000> buffer{};
};

TEST_F(FinalScreenTest, RowsColoursGlyphsAndCursor) {
  Put(16, 7, "The file", 0x0F);
  Put(1, 25, "\xC0\xC4\xD9", 0x1E);
  FinalScreenStyle style;
  style.BrightColours = true;
  const std::string out = FinalScreenSequence(buffer.data(), style, 1, 24, true);
  EXPECT_EQ(out.rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u);
  EXPECT_NE(out.find("\x1b[7;1H\x1b[0;37;40m" + std::string(15, ' ') + "\x1b[0;97;40mThe file\x1b[0;37;40m "),
            std::string::npos);
  EXPECT_NE(out.find("\x1b[25;1H\x1b[0;93;44m\xE2\x94\x94\xE2\x94\x80\xE2\x94\x98\x1b[0;37;40m "), std::string::npos);
  const std::string ending = "\x1b[0m\x1b[24;1H\x1b[?25h";
  EXPECT_EQ(out.substr(out.size() - ending.size()), ending);

  style.BrightColours = false;  // eight colours: bright is bold
  EXPECT_NE(FinalScreenSequence(buffer.data(), style, 1, 24, true).find("\x1b[0;1;37;40mThe file"),
            std::string::npos);
}

TEST_F(FinalScreenTest, MonochromeHasNoColours) {
  Put(3, 5, "Item", 0x70);
  Put(3, 6, "Gone", 0x00);
  FinalScreenStyle style;
  style.Mono = true;
  const std::string out = FinalScreenSequence(buffer.data(), style, 80, 25, false);
  EXPECT_NE(out.find("\x1b[0;7mItem"), std::string::npos);
  EXPECT_EQ(out.find("Gone"), std::string::npos);
  EXPECT_EQ(out.find("\x1b[0;3"), std::string::npos);
  EXPECT_EQ(out.find(";4"), std::string::npos);
  const std::string ending = "\x1b[0m\x1b[25;80H\x1b[?25l";
  EXPECT_EQ(out.substr(out.size() - ending.size()), ending);
}

}  // namespace
