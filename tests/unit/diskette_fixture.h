// Diskette images for tests, made by the standard tools and never by the
// program's own code: mkfs.fat (dosfstools) formats them, mtools fills them.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "console/pc/fat/fat_volume.h"
#include "headless_fixture.h"
#include "support/memory_volume_bytes.h"

namespace images {

// A tool on PATH or in the system folders, which PATH may leave out for
// users other than root; empty when it is not installed.
inline std::string ToolPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "";
  folders += ":/usr/sbin:/sbin";
  std::size_t start = 0;
  while (start <= folders.size()) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    std::string candidate = folders.substr(start, end - start) + "/" + name;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

inline uint32_t Little16(const std::string& bytes, std::size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
}

inline void SetLittle(std::string& bytes, std::size_t at, uint32_t value, int count) {
  for (int i = 0; i < count; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

// Points the FAT12 entry of cluster at next, in the FAT at fat_offset.
inline void SetFat12Next(std::string& bytes, std::size_t fat_offset, uint32_t cluster, uint32_t next) {
  const std::size_t at = fat_offset + cluster + cluster / 2;
  const uint32_t pair = Little16(bytes, at);
  SetLittle(bytes, at, cluster % 2 == 0 ? (pair & 0xF000) | next : (pair & 0x000F) | next << 4, 2);
}

// The FAT volume of an image file, read into memory as a diskette drive
// reads it; Volume is null, with Error, when it does not open.
struct VolumeInMemory {
  explicit VolumeInMemory(const std::string& image) : Bytes(ToVector(fixture::ReadFile(image))) {
    Volume = FatVolume::Open(Bytes, Error, OldDiskettes::Known);
  }
  static std::vector<uint8_t> ToVector(const std::string& bytes) { return {bytes.begin(), bytes.end()}; }
  MemoryVolumeBytes Bytes;
  std::string Error;
  std::unique_ptr<FatVolume> Volume;
};

// The clusters of the chain from first as the first FAT of bytes has them,
// read by plain arithmetic.
inline std::vector<uint32_t> ChainOf(const std::string& bytes, const FatLayout& g, uint32_t first) {
  std::vector<uint32_t> chain;
  const uint32_t end = g.FatBits == 12 ? 0xFF8 : g.FatBits == 16 ? 0xFFF8 : 0x0FFFFFF8;
  for (uint32_t cluster = first; cluster >= 2 && cluster < end && chain.size() <= g.ClusterCount;) {
    chain.push_back(cluster);
    const std::size_t at = g.FatOffset + (g.FatBits == 12 ? cluster + cluster / 2 : g.FatBits / 8 * cluster);
    const uint32_t pair = Little16(bytes, at);
    cluster = g.FatBits == 32    ? (pair | Little16(bytes, at + 2) << 16) & 0x0FFFFFFF
              : g.FatBits == 16  ? pair
              : cluster % 2 == 0 ? pair & 0xFFF
                                 : pair >> 4;
  }
  return chain;
}

// A test that makes images in its own temporary folder; skipped when the
// tools are missing, except in CI, which installs them (scripts/deps.sh).
class ImageTest : public testing::Test {
 protected:
  void SetUp() override {
    mkfs_ = ToolPath("mkfs.fat");
    if (mkfs_.empty() || ToolPath("mcopy").empty()) {
      if (std::getenv("CI") != nullptr) FAIL() << "mkfs.fat (dosfstools) or mcopy (mtools) is missing";
      GTEST_SKIP() << "mkfs.fat (dosfstools) or mcopy (mtools) is missing; scripts/deps.sh installs them";
    }
  }

  void Run(const std::string& command) {
    ASSERT_EQ(std::system(("MTOOLS_SKIP_CHECK=1 " + command + " >/dev/null 2>&1").c_str()), 0) << command;
  }

  // A new image of kilobytes, formatted with the extra mkfs.fat options.
  std::string Format(const std::string& name, int kilobytes, const std::string& options = "") {
    std::string image = folder_ / name;
    Run(mkfs_ + " -C " + options + " " + image + " " + std::to_string(kilobytes));
    return image;
  }

  // Copies bytes into the image as dos_name ("SUB/NOTE.TXT"), from a host
  // file called host_name, whose case and length decide the long name.
  void Copy(const std::string& image, const std::string& bytes, const std::string& dos_name,
            const std::string& host_name = "input") {
    const std::string host = folder_ / host_name;
    fixture::WriteFile(host, bytes);
    Run("mcopy -D o -i " + image + " '" + host + "' '::" + dos_name + "'");
  }
  // Another mtools command on the image ("mmd", "::SUB").
  void Tool(const std::string& image, const std::string& tool, const std::string& arguments) {
    Run(tool + " -i " + image + " " + arguments);
  }

  std::string mkfs_;
  fixture::TempFolder folder_;
};

}  // namespace images
