// Hard-disk images as drive C, on images made by mkfs.fat, sfdisk and
// qemu-img: the DOS services do on them what they do on a folder drive
// (the same codes, the same tree, read back by mtools and checked by
// fsck.fat), a host file that cannot be written is a write-protected disk,
// a run that changes no file leaves the image as it was, and the drive's
// free bytes cap it as they cap a folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "console/dos.h"
#include "console/leaf/text.h"
#include "console/pc/dos/dos_machine.h"
#include "console/probes.h"
#include "disk_image_fixture.h"
#include "headless_fixture.h"
#include "install_fixture.h"

namespace {

using Results = std::vector<std::pair<std::string, uint16_t>>;

// The same DOS calls on any drive C: each call's code, and what the reads
// gave.
struct Script {
  Results Codes;
  std::string Read;
  std::string Current;
  bool Same = false;
  bool Exists[3] = {};
};

Script RunScript(const std::string& big) {
  Script s;
  const auto note = [&s](const std::string& what) { s.Codes.emplace_back(what, IoResult()); };
  DosFile file;
  DosMakeDirectory("C:\\TN");
  note("make directory");
  DosMakeDirectory("C:\\TN");
  note("make it again");
  DosMakeDirectory("C:\\NODIR\\X");
  note("make directory in a missing folder");
  DosCreate(file, "C:\\TN\\A.BIN");
  note("create");
  DosWrite(file, big.data(), static_cast<uint32_t>(big.size()));
  note("write");
  DosSeek(file, 100);
  DosWrite(file, "middle", 6);
  note("write in the middle");
  s.Same = DosSameFile("c:\\tn\\a.bin", file);
  DosClose(file);
  note("close");
  DosCreate(file, "README.TXT");
  DosWrite(file, "new", 3);
  DosClose(file);
  note("create over a file, write, close");
  for (const char* path : {"RO.TXT", "SUB", "NOPE"}) {
    DosOpenExisting(file, path);
    note(std::string("open ") + path);
    DosCreate(file, path);
    note(std::string("create ") + path);
    DosDelete(path);
    note(std::string("delete ") + path);
  }
  DosDelete("SUB\\NOTE.TXT");
  note("delete a file in a folder");
  DosChangeDirectory("C:\\TN");
  note("change directory");
  s.Current = DosCurrentDirectory();
  DosCreate(file, "b.txt");
  DosWrite(file, "bee", 3);
  DosClose(file);
  note("create with a lower-case name");
  DosOpenExisting(file, "\\tn\\a.bin");
  char buffer[110];
  s.Read.assign(buffer, DosRead(file, buffer, sizeof buffer, true));
  note("read");
  DosClose(file);
  s.Exists[0] = FileExists("C:\\TN\\B.TXT");
  s.Exists[1] = FileExists("RO.TXT");
  s.Exists[2] = FileExists("C:\\SUB\\NOTE.TXT");
  return s;
}

bool operator==(const Script& a, const Script& b) {
  return a.Codes == b.Codes && a.Read == b.Read && a.Current == b.Current && a.Same == b.Same &&
         std::equal(std::begin(a.Exists), std::end(a.Exists), std::begin(b.Exists));
}

class DiskImageDrive : public disks::DiskImageTest {
 protected:
  void SetUp() override {
    disks::DiskImageTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    elsewhere_ = folder_.Folder("elsewhere");
  }

  // The files every drive starts with: README.TXT, SUB\NOTE.TXT and the
  // read-only RO.TXT.
  void Fill(const std::string& drive) {
    Tool(drive, "mmd", "::SUB");
    Copy(drive, "Read me first.\r\n", "README.TXT");
    Copy(drive, "note", "SUB/NOTE.TXT");
    Copy(drive, "locked", "RO.TXT");
    Tool(drive, "mattrib", "+r ::RO.TXT");
  }

  PlatformConfig On(const std::string& drive) {
    PlatformConfig config;
    config.DriveRoots[2] = {drive};
    config.HostWorkingDirectory = elsewhere_;
    return config;
  }

