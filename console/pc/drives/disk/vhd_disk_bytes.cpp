/*
 * Maps a VHD's disk offsets onto its image file and, for a differencing disk, onto its parents.
 * OpenAt checks footer, header and block table, loads the table into table_ and works out
 * next_block_; OpenParent then calls it again for the disk below. Read and Write pass a fixed disk
 * straight to the file and otherwise go through EachBlockPart to ReadBlock or WriteBlock, which
 * consult table_ and the cached sector bitmaps. WriteBlock calls Allocate for a block not yet in
 * the file; that changes table_ in memory, and Flush later writes the table sectors listed in
 * dirty_.
 */
#include "console/pc/drives/disk/vhd_disk_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "console/leaf/big_endian.h"
#include "console/pc/drives/disk/backing_lock.h"
#include "console/pc/drives/disk/host_file_io.h"

namespace {

constexpr uint32_t Sector = 512;
// Bounds the recursion between OpenAt and OpenParent, even where parents name each other in a
// loop.
constexpr int DeepestChain = 32;
constexpr uint32_t MostTableEntries = 1u << 24;  // 32 TiB in blocks of 2 MiB
// A locator's length comes from the file and sizes a buffer, so it is capped before use.
constexpr uint32_t MostLocatorBytes = 64 * 1024;

bool ReadAll(int fd, uint64_t offset, void* bytes, std::size_t count) {
  return ReadFileAt(fd, offset, bytes, count) == DosOk;
}

bool WriteAll(int fd, uint64_t offset, const void* bytes, std::size_t count) {
  return WriteFileAt(fd, offset, bytes, count) == DosOk;
}

// Calls step(block, from, done, part) for each block the span of count
// bytes at offset touches: `part` bytes from byte `from` of that block,
// the span's bytes `done` on. Stops at the first status that is not 0.
template <class Step>
DosStatus EachBlockPart(uint64_t offset, std::size_t count, uint32_t block_bytes, Step step) {
  // With blocks of 2 MiB, 1024 bytes at offset 2096640 become two steps: block 0 from byte 2096640
  // with done 0 and part 512, then block 1 from byte 0 with done 512 and part 512. A part is never
  // empty, which WriteBlock relies on.
  for (std::size_t done = 0; done < count;) {
    const uint64_t at = offset + done;
    const auto from = static_cast<uint32_t>(at % block_bytes);
    const auto part = static_cast<uint32_t>(std::min<uint64_t>(count - done, block_bytes - from));
    if (const DosStatus code = step(at / block_bytes, from, done, part); code != DosOk) return code;
    done += part;
  }
  return DosOk;
}

// The highest bit of a byte is its first sector: sector 10 is bit 0x20 of byte 1.
bool BitSet(const std::vector<uint8_t>& bitmap, uint64_t sector) {
  return (bitmap[sector / 8] & (0x80 >> (sector % 8))) != 0;
}

std::string Folder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Whatever is neither fixed nor dynamic is called differencing here, so OpenAt uses the result
// only once it has ruled out other types.
const char* KindOf(uint32_t type) {
  return type == VhdFixed ? "a fixed VHD" : type == VhdDynamic ? "a dynamic VHD" : "a differencing VHD";
}

}  // namespace

std::unique_ptr<VhdDiskBytes> VhdDiskBytes::Open(int fd, const std::string& path, bool writable, std::string& error) {
  return OpenAt(fd, false, path, writable, 0, error);
}

