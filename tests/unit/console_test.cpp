// The PC console: wrap and scroll inside the window, the bottom-right cell,
// centred and highlighted text, the frame, colours and the keyboard buffer.
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "console/pc/dos/dos_machine.h"
#include "console/pc/machine/keyboard.h"
#include "driver/setup_state.h"
#include "headless_fixture.h"

using fixture::AttrAt;
using fixture::CharAt;
using fixture::ScreenRow;

namespace {

// Gives every console test a reset screen and the colour segment 0xB800. The segment is set again
// before each test because CursorShapes changes the global Setup to 0xB000, which would otherwise
// carry over into the next test.
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetScreen(false);
    ::Setup.VideoSegment = 0xB800;
  }
};

TEST_F(ConsoleTest, WriteAtCutsTo80AndWrapsIntoTheNextRow) {
  WriteAt(1, 2, std::string(90, 'x'));
  EXPECT_EQ(ScreenRow(2), std::string(80, 'x'));
  EXPECT_EQ(ScreenRow(3), "");  // only 80 were written
  // Columns 75 to 80 take the six characters "abcdef", and "gh" goes on in columns 1 and 2 of row
  // 6, so the cursor ends in column 3.
  WriteAt(75, 5, "abcdefgh");
  EXPECT_EQ(ScreenRow(5), std::string(74, ' ') + "abcdef");
  EXPECT_EQ(ScreenRow(6), "gh");
  EXPECT_EQ(Screen.CursorColumn, 3);
  EXPECT_EQ(Screen.CursorRow, 6);
}

// Filling column 80 of row 25 moves the cursor on at once, not at the next character. The window
// scrolls by one row, so the "Z" just written is found in row 24.
TEST_F(ConsoleTest, WritingTheLastCellScrollsTheWindowAtOnce) {
  WriteAt(1, 1, "top");
  WriteAt(80, 25, "Z");
  EXPECT_EQ(ScreenRow(1), "");  // "top" scrolled away
  EXPECT_EQ(ScreenRow(24), std::string(79, ' ') + "Z");
  EXPECT_EQ(ScreenRow(25), "");
  EXPECT_EQ(Screen.CursorColumn, 1);
  EXPECT_EQ(Screen.CursorRow, 25);
}

TEST_F(ConsoleTest, PositionsOutsideTheWindowLeaveTheCursor) {
  MoveCursor(10, 4);
  for (auto [column, row] : {std::pair{0, 5}, {81, 5}, {5, 0}, {5, 26}}) {
    // The empty text writes no cell, so only the cursor move is tested. Each pair breaks one bound
    // of the 80 by 25 window, and the cursor must stay at 10, 4.
    WriteAt(column, row, "");
    EXPECT_EQ(Screen.CursorColumn, 10);
    EXPECT_EQ(Screen.CursorRow, 4);
  }
  // Only the low byte counts: 256 + 3 is column 3.
  WriteAt(256 + 3, 4, "q");
  EXPECT_EQ(CharAt(3, 4), 'q');
}

// The half is rounded down: 25 characters give 40 - 12 = 28, 26 give 40 - 13 = 27, and 79 give 40
// - 39 = 1, the longest text that still gets a valid column.
TEST_F(ConsoleTest, WriteCenteredStartsAt40MinusHalfTheLength) {
  struct Case {
    std::size_t Length;
    int Column;
  } cases[] = {{26, 27}, {25, 28}, {79, 1}, {1, 40}};
  for (const Case& c : cases) {
    ResetScreen(false);
    WriteCentered(3, std::string(c.Length, 'm'));
    EXPECT_EQ(fixture::ColumnOf("m", 3), c.Column) << c.Length;
  }
  ResetScreen(false);
  // An empty text still moves the cursor, to column 40 - 0.
  WriteCentered(7, "");
  EXPECT_EQ(Screen.CursorColumn, 40);
  EXPECT_EQ(Screen.CursorRow, 7);
  // 80 characters give column 0: written from where the cursor stands.
  MoveCursor(1, 9);
  WriteCentered(2, std::string(80, 'w'));
  EXPECT_EQ(ScreenRow(9), std::string(80, 'w'));
  EXPECT_EQ(ScreenRow(2), "");
}

TEST_F(ConsoleTest, WriteHighlightedCutsTo30AndKeepsItsColours) {
  WriteHighlighted(3, 5, std::string(31, 'h'), 480);
  EXPECT_EQ(ScreenRow(5), "  " + std::string(30, 'h'));
  EXPECT_EQ(AttrAt(3, 5), 0x70);  // black on light grey
  // WriteHighlighted leaves its colours as the current attribute, so a plain WriteAt after it
  // writes in 0x70 too.
  WriteAt(1, 6, "k");
  EXPECT_EQ(AttrAt(1, 6), 0x70);
  WriteHighlighted(3, 5, "n", 15);
  EXPECT_EQ(AttrAt(3, 5), 0x0F);
}

