// The settings screen's layout, cell for cell, and the item menu's keys.
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "driver/setup_state.h"
#include "headless_fixture.h"
#include "screen_grid.h"
#include "screens/settings_screen.h"

namespace {

using fixture::AttrAt;
using fixture::CharAt;
using grid::ScreenGrid;

// The settings screen as it should look with these column values.
ScreenGrid SettingsScreen(const std::string& current1, const std::string& new1, const std::string& current2,
                          const std::string& new2) {
  ScreenGrid g;
  g.Centred(1, "Tessalin 1.00 Setup").Frame(2);
  g.At(3, 3, "ITEM").At(24, 3, "CURRENT SETTINGS").At(53, 3, "NEW SETTINGS");
  g.Rule(4).Rule(6).Rule(8);
  for (int row = 3; row <= 7; ++row) g.At(22, row, "\xB3").At(51, row, "\xB3");
  g.At(22, 2, "\xC2").At(51, 2, "\xC2").At(22, 8, "\xC1").At(51, 8, "\xC1");
  g.At(3, 5, "Tessalin Directory").At(24, 5, current1).At(53, 5, new1);
  g.At(3, 7, "Typeface Directory").At(24, 7, current2).At(53, 7, new2);
  g.Centred(17, "Select ITEM to setup with \x19 or \x18 and confirm with \x11\xC4\xD9");
  g.Centred(19, "Press F1 for HELP.");
  g.Centred(21, "Press F2 to save NEW SETTINGS and Exit.");
  g.Centred(22, "Press Esc to abandon NEW SETTINGS and Exit.");
  return g;
}

class SettingsScreenTest : public ::testing::Test {
 protected:
  // Sets the start values, lets prepare adjust them, then draws the screen
  // as the driver does and runs the menu on keys.
  int Menu(
      const std::string& keys, const std::function<void()>& prepare = [] {}) {
    return fixture::Run(fixture::MachineOn(folder_.Path()), keys, [&] {
      grid::FreshStart();
      ::Setup.CurrentSettings[1] = "C:\\TN\\";
      ::Setup.CurrentSettings[2] = "C:\\TS\\";
      prepare();
      DrawSettingsScreen();
      ::Setup.CurrentItem = 1;
      RunItemMenu();
    });
  }

  fixture::TempFolder folder_;
};

TEST_F(SettingsScreenTest, LayoutCellForCell) {
  fixture::Run(fixture::MachineOn(folder_.Path()), "", [] {
    grid::FreshStart();
    ::Setup.CurrentSettings[1] = "C:\\TN\\";
    ::Setup.CurrentSettings[2] = "D:\\FONTS\\";
    DrawSettingsScreen();
  });
  grid::ExpectScreen(SettingsScreen("C:\\TN\\", "Same", "D:\\FONTS\\", "Same"));
  EXPECT_EQ(CharAt(22, 2), 0xC2);
  EXPECT_EQ(CharAt(51, 8), 0xC1);
  EXPECT_EQ(CharAt(22, 4), 0xB3);  // the bar, not a crossing, on the rules
  EXPECT_EQ(CharAt(80, 25), 0xD9);
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) ASSERT_EQ(AttrAt(column, row), 0x0F) << column << "," << row;
  }
}

TEST_F(SettingsScreenTest, FullLengthValuesCoverTheBarAndTheFrameSide) {
  const std::string current(28, 'c');
  const std::string fresh(28, 'n');
  fixture::Run(fixture::MachineOn(folder_.Path()), "", [&] {
    grid::FreshStart();
    ::Setup.CurrentSettings[1] = current;
    ::Setup.NewSettings[1] = fresh;
    DrawSettingsScreen();
  });
  grid::ExpectScreen(SettingsScreen(current, fresh, "", "Same"));
  EXPECT_EQ(CharAt(51, 5), 'c');
  EXPECT_EQ(CharAt(80, 5), 'n');
  EXPECT_EQ(CharAt(51, 7), 0xB3);
  EXPECT_EQ(CharAt(80, 7), 0xB3);
}

