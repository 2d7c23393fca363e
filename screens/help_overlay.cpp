#include "screens/help_overlay.h"

#include <array>

#include "console/console.h"
#include "console/key_codes.h"
#include "console/pc/pc_screen.h"
#include "driver/setup_state.h"

namespace {

constexpr int kCells = 2000;
// A space in light grey on black.
constexpr uint16_t kBlankCell = 0x0720;

}  // namespace

void DrawProgramDirectoryHelp() {
  WriteCentered(3, "Help - TN Directory Selection");
  WriteCentered(5, "Tessalin needs to know where it can find all necessary files.");
  WriteCentered(6, "You may setup a default directory for Tessalin to use.");
  WriteCentered(11, "Tessalin will CREATE and/or use your directory selection.");
  WriteAt(3, 13, "Example: All Tessalin files on drive B: with no path.");
  WriteAt(7, 14, "Use: B:\\");
  WriteAt(3, 16, "Example: All Tessalin files on drive C: in the utility directory");
  WriteAt(7, 17, "Use: C:\\UTILITY");
  WriteCentered(19, "See your DOS Manual for more information on paths and directories.");
  WriteCentered(20, "Tessalin Setup will copy all necessary files to the directory");
  WriteCentered(21, "you select - after your confirmation.");
}

void DrawTypefaceDirectoryHelp() {
  WriteCentered(3, "Help - TN Typeface Directory Selection");
  WriteCentered(5, "Tessalin needs to know where it can find all typeface files.");
  WriteCentered(6, "You may setup a default directory for Tessalin to use.");
  WriteCentered(11, "Tessalin will CREATE and/or use your directory selection.");
  WriteAt(3, 13, "Example: All Tessalin typeface files on drive B: with no path.");
  WriteAt(7, 14, "Use: B:\\");
  WriteAt(3, 16, "Example: All Tessalin typeface files on drive C: in the utility directory");
  WriteAt(7, 17, "Use: C:\\UTILITY");
  WriteCentered(19, "See your DOS Manual for more information on paths and directories.");
}

void ShowHelp(uint8_t topic) {
  if (Setup.LastKey != KeyF1) return;
  uint8_t* buffer = ScreenBufferAt(Setup.VideoSegment);
  std::array<uint16_t, kCells> saved;
  // Save and blank in one pass; a cell is one word, character low.
  for (int i = 0; i < kCells; ++i) {
    saved[i] = static_cast<uint16_t>(buffer[2 * i] | buffer[2 * i + 1] << 8);
    buffer[2 * i] = static_cast<uint8_t>(kBlankCell & 0xFF);
    buffer[2 * i + 1] = static_cast<uint8_t>(kBlankCell >> 8);
  }
  DrawFrame(1);
  WriteCentered(23, "Press Esc to Exit Help System");
  const bool typeface_page = topic == HelpTopicTypefaceDirectory ||
                             (topic == HelpTopicCurrentItem && Setup.CurrentItem == 2);
  const bool program_page = topic == HelpTopicProgramDirectory ||
                            (topic == HelpTopicCurrentItem && Setup.CurrentItem == 1);
  if (typeface_page) DrawTypefaceDirectoryHelp();
  if (program_page) DrawProgramDirectoryHelp();
  do {
    WaitKey();
  } while (Setup.LastKey != KeyEsc);
  // The closing Esc stays here: the caller sees F1 again.
  Setup.LastKey = KeyF1;
  for (int i = 0; i < kCells; ++i) {
    buffer[2 * i] = static_cast<uint8_t>(saved[i] & 0xFF);
    buffer[2 * i + 1] = static_cast<uint8_t>(saved[i] >> 8);
  }
  ScreenTouched();
}
