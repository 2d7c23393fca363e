// The run as a whole: start-up, the choice of mode and the report screens.
#include <gtest/gtest.h>

#include "console/pc/dos/dos_machine.h"
#include "driver/setup_driver.h"
#include "driver/setup_state.h"
#include "headless_fixture.h"

using fixture::ColumnOf;
using fixture::Exists;
using fixture::ScreenRow;
using fixture::TempFolder;
using fixture::WriteFile;

namespace {

// The key script is replayed while RunSetup runs on the given machine; the number handed back is
// the fixture's, which the tests below compare with 0.
int RunSetupOn(const PlatformConfig& config, const std::string& keys) {
  return fixture::Run(config, keys, [] { RunSetup(); });
}

TEST(SetupDriverTest, AnEmptyFolderGivesTheMissingProductReport) {
  TempFolder hd;
  EXPECT_EQ(RunSetupOn(fixture::MachineOn(hd.Path()), ""), 0);  // no key is read
  EXPECT_EQ(ColumnOf("The file TN.EXE is not in the current directory.", 7), 16);
  EXPECT_EQ(ColumnOf("In order to setup TN.EXE be sure ZERODUD.EXE and", 9), 16);
  EXPECT_EQ(ColumnOf("TN.EXE or TN.PRG, are in the same directory.", 10), 18);
  for (int row : {1, 2, 3, 4, 5, 6, 8, 11, 12, 24, 25}) EXPECT_EQ(ScreenRow(row), "") << row;
  EXPECT_EQ(Screen.CursorColumn, 1);
  EXPECT_EQ(Screen.CursorRow, 24);
  EXPECT_TRUE(CursorVisible());
  EXPECT_EQ(fixture::AttrAt(16, 7), 0x0F);
}

TEST(SetupDriverTest, TheProductExecutableWinsOverTheArchives) {
  TempFolder hd;
  WriteFile(hd / "TN.EXE", "no signature here");
  WriteFile(hd / "TN1.PRG", "");
  EXPECT_EQ(RunSetupOn(fixture::MachineOn(hd.Path()), "Esc"), 0);
  EXPECT_EQ(ColumnOf("Returning to DOS", 7), 32);
  EXPECT_EQ(ColumnOf("No changes were made to TN.EXE", 9), 25);
  EXPECT_EQ(ColumnOf("\u263A  Have a nice day!  \u263B", 11), 29);
  EXPECT_FALSE(Exists(hd / "TN"));  // nothing was installed
}

TEST(SetupDriverTest, EitherArchiveChoosesTheInstallation) {
  for (const char* archive : {"TN1.PRG", "TNA.PRG"}) {
    TempFolder hd;
    WriteFile(hd / archive, "");
    RunSetupOn(fixture::MachineOn(hd.Path()), "F2 \"c\"");
    EXPECT_TRUE(Exists(hd / "TN")) << archive;  // the installation made its directories
    EXPECT_TRUE(Exists(hd / "TS")) << archive;
  }
}

TEST(SetupDriverTest, KeysTypedBeforeStartAreDiscarded) {
  TempFolder hd;
  WriteFile(hd / "TN.EXE", "no signature here");
  // Were the F2 to reach the menu, the store would fail and give the
  // missing product report.
  EXPECT_EQ(RunSetupOn(fixture::MachineOn(hd.Path()), "+F2 +Enter Esc"), 0);
  EXPECT_EQ(ColumnOf("Returning to DOS", 7), 32);
}

TEST(SetupDriverTest, DefaultDirectoriesFollowTheInstallDrive) {
  struct Case {
    bool DriveC;
    char Current;
    const char* Program;
    const char* Typeface;
  } cases[] = {
      {true, 'C', "C:\\TN\\", "C:\\TS\\"},
      {true, 'D', "D:\\TN\\", "D:\\TS\\"},
      {false, 'D', ":\\TN\\", ":\\TS\\"},  // drive C takes no file: no letter
  };
  for (const Case& c : cases) {
    TempFolder hd, here;
    PlatformConfig config;
    if (c.DriveC) config.DriveRoots[2] = {hd.Path()};
    config.DriveRoots[DriveIndex(c.Current)] = {here.Path()};
    config.HostWorkingDirectory = here.Path();
    RunSetupOn(config, "");
    EXPECT_EQ(::Setup.ProgramDir.str(), c.Program);
    EXPECT_EQ(::Setup.TypefaceDir.str(), c.Typeface);
  }
}

}  // namespace
