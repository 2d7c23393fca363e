// The drive and file probes the program asks before it chooses its mode.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "console/dos.h"
#include "console/pc/dos/dos_machine.h"
#include "console/probes.h"
#include "headless_fixture.h"

using fixture::Exists;
using fixture::TempFolder;
using fixture::WriteFile;

namespace {

// Case does not matter in a name, but the read-only file, the folder, the missing file and the one
// asked for on drive A all count as absent. The seventh answer is not a probe: it is true when the
// failed ones left IoResult at 0.
TEST(ProbesTest, FileExistsNeedsAFileThatOpensForWriting) {
  TempFolder hd;
  WriteFile(hd / "TN.EXE", "x");
  WriteFile(hd / "RO.EXE", "x");
  ::chmod((hd / "RO.EXE").c_str(), 0444);
  hd.Folder("DIR.EXE");
  PlatformConfig config = fixture::MachineOn(hd.Path());
  config.DriveRoots[0] = {""};
  std::vector<bool> answers;
  fixture::Run(config, "", [&] {
    for (const char* name : {"TN.EXE", "tn.exe", "RO.EXE", "DIR.EXE", "NONE.EXE", "A:TN.EXE"}) {
      answers.push_back(FileExists(name));
    }
    answers.push_back(IoResult() == 0);  // nothing left pending
  });
  EXPECT_EQ(answers, (std::vector<bool>{true, true, false, false, false, false, true}));
}

TEST(ProbesTest, ChooseInstallDrive) {
  struct Case {
    char Current;
    // D and U are kept when current; A and B below them, and V and Z above, give way to C.
    const char* Expected;
  } cases[] = {{'A', "C"}, {'B', "C"}, {'C', "C"}, {'D', "D"}, {'U', "U"}, {'V', "C"}, {'Z', "C"}};
  for (const Case& c : cases) {
    TempFolder hd, here;
    PlatformConfig config;
    config.DriveRoots[2] = {hd.Path()};
    config.DriveRoots[DriveIndex(c.Current)] = {here.Path()};
    if (c.Current == 'C') config.DriveRoots[2] = {here.Path()};
    // The host's working directory is the root of the drive under test, which makes that drive the
    // current one.
    config.HostWorkingDirectory = here.Path();
    Text<1> drive;
    fixture::Run(config, "", [&] { ChooseInstallDrive(drive); });
    EXPECT_EQ(drive.str(), c.Expected) << c.Current;
  }
}

TEST(ProbesTest, ChooseInstallDriveLeavesNoProbeFileBehind) {
  TempFolder hd;
  // A leftover file of this name must neither keep C from being chosen nor outlive the call.
  WriteFile(hd / "%%TMP%%.%%%", "stale");
  Text<1> drive;
  fixture::Run(fixture::MachineOn(hd.Path()), "", [&] { ChooseInstallDrive(drive); });
  EXPECT_EQ(drive.str(), "C");
  EXPECT_FALSE(Exists(hd / "%%TMP%%.%%%"));
}

TEST(ProbesTest, ChooseInstallDriveWithoutAWritableDriveC) {
  TempFolder hd, d;
  for (bool c_missing : {true, false}) {
    PlatformConfig config;
    // D is current and has a folder in both rounds, yet the expected answer is empty: D does not
    // stand in for a C that is missing or read-only.
    config.DriveRoots[3] = {d.Path()};
    config.HostWorkingDirectory = d.Path();
    if (!c_missing) {
      config.DriveRoots[2] = {hd.Path()};
      ::chmod(hd.Path().c_str(), 0555);
    }
    // Starting from X shows that the call itself empties the drive, since an untouched one would
    // fail.
    Text<1> drive = "X";
    fixture::Run(config, "", [&] { ChooseInstallDrive(drive); });
    ::chmod(hd.Path().c_str(), 0755);
    // As root the host lets any folder take a file, so only a missing
    // drive C can be shown everywhere.
    if (c_missing || ::geteuid() != 0) {
      EXPECT_EQ(drive.str(), "") << c_missing;
    }
  }
}

TEST(ProbesTest, HasSecondDisketteCountsTheDisketteDrives) {
  TempFolder hd, a, b;
  struct Case {
    // Drive B alone already counts as a second diskette drive; drive A alone does not.
    bool DriveA, DriveB, Expected;
  } cases[] = {{false, false, false}, {true, false, false}, {true, true, true}, {false, true, true}};
  for (const Case& c : cases) {
    PlatformConfig config = fixture::MachineOn(hd.Path());
    if (c.DriveA) config.DriveRoots[0] = {a.Path()};
    if (c.DriveB) config.DriveRoots[1] = {b.Path()};
    // Starts as the wrong answer, so a run that ends before the probe fails the case.
    bool answer = !c.Expected;
    uint16_t word = 0;
    fixture::Run(config, "", [&] {
      answer = HasSecondDiskette();
      word = EquipmentWord();
    });
    EXPECT_EQ(answer, c.Expected);
    // Bit 0 of the equipment word tells whether there is a diskette drive at all, so it is set for
    // A alone too, where the answer above is false.
    EXPECT_EQ((word & 1) != 0, c.DriveA || c.DriveB);
  }
}

}  // namespace
