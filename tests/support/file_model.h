// A DOS file as a plain string, for checking what the folder drive's files
// show against: writes grow it only into the drive's free room and below a
// file size limit, as a DOS disk takes them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

namespace test_model {

struct File {
  std::string Bytes;
  uint64_t Position = 0;
  int64_t Free = -1;       // bytes the drive may still take, -1 for no limit
  uint64_t SizeLimit = 0;  // the process's file size limit, 0 for none

  // The bytes of data taken at Position.
  uint32_t Write(const std::string& data) {
    uint64_t allowed = data.size();
    const uint64_t room_end = Bytes.size() + static_cast<uint64_t>(Free);
    if (Free >= 0 && Position + allowed > room_end) allowed = Position >= room_end ? 0 : room_end - Position;
    if (SizeLimit > 0) allowed = Position >= SizeLimit ? 0 : std::min(allowed, SizeLimit - Position);
    const uint64_t before = Bytes.size();
    if (allowed == 0) return 0;
    if (Bytes.size() < Position + allowed) Bytes.resize(Position + allowed);
    Bytes.replace(Position, allowed, data, 0, allowed);
    if (Free >= 0) Free -= static_cast<int64_t>(Bytes.size() - before);
    Position += allowed;
    return static_cast<uint32_t>(allowed);
  }

  // The bytes a read of count at Position gives, Position moved past them.
  std::string Read(uint32_t count) {
    std::string there = Position < Bytes.size() ? Bytes.substr(Position, count) : std::string();
    Position += there.size();
    return there;
  }

  bool AtEnd() const { return Position >= Bytes.size(); }
};

}  // namespace test_model
