// The two directory entry screens: their texts, and what Enter, Esc and F1
// in the field do to the directory and its NEW SETTINGS value.
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "driver/setup_state.h"
#include "headless_fixture.h"
#include "screen_grid.h"
#include "screens/entry_screens.h"

namespace {

using fixture::CharAt;
using grid::ScreenGrid;

// Stands in the texts where the Enter key is meant, and counts as three characters when a line is
// centred.
const std::string Confirm = "\x11\xC4\xD9";

// Builds the whole expected screen, with field as the text at column 27 of row 14. The label
// covers columns 6 to 25, which leaves column 26 blank.
ScreenGrid ProgramDirectoryScreen(const std::string& field) {
  ScreenGrid g;
  g.Frame(1)
      .Centred(2, "Directory Setup")
      .Centred(4, "The default directory for Tessalin is C:\\TN\\")
      .Centred(5, "If this is acceptable, press the " + Confirm + " key now.")
      .Centred(6, "You may choose another directory.  For more information on")
      .Centred(7, "the subject of directories, please, consult your DOS manual.")
      .Centred(8, "Enter the directory path name that will contain the Tessalin files.")
      .At(6, 14, "Tessalin Directory: ")
      .At(27, 14, field)
      .Centred(22, "Press  " + Confirm + "  to confirm your directory and return to Main Menu.")
      .Centred(23, "Press  Esc  to abandon directory selection and return to Main Menu.");
  return g;
}

// Here the label is 27 characters long and ends at column 32, so the field follows it directly at
// 33.
ScreenGrid TypefaceDirectoryScreen(const std::string& field) {
  ScreenGrid g;
  g.Frame(1)
      .Centred(2, "Typeface Directory Setup")
      .Centred(4,
               "Enter the directory path specifi"
               "cation")  // split as in the screen's source
      .Centred(5, "for the Tessalin Typefaces.")
      .Centred(8, "For more information on the subject of")
      .Centred(9, "directories, please, consult your DOS manual.")
      .At(6, 14, "New TN Typeface Directory: ")
      .At(33, 14, field)
      .Centred(21, "Enter the directory path name that will contain the Tessalin Typefaces.")
      .Centred(22, "Press  " + Confirm + "  to confirm your directory and return to Main Menu.")
      .Centred(23, "Press  Esc  to abandon directory selection and return to Main Menu.");
  return g;
}

std::string Backspaces(int n) {
  std::string keys;
  for (int i = 0; i < n; ++i) keys += "Backspace ";
  return keys;
}

class EntryScreensTest : public ::testing::Test {
 protected:
  // Runs the entry screen of item on keys, from the start values.
  int Entry(int item, const std::string& keys) {
    // Returns 0 when the entry screen is left, and ExitScriptUsedUp when it asks for a key the
    // script no longer has. Setup and Screen outlive the run, so the tests read them afterwards;
    // FreshStart sets the start values again, which keeps one call from affecting the next.
    return fixture::Run(fixture::MachineOn(folder_.Path()), keys, [item] {
      grid::FreshStart();
      if (item == 1) {
        EditProgramDirectory();
      } else {
        EditTypefaceDirectory();
      }
    });
  }

