// Dynamic and differencing VHDs read and written in place, on images that
// qemu-img made and that the test support's plain writer made (other block
// sizes, differencing chains), read back by qemu-img and by the support's
// plain reader: the same disk as the field's tools see, writes that land
// where they were aimed, parents never changed, and refusals that name
// what is wrong.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "console/pc/drives/disk/vhd_disk_bytes.h"
#include "disk_image_fixture.h"
#include "support/vhd_writer.h"

namespace {

// A disk of sectors, each holding its number and a pattern, with runs of
// zero sectors that a dynamic VHD leaves out.
std::string PatternDisk(std::size_t bytes) {
  std::string raw(bytes, '\0');
  for (std::size_t sector = 0; sector * 512 < bytes; ++sector) {
    if (sector % 4096 >= 1024 && sector % 4096 < 3072) continue;
    for (std::size_t i = 0; i < 512; ++i) raw[sector * 512 + i] = static_cast<char>((sector * 7 + i * 13) % 251);
  }
  return raw;
}

struct Change {
  uint64_t Offset;
  std::size_t Count;
};

class VhdDiskBytesTest : public disks::DiskImageTest {
 protected:
  std::unique_ptr<VhdDiskBytes> Open(const std::string& path, bool writable, std::string& error) {
    fd_ = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    EXPECT_GE(fd_, 0) << path;
    return VhdDiskBytes::Open(fd_, path, writable, error);
  }
  void TearDown() override {
    if (fd_ >= 0) ::close(fd_);
  }

  // The disk through the program's reader.
  static std::string ReadAll(VhdDiskBytes& disk) {
    std::string bytes(disk.Size(), '\0');
    EXPECT_EQ(disk.Read(0, bytes.data(), bytes.size()), DosOk);
    return bytes;
  }

  // The disk as qemu-img converts it to raw.
  std::string QemuRaw(const std::string& image) {
    const std::string raw = folder_ / "qemu.raw";
    Run(images::ToolPath("qemu-img") + " convert -f vpc -O raw " + image + " " + raw);
    return fixture::ReadFile(raw);
  }

  // Writes that start and end inside sectors, cross blocks, and reach
  // blocks the image does not have yet, each applied to expected too.
  static void Scribble(VhdDiskBytes& disk, std::string& expected, uint32_t block_bytes) {
    const uint64_t size = disk.Size();
    const std::vector<Change> changes = {
        {0, 512},
        {1000, 3000},
        {block_bytes - 700, 1400},
        {uint64_t{1024} * 512 + 17, 70000},  // into the zeros left out
        {size - 3 * uint64_t{block_bytes} / 2, 2 * uint64_t{block_bytes} > size ? 512 : block_bytes * 2 / 2},
        {size - 100, 100},
    };
    std::size_t round = 0;
    for (const Change& change : changes) {
      std::string bytes(change.Count, '\0');
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + (i + round) % 26);
      ++round;
      ASSERT_EQ(disk.Write(change.Offset, bytes.data(), bytes.size()), DosOk) << change.Offset;
      expected.replace(change.Offset, change.Count, bytes);
    }
  }

  int fd_ = -1;
};