// The attribute byte holds the foreground in bits 0 to 3, the background in bits 4 to 6 and blink
// in bit 7. Colour 20 is 16 + 4, so it sets blink and foreground 4 over background 1: 0x80 + 0x10
// + 0x04 = 0x94.
TEST_F(ConsoleTest, TextColorAndBackgroundRules) {
  SetTextBackground(9);  // low three bits: 1
  SetTextColor(4);
  EXPECT_EQ(Screen.Attribute, 0x14);
  SetTextColor(20);  // above 15: foreground 4 and blink
  EXPECT_EQ(Screen.Attribute, 0x94);
  SetTextBackground(2);
  EXPECT_EQ(Screen.Attribute, 0xA4);  // blink and foreground kept
}

TEST_F(ConsoleTest, ControlCharactersAndLineEnds) {
  // The backspace only steps back, and X then overwrites b in column 6. The carriage return puts Y
  // in column 1. The line feed keeps the column, so Z lands in column 2 of row 3, and the bell
  // takes no cell.
  WriteAt(5, 2, "ab\bX\rY\nZ\a");
  EXPECT_EQ(ScreenRow(2), "Y   aX");
  EXPECT_EQ(ScreenRow(3), " Z");
  WriteAt(1, 10, "\b");  // at the left edge nothing moves
  EXPECT_EQ(Screen.CursorColumn, 1);
}

TEST_F(ConsoleTest, OneRowWindowWrapsAndScrollsOnlyItsRow) {
  WriteAt(1, 2, "above");
  WriteAt(1, 4, "below");
  SetTextBackground(1);
  SetWindow(1, 3, 80, 3);
  // The 80 characters fill the only row, which scrolls away at once, and "tail" is written on the
  // blank row that follows.
  WriteText(std::string(80, 'a') + "tail");
  EXPECT_EQ(ScreenRow(3), "tail");
  EXPECT_EQ(AttrAt(80, 3), 0x17);  // the scrolled-in row is blank in the current attribute
  WriteLineEnd();
  EXPECT_EQ(ScreenRow(3), "");
  EXPECT_EQ(ScreenRow(2), "above");
  EXPECT_EQ(ScreenRow(4), "below");
  // MoveCursor counts from the window's corner while Screen.CursorRow counts from the screen's,
  // which is why the cursor is still reported in row 3.
  MoveCursor(1, 2);  // row 2 of a one-row window: ignored
  EXPECT_EQ(Screen.CursorRow, 3);
  SetWindow(1, 1, 80, 26);  // out of bounds: ignored
  EXPECT_EQ(Screen.WindowBottom, 3);
}

TEST_F(ConsoleTest, ClearScreenAndClearToLineEndUseTheCurrentAttribute) {
  WriteAt(1, 1, "0123456789");
  SetTextBackground(4);
  MoveCursor(5, 1);
  // The cell under the cursor is cleared too, those to its left keep text and colour, and the
  // cursor stays.
  ClearToLineEnd();
  EXPECT_EQ(ScreenRow(1), "0123");
  EXPECT_EQ(AttrAt(5, 1), 0x47);
  EXPECT_EQ(AttrAt(4, 1), 0x07);
  EXPECT_EQ(Screen.CursorColumn, 5);
  SetWindow(10, 10, 20, 12);
  ClearScreen();
  EXPECT_EQ(AttrAt(10, 10), 0x47);
  EXPECT_EQ(AttrAt(21, 10), 0x07);
  // Clearing puts the cursor in the window's top left corner, which is 10, 10 in screen positions.
  EXPECT_EQ(Screen.CursorColumn, 10);
  EXPECT_EQ(Screen.CursorRow, 10);
}

TEST_F(ConsoleTest, FrameReachesRow25WithoutScrolling) {
  // With the top at 24 the two edges touch and the loop over the side rows below has nothing to
  // check.
  for (int top : {1, 2, 24}) {
    ResetScreen(false);
    WriteAt(79, 25, "");
    // A cell is a character byte and then its attribute byte, so offset 3999 = 2 * 2000 - 1 is the
    // colour of column 80, row 25. An ordinary write to that cell would scroll the frame up by a
    // row.
    Screen.ColourBuffer[3999] = 0x1E;  // the corner keeps this cell's colour
    DrawFrame(top);
    EXPECT_EQ(CharAt(1, top), 0xDA) << top;
    EXPECT_EQ(CharAt(80, top), 0xBF) << top;
    EXPECT_EQ(CharAt(2, top), 0xC4) << top;
    EXPECT_EQ(CharAt(1, 25), 0xC0) << top;
    EXPECT_EQ(CharAt(80, 25), 0xD9) << top;
    EXPECT_EQ(AttrAt(80, 25), 0x1E) << top;
    for (int row = top + 1; row < 25; ++row) {
      EXPECT_EQ(CharAt(1, row), 0xB3) << top << " row " << row;
      EXPECT_EQ(CharAt(80, row), 0xB3) << top << " row " << row;
      EXPECT_EQ(CharAt(40, row), ' ') << top << " row " << row;
    }
    EXPECT_EQ(Screen.CursorColumn, 80);
    EXPECT_EQ(Screen.CursorRow, 25);
  }
}

