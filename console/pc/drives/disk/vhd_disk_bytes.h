// The disk of a VHD as its bytes, read and written in the image file
// itself: a dynamic VHD's blocks through its block table and each block's
// sector bitmap, a differencing VHD's through its chain of parents, a fixed
// VHD's as they lie (the parent of a chain may be any of the three).
//
// A write that reaches a block the table does not have appends the block
// where the footer was (the footer first moved past it, so the file ends
// in a footer at every instant but one sector's write) and enters it in
// the table held in memory; Flush makes the blocks durable, then writes
// the table's changed sectors and makes them durable too, so that no
// table entry on the disk ever points at a block that is not there. Every
// checksum stays right: the footer moves unchanged, and the header is
// never rewritten.
//
// A differencing VHD reads the sectors its bitmaps leave out from its
// parent, found through the parent locators (the relative path first, then
// the absolute ones, then the parent's name beside the child) and checked
// by its unique id; parents are opened read-only, locked against writers
// as QEMU locks a backing file, and never changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "console/pc/drives/disk/vhd_format.h"
#include "console/pc/fat/volume_bytes.h"

class VhdDiskBytes final : public VolumeBytes {
 public:
  // The VHD on fd, which the caller keeps open while the bytes live; path
  // names it in errors and locates its parents. Null with a one-line error
  // that follows the path ("is a differencing VHD whose parent ...").
  static std::unique_ptr<VhdDiskBytes> Open(int fd, const std::string& path, bool writable, std::string& error);
  ~VhdDiskBytes() override;

  uint64_t Size() const override { return size_; }
  DosStatus Read(uint64_t offset, void* bytes, std::size_t count) override;
  // 150 when opened to be read only.
  DosStatus Write(uint64_t offset, const void* bytes, std::size_t count) override;
  // The block table goes last, after the blocks it names.
  DosStatus Flush() override;

  uint32_t DiskType() const { return type_; }

 private:
  VhdDiskBytes() = default;
  static std::unique_ptr<VhdDiskBytes> OpenAt(int fd, bool owned, const std::string& path, bool writable, int depth,
                                              std::string& error);
  bool OpenParent(const VhdHeader& header, const std::string& path, int depth, std::string& error);
  DosStatus ReadBlock(uint64_t block, uint32_t from, uint8_t* bytes, uint32_t count);
  DosStatus ReadBelow(uint64_t offset, uint8_t* bytes, uint32_t count);
  DosStatus WriteBlock(uint64_t block, uint32_t from, const uint8_t* bytes, uint32_t count);
  DosStatus Bitmap(uint64_t block, std::vector<uint8_t>*& bitmap);
  DosStatus Allocate(uint64_t block);
  uint64_t DataAt(uint64_t block) const { return uint64_t{table_[block]} * 512 + bitmap_bytes_; }

  int fd_ = -1;
  bool owned_ = false;  // a parent's descriptor, closed with it
  bool writable_ = false;
  uint32_t type_ = 0;
  uint64_t size_ = 0;
  std::vector<uint8_t> footer_;
  uint64_t table_offset_ = 0;
  uint32_t block_bytes_ = 0, bitmap_bytes_ = 0;
  std::vector<uint32_t> table_;
  std::set<uint64_t> dirty_;  // the table's 512-byte sectors changed in memory
  uint64_t next_block_ = 0;   // where a new block goes
  bool ends_in_footer_ = false;
  bool unsynced_ = false;
  std::unordered_map<uint64_t, std::vector<uint8_t>> bitmaps_;
  std::unique_ptr<VhdDiskBytes> parent_;
};
