#include "screens/entry_screens.h"

#include <string>
#include <vector>

#include "console/console.h"
#include "console/leaf/key_codes.h"
#include "console/leaf/text.h"
#include "console/line_editor.h"
#include "console/text_console.h"
#include "driver/setup_state.h"
#include "screens/help_overlay.h"

namespace {

constexpr int FieldRow = 14;
constexpr int FieldWidth = 28;
constexpr int LabelColumn = 6;

struct CentredLine {
  int Row;
  std::string Text;
};

// What sets one entry screen apart from the other.
struct EntryScreen {
  Text<28>& Directory;
  Text<28>& NewSetting;
  const char* Label;
  int FieldColumn;
  uint8_t HelpTopic;
  std::vector<CentredLine> Lines;  // top to bottom
};

void RunEntryScreen(const EntryScreen& screen) {
  ClearScreen();
  HideCursor();
  DrawFrame(1);
  for (const CentredLine& line : screen.Lines) WriteCentered(line.Row, line.Text);
  WriteAt(LabelColumn, FieldRow, screen.Label);
  Text<80> work;
  do {
    ShowCursor();
    // Every pass starts from the stored directory again: what was typed
    // before F1 is dropped once the help page closes.
    work = screen.Directory;
    // Only the first 21 of the field's 28 columns are blanked.
    WriteAt(screen.FieldColumn, FieldRow, Setup.PadText);
    WriteText(Setup.PadText);
    WriteText(Setup.PadText);
    EditLine(screen.FieldColumn, FieldRow, FieldWidth, work, Setup.LastKey);
    HideCursor();
    ShowHelp(screen.HelpTopic);
    HideCursor();
  } while (Setup.LastKey != KeyEsc && Setup.LastKey != KeyEnter);
  if (Setup.LastKey == KeyEnter) {
    // An empty field is stored empty, without normalisation.
    if (!work.empty()) work = NormalizeDirectory(work, FieldWidth);
    screen.NewSetting = work;
    screen.Directory = work;
  }
}

std::string PressConfirm() {
  return "Press  " + Setup.ConfirmGlyph + "  to confirm your directory and return to Main Menu.";
}

constexpr char PressEsc[] = "Press  Esc  to abandon directory selection and return to Main Menu.";

}  // namespace

void EditProgramDirectory() {
  RunEntryScreen({
      Setup.ProgramDir,
      Setup.NewSettings[1],
      "Tessalin Directory: ",
      27,
      HelpTopicProgramDirectory,
      {
          {2, "Directory Setup"},
          // The text names C:\TN\ whatever drive the default is on.
          {4, "The default directory for Tessalin is C:\\TN\\"},
          {5, "If this is acceptable, press the " + Setup.ConfirmGlyph + " key now."},
          {6, "You may choose another directory.  For more information on"},
          {7, "the subject of directories, please, consult your DOS manual."},
          {8, "Enter the directory path name that will contain the Tessalin files."},
          {22, PressConfirm()},
          {23, PressEsc},
      },
  });
}

void EditTypefaceDirectory() {
  RunEntryScreen({
      Setup.TypefaceDir,
      Setup.NewSettings[2],
      "New TN Typeface Directory: ",
      33,
      HelpTopicTypefaceDirectory,
      {
          {2, "Typeface Directory Setup"},
          {4, "Enter the directory path specification"},
          {5, "for the Tessalin Typefaces."},
          {8, "For more information on the subject of"},
          {9, "directories, please, consult your DOS manual."},
          {21, "Enter the directory path name that will contain the Tessalin Typefaces."},
          {22, PressConfirm()},
          {23, PressEsc},
      },
  });
}