TEST_F(ConsoleTest, RuleJoinsBothSides) {
  DrawFrame(2);
  DrawRule(4);
  EXPECT_EQ(CharAt(1, 4), 0xC3);
  EXPECT_EQ(CharAt(79, 4), 0xC4);
  EXPECT_EQ(CharAt(80, 4), 0xB4);
  EXPECT_EQ(CharAt(1, 5), 0xB3);
  // The rule's last character is in column 80, so the cursor wraps to the start of row 5, where
  // the frame's side must be intact.
  EXPECT_EQ(Screen.CursorColumn, 1);
  EXPECT_EQ(Screen.CursorRow, 5);
}

TEST_F(ConsoleTest, CursorShapes) {
  HideCursor();
  // Bit 5 of the start line switches the cursor off on PC video hardware.
  EXPECT_EQ(Screen.CursorStart, 0x20);
  EXPECT_FALSE(CursorVisible());
  ShowCursor();
  EXPECT_EQ(Screen.CursorStart, 6);
  EXPECT_EQ(Screen.CursorEnd, 7);
  ::Setup.VideoSegment = 0xB000;
  ShowCursor();
  EXPECT_EQ(Screen.CursorStart, 11);
  EXPECT_EQ(Screen.CursorEnd, 12);
}

TEST(VideoTest, DetectVideoFollowsTheEquipmentWord) {
  fixture::TempFolder folder;
  for (bool mono : {false, true}) {
    PlatformConfig config = fixture::MachineOn(folder.Path());
    config.MonoVideo = mono;
    uint16_t segment = 0;
    fixture::Run(config, "", [&] { DetectVideo(segment); });
    EXPECT_EQ(segment, mono ? 0xB000 : 0xB800);
  }
}

TEST(KeyboardTest, WaitingKeysStayUntilRead) {
  fixture::TempFolder folder;
  bool first = false, second = false;
  KeyCode key = 0;
  fixture::Run(fixture::MachineOn(folder.Path()), "+F1", [&] {
    // Asking twice shows that KeyWaiting takes nothing from the buffer; WaitKey removes the key
    // and leaves it in Setup.LastKey.
    first = KeyWaiting();
    second = KeyWaiting();
    WaitKey();
    key = ::Setup.LastKey;
  });
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
  EXPECT_EQ(key, KeyF1);
}

// Keys typed while the fifteen places of the buffer are taken wait behind
// it, in order, Ctrl+F4 among them; the program's emptying of the buffer
// takes them too, and the next key is the next one typed.
TEST(KeyboardTest, KeysBeyondTheBufferWaitBehindIt) {
  fixture::TempFolder folder;
  PlatformConfig config = fixture::MachineOn(folder.Path());
  // Drive A gets two folders, so a disk change shows as Dos.Diskette[0] going from 0 to 1.
  config.DriveRoots[0] = {folder.Folder("disk1"), folder.Folder("disk2")};
  std::string script;
  // Seventeen letters, a to q: a to o fill the fifteen places, and p and q wait with Ctrl+F4 and z
  // behind them.
  for (char c = 'a'; c < 'a' + 17; ++c) script += std::string("+\"") + c + "\" ";
  script += "+Ctrl-F4 +\"z\" Enter";
  std::string typed;
  // Starts at 9, which neither expected value equals, so a body that never ran would fail the
  // checks.
  std::size_t diskette_before = 9, diskette_after = 9;
  KeyCode next = 0;
  const int code = fixture::Run(config, script, [&] {
    diskette_before = Dos.Diskette[0];
    // Ctrl+F4 changes the diskette on its way through and never reaches the program as a key, so z
    // directly follows q in the typed text. Enter, scripted without a plus, is not taken here but
    // by the WaitKey after the loop.
    while (KeyWaiting()) {
      WaitKey();
      typed += static_cast<char>(KeyChar(::Setup.LastKey));
    }
    diskette_after = Dos.Diskette[0];
    WaitKey();
    next = ::Setup.LastKey;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(typed, "abcdefghijklmnopqz");
  EXPECT_EQ(diskette_before, 0u);
  EXPECT_EQ(diskette_after, 1u);
  EXPECT_EQ(next, KeyEnter);
}

TEST(KeyboardTest, AnEmptyScriptEndsTheRunWith124) {
  fixture::TempFolder folder;
  EXPECT_EQ(fixture::Run(fixture::MachineOn(folder.Path()), "Enter",
                         [] {
                           WaitKey();
                           // The first WaitKey uses up the one key of the script. This one finds
                           // none left, and the run ends with ExitScriptUsedUp instead of waiting
                           // for ever.
                           WaitKey();
                         }),
            ExitScriptUsedUp);
}

}  // namespace
