// The help overlay: only F1 opens it, only Esc closes it, and the screen
// underneath comes back cell for cell, in either screen buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "console/console.h"
#include "driver/setup_state.h"
#include "headless_fixture.h"
#include "screen_grid.h"
#include "screens/help_overlay.h"
#include "screens/settings_screen.h"

namespace {

using fixture::AttrAt;
using fixture::CharAt;
using grid::ScreenGrid;

// Expected cells of the page that topic 1 shows for either item, and topic 0 for item 1.
// PagesByTopicAndItem compares the whole screen with it, so any change of text, row or column in
// the overlay must be made here too.
ScreenGrid ProgramPage() {
  ScreenGrid g;
  g.Frame(1)
      .Centred(3, "Help - TN Directory Selection")
      .Centred(5, "Tessalin needs to know where it can find all necessary files.")
      .Centred(6, "You may setup a default directory for Tessalin to use.")
      .Centred(11, "Tessalin will CREATE and/or use your directory selection.")
      .At(3, 13, "Example: All Tessalin files on drive B: with no path.")
      .At(7, 14, "Use: B:\\")
      .At(3, 16, "Example: All Tessalin files on drive C: in the utility directory")
      .At(7, 17, "Use: C:\\UTILITY")
      .Centred(19, "See your DOS Manual for more information on paths and directories.")
      .Centred(20, "Tessalin Setup will copy all necessary files to the directory")
      .Centred(21, "you select - after your confirmation.")
      .Centred(23, "Press Esc to Exit Help System");
  return g;
}

// Same layout as ProgramPage with the wording for typeface files: rows 3, 5, 13 and 16 differ, and
// rows 20 and 21, the note on copying after confirmation, stay blank.
ScreenGrid TypefacePage() {
  ScreenGrid g;
  g.Frame(1)
      .Centred(3, "Help - TN Typeface Directory Selection")
      .Centred(5, "Tessalin needs to know where it can find all typeface files.")
      .Centred(6, "You may setup a default directory for Tessalin to use.")
      .Centred(11, "Tessalin will CREATE and/or use your directory selection.")
      .At(3, 13, "Example: All Tessalin typeface files on drive B: with no path.")
      .At(7, 14, "Use: B:\\")
      .At(3, 16, "Example: All Tessalin typeface files on drive C: in the utility directory")
      .At(7, 17, "Use: C:\\UTILITY")
      .Centred(19, "See your DOS Manual for more information on paths and directories.")
      .Centred(23, "Press Esc to Exit Help System");
  return g;
}

// Every byte value as character and attribute somewhere on the screen.
void FillWithPattern(uint8_t* buffer) {
  // 7 is odd, so each full run of 256 bytes holds every value once, but even offsets (characters)
  // would get even values alone and odd offsets (attributes) odd ones. Adding i / 256 shifts the
  // next run by one and swaps them: offset 2 gets 14, offset 258 gets 1807 mod 256 = 15. 4000 is
  // 80 x 25 cells of two bytes.
  for (int i = 0; i < 4000; ++i) buffer[i] = static_cast<uint8_t>(i * 7 + i / 256);
}

class HelpOverlayTest : public ::testing::Test {
 protected:
  PlatformConfig Machine(bool mono = false) const {
    PlatformConfig config = fixture::MachineOn(folder_.Path());
    config.MonoVideo = mono;
    return config;
  }

  fixture::TempFolder folder_;
};

TEST_F(HelpOverlayTest, AnyKeyButF1ReturnsAtOnce) {
  for (KeyCode key : {KeyEsc, KeyEnter, KeyUp, KeyF2, static_cast<KeyCode>(0x1E61), static_cast<KeyCode>(0x0000)}) {
    SCOPED_TRACE(key);
    std::array<uint8_t, 4000> before{};
    // No keys: a wait would end the run with the script used up.
    EXPECT_EQ(fixture::Run(Machine(), "",
                           [&] {
                             grid::FreshStart();
                             FillWithPattern(ScreenBufferAt(0xB800));
                             std::copy_n(ScreenBufferAt(0xB800), 4000, before.begin());
                             ::Setup.LastKey = key;
                             ShowHelp(0);
                           }),
              0);
    // Setup and the screen buffer outlive the run, so both can be checked after it: ShowHelp must
    // leave the key as it was and change no cell.
    EXPECT_EQ(::Setup.LastKey, key);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), ScreenBufferAt(0xB800)));
  }
}

TEST_F(HelpOverlayTest, PagesByTopicAndItem) {
  // Topic 0 picks the page by the current item, 1 for the program directory and 2 for the
  // typefaces. Topics 1 and 2 are bound to one page each whatever the item, so each is tried with
  // both items.
  struct Case {
    uint8_t Topic;
    int8_t Item;
    bool Typeface;
  } cases[] = {{0, 1, false}, {0, 2, true}, {1, 2, false}, {2, 1, true}, {1, 1, false}, {2, 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "topic " << int(c.Topic) << " item " << int(c.Item));
    EXPECT_EQ(fixture::Run(Machine(), "",
                           [&] {
                             grid::FreshStart();
                             ::Setup.CurrentItem = c.Item;
                             ::Setup.LastKey = KeyF1;
                             ShowHelp(c.Topic);
                           }),
              ExitScriptUsedUp);  // waiting for Esc
    // With no keys in the script the run stops inside the wait for Esc, so the page is still on
    // the screen.
    grid::ExpectScreen(c.Typeface ? TypefacePage() : ProgramPage());
  }
}