TEST_F(SettingsScreenTest, KeysThatEndOrMoveTheMenu) {
  struct Case {
    const char* Keys;
    uint8_t Outcome;
    int Item;
  } cases[] = {
      {"Esc", OutcomeAbandoned, 1},
      {"F2", OutcomeSaved, 1},
      {"Up Esc", OutcomeAbandoned, 2},
      {"Down F2", OutcomeSaved, 2},
      {"Down Down Esc", OutcomeAbandoned, 1},
      {"Up Up F2", OutcomeSaved, 1},
      {"Down Up Esc", OutcomeAbandoned, 1},
      // Neither letters, digits, other cursor keys nor other function keys do anything.
      {"\"a5\" Left Right Home F3 F10 Tab Space Esc", OutcomeAbandoned, 1},
      {"Down Shift-F2 Ctrl-F2 0x3C32 F2", OutcomeSaved, 2},  // F2 only as its whole code
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Keys);
    EXPECT_EQ(Menu(c.Keys), 0);
    EXPECT_EQ(::Setup.Outcome, c.Outcome);
    EXPECT_EQ(::Setup.CurrentItem, c.Item);
    // The menu ends with the names in the normal colours and the screen intact.
    grid::ExpectScreen(SettingsScreen("C:\\TN\\", "Same", "C:\\TS\\", "Same"));
    EXPECT_EQ(AttrAt(3, 5), 0x0F);
    EXPECT_EQ(AttrAt(3, 7), 0x0F);
  }
}

TEST_F(SettingsScreenTest, OnlyTheNameOfTheWaitingItemIsHighlighted) {
  struct Case {
    const char* Keys;
    int LitRow;
  } cases[] = {{"", 5}, {"Down", 7}, {"Down Down", 5}, {"Up", 7}, {"\"x\" Down", 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Keys);
    EXPECT_EQ(Menu(c.Keys), ExitScriptUsedUp);  // the script ends while the menu waits
    const int unlit_row = c.LitRow == 5 ? 7 : 5;
    for (int column = 3; column <= 20; ++column) {
      EXPECT_EQ(AttrAt(column, c.LitRow), 0x70) << column;  // black on light grey
      EXPECT_EQ(AttrAt(column, unlit_row), 0x0F) << column;
    }
    EXPECT_EQ(AttrAt(2, c.LitRow), 0x0F);
    EXPECT_EQ(AttrAt(21, c.LitRow), 0x0F);
    EXPECT_EQ(AttrAt(24, c.LitRow), 0x0F);
  }
}

TEST_F(SettingsScreenTest, EnterOpensTheItemsScreenAndTheMenuGoesOn) {
  struct Case {
    const char* Keys;
    int Item;
    std::string New1, New2;
  } cases[] = {
      // Esc in the entry screen: redrawn, unchanged, the menu still runs.
      {"Enter Esc Esc", 1, "Same", "Same"},
      {"Down Enter Esc F2", 2, "Same", "Same"},
      // Enter confirms the field as it stands, normalised.
      {"Enter Enter Esc", 1, "C:\\TN\\", "Same"},
      {"Down Enter Backspace Backspace Backspace \"fonts\" Enter F2", 2, "Same", "C:\\FONTS\\"},
      // Confirmed empty: an empty cell, not "Same".
      {"Enter Backspace Backspace Backspace Backspace Backspace Backspace Enter Esc", 1, "", "Same"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Keys);
    EXPECT_EQ(Menu(c.Keys), 0);
    EXPECT_EQ(::Setup.CurrentItem, c.Item);
    EXPECT_EQ(::Setup.NewSettings[1].str(), c.New1);
    EXPECT_EQ(::Setup.NewSettings[2].str(), c.New2);
    grid::ExpectScreen(SettingsScreen("C:\\TN\\", c.New1, "C:\\TS\\", c.New2));
    EXPECT_FALSE(CursorVisible());
  }
}

TEST_F(SettingsScreenTest, TheRedrawnScreenHighlightsTheSameItem) {
  EXPECT_EQ(Menu("Down Enter Esc"), ExitScriptUsedUp);
  grid::ExpectScreen(SettingsScreen("C:\\TN\\", "Same", "C:\\TS\\", "Same"));
  EXPECT_EQ(AttrAt(3, 7), 0x70);
  EXPECT_EQ(AttrAt(3, 5), 0x0F);
  EXPECT_EQ(::Setup.Outcome, OutcomeNone);
}

TEST_F(SettingsScreenTest, F1ShowsThePageOfTheHighlightedItem) {
  struct Case {
    const char* Keys;
    const char* Title;
  } cases[] = {
      {"F1", "Help - TN Directory Selection"},
      {"Down F1", "Help - TN Typeface Directory Selection"},
      {"Down Down F1", "Help - TN Directory Selection"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Keys);
    EXPECT_EQ(Menu(c.Keys), ExitScriptUsedUp);  // waiting inside the help page
    const int length = static_cast<int>(std::string(c.Title).size());
    EXPECT_EQ(fixture::ColumnOf(c.Title, 3), 40 - length / 2);
  }
  // After Esc in the help page the menu waits again, on the same item.
  EXPECT_EQ(Menu("Down F1 Esc Esc"), 0);
  EXPECT_EQ(::Setup.Outcome, OutcomeAbandoned);
  EXPECT_EQ(::Setup.CurrentItem, 2);
}

}  // namespace
