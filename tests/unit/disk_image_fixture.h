// Hard-disk images for tests, made and read back by the field's own tools,
// never by the program's FAT code: mkfs.fat formats, sfdisk partitions,
// qemu-img converts, mtools lists and copies, fsck.fat checks. The tests
// fail without the tools in CI (scripts/deps.sh installs them) and are
// skipped elsewhere.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "diskette_fixture.h"

namespace disks {

// Every file below folder by its path relative to it, with its bytes;
// folders end in "/" and map to "".
inline std::map<std::string, std::string> HostTree(const std::string& folder) {
  std::map<std::string, std::string> tree;
  for (auto it = std::filesystem::recursive_directory_iterator(folder);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    const std::string name = std::filesystem::relative(it->path(), folder).string();
    if (it->is_directory()) {
      tree[name + "/"] = "";
    } else {
      tree[name] = fixture::ReadFile(it->path().string());
    }
  }
  return tree;
}

class DiskImageTest : public images::ImageTest {
 protected:
  void SetUp() override {
    images::ImageTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (const char* tool : {"fsck.fat", "sfdisk", "qemu-img", "mtype", "mdir"}) {
      if (images::ToolPath(tool).empty()) {
        if (std::getenv("CI") != nullptr) FAIL() << tool << " is missing";
        GTEST_SKIP() << tool << " is missing; scripts/deps.sh installs dosfstools, mtools, fdisk and qemu-utils";
      }
    }
  }

  // The standard output of command, and its exit status in status.
  static std::string Output(const std::string& command, int* status = nullptr) {
    std::string text;
    FILE* pipe = ::popen(("MTOOLS_SKIP_CHECK=1 " + command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return text;
    std::array<char, 4096> buffer{};
    std::size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) text.append(buffer.data(), got);
    const int code = ::pclose(pipe);
    if (status != nullptr) *status = WIFEXITED(code) ? WEXITSTATUS(code) : 128;
    return text;
  }

  // A disk of megabytes with an MBR (sfdisk) whose partitions are given in
  // sfdisk's script form ("start=2048, type=06"), the first of FAT type
  // formatted with the mkfs.fat options. The offset of that partition goes
  // to offset.
  std::string Partitioned(const std::string& name, int megabytes, const std::string& table, const std::string& options,
                          uint64_t& offset, int partition = 1) {
    std::string image = folder_ / name;
    Run("truncate -s " + std::to_string(megabytes) + "M " + image);
    Run("printf '" + table + "' | " + images::ToolPath("sfdisk") + " -q " + image);
    const std::string dump = Output(images::ToolPath("sfdisk") + " -d " + image);
    const std::string marker = image + std::to_string(partition) + " : start=";
    const std::size_t at = dump.find(marker);
    EXPECT_NE(at, std::string::npos) << dump;
    const uint64_t start = at == std::string::npos ? 0 : std::stoull(dump.substr(at + marker.size()));
    const std::size_t size_at = dump.find("size=", at);
    const uint64_t sectors = std::stoull(dump.substr(size_at + 5));
    offset = start * 512;
    const std::string part = folder_ / "part.tmp";
    Run(mkfs_ + " -C " + options + " " + part + " " + std::to_string(sectors / 2));
    Run("dd if=" + part + " of=" + image + " bs=512 seek=" + std::to_string(start) + " conv=notrunc status=none");
    std::filesystem::remove(part);
    return image;
  }

  // fsck.fat -n on the volume at offset of image: "" when it finds nothing
  // to mend, else what it says.
  std::string Fsck(const std::string& image, uint64_t offset = 0) {
    std::string volume = image;
    if (offset != 0) {
      volume = folder_ / "volume.tmp";
      Run("dd if=" + image + " of=" + volume + " bs=512 skip=" + std::to_string(offset / 512) + " status=none");
    }
    int status = 0;
    const std::string said = Output(images::ToolPath("fsck.fat") + " -n " + volume, &status);
    if (offset != 0) std::filesystem::remove(volume);
    return status == 0 ? "" : said;
  }

  // The tree of the volume as mtools copies it out (mcopy -s), under a
  // fresh folder; returns the folder.
  std::string CopiedOut(const std::string& image, uint64_t offset = 0, const std::string& name = "out") {
    std::string out = folder_ / name;
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    const std::string drive = offset != 0 ? image + "@@" + std::to_string(offset) : image;
    // An empty volume has nothing to copy; mcopy then fails, which is no fault here.
    if (!Output("mdir -i " + drive + " -b ::").empty()) Run("mcopy -s -n -m -i " + drive + " '::*' " + out);
    return out;
  }
};

}  // namespace disks