  std::string elsewhere_;
  const std::string big_ = install::Noise(70000, 9);
};

// Raw FAT16 and FAT32 images, an MBR-partitioned disk and a fixed VHD of
// one: the same codes and the same tree as a folder drive.
TEST_F(DiskImageDrive, EveryServiceDoesWhatItDoesOnAFolder) {
  const std::string hd = folder_.Folder("hd");
  fixture::WriteFile(hd + "/README.TXT", "Read me first.\r\n");
  folder_.Folder("hd/SUB");
  fixture::WriteFile(hd + "/SUB/NOTE.TXT", "note");
  fixture::WriteFile(hd + "/RO.TXT", "locked");
  ::chmod((hd + "/RO.TXT").c_str(), 0444);
  Script on_folder;
  fixture::Run(On(hd), "", [&] { on_folder = RunScript(big_); });
  const auto tree = disks::HostTree(hd);

  struct Layout {
    const char* What;
    std::function<std::string(uint64_t&)> Make;
  };
  const std::vector<Layout> layouts = {
      {"raw FAT16",
       [&](uint64_t& offset) {
         offset = 0;
         return Format("fat16.img", 16 * 1024, "-F 16");
       }},
      {"raw FAT32",
       [&](uint64_t& offset) {
         offset = 0;
         return Format("fat32.img", 40 * 1024, "-F 32");
       }},
      {"MBR, FAT16 partition",
       [&](uint64_t& offset) { return Partitioned("mbr.img", 24, "start=2048, type=06\\n", "-F 16", offset); }},
      {"fixed VHD of an MBR disk",
       [&](uint64_t& offset) {
         const std::string raw = Partitioned("vhd.raw", 24, "start=2048, type=0e\\n", "-F 16", offset);
         Run(images::ToolPath("qemu-img") + " convert -f raw -O vpc -o subformat=fixed,force_size=on " + raw + " " +
             folder_ / "disk.vhd");
         return folder_ / "disk.vhd";
       }},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.What);
    uint64_t offset = 0;
    const std::string image = layout.Make(offset);
    const std::string drive = offset == 0 ? image : image + "@@" + std::to_string(offset);
    Fill(drive);
    Script on_image;
    ASSERT_EQ(fixture::Run(On(image), "", [&] { on_image = RunScript(big_); }), 0);
    EXPECT_EQ(on_image.Codes, on_folder.Codes);
    EXPECT_TRUE(on_image == on_folder);
    EXPECT_EQ(Fsck(image, offset), "");
    EXPECT_EQ(disks::HostTree(CopiedOut(image, offset)), tree);
  }
}

// A host file without write permission is a write-protected disk: it reads
// as before, every change fails with 150, and the file is never touched.
// A run that changes nothing — the start-up probe, a file read — leaves a
// writable image the very same file.
TEST_F(DiskImageDrive, AReadOnlyHostFileIsWriteProtectedAndANoChangeRunTouchesNothing) {
  const std::string image = Format("c.img", 16 * 1024, "-F 16");
  Fill(image);
  const std::string before = fixture::ReadFile(image);
  struct stat old {};
  ::stat(image.c_str(), &old);
  for (const bool writable : {false, true}) {
    SCOPED_TRACE(writable);
    ::chmod(image.c_str(), writable ? 0644 : 0444);
    Results codes;
    Text<1> drive;
    std::string read;
    fixture::Run(On(image), "", [&] {
      const auto note = [&codes](const std::string& what) { codes.emplace_back(what, IoResult()); };
      ChooseInstallDrive(drive);
      DosFile file;
      DosOpenExisting(file, "C:\\README.TXT");
      char buffer[4];
      read.assign(buffer, DosRead(file, buffer, 4, false));
      note("read");
      if (writable) return;
      DosWrite(file, "x", 1);
      note("write");
      DosClose(file);
      DosCreate(file, "NEW");
      note("create");
      DosDelete("README.TXT");
      note("delete");
      DosMakeDirectory("TN");
      note("make directory");
    });
    EXPECT_EQ(read, "Read");
    EXPECT_EQ(drive.str(), writable ? "C" : "");  // the probe file cannot be made on a write-protected disk
    if (!writable) {
      EXPECT_EQ(codes,
                (Results{{"read", 0}, {"write", 150}, {"create", 150}, {"delete", 150}, {"make directory", 150}}));
    }
    struct stat now {};
    ::stat(image.c_str(), &now);
    EXPECT_EQ(now.st_ino, old.st_ino);
    EXPECT_EQ(now.st_mtim.tv_nsec, old.st_mtim.tv_nsec);
    EXPECT_EQ(fixture::ReadFile(image), before);
  }
}

// TNSETUP_FREE_C caps an image as it caps a folder: writes past it are
// short, and a deletion gives its bytes back.
TEST_F(DiskImageDrive, TheFreeByteCapHoldsOnAnImage) {
  const std::string image = Format("c.img", 16 * 1024, "-F 16");
  PlatformConfig config = On(image);
  config.FreeBytes[DriveIndex('C')] = 5000;
  uint32_t first = 0, second = 0;
  uint16_t code = 0;
  fixture::Run(config, "", [&] {
    DosFile file;
    DosCreate(file, "A");
    first = DosWrite(file, big_.data(), 4000);
    second = DosWrite(file, big_.data(), 4000);
    code = IoResult();
    DosClose(file);
    DosDelete("A");
    DosCreate(file, "B");
    second += DosWrite(file, big_.data(), 5000);
    DosClose(file);
  });
  EXPECT_EQ(first, 4000u);
  EXPECT_EQ(second, 1000u + 5000u);
  EXPECT_EQ(code, 101);
  EXPECT_EQ(Fsck(image), "");
  EXPECT_EQ(disks::HostTree(CopiedOut(image)), (std::map<std::string, std::string>{{"B", big_.substr(0, 5000)}}));
}

}  // namespace
