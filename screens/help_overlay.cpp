/*
 * Covers the text screen with one of two fixed pages and puts the old screen back on Esc. ShowHelp
 * can be called after every key, since it acts on Setup.LastKey alone to decide whether help was
 * asked for. The page follows from the topic or, for the menu, from Setup.CurrentItem, and
 * DrawPage then walks that page's constant table.
 */
#include "screens/help_overlay.h"

#include <span>

#include "console/console.h"
#include "console/leaf/key_codes.h"
#include "driver/setup_state.h"

namespace {

// A space in light grey on black.
constexpr uint16_t BlankCell = 0x0720;

// A line of a help page: at column, or centred on the row when column is 0.
struct PageLine {
  int Column;
  int Row;
  const char* Text;
};

constexpr PageLine ProgramDirectoryPage[] = {
    {0, 3, "Help - TN Directory Selection"},
    {0, 5, "Tessalin needs to know where it can find all necessary files."},
    {0, 6, "You may setup a default directory for Tessalin to use."},
    {0, 11, "Tessalin will CREATE and/or use your directory selection."},
    {3, 13, "Example: All Tessalin files on drive B: with no path."},
    {7, 14, "Use: B:\\"},
    {3, 16, "Example: All Tessalin files on drive C: in the utility directory"},
    {7, 17, "Use: C:\\UTILITY"},
    {0, 19, "See your DOS Manual for more information on paths and directories."},
    {0, 20, "Tessalin Setup will copy all necessary files to the directory"},
    {0, 21, "you select - after your confirmation."},
};

constexpr PageLine TypefaceDirectoryPage[] = {
    {0, 3, "Help - TN Typeface Directory Selection"},
    {0, 5, "Tessalin needs to know where it can find all typeface files."},
    {0, 6, "You may setup a default directory for Tessalin to use."},
    {0, 11, "Tessalin will CREATE and/or use your directory selection."},
    {3, 13, "Example: All Tessalin typeface files on drive B: with no path."},
    {7, 14, "Use: B:\\"},
    {3, 16, "Example: All Tessalin typeface files on drive C: in the utility directory"},
    {7, 17, "Use: C:\\UTILITY"},
    {0, 19, "See your DOS Manual for more information on paths and directories."},
};

void DrawPage(std::span<const PageLine> lines) {
  for (const PageLine& line : lines) {
    if (line.Column == 0) {
      WriteCentered(line.Row, line.Text);
    } else {
      WriteAt(line.Column, line.Row, line.Text);
    }
  }
}

}  // namespace

void DrawProgramDirectoryHelp() { DrawPage(ProgramDirectoryPage); }

void DrawTypefaceDirectoryHelp() { DrawPage(TypefaceDirectoryPage); }

void ShowHelp(uint8_t topic) {
  if (Setup.LastKey != KeyF1) return;
  ScreenCells saved;
  // The copy must be taken before the fill, which overwrites the cells that the caller expects
  // back.
  SaveScreenCells(Setup.VideoSegment, saved);
  FillScreenCells(Setup.VideoSegment, BlankCell);
  DrawFrame(1);
  WriteCentered(23, "Press Esc to Exit Help System");
  // At most one of the two flags is true: topic 0 with item 2 gives the typeface page, with item 1
  // the program page. Any other combination shows just the frame and the exit line.
  const bool typeface_page =
      topic == HelpTopicTypefaceDirectory || (topic == HelpTopicCurrentItem && Setup.CurrentItem == 2);
  const bool program_page =
      topic == HelpTopicProgramDirectory || (topic == HelpTopicCurrentItem && Setup.CurrentItem == 1);
  if (typeface_page) DrawTypefaceDirectoryHelp();
  if (program_page) DrawProgramDirectoryHelp();
  // Keys other than Esc are swallowed. If Esc stayed in LastKey, RunItemMenu would take it as
  // abandoning the setup and an entry screen would close, hence the reset after the loop.
  do {
    WaitKey();
  } while (Setup.LastKey != KeyEsc);
  // The closing Esc stays here: the caller sees F1 again.
  Setup.LastKey = KeyF1;
  RestoreScreenCells(Setup.VideoSegment, saved);
}