TEST_F(HelpOverlayTest, PageColoursBlankCellsAndTheCursor) {
  EXPECT_EQ(fixture::Run(Machine(), "",
                         [] {
                           grid::FreshStart();
                           SetTextBackground(1);
                           SetTextColor(14);
                           // The pattern makes leftovers visible: cell (2, 2) starts as 0x6E with
                           // attribute 0x75 (offsets 162 and 163), so a blank found there
                           // afterwards must have been written by the overlay.
                           FillWithPattern(ScreenBufferAt(0xB800));
                           MoveCursor(9, 9);
                           SetCursorShape(0x20, 0);
                           ::Setup.LastKey = KeyF1;
                           ShowHelp(1);
                         }),
            ExitScriptUsedUp);
  // Background 1 in the high half and text colour 14 in the low half of the attribute make 0x1E.
  EXPECT_EQ(AttrAt(1, 1), 0x1E);   // the frame in the colours in force
  EXPECT_EQ(AttrAt(40, 3), 0x1E);  // so are the texts
  EXPECT_EQ(CharAt(2, 2), ' ');    // the blank cells: 0x0720
  EXPECT_EQ(AttrAt(2, 2), 0x07);
  EXPECT_EQ(AttrAt(1, 3), 0x1E);
  // Row 3 holds the title, yet the colour ends with the written cells: the blank next to the frame
  // has 0x07.
  EXPECT_EQ(AttrAt(2, 3), 0x07);
  // The corner written into the buffer keeps its blank cell's colour.
  EXPECT_EQ(CharAt(80, 25), 0xD9);
  EXPECT_EQ(AttrAt(80, 25), 0x07);
  EXPECT_FALSE(CursorVisible());
}

TEST_F(HelpOverlayTest, OnlyEscClosesAndTheScreenComesBackCellForCell) {
  struct Case {
    bool Mono;
    uint16_t Segment;
  } cases[] = {{false, 0xB800}, {true, 0xB000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Segment);
    std::array<uint8_t, 4000> before{};
    KeyCode next_key = 0;
    uint8_t attribute_before = 0, attribute_after = 0;
    // The keys after F1 up to Esc go to the overlay; the one after Esc to
    // the caller.
    EXPECT_EQ(fixture::Run(Machine(c.Mono), "Enter F1 F2 Up Down Left \"a\" Backspace Esc \"z\"",
                           [&] {
                             grid::FreshStart();
                             ::Setup.VideoSegment = c.Segment;
                             SetTextBackground(2);
                             SetTextColor(3);
                             attribute_before = Screen.Attribute;
                             FillWithPattern(ScreenBufferAt(c.Segment));
                             std::copy_n(ScreenBufferAt(c.Segment), 4000, before.begin());
                             ::Setup.LastKey = KeyF1;
                             ShowHelp(0);
                             attribute_after = Screen.Attribute;
                             // Keys read by the overlay must not show in Setup.LastKey: the caller
                             // still finds the F1 it passed in.
                             EXPECT_EQ(::Setup.LastKey, KeyF1);
                             // Had the overlay also taken "z", the script would run out at this
                             // wait and the exit code would be ExitScriptUsedUp, not 0. Had it
                             // closed early, an earlier key would be read here.
                             WaitKey();
                             next_key = ::Setup.LastKey;
                           }),
              0);
    EXPECT_EQ(next_key, 0x2C7A);  // "z": the overlay took everything up to Esc
    EXPECT_TRUE(std::equal(before.begin(), before.end(), ScreenBufferAt(c.Segment)));
    EXPECT_EQ(attribute_after, attribute_before);
  }
}

TEST_F(HelpOverlayTest, TheMenuScreenComesBackWithItsHighlight) {
  // The settings screen waiting on item 2, without and with a visit to help.
  const auto settings = [&](const std::string& keys) {
    EXPECT_EQ(fixture::Run(Machine(), keys,
                           [] {
                             grid::FreshStart();
                             DrawSettingsScreen();
                             ::Setup.CurrentItem = 1;
                             RunItemMenu();
                           }),
              ExitScriptUsedUp);
    // Both bytes of all 2000 cells are copied, so a lost highlight colour is found as well as a
    // lost character. The explicit length keeps NUL bytes from ending the string.
    return std::string(reinterpret_cast<const char*>(ScreenBufferAt(0xB800)), 4000);
  };
  const std::string without_help = settings("Down");
  const std::string after_help = settings("Down F1 Esc");  // run last: the key checks below are its
  EXPECT_EQ(after_help, without_help);
  // Esc must end in the overlay: had the menu seen it too, LastKey would no longer be F1.
  EXPECT_EQ(::Setup.LastKey, KeyF1);
  EXPECT_EQ(::Setup.Outcome, OutcomeNone);
}

}  // namespace
