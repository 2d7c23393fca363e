// The one-line field: appending at the end, Backspace and Left, the width
// limit, and the three keys that end the edit.
#include <gtest/gtest.h>

#include <string>

#include "console/leaf/key_codes.h"
#include "console/line_editor.h"
#include "console/pc/machine/pc_screen.h"
#include "console/text_console.h"
#include "driver/setup_state.h"
#include "headless_fixture.h"

namespace {

struct EditCase {
  const char* Name;
  std::string Initial;
  std::string Keys;  // key script
  std::string Text;  // the text afterwards
  KeyCode Key;       // what ended the edit
};

class LineEditorTest : public ::testing::Test {
 protected:
  // Edits text in a field at column 27 of row 14, 28 wide, with keys.
  int Edit(Text<80>& text, const std::string& keys) {
    return fixture::Run(fixture::MachineOn(folder_.Path()), keys, [&] {
      ::Setup.LastKey = 0;
      EditLine(27, 14, 28, text, ::Setup.LastKey);
    });
  }

  fixture::TempFolder folder_;
};

// The field's 28 cells and the cell behind it, as code page 437 bytes.
std::string FieldCells() {
  std::string cells;
  for (int column = 27; column <= 55; ++column) cells += static_cast<char>(fixture::CharAt(column, 14));
  return cells;
}

std::string Padded(const std::string& text) { return text + std::string(29 - text.size(), ' '); }

TEST_F(LineEditorTest, KeysAndTheTextTheyLeave) {
  const std::string thirty(30, 'Q');
  const EditCase cases[] = {
      {"enter keeps the text", "C:\\TN\\", "Enter", "C:\\TN\\", KeyEnter},
      {"letters append as typed", "", "\"c:fonts\" Enter", "c:fonts", KeyEnter},
      {"backspace removes the last", "AB", "Backspace Enter", "A", KeyEnter},
      {"left deletes like backspace", "AB", "Left Left Left \"z\" Enter", "z", KeyEnter},
      {"backspace on empty does nothing", "", "Backspace Backspace \"x\" Enter", "x", KeyEnter},
      {"esc keeps what was typed", "C:\\", "\"TS\" Esc", "C:\\TS", KeyEsc},
      {"f1 ends at once", "C:\\", "\"A\" F1", "C:\\A", KeyF1},
      {"30 letters keep 28", "", "\"" + thirty + "\" Enter", std::string(28, 'Q'), KeyEnter},
      {"full field takes a letter after backspace", "", "\"" + thirty + "\" Backspace \"z\" \"y\" Enter",
       std::string(27, 'Q') + "z", KeyEnter},
      {"keys without a character are ignored", "ab", "Right Home End Del Ins Up Down F2 Tab Ctrl-H PgUp Enter", "ab",
       KeyEnter},
      {"space and bytes from 127 up count as printable", "", "Space 0x0E7F 0x0084 0x00E1 Enter", " \x7F\x84\xE1",
       KeyEnter},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Text<80> text = c.Initial;
    EXPECT_EQ(Edit(text, c.Keys), 0);
    EXPECT_EQ(text.str(), c.Text);
    EXPECT_EQ(::Setup.LastKey, c.Key);
    // The field shows the text, the cursor waits right behind it.
    EXPECT_EQ(FieldCells(), Padded(c.Text));
    EXPECT_EQ(Screen.CursorColumn, 27 + static_cast<int>(c.Text.size()));
    EXPECT_EQ(Screen.CursorRow, 14);
  }
}

TEST_F(LineEditorTest, ThirtyLettersFillColumns27To54) {
  Text<80> text;
  // The script runs out while the editor waits: the field as it stands then.
  EXPECT_EQ(Edit(text, "\"" + std::string(30, 'm') + "\""), ExitScriptUsedUp);
  EXPECT_EQ(text.str(), std::string(28, 'm'));
  for (int column = 27; column <= 54; ++column) EXPECT_EQ(fixture::CharAt(column, 14), 'm') << column;
  EXPECT_EQ(fixture::CharAt(55, 14), ' ');
  EXPECT_EQ(fixture::CharAt(26, 14), ' ');
  EXPECT_EQ(Screen.CursorColumn, 55);
}

TEST_F(LineEditorTest, BackspaceBlanksTheCellAndMovesTheCursorThere) {
  Text<80> text = "AB";
  EXPECT_EQ(Edit(text, "Backspace"), ExitScriptUsedUp);
  EXPECT_EQ(text.str(), "A");
  EXPECT_EQ(fixture::CharAt(27, 14), 'A');
  EXPECT_EQ(fixture::CharAt(28, 14), ' ');
  EXPECT_EQ(Screen.CursorColumn, 28);
}

TEST_F(LineEditorTest, ALongerStartingTextCanOnlyBeShortened) {
  const std::string start(30, 'L');
  struct Case {
    std::string Keys;
    std::string Text;
  } cases[] = {
      {"\"x\" Enter", start},                                    // shown whole, letters ignored
      {"Backspace Backspace \"x\" Enter", start.substr(0, 28)},  // 28 left: still full
      {"Backspace Backspace Backspace \"x\" Enter", start.substr(0, 27) + "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Keys);
    Text<80> text = start;
    EXPECT_EQ(Edit(text, c.Keys), 0);
    EXPECT_EQ(text.str(), c.Text);
    EXPECT_EQ(Screen.CursorColumn, 27 + static_cast<int>(c.Text.size()));
  }
  // Shown whole: 30 cells from column 27.
  Text<80> text = start;
  EXPECT_EQ(Edit(text, ""), ExitScriptUsedUp);
  EXPECT_EQ(fixture::CharAt(56, 14), 'L');
  EXPECT_EQ(fixture::CharAt(57, 14), ' ');
}

}  // namespace