std::unique_ptr<VhdDiskBytes> VhdDiskBytes::OpenAt(int fd, bool owned, const std::string& path, bool writable,
                                                   int depth, std::string& error) {
  std::unique_ptr<VhdDiskBytes> disk(new VhdDiskBytes());
  disk->fd_ = fd;
  disk->owned_ = owned;
  disk->writable_ = writable;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    error = std::string("cannot be read: ") + std::strerror(errno);
    return nullptr;
  }
  const auto file_size = static_cast<uint64_t>(info.st_size);
  uint8_t head[VhdFooterBytes] = {}, tail[VhdFooterBytes] = {};
  // The length test comes first because file_size - VhdFooterBytes would wrap around on a shorter
  // file.
  if (file_size < VhdFooterBytes || !ReadAll(fd, 0, head, sizeof head) ||
      !ReadAll(fd, file_size - VhdFooterBytes, tail, sizeof tail)) {
    error = "is no VHD: it is too short";
    return nullptr;
  }
  // The copy at the start is the one QEMU reads first: a dynamic disk's
  // file may end in a block whose footer a crash kept from being written.
  const bool at_start = HasVhdCookie(head);
  VhdFooter footer;
  if (!ParseVhdFooter(at_start ? head : tail, footer, error)) return nullptr;
  // The raw bytes are kept, not the parsed fields, so that Allocate can write the footer again
  // with its checksum still right.
  disk->footer_.assign(at_start ? head : tail, (at_start ? head : tail) + VhdFooterBytes);
  disk->type_ = footer.DiskType;
  disk->size_ = footer.DiskSize();
  const std::string kind = KindOf(footer.DiskType);
  if (footer.DiskType == VhdFixed) {
    if (disk->size_ > file_size - VhdFooterBytes) {
      error = "is a fixed VHD cut short: its footer says " + std::to_string(disk->size_) + " bytes of data";
      return nullptr;
    }
    return disk;
  }
  if (footer.DiskType != VhdDynamic && footer.DiskType != VhdDifferencing) {
    error = "is a VHD of disk type " + std::to_string(footer.DiskType) +
            ", which is none of fixed (2), dynamic (3) and differencing (4)";
    return nullptr;
  }
  uint8_t header_bytes[VhdHeaderBytes];
  VhdHeader header;
  if (footer.DataOffset > file_size || file_size - footer.DataOffset < VhdHeaderBytes ||
      !ReadAll(fd, footer.DataOffset, header_bytes, sizeof header_bytes)) {
    error = "is " + kind + " cut short: its dynamic disk header is missing";
    return nullptr;
  }
  // The parser's error begins with "has", which is why "that" joins it to the kind.
  if (!ParseVhdHeader(header_bytes, header, error)) {
    error = "is " + kind + " that " + error;
    return nullptr;
  }
  disk->block_bytes_ = header.BlockBytes;
  const uint32_t block_sectors = header.BlockBytes / Sector;
  // One bit for each sector, rounded up to whole sectors: a 2 MiB block has 4096 sectors, so its
  // bitmap is 512 bytes; a 4 MiB block's is 1024.
  disk->bitmap_bytes_ = ((block_sectors + 7) / 8 + Sector - 1) / Sector * Sector;
  const uint64_t blocks = (disk->size_ + header.BlockBytes - 1) / header.BlockBytes;
  // A table longer than the disk needs is accepted, a shorter one refused, because ReadBlock and
  // WriteBlock index table_ by block number without a check of their own.
  if (header.MaxTableEntries < blocks || header.MaxTableEntries > MostTableEntries) {
    error = "is " + kind + " whose block table has " + std::to_string(header.MaxTableEntries) + " entries for " +
            std::to_string(blocks) + " blocks";
    return nullptr;
  }
  const uint64_t table_bytes = uint64_t{header.MaxTableEntries} * 4;
  std::vector<uint8_t> table(table_bytes);
  if (header.TableOffset > file_size || file_size - header.TableOffset < table_bytes ||
      !ReadAll(fd, header.TableOffset, table.data(), table.size())) {
    error = "is " + kind + " cut short: its block table is missing";
    return nullptr;
  }
  disk->table_offset_ = header.TableOffset;
  disk->table_.resize(header.MaxTableEntries);
  const bool ends_in_footer = HasVhdCookie(tail);
  // A block may not reach into the footer at the end, so the footer is left out of the room for
  // blocks.
  const uint64_t data_end = ends_in_footer ? file_size - VhdFooterBytes : file_size;
  const uint64_t span = uint64_t{disk->bitmap_bytes_} + header.BlockBytes;
  // From here end grows to the end of the furthest structure found in the file: table, header,
  // blocks in use, then parent locators. A new block must not go below it.
  uint64_t end =
      std::max(header.TableOffset + (table_bytes + Sector - 1) / Sector * Sector, footer.DataOffset + VhdHeaderBytes);
  for (uint32_t i = 0; i < header.MaxTableEntries; ++i) {
    const uint32_t entry = Big32(table.data() + 4 * uint64_t{i});
    disk->table_[i] = entry;
    if (entry == VhdUnallocated) continue;
    if (i >= blocks || uint64_t{entry} * Sector + span > data_end) {
      if (i >= blocks) continue;  // past the disk: never read
      error = "is " + kind + " whose block table points past the end of the file (block " + std::to_string(i) + ")";
      return nullptr;
    }
    end = std::max(end, uint64_t{entry} * Sector + span);
  }
  // Locator data may lie after the last block, and a new block placed there would overwrite the
  // way to the parent.
  for (const VhdParentLocator& locator : header.Locators) {
    end = std::max(end, locator.Offset + locator.Length);
  }
  end = (end + Sector - 1) / Sector * Sector;
  // A cookie at the end counts as the footer only when it lies clear of the other structures. New
  // blocks then start on the footer's place; otherwise they start at end, and Allocate cuts off
  // what follows. With a table of 1024 entries at 1536, end is 1536 + 4096 = 5632.
  disk->ends_in_footer_ = ends_in_footer && file_size - VhdFooterBytes >= end;
  disk->next_block_ = disk->ends_in_footer_ ? file_size - VhdFooterBytes : end;
  if (footer.DiskType == VhdDifferencing && !disk->OpenParent(header, path, depth, error)) {
    error = "is a differencing VHD " + error;
    return nullptr;
  }
  return disk;
}

