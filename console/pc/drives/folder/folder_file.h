// An open file on a folder drive: a host file read and written at the DOS
// file's own position, host errors turned into DOS codes, and the drive's
// free bytes (TNSETUP_FREE_<L>) counted down as the file grows.
//
// A file created by its open gathers the DOS writes beyond its first
// GatherBytes into host writes of GatherBytes that end on a multiple of
// it, which the host takes at a fraction of the cost of many unaligned
// 25,000- or 30,000-byte writes. Gathering must not move a status: a full
// disk, a quota or a file size limit has to fail the very DOS write that
// meets it. So a write is gathered only into room the host has reserved
// for the file beforehand (fallocate, keeping the size) and only while no
// file size limit applies; where the host cannot reserve, the file's writes
// go straight through as before. What is gathered reaches the host file
// before any read, seek or close of it, and when it goes away.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "console/leaf/dos_status.h"
#include "console/pc/dos/medium.h"

// The DOS code for a host error of an open, create, delete, close or write.
DosStatus CodeForErrno(int error, bool is_write);

class FolderFile final : public MediumFile {
 public:
  static constexpr uint32_t GatherBytes = 256 * 1024;

  // created: the open made or emptied the file.
  FolderFile(char letter, int descriptor, bool created);
  ~FolderFile() override;

  // A file just created, noted under host so that a stopped run removes it.
  void NoteUnfinished(const std::string& host);

  DosStatus Read(uint8_t* bytes, uint32_t count, uint32_t& done) override;
  DosStatus Write(const uint8_t* bytes, uint32_t count, uint32_t& done) override;
  DosStatus Seek(uint32_t position) override;
  uint32_t Position() override { return static_cast<uint32_t>(position_); }
  DosStatus Size(uint32_t& size) override;
  DosStatus Close() override;
  bool IsAt(const MediumPlace& place) const override;
  int HostDescriptor() const override { return descriptor_; }

 private:
  // The host file's size, what is gathered included; false when the host
  // cannot tell.
  bool HostSize(uint64_t& size) const;
  // count bytes at the position may be gathered: room reserved for them.
  bool MayGather(uint32_t count);
  // Takes count bytes into the gathered ones, writing out every whole
  // piece that ends on a multiple of GatherBytes.
  DosStatus Gather(const uint8_t* bytes, uint32_t count);
  // Writes out what is gathered; once the room is reserved only a device
  // error can fail it.
  DosStatus Flush();
  // Writes count bytes at the position straight to the host file.
  DosStatus WriteThrough(const uint8_t* bytes, uint32_t count, uint32_t& done);
  // Gives back the room reserved past the file's end.
  void ReleaseReserved();

  char letter_;
  int descriptor_;
  uint64_t position_ = 0;
  bool gathers_;  // created, and the host has reserved every room asked of it
  std::unique_ptr<uint8_t[]> gathered_;
  uint64_t gathered_at_ = 0;  // the host file position of gathered_[0]
  uint32_t gathered_count_ = 0;
  uint64_t reserved_end_ = 0;  // room reserved up to here
};
