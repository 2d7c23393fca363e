// Faults of the file system under a folder drive as DOS would report them:
// a write-protected medium, a data error on reading, a file size limit and a
// full file system that fill the disk, and host links that stay inside
// their drive.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "console/dos.h"
#include "console/pc/dos/dos_machine.h"
#include "headless_fixture.h"
#include "support/test_data.h"

using fixture::Exists;
using fixture::ReadFile;
using fixture::TempFolder;
using fixture::WriteFile;

namespace {

using Results = std::vector<std::pair<std::string, uint16_t>>;

// The medium's flag, as a read-only host file system sets it at start.
TEST(FolderDriveFaultsTest, AWriteProtectedMediumReadsButRefusesEveryChange) {
  TempFolder hd;
  fixture::WriteDosFiles(hd);
  Results results;
  std::string read;
  uint32_t written = 99;
  fixture::Run(fixture::MachineOn(hd.Path()), "", [&] {
    Dos.Media[DriveIndex('C')][0]->WriteProtected = true;
    auto note = [&](const std::string& what) { results.emplace_back(what, IoResult()); };
    DosFile file;
    DosOpenExisting(file, "FILE.TXT");
    note("open");
    char buffer[4];
    read.assign(buffer, DosRead(file, buffer, 4, false));
    note("read");
    written = DosWrite(file, "abcd", 4);
    note("write");
    DosClose(file);
    note("close");
    DosOpenExisting(file, "RO.TXT");
    note("open read-only file");
    DosCreate(file, "NEW.TXT");
    note("create new");
    DosCreate(file, "FILE.TXT");
    note("create over existing");
    DosCreate(file, "NODIR\\NEW.TXT");
    note("create in missing folder");
    DosDelete("FILE.TXT");
    note("delete");
    DosDelete("MISSING.TXT");
    note("delete missing");
    DosMakeDirectory("NEWDIR");
    note("make directory");
    DosMakeDirectory("SUB");
    note("make existing directory");
    DosChangeDirectory("SUB");
    note("change directory");
  });
  const Results expected = {
      {"open", 0},
      {"read", 0},
      {"write", 150},
      {"close", 0},
      {"open read-only file", 5},
      {"create new", 150},
      {"create over existing", 150},
      {"create in missing folder", 3},
      {"delete", 150},
      {"delete missing", 2},
      {"make directory", 150},
      {"make existing directory", 5},
      {"change directory", 0},
  };
  EXPECT_EQ(results, expected);
  EXPECT_EQ(read, "0123");
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(ReadFile(hd / "FILE.TXT"), "0123456789");
  EXPECT_FALSE(Exists(hd / "NEW.TXT"));
  EXPECT_FALSE(Exists(hd / "NEWDIR"));
}

// /proc/self/mem is a regular file whose bytes at address 0 cannot be read
// or written: the host reports EIO, a true device error.
TEST(FolderDriveFaultsTest, AnInputOutputErrorIsADataErrorOnReadingAndAWriteFaultOnWriting) {
  PlatformConfig config = fixture::MachineOn("/proc/self");
  uint16_t read_code = 0, write_code = 0;
  fixture::Run(config, "", [&] {
    DosFile file;
    DosOpenExisting(file, "MEM");
    ASSERT_EQ(IoResult(), DosOk);
    char buffer[16];
    DosRead(file, buffer, sizeof buffer, true);
    read_code = IoResult();
    DosSeek(file, 0);
    DosWrite(file, "x", 1);
    write_code = IoResult();
  });
  EXPECT_EQ(read_code, DosDataError);
  EXPECT_EQ(write_code, DosWriteFault);
}

// The process's file size limit, with SIGXFSZ ignored so that the write
// fails with EFBIG: the disk is full.
TEST(FolderDriveFaultsTest, AFileSizeLimitIsAFullDisk) {
  TempFolder hd;
  struct rlimit before {};
  ::getrlimit(RLIMIT_FSIZE, &before);
  struct sigaction old_action {};
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &old_action);
  uint32_t first = 0, second = 0;
  uint16_t first_code = 0, second_code = 0;
  fixture::Run(fixture::MachineOn(hd.Path()), "", [&] {
    DosFile file;
    DosCreate(file, "BIG.DAT");
    IgnoreStatus(IoResult());
    struct rlimit limit = before;
    limit.rlim_cur = 10;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    first = DosWrite(file, "abcdefgh", 8);
    first_code = IoResult();
    second = DosWrite(file, "ijklmnop", 8);
    second_code = IoResult();
    ::setrlimit(RLIMIT_FSIZE, &before);
    DosClose(file);
  });
  ::sigaction(SIGXFSZ, &old_action, nullptr);
  EXPECT_EQ(first, 8u);
  EXPECT_EQ(first_code, DosOk);
  EXPECT_EQ(second, 2u);
  EXPECT_EQ(second_code, DosShortWrite);
  EXPECT_EQ(ReadFile(hd / "BIG.DAT"), "abcdefghij");
}