TEST_F(VhdDiskBytesTest, ReadsAndWritesDynamicVhdsAsQemuReadsThem) {
  const std::string raw = PatternDisk(12 * 1024 * 1024);
  fixture::WriteFile(folder_ / "disk.raw", raw);
  struct Case {
    std::string Name;
    uint32_t BlockBytes;
  };
  const std::vector<Case> cases = {{"qemu.vhd", 2 * 1024 * 1024},
                                   {"b4k.vhd", 4096},
                                   {"b64k.vhd", 65536},
                                   {"b1m.vhd", 1024 * 1024},
                                   {"b1536.vhd", 1536}};
  Run(images::ToolPath("qemu-img") + " convert -f raw -O vpc " + folder_ / "disk.raw" + " " + folder_ / "qemu.vhd");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = folder_ / c.Name;
    if (c.Name != "qemu.vhd") fixture::WriteFile(path, vhd::Dynamic(raw, c.BlockBytes, vhd::NewId()));
    const bool qemu_reads = c.BlockBytes % 4096 == 0;  // QEMU takes block sizes of whole pages alone
    std::string expected;
    ASSERT_TRUE(vhd::Flatten(path, expected, expected)) << expected;
    if (qemu_reads) {
      EXPECT_EQ(expected, QemuRaw(path));
    }
    std::string error;
    {
      std::unique_ptr<VhdDiskBytes> disk = Open(path, true, error);
      ASSERT_NE(disk, nullptr) << error;
      EXPECT_EQ(disk->DiskType(), VhdDynamic);
      ASSERT_EQ(ReadAll(*disk), expected);
      Scribble(*disk, expected, c.BlockBytes);
      ASSERT_EQ(ReadAll(*disk), expected);
      ASSERT_EQ(disk->Flush(), DosOk);
    }
    ::close(fd_);
    fd_ = -1;
    std::string flat;
    ASSERT_TRUE(vhd::Flatten(path, flat, error)) << error;
    EXPECT_EQ(flat, expected);
    if (qemu_reads) {
      EXPECT_EQ(QemuRaw(path), expected);
      EXPECT_NE(Output(images::ToolPath("qemu-img") + " info " + path).find("file format: vpc"), std::string::npos);
    }
    const std::string file = fixture::ReadFile(path);
    EXPECT_EQ(file.substr(0, 8), "conectix");
    EXPECT_EQ(file.substr(file.size() - 512), file.substr(0, 512)) << "the footer moved to the end, unchanged";
    std::unique_ptr<VhdDiskBytes> again = Open(path, false, error);
    ASSERT_NE(again, nullptr) << error;
    EXPECT_EQ(ReadAll(*again), expected);
    EXPECT_EQ(again->Write(0, "x", 1), DosWriteProtected);
    ::close(fd_);
    fd_ = -1;
  }
}

// A chain of three: a dynamic base from qemu-img, a differencing child
// over it and a grandchild over the child, each finding its parent by
// another locator. Reads give the grandchild's disk; writes go into it
// alone.
TEST_F(VhdDiskBytesTest, ReadsThroughParentsAndWritesIntoTheChildAlone) {
  const std::size_t size = 8 * 1024 * 1024;
  std::string raw0 = PatternDisk(size);
  fixture::WriteFile(folder_ / "base.raw", raw0);
  Run(images::ToolPath("qemu-img") + " convert -f raw -O vpc -o force_size=on " + folder_ / "base.raw" + " " +
      folder_ / "base.vhd");
  std::string raw1 = raw0, raw2;
  for (std::size_t at = 0; at < size; at += 300000) raw1.replace(at, 700, std::string(700, 'C'));
  raw2 = raw1;
  for (std::size_t at = 1000; at < size; at += 1500000) raw2.replace(at, 5000, std::string(5000, 'G'));
  std::filesystem::create_directories(folder_ / "kids");
  const std::string base = folder_ / "base.vhd", child = folder_ / "kids/child.vhd";
  const std::string grandchild = folder_ / "grandchild.vhd";
  fixture::WriteFile(child, vhd::Differencing(raw1, raw0, fixture::ReadFile(base), 65536, vhd::NewId(),
                                              {"..\\base.vhd", "", "", "base.vhd"}));
  fixture::WriteFile(grandchild, vhd::Differencing(raw2, raw1, fixture::ReadFile(child), 2 * 1024 * 1024, vhd::NewId(),
                                                   {"", child, "file://localhost" + child, ""}));
  const std::string base_before = fixture::ReadFile(base), child_before = fixture::ReadFile(child);
  std::string expected = raw2, error;
  {
    std::unique_ptr<VhdDiskBytes> disk = Open(grandchild, true, error);
    ASSERT_NE(disk, nullptr) << error;
    EXPECT_EQ(disk->DiskType(), VhdDifferencing);
    ASSERT_EQ(ReadAll(*disk), raw2);
    Scribble(*disk, expected, 2 * 1024 * 1024);
    ASSERT_EQ(ReadAll(*disk), expected);
    ASSERT_EQ(disk->Flush(), DosOk);
  }
  std::string flat;
  ASSERT_TRUE(vhd::Flatten(grandchild, flat, error)) << error;
  EXPECT_EQ(flat, expected);
  EXPECT_EQ(fixture::ReadFile(base), base_before);
  EXPECT_EQ(fixture::ReadFile(child), child_before);
  EXPECT_EQ(QemuRaw(base), raw0);
}

