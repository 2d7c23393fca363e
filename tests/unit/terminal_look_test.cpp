// How screen cells look on the terminal: the attribute byte on the two
// adapters, and the last screen written back after the run.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "console/host/cp437.h"
#include "console/host/terminal_look.h"

namespace {

TEST(TerminalLookTest, AttributesOnTheTwoAdapters) {
  struct Case {
    uint8_t Attribute;
    bool Mono;
    CellLook Look;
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
    EXPECT_EQ(LookOfAttribute(c.Attribute, c.Mono), c.Look) << std::hex << int{c.Attribute} << " mono " << c.Mono;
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
    for (std::size_t i = 0; i < buffer_.size(); i += 2) {
      buffer_[i] = ' ';
      buffer_[i + 1] = 0x07;
    }
  }
  void Put(int column, int row, const std::string& text, uint8_t attribute) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const std::size_t at = (static_cast<std::size_t>((row - 1) * 80 + (column - 1)) + i) * 2;
      buffer_[at] = static_cast<uint8_t>(text[i]);
      buffer_[at + 1] = attribute;
    }
  }
  std::array<uint8_t, 4000> buffer_{};
};

TEST_F(FinalScreenTest, RowsColoursGlyphsAndCursor) {
  Put(16, 7, "The file", 0x0F);
  Put(1, 25, "\xC0\xC4\xD9", 0x1E);
  FinalScreenStyle style;
  style.BrightColours = true;
  const std::string out = FinalScreenSequence(buffer_.data(), style, 1, 24, true);
  EXPECT_EQ(out.rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u);
  EXPECT_NE(out.find("\x1b[7;1H\x1b[0;37;40m" + std::string(15, ' ') + "\x1b[0;97;40mThe file\x1b[0;37;40m "),
            std::string::npos);
  EXPECT_NE(out.find("\x1b[25;1H\x1b[0;93;44m\xE2\x94\x94\xE2\x94\x80\xE2\x94\x98\x1b[0;37;40m "), std::string::npos);
  const std::string ending = "\x1b[0m\x1b[24;1H\x1b[?25h";
  EXPECT_EQ(out.substr(out.size() - ending.size()), ending);

  style.BrightColours = false;  // eight colours: bright is bold
  EXPECT_NE(FinalScreenSequence(buffer_.data(), style, 1, 24, true).find("\x1b[0;1;37;40mThe file"), std::string::npos);
}

TEST_F(FinalScreenTest, MonochromeHasNoColours) {
  Put(3, 5, "Item", 0x70);
  Put(3, 6, "Gone", 0x00);
  FinalScreenStyle style;
  style.Mono = true;
  const std::string out = FinalScreenSequence(buffer_.data(), style, 80, 25, false);
  EXPECT_NE(out.find("\x1b[0;7mItem"), std::string::npos);
  EXPECT_EQ(out.find("Gone"), std::string::npos);
  EXPECT_EQ(out.find("\x1b[0;3"), std::string::npos);
  EXPECT_EQ(out.find(";4"), std::string::npos);
  const std::string ending = "\x1b[0m\x1b[25;80H\x1b[?25l";
  EXPECT_EQ(out.substr(out.size() - ending.size()), ending);
}

