// Files at DOS's size limit. Every DOS size and position is 32-bit, so a
// host file of 4 GiB or more is there but cannot be used (like a read-only
// one), and no write takes a file past 4 GiB - 1. The files are sparse, so
// that they cost nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "console/dos.h"
#include "console/probes.h"
#include "driver/setup_state.h"
#include "expand/archive_expansion.h"
#include "expand/file_copy.h"
#include "install_fixture.h"
#include "settings/settings_record.h"

using fixture::Exists;
using fixture::TempFolder;

namespace {

constexpr uint64_t GiB = uint64_t{1} << 30;
constexpr uint64_t Limit = 0xFFFFFFFF;  // the last size a DOS file can have

// A sparse file of size bytes holding bytes at offset.
void SparseFile(const std::string& path, uint64_t size, uint64_t offset = 0, const std::string& bytes = "") {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)), static_cast<ssize_t>(bytes.size()));
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  ::close(fd);
}

std::string ReadAt(const std::string& path, uint64_t offset, std::size_t count) {
  std::string bytes(count, '\0');
  const int fd = ::open(path.c_str(), O_RDONLY);
  const ssize_t got = ::pread(fd, bytes.data(), count, static_cast<off_t>(offset));
  ::close(fd);
  bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
  return bytes;
}

TEST(DosLargeFilesTest, AHostFileOfFourGiBOrMoreIsThereButCannotBeUsed) {
  struct Case {
    uint64_t Size;
    uint16_t Open;
  };
  const std::vector<Case> cases = {
      {Limit, DosOk},
      {4 * GiB, DosAccessDenied},
      {4 * GiB + 100, DosAccessDenied},
      {5 * GiB, DosAccessDenied},
      {8 * GiB - 1, DosAccessDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Size);
    TempFolder hd;
    SparseFile(hd / "BIG.DAT", c.Size, c.Size - 5, "tail!");
    uint16_t open_code = 0xFFFF;
    bool exists = false, at_end_after_seek = false;
    uint32_t size = 0;
    std::string tail;
    fixture::Run(fixture::MachineOn(hd.Path()), "", [&] {
      exists = FileExists("BIG.DAT");
      DosFile file;
      DosOpenExisting(file, "BIG.DAT");
      open_code = IoResult();
      if (!file.IsOpen()) return;
      size = DosFileSize(file);
      DosSeek(file, size - 5);
      char bytes[8];
      tail.assign(bytes, DosRead(file, bytes, sizeof bytes, true));
      at_end_after_seek = DosAtEnd(file);
      IgnoreStatus(IoResult());
    });
    EXPECT_EQ(open_code, c.Open);
    EXPECT_EQ(exists, c.Open == DosOk);
    if (c.Open == DosOk) {
      EXPECT_EQ(size, Limit);
      EXPECT_EQ(tail, "tail!");
      EXPECT_TRUE(at_end_after_seek);
    }
  }
}

// Such a file can still be emptied by a create, or deleted.
TEST(DosLargeFilesTest, AFileOfFourGiBOrMoreCanBeEmptiedOrDeleted) {
  TempFolder hd;
  SparseFile(hd / "EMPTIED.DAT", 5 * GiB);
  SparseFile(hd / "GONE.DAT", 5 * GiB);
  std::vector<uint16_t> codes;
  fixture::Run(fixture::MachineOn(hd.Path()), "", [&] {
    DosFile file;
    DosCreate(file, "EMPTIED.DAT");
    codes.push_back(IoResult());
    DosClose(file);
    DosDelete("GONE.DAT");
    codes.push_back(IoResult());
  });
  EXPECT_EQ(codes, (std::vector<uint16_t>{DosOk, DosOk}));
  EXPECT_EQ(std::filesystem::file_size(hd / "EMPTIED.DAT"), 0u);
  EXPECT_FALSE(Exists(hd / "GONE.DAT"));
}

