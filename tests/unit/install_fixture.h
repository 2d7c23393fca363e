// Helpers for the expansion, copy and installation tests: distribution
// archives built in memory, and a machine with diskette folders on drive A
// and a hard disk on drive C.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "expand/archive_format.h"
#include "expand/lzw_encoder.h"
#include "headless_fixture.h"
#include "support/test_data.h"

namespace install {

// A 26-byte member header: name_field (at most 13 bytes, NUL-padded; exactly
// 13 non-NUL bytes give a name field without NUL) and the compressed size.
// The unused bytes hold a pattern that the expansion must never read.
inline std::string Header(const std::string& name_field, uint32_t compressed_size) {
  ArchiveMemberHeader header{};
  std::copy_n(name_field.begin(), std::min(name_field.size(), MemberNameFieldSize), header.Name);
  for (std::size_t i = 0; i < UnusedFieldSize; ++i) {
    header.Unused[i] = static_cast<uint8_t>(0xA0 + UnusedFieldOffset + i);
  }
  header.CompressedSize = compressed_size;
  uint8_t bytes[ArchiveHeaderSize];
  PackMemberHeader(header, bytes);
  return std::string(reinterpret_cast<const char*>(bytes), ArchiveHeaderSize);
}

inline std::string Compress(const std::string& data) {
  const std::vector<uint8_t> code = LzwEncode(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  return std::string(code.begin(), code.end());
}

// One member: header and code stream; size_change shifts the stored
// compressed size away from the true one.
inline std::string Member(const std::string& name, const std::string& data, int64_t size_change = 0) {
  const std::string code = Compress(data);
  return Header(name, static_cast<uint32_t>(static_cast<int64_t>(code.size()) + size_change)) + code;
}

// Bytes that do not pack well, so that sizes on disk are predictable, and
// text that packs well, over several blocks of output.
using test_data::Noise;
using test_data::Prose;

// A machine with the diskettes in drive A (the first in the drive and the
// working directory), and hd as drive C.
inline PlatformConfig DisketteMachine(const std::vector<std::string>& diskettes, const std::string& hd) {
  PlatformConfig config;
  config.DriveRoots[0] = diskettes;
  config.DriveRoots[2] = {hd};
  config.HostWorkingDirectory = diskettes.front();
  return config;
}

// A test on that machine, made of temporary folders: the diskettes, folders
// of these names, and the hard disk hd with the folders hd_folders.
class DisketteTest : public ::testing::Test {
 protected:
  DisketteTest(const std::vector<std::string>& diskettes, const std::vector<std::string>& hd_folders) {
    for (const std::string& name : diskettes) disks_.push_back(temp_.Folder(name));
    hd_ = temp_.Folder("hd");
    for (const std::string& folder : hd_folders) temp_.Folder("hd/" + folder);
    config_ = DisketteMachine(disks_, hd_);
  }

  fixture::TempFolder temp_;
  std::vector<std::string> disks_;
  std::string hd_;
  PlatformConfig config_;
};

// The names in folder, sorted, with "/" after subfolders.
inline std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string() + (entry.is_directory() ? "/" : ""));
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace install
