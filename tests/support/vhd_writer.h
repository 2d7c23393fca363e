// Dynamic and differencing VHDs for tests, written plainly from Microsoft's
// published description of the format and never by the
// program's own code, and a plain reader that gives the disk of any VHD
// chain: the oracle for the formats qemu-img does not read (differencing
// disks) and for block sizes other than its own.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vhd {

using UniqueId = std::array<uint8_t, 16>;

// A new id, different on every call.
UniqueId NewId();

// A dynamic VHD of the raw disk's bytes (a multiple of 512) in blocks of
// block_bytes, holding only the blocks that are not all zeros.
std::string Dynamic(const std::string& raw, uint32_t block_bytes, const UniqueId& id);

// Where a differencing disk's locators say its parent is; empty ones are
// left out. Relative is as Windows writes it (".\base.vhd").
struct Locators {
  std::string Relative;  // W2ru
  std::string Absolute;  // W2ku
  std::string Url;       // MacX, a file:// URL
  std::string Name;      // the parent's name in the header
};

// A differencing VHD of the raw disk over a parent VHD whose file is
// parent_file and whose disk is parent_raw: it holds the sectors where raw
// differs from parent_raw, in blocks of block_bytes.
std::string Differencing(const std::string& raw, const std::string& parent_raw, const std::string& parent_file,
                         uint32_t block_bytes, const UniqueId& id, const Locators& locators);

// The disk of the VHD file at path: a fixed VHD's data, a dynamic one's
// blocks, a differencing one's over its parent (found by its relative
// locator, else its absolute one). False with what went wrong.
bool Flatten(const std::string& path, std::string& raw, std::string& error);

}  // namespace vhd
