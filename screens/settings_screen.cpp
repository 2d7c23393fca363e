/*
 * Draws the table of current and new settings and runs the menu over its two items. Each pass of
 * the menu highlights one name, waits for a key and acts on Setup.LastKey: it moves
 * Setup.CurrentItem, opens an entry screen or sets Setup.Outcome, which ends the loop. The menu
 * draws only the highlighted name, so the table has to be on display before it starts.
 */
#include "screens/settings_screen.h"

#include "console/console.h"
#include "console/leaf/key_codes.h"
#include "console/text_console.h"
#include "driver/setup_state.h"
#include "screens/entry_screens.h"
#include "screens/help_overlay.h"

// The index is the item number and also selects the entries of CurrentSettings and NewSettings, so
// the order here must match theirs.
const std::array<SettingsItem, 4> ItemTable = {{
    {0, 0, ""},
    {3, 5, "Tessalin Directory"},
    {3, 7, "Typeface Directory"},
    {0, 0, ""},
}};

namespace {

constexpr char Bar[] = "\xB3";
constexpr char TopJunction[] = "\xC2";
constexpr char BottomJunction[] = "\xC1";
// Columns of the table: names, CURRENT SETTINGS, NEW SETTINGS, and the two
// bars between them.
constexpr int CurrentColumn = 24;
// A value of 28 characters from column 24 ends on 51, the second bar; from column 53 it ends on
// 80.
constexpr int NewColumn = 53;
constexpr int FirstBar = 22;
constexpr int SecondBar = 51;

}  // namespace

void DrawSettingsScreen() {
  WriteCentered(1, "Tessalin 1.00 Setup");
  DrawFrame(2);
  WriteAt(3, 3, "ITEM");
  WriteAt(CurrentColumn, 3, "CURRENT SETTINGS");
  WriteAt(NewColumn, 3, "NEW SETTINGS");
  DrawRule(4);
  DrawRule(6);
  DrawRule(8);
  for (int row = 3; row <= 7; ++row) {
    WriteAt(FirstBar, row, Bar);
    WriteAt(SecondBar, row, Bar);
  }
  // Junctions go on after the frame, rules and bars, because they replace cells those have already
  // drawn.
  WriteAt(FirstBar, 2, TopJunction);
  WriteAt(SecondBar, 2, TopJunction);
  WriteAt(FirstBar, 8, BottomJunction);
  WriteAt(SecondBar, 8, BottomJunction);
  // The values come last: a full-length value covers the bar or the frame
  // side behind it.
  for (std::size_t item = 1; item <= 2; ++item) {
    const SettingsItem& entry = ItemTable[item];
    WriteAt(entry.Column, entry.Row, entry.Name);
    WriteAt(CurrentColumn, entry.Row, Setup.CurrentSettings[item]);
    WriteAt(NewColumn, entry.Row, Setup.NewSettings[item]);
  }
  WriteCentered(17, "Select ITEM to setup with \x19 or \x18 and confirm with " + Setup.ConfirmGlyph);
  WriteCentered(19, "Press F1 for HELP.");
  WriteCentered(21, "Press F2 to save NEW SETTINGS and Exit.");
  WriteCentered(22, "Press Esc to abandon NEW SETTINGS and Exit.");
}

void RunItemMenu() {
  // An outcome left from earlier work would end the loop after a single key.
  Setup.Outcome = OutcomeNone;
  do {
    const SettingsItem& entry = ItemTable[static_cast<uint8_t>(Setup.CurrentItem)];  // 1 or 2
    WriteHighlighted(entry.Column, entry.Row, entry.Name, Setup.HighlightAttr);
    WaitKey();
    // Unhighlighting also puts the normal colours back for what follows.
    WriteHighlighted(entry.Column, entry.Row, entry.Name, Setup.NormalAttr);
    // The name is already back in normal colours, so the screen that help saves and restores holds
    // no highlight; the next pass draws it again.
    ShowHelp(HelpTopicCurrentItem);
    switch (Setup.LastKey) {
      case KeyF2: Setup.Outcome = OutcomeSaved; break;
      case KeyUp:
        // The step comes first and then the wrap: from item 1 the count reaches 0 and becomes 2.
        if (--Setup.CurrentItem == 0) Setup.CurrentItem = 2;
        break;
      case KeyDown:
        if (++Setup.CurrentItem == 3) Setup.CurrentItem = 1;
        break;
      // The entry screen changes LastKey, but the switch has already chosen its case, so an Esc
      // there does not abandon the menu.
      case KeyEnter: EditItem(); break;
      case KeyEsc: Setup.Outcome = OutcomeAbandoned; break;
      default:  // F1 after its help page, and every other key
        break;
    }
  } while (Setup.Outcome == OutcomeNone);
}

void EditItem() {
  ClearScreen();
  HideCursor();
  if (Setup.CurrentItem == 1) {
    EditProgramDirectory();
  } else if (Setup.CurrentItem == 2) {
    EditTypefaceDirectory();
  }
  // The entry screen leaves its text on display, and DrawSettingsScreen does not clear it.
  ClearScreen();
  HideCursor();
  DrawSettingsScreen();
}