  fixture::TempFolder folder_;
};

TEST_F(EntryScreensTest, ScreensAsTheyWaitInTheField) {
  EXPECT_EQ(Entry(1, ""), ExitScriptUsedUp);
  grid::ExpectScreen(ProgramDirectoryScreen("C:\\TN\\"));
  EXPECT_TRUE(CursorVisible());
  // The cursor waits behind the text: 27 + 6 characters is 33. On the typeface screen the typed x
  // makes 7 characters, so it stands at 33 + 7 = 40.
  EXPECT_EQ(Screen.CursorColumn, 33);
  EXPECT_EQ(Screen.CursorRow, 14);

  EXPECT_EQ(Entry(2, "\"x\""), ExitScriptUsedUp);
  grid::ExpectScreen(TypefaceDirectoryScreen("C:\\TS\\x"));
  EXPECT_TRUE(CursorVisible());
  EXPECT_EQ(Screen.CursorColumn, 40);
}

TEST_F(EntryScreensTest, EnterAndEsc) {
  const std::string letters26 = "abcdefghijklmnopqrstuvwxyz";
  // Enter stores the directory in NEW SETTINGS even when it is unchanged, while Esc leaves "Same".
  // In the 28-character case, the backslash put in after "c:" pushes out the z, and no room is
  // left for the one at the end. In the last case Enter must not close the help, or the Esc after
  // it would abandon the entry instead.
  struct Case {
    const char* Name;
    int Item;
    std::string Keys;
    KeyCode LastKey;
    std::string Directory;   // afterwards
    std::string NewSetting;  // afterwards
  } cases[] = {
      {"unchanged field", 1, "Enter", KeyEnter, "C:\\TN\\", "C:\\TN\\"},
      {"unchanged typeface field", 2, "Enter", KeyEnter, "C:\\TS\\", "C:\\TS\\"},
      {"retyped and normalised", 1, Backspaces(6) + "\"c:tn\" Enter", KeyEnter, "C:\\TN\\", "C:\\TN\\"},
      {"lower case path", 2, Backspaces(6) + "\"d:\\fonts\" Enter", KeyEnter, "D:\\FONTS\\", "D:\\FONTS\\"},
      {"emptied field stays empty", 1, Backspaces(6) + "Enter", KeyEnter, "", ""},
      {"28 characters lose the added backslash", 1, Backspaces(6) + "\"c:" + letters26 + "\" Enter", KeyEnter,
       "C:\\ABCDEFGHIJKLMNOPQRSTUVWXY", "C:\\ABCDEFGHIJKLMNOPQRSTUVWXY"},
      {"esc after typing changes nothing", 1, "\"more\" Esc", KeyEsc, "C:\\TN\\", "Same"},
      {"esc on the typeface screen", 2, Backspaces(3) + "Esc", KeyEsc, "C:\\TS\\", "Same"},
      {"typed before help is dropped", 1, "\"xyz\" F1 Esc Enter", KeyEnter, "C:\\TN\\", "C:\\TN\\"},
      {"help any number of times", 2, "F1 Esc F1 Enter Esc \"q\" Enter", KeyEnter, "C:\\TS\\Q\\", "C:\\TS\\Q\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Entry(c.Item, c.Keys), 0);
    EXPECT_EQ(::Setup.LastKey, c.LastKey);
    const Text<28>& directory = c.Item == 1 ? ::Setup.ProgramDir : ::Setup.TypefaceDir;
    // The directory that was not edited must keep its start value, which would catch a screen that
    // stores into the wrong one.
    const Text<28>& other = c.Item == 1 ? ::Setup.TypefaceDir : ::Setup.ProgramDir;
    EXPECT_EQ(directory.str(), c.Directory);
    const auto item = static_cast<std::size_t>(c.Item);
    EXPECT_EQ(::Setup.NewSettings[item].str(), c.NewSetting);
    EXPECT_EQ(other.str(), c.Item == 1 ? "C:\\TS\\" : "C:\\TN\\");
    // The program directory has index 1 and the typeface directory 2, so 3 - item is the other
    // one.
    EXPECT_EQ(::Setup.NewSettings[3 - item].str(), "Same");
    EXPECT_FALSE(CursorVisible());
  }
}

TEST_F(EntryScreensTest, F1ShowsThePageOfTheScreen) {
  struct Case {
    int Item;
    const char* Title;
  } cases[] = {{1, "Help - TN Directory Selection"}, {2, "Help - TN Typeface Directory Selection"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Title);
    // The keys run out while the help page is showing, which leaves it on the screen to be
    // examined.
    EXPECT_EQ(Entry(c.Item, "\"x\" F1"), ExitScriptUsedUp);
    const int length = static_cast<int>(std::string(c.Title).size());
    // The title is centred on column 40: 29 characters start at 40 - 14 = 26, and 38 start at 40 -
    // 19 = 21.
    EXPECT_EQ(fixture::ColumnOf(c.Title, 3), 40 - length / 2);
    EXPECT_FALSE(CursorVisible());
  }
}

TEST_F(EntryScreensTest, AfterHelpTheFieldStartsAgainFromTheDirectory) {
  EXPECT_EQ(Entry(1, "\"x\" F1 Esc"), ExitScriptUsedUp);
  grid::ExpectScreen(ProgramDirectoryScreen("C:\\TN\\"));
  EXPECT_TRUE(CursorVisible());
  EXPECT_EQ(Screen.CursorColumn, 33);
  // Typed text reaches the directory on Enter, so the dropped x has left no trace in it.
  EXPECT_EQ(::Setup.ProgramDir.str(), "C:\\TN\\");
}

TEST_F(EntryScreensTest, OnlyTwentyOneColumnsAreBlankedAfterHelp) {
  // 26 characters reach column 52; after help columns 27 to 47 are blanked
  // and the directory written again, so columns 48 to 52 keep what was typed.
  EXPECT_EQ(Entry(1, "\"abcdefghijklmnopqrst\" F1 Esc"), ExitScriptUsedUp);
  // The 6 characters of the directory and 15 blanks fill the 21 blanked columns. Column 48 held
  // the 22nd character, which is the 16th typed letter, p.
  std::string field = "C:\\TN\\" + std::string(15, ' ') + "pqrst";
  grid::ExpectScreen(ProgramDirectoryScreen(field));
  EXPECT_EQ(Screen.CursorColumn, 33);
  // Those leftovers are not part of the text: Enter stores the directory.
  EXPECT_EQ(Entry(1, "\"abcdefghijklmnopqrst\" F1 Esc Enter"), 0);
  EXPECT_EQ(::Setup.ProgramDir.str(), "C:\\TN\\");
}

}  // namespace
