/*
 * Runs the setup from start to end: StartUp fills the shared Setup record and prepares the screen,
 * RunSetup chooses a mode by the files present, and the outcome left in Setup selects the closing
 * report. StartUp must come first, since the file tests and screens use the names, directories and
 * colours it sets. RunSetup finishes in EndRun, which the installation's error screens also use.
 */
#include "driver/setup_driver.h"

#include "console/console.h"
#include "console/dos.h"
#include "console/leaf/ascii.h"
#include "console/leaf/key_codes.h"
#include "console/probes.h"
#include "console/text_console.h"
#include "driver/installation.h"
#include "driver/setup_state.h"
#include "screens/settings_screen.h"
#include "settings/settings_record.h"

void StartUp() {
  // The console never acts on Ctrl-Break: the platform delivers it as a key.
  for (std::size_t slot = 0; slot <= 3; ++slot) {
    Setup.CurrentSettings[slot] = "";
    Setup.NewSettings[slot] = "Same";
  }
  ChooseInstallDrive(Setup.InstallDrive);
  Setup.ProgramDir = Setup.InstallDrive + ":\\TN\\";
  Setup.TypefaceDir = Setup.InstallDrive + ":\\TS\\";
  Setup.ProductFile = "TN.EXE";
  Setup.PadText = "       ";
  Setup.ConfirmGlyph = "\x11\xC4\xD9";
  DetectVideo(Setup.VideoSegment);
  Setup.NormalAttr = 15;
  Setup.HighlightAttr = 480;
  SetTextMode(Setup.VideoSegment == 0xB000 ? 2 : 3);
  Setup.Outcome = OutcomeNone;
  // Set after SetTextMode, which puts the startup attribute back. NormalAttr packs both colours:
  // 15 / 32 gives background 0 and 15 & 31 gives text colour 15.
  SetTextBackground(Setup.NormalAttr / 32);
  SetTextColor(Setup.NormalAttr & 31);
  ClearScreen();
  HideCursor();
  while (KeyWaiting()) WaitKey();  // keys typed before start never reach a screen
}

namespace {

void RunConfigure() {
  LoadSettingsRecord();
  SetTextBackground(Setup.NormalAttr / 32);
  SetTextColor(Setup.NormalAttr & 31);
  ClearScreen();
  HideCursor();
  DrawSettingsScreen();
  Setup.CurrentItem = 1;
  RunItemMenu();
  if (Setup.Outcome == OutcomeSaved) StoreSettingsRecord();
  // A disk image holding TN.EXE takes the record now: when it cannot, the
  // record was not stored.
  if (Setup.Outcome == OutcomeSaved && CommitDisks() != DosOk) Setup.Outcome = OutcomeNoProduct;
}

void ShowFinalReport() {
  SetTextBackground(0);
  SetTextColor(15);
  ClearScreen();
  const std::string& product = Setup.ProductFile.str();
  switch (Setup.Outcome) {
    case OutcomeNoProduct:
      WriteCentered(7, "The file " + product + " is not in the current directory.");
      WriteCentered(9, "In order to setup " + product + " be sure " + "ZERODUD.EXE and");
      WriteCentered(10, product + " or " + "TN" + ".PRG, are in the same directory.");
      break;
    case OutcomeSaved:
      WriteCentered(11, "Your selections have been setup in " + product);
      WriteCentered(22, "\x01  Enjoy The Power Of Software!  \x02");
      break;
    case OutcomeAbandoned:
      WriteCentered(7, "Returning to DOS");
      WriteCentered(9, "No changes were made to " + product);
      WriteCentered(11, "\x01  Have a nice day!  \x02");
      break;
    default: break;
  }
}

}  // namespace

void RunSetup() {
  StartUp();
  // TN.EXE is looked for first, so a directory holding both it and the archives is configured, not
  // installed again. DescribeSetup repeats these tests and must keep their order.
  if (FileExists(Setup.ProductFile)) {
    Setup.Mode = ModeConfigure;
    RunConfigure();
  } else if (FileExists("TN1.PRG") || FileExists("TNA.PRG")) {
    Setup.Mode = ModeInstall;
    RunInstallation();
  } else {
    Setup.Mode = ModeReport;
    Setup.Outcome = OutcomeNoProduct;
  }
  ShowFinalReport();
  EndRun();
}

void WaitForC() {
  while (true) {
    WaitKey();
    if (AsciiUpper(KeyChar(Setup.LastKey)) == 'C') return;
  }
}

void EndRun() {
  MoveCursor(1, 24);
  ShowCursor();
  // The code is 0 after the installation's error screens too, so main.cpp looks at
  // Setup.ExpandStatus to tell a failed copy or expansion from a normal end.
  DosExit(0);
}