// The status of this last Flush has nowhere to go, so a caller that must know whether the table
// reached the disk calls Flush itself first.
VhdDiskBytes::~VhdDiskBytes() {
  // A table still in memory is written: the blocks it points at are there.
  if (!dirty_.empty()) IgnoreStatus(Flush());
  if (owned_ && fd_ >= 0) ::close(fd_);
}

// Gathers the possible paths in order of preference, then takes the first whose footer carries the
// unique id the child recorded. A file that cannot be read or has another id is passed over; once
// the id matches, a failed lock or open ends the search with an error, and later candidates are
// not tried.
bool VhdDiskBytes::OpenParent(const VhdHeader& header, const std::string& path, int depth, std::string& error) {
  if (depth + 1 >= DeepestChain) {
    error = "whose chain of parents is longer than " + std::to_string(DeepestChain) + " disks";
    return false;
  }
  // The relative locator first, as Virtual PC and 86Box look; then the
  // absolute ones; then the parent's name beside the child.
  std::vector<std::string> candidates;
  // Looping over the codes outside and the locators inside orders the candidates by kind, whatever
  // their order in the header.
  for (const char* code : {"W2ru", "W2ku", "MacX"}) {
    for (const VhdParentLocator& locator : header.Locators) {
      if (std::memcmp(locator.Code.data(), code, 4) != 0 || locator.Length == 0 || locator.Length > MostLocatorBytes) {
        continue;
      }
      std::vector<uint8_t> data(locator.Length);
      if (!ReadAll(fd_, locator.Offset, data.data(), data.size())) continue;
      const std::string candidate = VhdLocatorPath(locator, data, Folder(path));
      if (!candidate.empty()) candidates.push_back(candidate);
    }
  }
  // A name with a slash in it is left out, since this fallback looks only for a file beside the
  // child.
  if (!header.ParentName.empty() && header.ParentName.find('/') == std::string::npos) {
    candidates.push_back(Folder(path) + "/" + header.ParentName);
  }
  if (candidates.empty()) {
    error = "with no parent locator that names a file";
    return false;
  }
  std::string mismatched;
  for (const std::string& candidate : candidates) {
    const int fd = ::open(candidate.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    uint8_t head[VhdFooterBytes] = {}, tail[VhdFooterBytes] = {};
    struct stat info {};
    VhdFooter footer;
    std::string ignored;
    const bool read = ::fstat(fd, &info) == 0 && info.st_size >= static_cast<off_t>(VhdFooterBytes) &&
                      ReadAll(fd, 0, head, sizeof head) &&
                      ReadAll(fd, static_cast<uint64_t>(info.st_size) - VhdFooterBytes, tail, sizeof tail);
    if (!read || !ParseVhdFooter(HasVhdCookie(head) ? head : tail, footer, ignored) ||
        footer.UniqueId != header.ParentId) {
      ::close(fd);
      if (mismatched.empty()) mismatched = candidate;
      continue;
    }
    std::string reason;
    // The lock is taken before OpenAt loads the parent's block table, which is then kept in memory
    // for as long as the child is open.
    if (!LockAsBackingFile(fd, reason)) {
      ::close(fd);
      error = "whose parent " + candidate + " " + reason;
      return false;
    }
    // The parent gets its own path, so the relative locators of a differencing parent start from
    // the parent's folder and not from the child's.
    parent_ = OpenAt(fd, true, candidate, false, depth + 1, reason);
    if (parent_ == nullptr) {
      ::close(fd);
      error = "whose parent " + candidate + " " + reason;
      return false;
    }
    return true;
  }
  error = mismatched.empty()
              ? "whose parent is missing: there is no " + candidates.front()
              : "whose parent " + mismatched + " is not the disk it was made from: its unique id is another";
  return false;
}

DosStatus VhdDiskBytes::Read(uint64_t offset, void* bytes, std::size_t count) {
  // Written as a subtraction because offset + count could wrap around and pass.
  if (offset > size_ || count > size_ - offset) return DosDataError;
  auto* out = static_cast<uint8_t*>(bytes);
  if (type_ == VhdFixed) return ReadAll(fd_, offset, out, count) ? DosOk : DosReadFault;
  return EachBlockPart(offset, count, block_bytes_,
                       [&](uint64_t block, uint32_t from, std::size_t done, uint32_t part) {
                         return ReadBlock(block, from, out + done, part);
                       });
}

// What lies below a sector the child does not hold: the parent's bytes,
// zeros past the parent's end or on a dynamic disk.
DosStatus VhdDiskBytes::ReadBelow(uint64_t offset, uint8_t* bytes, uint32_t count) {
  // Clearing first covers a parent smaller than its child: reading 1024 bytes at 512 above a
  // parent of 1024 bytes takes 512 from the parent and leaves 512 zeros.
  std::memset(bytes, 0, count);
  if (parent_ == nullptr || offset >= parent_->Size()) return DosOk;
  return parent_->Read(offset, bytes, static_cast<uint32_t>(std::min<uint64_t>(count, parent_->Size() - offset)));
}

// Reads within one block; from + count must not pass the block's end. A block missing from the
// table comes wholly from below, any other is split into runs by its bitmap.
DosStatus VhdDiskBytes::ReadBlock(uint64_t block, uint32_t from, uint8_t* bytes, uint32_t count) {
  const uint64_t start = block * block_bytes_;
  if (table_[block] == VhdUnallocated) return ReadBelow(start + from, bytes, count);
  std::vector<uint8_t>* bitmap = nullptr;
  if (const DosStatus code = Bitmap(block, bitmap); code != DosOk) return code;
  // Runs of sectors the bitmap holds, and of sectors it leaves below.
  uint32_t at = from;
  const uint32_t end = from + count;
  while (at < end) {
    const bool held = BitSet(*bitmap, at / Sector);
    // Neighboring sectors with the same bit are joined into one read. For from 256 and count 1024,
    // with sectors 0 and 1 held and 2 not, the first run is 256 to 1024 from this file and the
    // second 1024 to 1280 from below.
    uint32_t run_end = (at / Sector + 1) * Sector;
    while (run_end < end && BitSet(*bitmap, run_end / Sector) == held) run_end += Sector;
    run_end = std::min(run_end, end);
    uint8_t* out = bytes + (at - from);
    if (held) {
      if (!ReadAll(fd_, DataAt(block) + at, out, run_end - at)) return DosReadFault;
    } else if (const DosStatus code = ReadBelow(start + at, out, run_end - at); code != DosOk) {
      return code;
    }
    at = run_end;
  }
  return DosOk;
}

// Loads a block's bitmap at first use and keeps it while the disk is open. The block must already
// be in the table. The pointer leads into the cache, so bits WriteBlock sets through it are what
// later reads see; it stays valid when other blocks are added, as unordered_map does not move its
// elements.
DosStatus VhdDiskBytes::Bitmap(uint64_t block, std::vector<uint8_t>*& bitmap) {
  auto found = bitmaps_.find(block);
  if (found == bitmaps_.end()) {
    std::vector<uint8_t> bytes(bitmap_bytes_);
    if (!ReadAll(fd_, uint64_t{table_[block]} * Sector, bytes.data(), bytes.size())) return DosReadFault;
    found = bitmaps_.emplace(block, std::move(bytes)).first;
  }
  bitmap = &found->second;
  return DosOk;
}

DosStatus VhdDiskBytes::Write(uint64_t offset, const void* bytes, std::size_t count) {
  if (offset > size_ || count > size_ - offset) return DosDataError;
  if (!writable_) return DosWriteProtected;
  const auto* in = static_cast<const uint8_t*>(bytes);
  if (type_ == VhdFixed) {
    // Set before the write, so that one that fails halfway is still synced by the next Flush.
    unsynced_ = true;
    return WriteAll(fd_, offset, in, count) ? DosOk : DosWriteFault;
  }
  return EachBlockPart(offset, count, block_bytes_,
                       [&](uint64_t block, uint32_t from, std::size_t done, uint32_t part) {
                         return WriteBlock(block, from, in + done, part);
                       });
}

DosStatus VhdDiskBytes::WriteBlock(uint64_t block, uint32_t from, const uint8_t* bytes, uint32_t count) {
  // Whole sectors: a sector written in part keeps the rest of what it held,
  // the parent's bytes where the child did not hold it yet.
  const uint32_t first = from / Sector, last = (from + count - 1) / Sector;
  // Bytes 700 to 1300 of a block touch sectors 1 and 2, so begin is 512 and end 1536; the caller's
  // 600 bytes go 188 bytes into the 1024 of whole.
  const uint32_t begin = first * Sector, end = (last + 1) * Sector;
  std::vector<uint8_t> whole;
  const uint8_t* data = bytes;
  if (begin != from || end != from + count) {
    whole.resize(end - begin);
    // Only the first and last sectors can keep old bytes; those between are overwritten in full.
    // Reading them before Allocate means that a failed read of the parent leaves the file as it
    // was.
    if (const DosStatus code = ReadBlock(block, begin, whole.data(), Sector); code != DosOk) return code;
    if (last != first) {
      if (const DosStatus code = ReadBlock(block, end - Sector, whole.data() + whole.size() - Sector, Sector);
          code != DosOk) {
        return code;
      }
    }
    std::memcpy(whole.data() + (from - begin), bytes, count);
    data = whole.data();
  }
  if (table_[block] == VhdUnallocated) {
    if (const DosStatus code = Allocate(block); code != DosOk) return code;
  }
  std::vector<uint8_t>* bitmap = nullptr;
  if (const DosStatus code = Bitmap(block, bitmap); code != DosOk) return code;
  unsynced_ = true;
  if (!WriteAll(fd_, DataAt(block) + begin, data, end - begin)) return DosWriteFault;
  // The bitmap after the data: a sector marked held holds what was written.
  uint32_t changed_from = UINT32_MAX, changed_to = 0;
  for (uint32_t sector = first; sector <= last; ++sector) {
    if (BitSet(*bitmap, sector)) continue;
    (*bitmap)[sector / 8] = static_cast<uint8_t>((*bitmap)[sector / 8] | 0x80 >> (sector % 8));
    // Counts sectors of the bitmap, each of which covers 4096 sectors of data. If 4095 and 4096
    // are newly marked, changed_from is 0 and changed_to 1, and 1024 bytes of bitmap are written.
    changed_from = std::min(changed_from, sector / 8 / Sector);
    changed_to = sector / 8 / Sector;
  }
  // Nothing changed is the usual case on a dynamic disk, where Allocate has already set all the
  // bits.
  if (changed_from == UINT32_MAX) return DosOk;
  const uint32_t at = changed_from * Sector, length = (changed_to - changed_from + 1) * Sector;
  return WriteAll(fd_, uint64_t{table_[block]} * Sector + at, bitmap->data() + at, length) ? DosOk : DosWriteFault;
}

// Appends one block at next_block_: the footer goes to its new place first, then the bitmap
// overwrites the old one. The data between is not written, since a file extended past its end
// reads as zeros there.
DosStatus VhdDiskBytes::Allocate(uint64_t block) {
  const uint64_t at = next_block_;
  const uint64_t span = uint64_t{bitmap_bytes_} + block_bytes_;
  // A table entry is a 32-bit sector number and must stay below the mark for a missing block.
  if (at / Sector >= VhdUnallocated) return DosWriteFault;
  // Whatever lay past a footer that was not there goes, so that the new
  // block's sectors read as zeros.
  if (!ends_in_footer_ && ::ftruncate(fd_, static_cast<off_t>(at)) != 0) return DosWriteFault;
  if (!WriteAll(fd_, at + span, footer_.data(), footer_.size())) return DosWriteFault;
  ends_in_footer_ = true;
  // Moved on before the bitmap is written: if that write fails, the space is left as a gap and no
  // table entry names it.
  next_block_ = at + span;
  // A dynamic disk's new block holds all its sectors (zeros), as QEMU
  // makes them; a differencing disk's holds none until they are written.
  std::vector<uint8_t> bitmap(bitmap_bytes_, type_ == VhdDynamic ? 0xFF : 0x00);
  if (!WriteAll(fd_, at, bitmap.data(), bitmap.size())) return DosWriteFault;
  bitmaps_[block] = std::move(bitmap);
  table_[block] = static_cast<uint32_t>(at / Sector);
  // dirty_ holds sector numbers within the table, 128 entries to each: block 300 is in sector 2,
  // which Flush writes as entries 256 to 383.
  dirty_.insert(block * 4 / Sector);
  return DosOk;
}

DosStatus VhdDiskBytes::Flush() {
  if (!unsynced_ && dirty_.empty()) return DosOk;
  if (::fdatasync(fd_) != 0) return DosWriteFault;
  unsynced_ = false;
  if (dirty_.empty()) return DosOk;
  for (const uint64_t sector : dirty_) {
    const uint64_t first = sector * (Sector / 4);
    // The table need not fill its last sector, so the count stops at the end of table_.
    const uint64_t count = std::min<uint64_t>(Sector / 4, table_.size() - first);
    std::vector<uint8_t> bytes(count * 4);
    for (uint64_t i = 0; i < count; ++i) SetBig32(bytes.data() + 4 * i, table_[first + i]);
    // On a failed write dirty_ keeps its sectors, and the next Flush writes them all again.
    if (!WriteAll(fd_, table_offset_ + first * 4, bytes.data(), bytes.size())) return DosWriteFault;
  }
  dirty_.clear();
  return ::fdatasync(fd_) == 0 ? DosOk : DosWriteFault;
}
