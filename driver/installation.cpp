#include "driver/installation.h"

#include <string>

#include "console/console.h"
#include "console/dos.h"
#include "console/leaf/text.h"
#include "console/probes.h"
#include "console/text_console.h"
#include "driver/setup_driver.h"
#include "driver/setup_state.h"
#include "expand/disk_set.h"
#include "expand/file_copy.h"
#include "screens/settings_screen.h"
#include "settings/settings_record.h"

namespace {

// How a directory is named to make-directory and change-directory: its text
// without the last character, whatever that is (C:\TN\ becomes C:\TN).
std::string WithoutLastCharacter(std::string_view directory) {
  return std::string(directory.substr(0, directory.empty() ? 0 : directory.size() - 1));
}

[[noreturn]] void ShowDiskFullScreen() {
  ClearScreen();
  WriteCentered(4, "The disk became full while expanding the program files.");
  WriteCentered(5, "After this program terminates, you will need to free some");
  WriteCentered(6, "hard disk space.  You may then run this program (DAZUROR) again.");
  WriteCentered(16, "Press C after having read the above instructions.");
  WaitForC();
  ClearScreen();
  EndRun();
}

[[noreturn]] void ShowErrorScreen(uint16_t status) {
  ClearScreen();
  WriteCentered(4, "An error has been reported while expanding the program files (" +
                       IntToText(static_cast<int16_t>(status)) + ").");
  WriteCentered(16, "Press C after having read the above.");
  WaitForC();
  ClearScreen();
  EndRun();
}

}  // namespace

void RunInstallation() {
  Setup.CurrentSettings[1] = Setup.ProgramDir;
  Setup.CurrentSettings[2] = Setup.TypefaceDir;

  // F2 and Esc alike lead on into the installation.
  DrawSettingsScreen();
  Setup.CurrentItem = 1;
  RunItemMenu();

  Setup.EditBuffer = Setup.ProgramDir;

  // Only the last level is made; an existing directory or any other failure
  // is ignored here and shows up later as the status of the copy or the
  // expansion.
  DosMakeDirectory(WithoutLastCharacter(Setup.EditBuffer));
  IgnoreStatus(IoResult());
  DosMakeDirectory(WithoutLastCharacter(Setup.TypefaceDir));
  IgnoreStatus(IoResult());

  ClearScreen();
  SetWindow(1, 3, 80, 3);
  if (CurrentDrive() > 1) {
    Setup.ExpandStatus = 0;  // run from a hard disk: the setup program stays where it is
  } else {
    CopyFile("ZERODUD.EXE", Setup.EditBuffer + "ZERODUD.EXE", Setup.ExpandStatus);
  }
  SetWindow(1, 1, 80, 25);

  if (Setup.ExpandStatus == 0) ExpandDiskSet(Setup.TypefaceDir, Setup.ExpandStatus);

  if (Setup.ExpandStatus == DosShortWrite) ShowDiskFullScreen();
  if (Setup.ExpandStatus != 0) ShowErrorScreen(Setup.ExpandStatus);

  ClearScreen();
  // A drive letter and colon in front select the drive first; either failure
  // ends the run.
  DosChangeDirectory(WithoutLastCharacter(Setup.EditBuffer));
  IoCheck();
  if (FileExists("PROFILE.TN")) {
    DosDelete("PROFILE.TN");
    IoCheck();
  }
  Setup.Outcome = OutcomeSaved;
  StoreSettingsRecord();
  // A disk image takes the installation now: when it cannot, the error
  // shows here, not a report of success over files that were not kept.
  if (Setup.Outcome == OutcomeSaved) {
    const DosStatus code = CommitDisks();
    if (code == DosShortWrite) ShowDiskFullScreen();
    if (code != DosOk) ShowErrorScreen(code);
  }
}
