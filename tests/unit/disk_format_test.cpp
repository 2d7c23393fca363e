// The disk a host file holds, by its format: raw, fixed, dynamic and
// differencing VHD natively, QEMU's formats through qemu-nbd, on images
// made by qemu-img and read back by it: the same bytes as qemu-img
// convert gives, writes that qemu-img sees with qemu-img check clean,
// qcow2 backing files read through and never written, the server gone
// when the disk goes and when its process is killed; and every refusal
// one line that names what the file is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "console/pc/drives/disk/disk_format.h"
#include "console/pc/drives/disk/qemu_nbd_disk.h"
#include "disk_image_fixture.h"
#include "support/vhd_writer.h"

namespace {

// A disk of a few MiB with data in some places and zeros between.
std::string Pattern(std::size_t bytes, char seed) {
  std::string raw(bytes, '\0');
  for (std::size_t at = 0; at < bytes; at += 3 * 65536) {
    for (std::size_t i = 0; i < 20000 && at + i < bytes; ++i)
      raw[at + i] = static_cast<char>(static_cast<std::size_t>(seed) + i % 97);
  }
  return raw;
}

// A process is gone, or a zombie nobody waits for.
bool Gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

class DiskFormatTest : public disks::DiskImageTest {
 protected:
  void TearDown() override { Close(); }