// Without Unicode: each line glyph as the VT100 line-drawing letter of the
// same shape (double lines as single), every other glyph as an ASCII
// character that looks like it.
TEST(TerminalLookTest, GlyphsWithoutUnicode) {
  const std::pair<uint8_t, char> lines[] = {
      {0xC4, 'q'}, {0xB3, 'x'}, {0xDA, 'l'}, {0xBF, 'k'}, {0xC0, 'm'}, {0xD9, 'j'}, {0xC3, 't'},
      {0xB4, 'u'}, {0xC2, 'w'}, {0xC1, 'v'}, {0xC5, 'n'}, {0xCD, 'q'}, {0xBA, 'x'}, {0xC9, 'l'},
      {0xBC, 'j'}, {0xCE, 'n'}, {0xB5, 'u'}, {0xD6, 'l'}, {0xD8, 'n'},
  };
  for (const auto& [byte, letter] : lines) EXPECT_EQ(Cp437LineLetter(byte), letter) << std::hex << int{byte};
  const std::pair<uint8_t, char> stand_ins[] = {
      {0x01, '*'}, {0x02, '*'}, {0x11, '<'}, {0x10, '>'}, {0x18, '^'}, {0x19, 'v'}, {0x00, ' '},
      {0x82, 'e'}, {0x8E, 'A'}, {0x9A, 'U'}, {0xE1, 'B'}, {0xB0, '#'}, {0xDB, '#'}, {0xC4, '-'},
      {0xB3, '|'}, {0xDA, '+'}, {0xCD, '='}, {0xFF, ' '}, {0xF8, 'o'}, {'A', 'A'},  {'~', '~'},
  };
  for (const auto& [byte, ascii] : stand_ins) EXPECT_EQ(Cp437AsciiStandIn(byte), ascii) << std::hex << int{byte};
  for (int b = 0; b < 256; ++b) {
    const char ascii = Cp437AsciiStandIn(static_cast<uint8_t>(b));
    EXPECT_TRUE(ascii >= 0x20 && ascii < 0x7F) << std::hex << b;
    const char letter = Cp437LineLetter(static_cast<uint8_t>(b));
    // A line letter only where the glyph is a line: U+2500 to U+257F.
    const char32_t glyph = Cp437ToUnicode(static_cast<uint8_t>(b));
    EXPECT_EQ(letter != 0, glyph >= 0x2500 && glyph <= 0x257F) << std::hex << b;
  }
}

// The frame and the Enter glyph of a screen written where the locale is
// not UTF-8: lines through the alternate character set, switched on and
// off around them, the rest in ASCII; a terminal without one draws ASCII.
TEST_F(FinalScreenTest, LinesWithoutUnicode) {
  Put(1, 25, "\xC0\xC4\xD9 \x11\xC4\xD9 \x01", 0x07);
  FinalScreenStyle style;
  style.Utf8 = false;
  style.Lines = {"\x1b)0", "\x0e", "\x0f", "jjqqmm"};  // rxvt's way; no corner l
  std::string out = FinalScreenSequence(buffer_.data(), style, 1, 24, true);
  EXPECT_EQ(out.find("\x1b)0"), 11u);
  EXPECT_NE(out.find("\x1b[25;1H\x1b[0;37;40m\x0emqj\x0f <\x0eqj\x0f *"), std::string::npos);
  style.Lines = {};
  out = FinalScreenSequence(buffer_.data(), style, 1, 24, true);
  EXPECT_NE(out.find("\x1b[25;1H\x1b[0;37;40m+-+ <-+ *"), std::string::npos);
}

// The cursor after the run: where the program left it visible below
// everything drawn, else at the start of the row below the last drawn
// one; a frame down to row 25 puts it on a new line below the screen.
TEST_F(FinalScreenTest, CursorBelowWhatWasDrawn) {
  struct Case {
    const char* What;
    int TextRow;  // 0: nothing drawn
    int Column, Row;
    bool Visible;
    int ExpectedColumn, ExpectedRow;
  } cases[] = {
      {"a report, the cursor visible below it", 11, 1, 24, true, 1, 24},
      {"a report, the cursor hidden below it", 11, 1, 24, false, 1, 12},
      {"the cursor visible inside what was drawn", 11, 30, 9, true, 1, 12},
      {"the cursor visible on the last drawn row", 11, 70, 11, true, 1, 12},
      {"a frame down to row 25", 25, 80, 25, false, 1, 26},
      {"nothing drawn", 0, 40, 12, false, 1, 1},
  };
  for (const Case& c : cases) {
    for (std::size_t i = 0; i < buffer_.size(); i += 2) buffer_[i] = ' ';
    if (c.TextRow > 0) Put(20, c.TextRow, "text", 0x0F);
    const CursorPlace place = FinalCursorPlace(buffer_.data(), c.Column, c.Row, c.Visible);
    EXPECT_EQ(place.Column, c.ExpectedColumn) << c.What;
    EXPECT_EQ(place.Row, c.ExpectedRow) << c.What;
  }
  // A highlighted blank counts as drawn.
  Put(1, 20, "   ", 0x70);
  EXPECT_EQ(FinalCursorPlace(buffer_.data(), 1, 18, true).Row, 21);
  const std::string out = FinalScreenSequence(buffer_.data(), FinalScreenStyle{}, 1, 26, true);
  const std::string ending = "\x1b[0m\x1b[25;1H\r\n\x1b[?25h";
  EXPECT_EQ(out.substr(out.size() - ending.size()), ending);
}

}  // namespace