// A file system of 1 MiB, in a mount namespace of the test's own: the copy's
// 30,000-byte blocks are written into a created file, which gathers them
// past its first 256 KiB, until one is short. It is the very write that a
// plain write() of the same blocks finds short, with the same bytes taken.
TEST(FolderDriveFaultsTest, AFullFileSystemShortensTheWriteThatMeetsIt) {
  TempFolder gathered, plain;
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tmpfs", gathered.Path().c_str(), "tmpfs", 0, "size=1m") != 0 ||
      ::mount("tmpfs", plain.Path().c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "this machine refuses mounts (needs root)";
  }
  constexpr uint32_t Block = 30000;
  const std::string data = test_data::Noise(Block, 1);
  // (block, bytes taken) of the first short write, and the bytes in all.
  auto plain_writes = [&] {
    const int fd = ::open((plain / "OUT.BIN").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::pair<uint32_t, uint32_t> shortened{0, 0};
    for (uint32_t block = 0;; ++block) {
      uint32_t done = 0;
      ssize_t put = 0;
      while (done < Block && (put = ::write(fd, data.data() + done, Block - done)) > 0)
        done += static_cast<uint32_t>(put);
      if (done < Block) {
        shortened = {block, done};
        break;
      }
    }
    ::close(fd);
    return shortened;
  };
  std::pair<uint32_t, uint32_t> dos_short{0, 0};
  uint16_t code = 0;
  fixture::Run(fixture::MachineOn(gathered.Path()), "", [&] {
    DosFile file;
    DosCreate(file, "OUT.BIN");
    ASSERT_EQ(IoResult(), DosOk);
    for (uint32_t block = 0;; ++block) {
      const uint32_t done = DosWrite(file, data.data(), Block);
      code = IoResult();
      if (done < Block) {
        dos_short = {block, done};
        break;
      }
    }
    DosClose(file);
  });
  const auto plain_short = plain_writes();
  EXPECT_EQ(code, DosShortWrite);
  EXPECT_EQ(dos_short, plain_short);
  EXPECT_GT(dos_short.first, 9u) << "the disk filled before any write was gathered";
  EXPECT_TRUE(fixture::ReadFile(gathered / "OUT.BIN") == fixture::ReadFile(plain / "OUT.BIN"));
  ::umount(gathered.Path().c_str());
  ::umount(plain.Path().c_str());
}

TEST(FolderDriveFaultsTest, ALinkThatStaysInsideItsDriveIsTheFileItNames) {
  TempFolder hd, outside;
  WriteFile(hd / "REAL.EXE", "real");
  hd.Folder("SUB");
  WriteFile(hd / "SUB/DEEP.TXT", "deep");
  WriteFile(outside / "SECRET.TXT", "secret");
  std::filesystem::create_symlink("REAL.EXE", hd / "TN.EXE");
  std::filesystem::create_symlink("SUB/DEEP.TXT", hd / "DEEP.TXT");
  std::filesystem::create_symlink("TN.EXE", hd / "CHAIN.EXE");  // link to a link
  std::filesystem::create_symlink(outside / "SECRET.TXT", hd / "OUT.TXT");
  std::filesystem::create_symlink("MISSING.TXT", hd / "DANGLING.TXT");
  std::filesystem::create_symlink("SUB", hd / "DIRLINK");
  Results results;
  fixture::Run(fixture::MachineOn(hd.Path()), "", [&] {
    for (const char* name : {"TN.EXE", "DEEP.TXT", "CHAIN.EXE", "OUT.TXT", "DANGLING.TXT", "DIRLINK"}) {
      DosFile file;
      DosOpenExisting(file, name);
      const uint16_t code = IoResult();
      char buffer[8];
      const uint32_t got = file.IsOpen() ? DosRead(file, buffer, sizeof buffer, true) : 0;
      results.emplace_back(std::string(name) + " " + std::string(buffer, got), code);
    }
    DosFile file;
    DosCreate(file, "DEEP.TXT");  // through the link: the target is emptied and written
    DosWrite(file, "new", 3);
    DosClose(file);
    results.emplace_back("create through a link", IoResult());
    DosCreate(file, "OUT.TXT");
    results.emplace_back("create over a link out", IoResult());
    DosDelete("CHAIN.EXE");
    results.emplace_back("delete a link", IoResult());
    DosDelete("OUT.TXT");
    results.emplace_back("delete a link out", IoResult());
  });
  const Results expected = {
      {"TN.EXE real", 0},   {"DEEP.TXT deep", 0},     {"CHAIN.EXE real", 0},        {"OUT.TXT ", 5},
      {"DANGLING.TXT ", 5}, {"DIRLINK ", 5},          {"create through a link", 0}, {"create over a link out", 5},
      {"delete a link", 0}, {"delete a link out", 5},
  };
  EXPECT_EQ(results, expected);
  EXPECT_EQ(ReadFile(hd / "SUB/DEEP.TXT"), "new");
  EXPECT_FALSE(std::filesystem::is_symlink(hd / "CHAIN.EXE"));  // the link is gone...
  EXPECT_EQ(ReadFile(hd / "TN.EXE"), "real");                   // ...what it named is not
  EXPECT_EQ(ReadFile(outside / "SECRET.TXT"), "secret");
}

}  // namespace
