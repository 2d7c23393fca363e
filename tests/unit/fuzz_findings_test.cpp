// Regression tests for what the fuzz targets (fuzz/) have found.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console/dos.h"
#include "headless_fixture.h"

namespace {

using fixture::ReadFile;
using fixture::TempFolder;
using fixture::WriteFile;

// A host link inside drive C that leads to a folder outside it: the change
// of directory used to follow it, so that the current directory of drive C
// lay outside the drive (fuzz target dos_path). It now fails with 3, as for
// a folder that is not there, and the current directory stays.
TEST(FuzzFindings, ChangeDirectoryNeverFollowsALinkOutOfTheDrive) {
  TempFolder drive, outside;
  drive.Folder("TN");
  WriteFile(outside / "TN.EXE", "outside");
  std::filesystem::create_directory_symlink(outside.Path(), drive / "OUT");
  std::filesystem::create_directory_symlink(outside.Path(), drive / "TN/UP");
  std::filesystem::create_directory_symlink(drive / "TN", drive / "INNER");  // stays inside: fine

  struct Step {
    const char* Path;
    uint16_t Code;
    const char* Current;
  };
  const std::vector<Step> steps = {
      {"C:\\OUT", DosPathNotFound, "C:\\"}, {"OUT", DosPathNotFound, "C:\\"}, {"C:\\TN\\UP", DosPathNotFound, "C:\\"},
      {"INNER", DosOk, "C:\\INNER"},        {"\\TN", DosOk, "C:\\TN"},        {"UP", DosPathNotFound, "C:\\TN"},
  };
  std::vector<uint16_t> codes;
  std::vector<std::string> current;
  uint16_t open_code = 0xFFFF;
  const int exit_code = fixture::Run(fixture::MachineOn(drive.Path()), "", [&] {
    for (const Step& step : steps) {
      DosChangeDirectory(step.Path);
      codes.push_back(IoResult());
      current.push_back(DosCurrentDirectory());
    }
    DosFile file;
    DosOpenExisting(file, "C:\\OUT\\TN.EXE");
    open_code = IoResult();
  });
  EXPECT_EQ(exit_code, 0);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(steps[i].Path);
    EXPECT_EQ(codes[i], steps[i].Code);
    EXPECT_EQ(current[i], steps[i].Current);
  }
  EXPECT_EQ(open_code, DosPathNotFound);
  EXPECT_EQ(ReadFile(outside / "TN.EXE"), "outside");
}

}  // namespace