  bool Open(const std::string& path, bool writable, std::string& error) {
    Close();
    fd_ = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    EXPECT_GE(fd_, 0) << path;
    return OpenDiskFormat(fd_, path, writable, disk_, info_, error);
  }
  void Close() {
    disk_.reset();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  std::string ReadAll() {
    std::string bytes(disk_->Size(), '\0');
    EXPECT_EQ(disk_->Read(0, bytes.data(), bytes.size()), DosOk);
    return bytes;
  }
  std::string Qemu(const std::string& arguments, int* status = nullptr) {
    return Output(images::ToolPath("qemu-img") + " " + arguments, status);
  }
  // The disk as qemu-img converts it.
  std::string QemuRaw(const std::string& image) {
    const std::string raw = folder_ / "qemu.raw";
    std::filesystem::remove(raw);
    Qemu("convert -O raw " + image + " " + raw);
    return fixture::ReadFile(raw);
  }
  std::string Made(const std::string& name, const std::string& format, const std::string& raw_path) {
    std::string image = folder_ / name;
    Run(images::ToolPath("qemu-img") + " convert -f raw -O " + format + " " + raw_path + " " + image);
    return image;
  }

  int fd_ = -1;
  std::unique_ptr<VolumeBytes> disk_;
  DiskFormatInfo info_;
};

TEST_F(DiskFormatTest, ReadsEveryKindAsQemuImgDoes) {
  const std::string raw = Pattern(6 * 1024 * 1024, 'a');
  const std::string raw_path = folder_ / "disk.raw";
  fixture::WriteFile(raw_path, raw);
  const std::string base = Made("base.vhd", "vpc -o force_size=on", raw_path);
  std::string changed = raw;
  changed.replace(70000, 9000, std::string(9000, 'D'));
  fixture::WriteFile(folder_ / "child.vhd", vhd::Differencing(changed, raw, fixture::ReadFile(base), 65536,
                                                              vhd::NewId(), {".\\base.vhd", "", "", ""}));
  struct Case {
    std::string Image, Name;
    bool Qemu;
  };
  const std::vector<Case> cases = {
      {raw_path, "raw", false},
      {Made("fixed.vhd", "vpc -o subformat=fixed", raw_path), "a fixed VHD", false},
      {Made("dynamic.vhd", "vpc", raw_path), "a dynamic VHD", false},
      {folder_ / "child.vhd", "a differencing VHD", false},
      {Made("c.qcow2", "qcow2", raw_path), "a qcow2 image", true},
      {Made("c.vdi", "vdi", raw_path), "a VirtualBox VDI image", true},
      {Made("c.vmdk", "vmdk", raw_path), "a VMDK image", true},
      {Made("c.vhdx", "vhdx", raw_path), "a VHDX image", true},
      {Made("c.qed", "qed", raw_path), "a QED image", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Image);
    std::string error;
    ASSERT_TRUE(Open(c.Image, false, error)) << error;
    EXPECT_EQ(info_.Name, c.Name);
    EXPECT_EQ(info_.WholeFileCopies, !c.Qemu);
    // QEMU shows a fixed VHD's footer as the last sector of its disk.
    const std::string expected = c.Name == "a differencing VHD" ? changed : QemuRaw(c.Image).substr(0, disk_->Size());
    EXPECT_TRUE(ReadAll() == expected);
    if (c.Qemu || c.Name.find("ing VHD") != std::string::npos || c.Name == "a dynamic VHD") {
      EXPECT_EQ(disk_->Write(0, "x", 1), DosWriteProtected);
    }
  }
}

// Writes through qemu-nbd reach the image; qemu-img check finds it clean,
// and the server is gone once the disk is.
TEST_F(DiskFormatTest, WritesThroughQemuWithTheImageClean) {
  const std::string raw_path = folder_ / "disk.raw";
  fixture::WriteFile(raw_path, Pattern(8 * 1024 * 1024, 'k'));
  for (const std::string format : {"qcow2", "vdi", "vmdk", "vhdx", "qed"}) {
    SCOPED_TRACE(format);
    const std::string image = Made("w." + format, format, raw_path);
    std::string expected = QemuRaw(image), error;
    ASSERT_TRUE(Open(image, true, error)) << error;
    const pid_t server = dynamic_cast<QemuNbdDisk&>(*disk_).Server();
    for (const uint64_t at : {uint64_t{0}, uint64_t{100000}, uint64_t{5 * 1024 * 1024 + 3}}) {
      const std::string bytes(150000, static_cast<char>('A' + at % 7));
      ASSERT_EQ(disk_->Write(at, bytes.data(), bytes.size()), DosOk);
      expected.replace(at, bytes.size(), bytes);
    }
    EXPECT_TRUE(ReadAll() == expected);
    EXPECT_EQ(disk_->Flush(), DosOk);
    Close();
    EXPECT_TRUE(Gone(server));
    int status = 0;
    const std::string said = Qemu("check " + image, &status);
    EXPECT_EQ(status, 0) << said;
    EXPECT_TRUE(QemuRaw(image) == expected);
  }
}

TEST_F(DiskFormatTest, ReadsThroughQcow2BackingFilesAndWritesTheOverlayAlone) {
  const std::string raw_path = folder_ / "disk.raw";
  fixture::WriteFile(raw_path, Pattern(4 * 1024 * 1024, 'b'));
  const std::string base = Made("base.qcow2", "qcow2", raw_path), top = folder_ / "top.qcow2";
  Qemu("create -f qcow2 -b base.qcow2 -F qcow2 " + top);
  Run(images::ToolPath("qemu-io") + " -f qcow2 -c 'write -P 0x55 65536 4096' " + top);
  const std::string base_before = fixture::ReadFile(base);
  std::string expected = QemuRaw(top), error;
  ASSERT_TRUE(Open(top, true, error)) << error;
  EXPECT_TRUE(ReadAll() == expected);
  ASSERT_EQ(disk_->Write(3 * 1024 * 1024, "overlay", 7), DosOk);
  expected.replace(3 * 1024 * 1024, 7, "overlay");
  ASSERT_EQ(disk_->Flush(), DosOk);
  Close();
  EXPECT_TRUE(QemuRaw(top) == expected);
  EXPECT_EQ(fixture::ReadFile(base), base_before);
  int status = 0;
  EXPECT_EQ((Qemu("check " + top, &status), status), 0);
}

TEST_F(DiskFormatTest, RefusesInOneLineWhatItCannotTake) {
  const std::string raw_path = folder_ / "disk.raw";
  fixture::WriteFile(raw_path, Pattern(1024 * 1024, 'r'));
  std::string damaged = fixture::ReadFile(Made("damaged.vhd", "vpc -o subformat=fixed", raw_path));
  damaged[damaged.size() - 512 + 40] ^= 1;  // the footer's geometry, under its checksum
  fixture::WriteFile(folder_ / "damaged.vhd", damaged);
  std::string odd = fixture::ReadFile(Made("odd.vhd", "vpc -o subformat=fixed", raw_path));
  std::string& footer = odd;
  const std::size_t at = odd.size() - 512;
  footer[at + 63] = 7;  // disk type 7, the checksum made right again
  for (int i = 0; i < 4; ++i) footer[at + 64 + static_cast<std::size_t>(i)] = 0;
  uint32_t sum = 0;
  for (std::size_t i = at; i < odd.size(); ++i) sum += static_cast<uint8_t>(odd[i]);
  for (int i = 0; i < 4; ++i) footer[at + 64 + static_cast<std::size_t>(i)] = static_cast<char>(~sum >> (24 - 8 * i));
  fixture::WriteFile(folder_ / "odd.vhd", odd);
  std::string hdi(4096, '\0');
  for (const auto& [offset, value] : std::vector<std::pair<std::size_t, uint32_t>>{
           {8, 4096}, {12, 512 * 17 * 4 * 2}, {16, 512}, {20, 17}, {24, 4}, {28, 2}}) {
    images::SetLittle(hdi, offset, value, 4);
  }
  fixture::WriteFile(folder_ / "c.hdi", hdi + std::string(512 * 17 * 4 * 2, '\0'));
  // A LUKS header's first bytes (qemu-img's own key derivation times itself
  // and fails on a loaded machine).
  fixture::WriteFile(folder_ / "c.luks", std::string("LUKS\xBA\xBE\0\1", 8) + std::string(1024 * 1024, '\0'));
  const std::string qcow2 = Made("held.qcow2", "qcow2", raw_path);
  const std::string hdi_path = folder_ / "c.hdi", img = folder_ / "c.img";
  struct Case {
    std::string Image, Error;
  };
  const std::vector<Case> cases = {
      {folder_ / "damaged.vhd", "has a VHD footer whose checksum is wrong"},
      {folder_ / "odd.vhd", "is a VHD of disk type 7, which is none of fixed (2), dynamic (3) and differencing (4)"},
      {hdi_path,
       "is an HDI image (Anex86's PC-98 hard disk) with a header of 4096 bytes: take its raw disk with dd if=" +
           hdi_path + " of=" + img + " bs=4096 skip=1, and put it back for the emulator with dd if=" + img +
           " of=" + hdi_path + " bs=4096 seek=1 conv=notrunc"},
      {folder_ / "c.luks", "is a LUKS-encrypted image, which needs its passphrase: decrypt it with qemu-img convert"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Image);
    std::string error;
    EXPECT_FALSE(Open(c.Image, false, error));
    EXPECT_EQ(error.substr(0, c.Error.size()), c.Error);
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
  // Without qemu-utils, the package is named.
  const std::string path = std::getenv("PATH");
  ::setenv("PATH", (folder_ / "nowhere").c_str(), 1);
  std::string error;
  EXPECT_FALSE(Open(qcow2, false, error));
  ::setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(error, "is a qcow2 image, which tnsetup reads through QEMU's qemu-nbd: install the package qemu-utils");
  // An image QEMU writes is in use.
  FILE* holder = ::popen((images::ToolPath("qemu-io") + " -f qcow2 " + qcow2 + " >/dev/null 2>&1").c_str(), "w");
  struct stat info {};
  ASSERT_EQ(::stat(qcow2.c_str(), &info), 0);
  for (int i = 0; i < 500 && Output("grep -c ':" + std::to_string(info.st_ino) + " ' /proc/locks") == "0\n"; ++i) {
    ::usleep(10000);
  }
  EXPECT_FALSE(Open(qcow2, true, error));
  EXPECT_EQ(error, "is in use by another program, which holds a lock on it");
  std::fputs("quit\n", holder);
  ::pclose(holder);
}

// A process killed with SIGKILL while it holds a qcow2: its server ends
// too, leaves no socket behind, and the image opens again, clean.
TEST_F(DiskFormatTest, TheServerEndsWithAKilledProcess) {
  const std::string raw_path = folder_ / "disk.raw";
  fixture::WriteFile(raw_path, Pattern(2 * 1024 * 1024, 'z'));
  const std::string image = Made("k.qcow2", "qcow2", raw_path);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    std::string error;
    const int fd = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
    std::unique_ptr<VolumeBytes> disk;
    DiskFormatInfo info;
    pid_t server = -1;
    if (OpenDiskFormat(fd, image, true, disk, info, error)) {
      IgnoreStatus(disk->Write(0, "killed", 6));  // a write that may or may not be kept
      server = dynamic_cast<QemuNbdDisk&>(*disk).Server();
    }
    (void)!::write(pipe_fds[1], &server, sizeof server);
    ::pause();
    ::_exit(0);
  }
  pid_t server = -1;
  ASSERT_EQ(::read(pipe_fds[0], &server, sizeof server), static_cast<ssize_t>(sizeof server));
  ASSERT_GT(server, 0);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  for (int i = 0; i < 500 && !Gone(server); ++i) ::usleep(10000);
  EXPECT_TRUE(Gone(server));
  int status = 0;
  const std::string said = Qemu("check " + image, &status);
  EXPECT_EQ(status, 0) << said;
  std::string error;
  EXPECT_TRUE(Open(image, true, error)) << error;
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

}  // namespace