// As on a full disk: the bytes up to the limit are written, the rest not.
TEST(DosLargeFilesTest, AWriteThatWouldPassFourGiBMinusOneIsShort) {
  struct Case {
    const char* Label;
    bool Create;
    uint32_t At;
    std::string Bytes;
    uint32_t Written;
    uint16_t Code;
  };
  const std::vector<Case> cases = {
      {"a new file, up to the last byte", true, 0xFFFFFFF0, std::string(15, 'a'), 15, DosOk},
      {"a new file, past the last byte", true, 0xFFFFFFF0, std::string(32, 'b'), 15, DosShortWrite},
      {"an existing file, past the last byte", false, 0xFFFFFFFE, "cdef", 1, DosShortWrite},
      {"at the last size", false, 0xFFFFFFFF, "g", 0, DosShortWrite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    TempFolder hd;
    SparseFile(hd / "FILE.DAT", c.Create ? 7 : c.At, 0, "content");
    uint32_t written = 0, position = 0;
    uint16_t code = 0xFFFF;
    fixture::Run(fixture::MachineOn(hd.Path()), "", [&] {
      DosFile file;
      if (c.Create) {
        DosCreate(file, "FILE.DAT");
      } else {
        DosOpenExisting(file, "FILE.DAT");
      }
      ASSERT_EQ(IoResult(), DosOk);
      DosSeek(file, c.At);
      written = DosWrite(file, c.Bytes.data(), static_cast<uint32_t>(c.Bytes.size()));
      code = IoResult();
      position = DosFilePosition(file);
      DosClose(file);
    });
    EXPECT_EQ(written, c.Written);
    EXPECT_EQ(code, c.Code);
    EXPECT_EQ(position, c.At + c.Written);
    const uint64_t size = std::filesystem::file_size(hd / "FILE.DAT");
    EXPECT_EQ(size, c.Written > 0 ? uint64_t{c.At} + c.Written : (c.Create ? 0 : c.At));
    EXPECT_EQ(ReadAt(hd / "FILE.DAT", c.At, 64), c.Bytes.substr(0, c.Written));
  }
}

// The work of an installation meets such files as DOS would: the copy and
// the expansion fail with their open's code, the product executable's
// settings can be neither loaded nor stored, and nothing is written.
TEST(DosLargeFilesTest, TheCopyTheExpansionAndTheSettingsRecordRefuseThem) {
  TempFolder temp;
  const std::string disk = temp.Folder("disk"), hd = temp.Folder("hd");
  temp.Folder("hd/TN");
  temp.Folder("hd/TS");
  SparseFile(disk + "/ZERODUD.EXE", 4 * GiB + 100, 0, "MZ");
  // Members that fit below 100 bytes, and a hole past 4 GiB.
  SparseFile(disk + "/TNA.PRG", 4 * GiB + 40, 0, install::Member("FIRST.TXT", "first"));
  // The only signature lies past 4 GiB; the buffer of 60,000 bytes is no
  // divisor of 2^32.
  const std::string record = "314AR" + std::string(1, 6) + "C:\\XX\\";
  SparseFile(temp / "TN.EXE", 8 * GiB - 1, 5 * GiB, record);
  const std::string start = "MZ start of the program";
  {
    const int fd = ::open((temp / "TN.EXE").c_str(), O_WRONLY);
    ASSERT_EQ(::pwrite(fd, start.data(), start.size(), 0), static_cast<ssize_t>(start.size()));
    ::close(fd);
  }
  PlatformConfig config = install::DisketteMachine({disk}, hd);
  config.DriveRoots[3] = {temp.Path()};
  config.HeapBytes = 60000;
  uint16_t copy = 0xFFFF, expansion = 0xFFFF;
  int32_t signature = 0;
  uint8_t load_outcome = 0, store_outcome = 0;
  fixture::Run(config, "", [&] {
    ::Setup.PadText = "       ";
    CopyFile("ZERODUD.EXE", "C:\\TN\\ZERODUD.EXE", copy);
    ExpandArchive("A:TNA.PRG", "C:\\TN\\", "C:\\TS\\", expansion);
    DosChangeDirectory("D:\\");
    IgnoreStatus(IoResult());
    signature = FindSignature("TN.EXE", "314AR", false);
    ::Setup.ProductFile = "TN.EXE";
    ::Setup.Outcome = 0;
    LoadSettingsRecord();
    load_outcome = ::Setup.Outcome;
    ::Setup.Outcome = 0;
    ::Setup.ProgramDir = "C:\\NEWDIR\\";
    StoreSettingsRecord();
    store_outcome = ::Setup.Outcome;
  });
  EXPECT_EQ(copy, DosAccessDenied);
  EXPECT_EQ(expansion, 1);  // an archive that cannot be opened
  EXPECT_EQ(signature, -1);
  EXPECT_EQ(load_outcome, OutcomeNoProduct);
  EXPECT_EQ(store_outcome, OutcomeNoProduct);
  EXPECT_TRUE(install::Listing(hd + "/TN").empty());
  EXPECT_TRUE(install::Listing(hd + "/TS").empty());
  EXPECT_EQ(ReadAt(temp / "TN.EXE", 0, start.size()), start);
  EXPECT_EQ(ReadAt(temp / "TN.EXE", 5 * GiB, record.size()), record);
  EXPECT_EQ(std::filesystem::file_size(temp / "TN.EXE"), 8 * GiB - 1);
}

}  // namespace