TEST_F(VhdDiskBytesTest, RefusesBrokenChainsAndTablesWithWhatIsWrong) {
  const std::string raw = PatternDisk(2 * 1024 * 1024);
  const std::string base = folder_ / "base.vhd", other = folder_ / "other.vhd";
  fixture::WriteFile(base, vhd::Dynamic(raw, 65536, vhd::NewId()));
  fixture::WriteFile(other, vhd::Dynamic(raw, 65536, vhd::NewId()));
  const auto child = [&](const std::string& name, const std::string& relative) {
    fixture::WriteFile(folder_ / name, vhd::Differencing(raw, raw, fixture::ReadFile(base), 65536, vhd::NewId(),
                                                         {relative, "", "", ""}));
    return std::string(folder_ / name);
  };
  std::string past_end = vhd::Dynamic(raw, 65536, vhd::NewId());
  past_end.resize(past_end.size() - 70000);
  past_end += past_end.substr(0, 512);
  fixture::WriteFile(folder_ / "short.vhd", past_end);
  std::string bad_header = vhd::Dynamic(raw, 65536, vhd::NewId());
  bad_header[512 + 100] ^= 1;
  fixture::WriteFile(folder_ / "header.vhd", bad_header);
  struct Case {
    std::string Path, Error;
  };
  const std::vector<Case> cases = {
      {child("lost.vhd", ".\\gone.vhd"),
       "is a differencing VHD whose parent is missing: there is no " + folder_ / "gone.vhd"},
      {child("wrong.vhd", ".\\other.vhd"), "is a differencing VHD whose parent " + folder_ / "other.vhd" +
                                               " is not the disk it was made from: its unique id is another"},
      {folder_ / "short.vhd", "is a dynamic VHD whose block table points past the end of the file (block "},
      {folder_ / "header.vhd", "is a dynamic VHD that has a dynamic disk header whose checksum is wrong"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    std::string error;
    EXPECT_EQ(Open(c.Path, false, error), nullptr);
    EXPECT_EQ(error.substr(0, c.Error.size()), c.Error);
    ::close(fd_);
    fd_ = -1;
  }
  // A parent that QEMU holds to write is refused; one it only reads is shared.
  const std::string kid = child("kid.vhd", ".\\base.vhd");
  for (const bool writes : {true, false}) {
    SCOPED_TRACE(writes);
    const std::string flags = writes ? "" : "-r ";
    FILE* holder = ::popen((images::ToolPath("qemu-io") + " -f vpc " + flags + base + " >/dev/null 2>&1").c_str(), "w");
    ASSERT_NE(holder, nullptr);
    struct stat info {};
    ASSERT_EQ(::stat(base.c_str(), &info), 0);
    const std::string inode = std::to_string(info.st_ino);
    for (int i = 0; i < 500 && Output("grep -c ':" + inode + " ' /proc/locks") == "0\n"; ++i) ::usleep(10000);
    std::string error;
    std::unique_ptr<VhdDiskBytes> disk = Open(kid, false, error);
    if (writes) {
      EXPECT_EQ(disk, nullptr);
      EXPECT_EQ(error, "is a differencing VHD whose parent " + base +
                           " is in use by another program, which holds a lock on it");
    } else {
      EXPECT_NE(disk, nullptr) << error;
    }
    disk.reset();
    ::close(fd_);
    fd_ = -1;
    std::fputs("quit\n", holder);
    ::pclose(holder);
  }
}

}  // namespace
