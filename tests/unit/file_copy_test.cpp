#include "expand/file_copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "console/dos.h"
#include "console/dos_memory.h"
#include "console/pc/machine/pc_screen.h"
#include "console/text_console.h"
#include "driver/setup_state.h"
#include "install_fixture.h"

namespace {

using fixture::Exists;
using fixture::ReadFile;
using fixture::ScreenRow;
using fixture::WriteFile;

// The setup program on the diskette in drive A, drive C with \TN.
class Copy : public install::DisketteTest {
 protected:
  Copy() : DisketteTest({"disk"}, {"TN"}) {}

  // Copies in a fresh run; the screen stays for inspection.
  uint16_t RunCopy(const std::string& source, const std::string& target) {
    uint16_t status = 0xFFFF;
    EXPECT_EQ(fixture::Run(config_, "",
                           [&] {
                             ::Setup.PadText = "       ";
                             CopyFile(source, target, status);
                             free_after_ = MemAvail();
                           }),
              0);
    return status;
  }

  const std::string disk_ = disks_[0];
  uint32_t free_after_ = 0;
};

constexpr char ProgressLine[] = "                 Copying: ZERODUD.EXE      To: C:\\TN\\ZERODUD.EXE";

TEST_F(Copy, CopiesWholeFilesInBlocks) {
  // Empty, below one block, one block exactly, and three blocks with a short
  // last one.
  for (const std::size_t size : {0u, 1u, 30000u, 65000u}) {
    SCOPED_TRACE(size);
    const std::string bytes = install::Noise(size, 7);
    WriteFile(disk_ + "/ZERODUD.EXE", bytes);
    WriteFile(hd_ + "/TN/ZERODUD.EXE", "an older copy, longer than some of the new ones");
    EXPECT_EQ(RunCopy("ZERODUD.EXE", "C:\\TN\\ZERODUD.EXE"), 0);
    EXPECT_EQ(ReadFile(hd_ + "/TN/ZERODUD.EXE"), bytes);
    EXPECT_EQ(ReadFile(disk_ + "/ZERODUD.EXE"), bytes);
    // The line end comes first, the progress line stays without one.
    EXPECT_EQ(ScreenRow(1), "");
    EXPECT_EQ(ScreenRow(2), ProgressLine);
    EXPECT_EQ(ScreenRow(3), "");
    EXPECT_EQ(free_after_, 150000u);
  }
}

TEST_F(Copy, ProgressLinePadsOrCutsTheSourceName) {
  // The sources do not exist: the line is shown before the open fails.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"AB", "                 Copying: AB              To: C:\\X"},
      {"ABC", "                 Copying: ABC              To: C:\\X"},
      {"A:\\SOME\\DEEP\\SETUP.EXE", "                 Copying: A:\\SOME\\DEEP\\SETUTo: C:\\X"},
  };
  for (const auto& [source, line] : cases) {
    SCOPED_TRACE(source);
    EXPECT_NE(RunCopy(source, "C:\\X"), 0);
    EXPECT_EQ(ScreenRow(2), line);
  }
}

TEST_F(Copy, OpenAndCreateFailuresLeaveTargetAlone) {
  WriteFile(disk_ + "/ZERODUD.EXE", "program");
  WriteFile(hd_ + "/TN/ZERODUD.EXE", "older");
  EXPECT_EQ(RunCopy("NOSUCH.EXE", "C:\\TN\\ZERODUD.EXE"), DosFileNotFound);
  EXPECT_EQ(ReadFile(hd_ + "/TN/ZERODUD.EXE"), "older");
  EXPECT_EQ(ScreenRow(3), "") << "no failure line for an open";

  EXPECT_EQ(RunCopy("ZERODUD.EXE", "C:\\NO\\DIR\\ZERODUD.EXE"), DosPathNotFound);
  EXPECT_EQ(ScreenRow(3), "");
  EXPECT_EQ(ReadFile(disk_ + "/ZERODUD.EXE"), "program");

  // Every open asks for writing too, so a read-only source cannot be copied.
  ::chmod((disk_ + "/ZERODUD.EXE").c_str(), 0444);
  std::filesystem::remove(hd_ + "/TN/ZERODUD.EXE");
  EXPECT_EQ(RunCopy("ZERODUD.EXE", "C:\\TN\\ZERODUD.EXE"), DosAccessDenied);
  EXPECT_FALSE(Exists(hd_ + "/TN/ZERODUD.EXE"));
}

TEST_F(Copy, FullDiskDeletesThePartialTarget) {
  const std::string bytes = install::Noise(65000, 8);
  WriteFile(disk_ + "/ZERODUD.EXE", bytes);
  config_.FreeBytes[2] = 40000;
  EXPECT_EQ(RunCopy("ZERODUD.EXE", "C:\\TN\\ZERODUD.EXE"), DosShortWrite);
  EXPECT_FALSE(Exists(hd_ + "/TN/ZERODUD.EXE"));
  EXPECT_EQ(ReadFile(disk_ + "/ZERODUD.EXE"), bytes);
  EXPECT_EQ(ScreenRow(2), ProgressLine);
  EXPECT_EQ(ScreenRow(3), "        Not able to copy: ZERODUD.EXE to C:\\TN\\ZERODUD.EXE");
  EXPECT_EQ(ScreenRow(4), "");
  EXPECT_EQ(free_after_, 150000u);

  // In the installation's one-row window the line ends scroll both lines
  // away again.
  uint16_t status = 0;
  fixture::Run(config_, "", [&] {
    ::Setup.PadText = "       ";
    SetWindow(1, 3, 80, 3);
    CopyFile("ZERODUD.EXE", "C:\\TN\\ZERODUD.EXE", status);
  });
  EXPECT_EQ(status, DosShortWrite);
  EXPECT_EQ(ScreenRow(3), "");
  EXPECT_FALSE(Exists(hd_ + "/TN/ZERODUD.EXE"));
}

TEST_F(Copy, CopyOntoItselfKeepsTheSource) {
  const std::string bytes = install::Noise(40000, 9);
  WriteFile(disk_ + "/ZERODUD.EXE", bytes);
  for (const std::string target : {"ZERODUD.EXE", "A:\\ZERODUD.EXE", "a:zerodud.exe", "A:\\.\\ZERODUD.EXE"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(RunCopy("ZERODUD.EXE", target), 0);
    EXPECT_EQ(ReadFile(disk_ + "/ZERODUD.EXE"), bytes);
    EXPECT_EQ(install::Listing(disk_), (std::vector<std::string>{"ZERODUD.EXE"}));
  }
  // A second name for the same file on the host is the same file.
  ASSERT_EQ(::link((disk_ + "/ZERODUD.EXE").c_str(), (hd_ + "/TN/ZERODUD.EXE").c_str()), 0);
  EXPECT_EQ(RunCopy("ZERODUD.EXE", "C:\\TN\\ZERODUD.EXE"), 0);
  EXPECT_EQ(ReadFile(disk_ + "/ZERODUD.EXE"), bytes);
}

TEST_F(Copy, NoMemoryForTheBufferGivesOne) {
  WriteFile(disk_ + "/ZERODUD.EXE", "program");
  config_.HeapBytes = 29999;
  EXPECT_EQ(RunCopy("ZERODUD.EXE", "C:\\TN\\ZERODUD.EXE"), 1);
  EXPECT_FALSE(Exists(hd_ + "/TN/ZERODUD.EXE"));
  EXPECT_EQ(free_after_, 29999u);
}

}  // namespace
