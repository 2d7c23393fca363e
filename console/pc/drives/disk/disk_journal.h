// A redo journal: the run's writes to a disk, held in a file beside the
// image until the commit, then put in place on the disk. It knows the disk
// only as VolumeBytes, so it serves every image kind the same way.
//
// The file: a header that ties it to one image file (its inode and the
// disk's size) with a random salt; then each write of the run appended as
// a record (the disk offset, the length, a checksum of the bytes and the
// salt) as it comes, and the host room for it taken then; at the commit a
// commit record: the run's bytes as the disk should end up with them (the
// last write of each byte wins), in the order they go in place, and the
// marks of a volume in use, with its own checksum. The file is flushed
// after the commit record. A file without a whole commit record, or one
// with a record whose checksum is wrong, was cut short before its commit:
// it is dropped, and the disk was never touched. A committed one is put
// in place by Apply, and again by the next start when a crash stopped it
// (putting the same bytes in place twice gives the same disk).
//
// Putting it in place: the marks of a volume in use set and flushed; the
// bytes written in their order (data first, then the FATs, then the
// directory entries, the boot sector and FSInfo last, as the caller
// orders them), flushed; the marks as the run leaves them, flushed. Any
// program that opens the disk meanwhile finds the volume marked in use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "console/leaf/dos_status.h"
#include "console/pc/fat/fat_in_use.h"
#include "console/pc/fat/volume_bytes.h"

class DiskJournal final : public VolumeBytes {
 public:
  // The place of a write in the order of putting bytes in place: lower
  // first.
  using Order = std::function<uint8_t(uint64_t offset, std::size_t count)>;

  // A journal in file (empty, read and written; its name is the caller's)
  // of the run's writes over disk, for the image file identity. 0, or the
  // status of the host's failure to write its header.
  static DosStatus Start(VolumeBytes& disk, int file, uint64_t identity, Order order, std::vector<FatInUseBit> marks,
                         std::unique_ptr<DiskJournal>& journal);

  // The disk with the run's writes. A write takes its host room in the
  // journal and on the disk (Reserve) before it is accepted: 101 when the
  // host has none.
  uint64_t Size() const override { return disk_.Size(); }
  DosStatus Read(uint64_t offset, void* bytes, std::size_t count) override;
  DosStatus Write(uint64_t offset, const void* bytes, std::size_t count) override;
  DosStatus Flush() override { return DosOk; }  // the commit makes the writes durable, all at once

  // Some byte written differs from the disk's.
  DosStatus Changes(bool& changed);
  // The journal file's length.
  uint64_t Length() const { return end_; }

  // Writes the commit record and flushes the file: from then on the
  // journal is the run's, and Apply or the next start puts it in place.
  DosStatus Seal();
  // Puts the run's bytes in place on target (the disk, or a copy of it),
  // with the marks of a volume in use when in_use.
  DosStatus Apply(VolumeBytes& target, bool in_use);

  // Reads the journal in file, left by a run that ended before putting it
  // in place: committed when it has a whole commit record for identity and
  // the disk's size, which is then put in place on disk. 0, or the status
  // of a host failure.
  static DosStatus Recover(VolumeBytes& disk, int file, uint64_t identity, bool& committed);

  struct Piece {
    uint64_t Offset = 0, Length = 0;
    uint64_t At = 0;  // of its bytes in the file
  };
  struct Mark {
    uint64_t Offset = 0;
    uint8_t InUse = 0, Final = 0;
  };

 private:
  DiskJournal(VolumeBytes& disk, int file) : disk_(disk), file_(file) {}
  struct Held {
    uint64_t End = 0;
    uint64_t At = 0;
    uint8_t Phase = 0;
    // The bytes of a small write, kept in memory too, from Skip on: the
    // FAT writer reads its directories and FATs back again and again.
    std::shared_ptr<const std::vector<uint8_t>> Bytes;
    uint64_t Skip = 0;
  };
  void Hold(uint64_t offset, uint64_t end, Held held);
  DosStatus WritePending();
  DosStatus ReadHeld(const Held& held, uint64_t skip, uint8_t* out, std::size_t count) const;
  DosStatus Take(uint64_t bytes);
  using ReadPiece = std::function<DosStatus(const Piece& piece, uint64_t skip, uint8_t* out, std::size_t count)>;
  static DosStatus Put(VolumeBytes& target, const std::vector<Piece>& pieces, const std::vector<Mark>& marks,
                       bool in_use, const ReadPiece& read);

  VolumeBytes& disk_;
  int file_;
  uint64_t salt_ = 0;
  uint64_t end_ = 0;              // where the next record goes
  std::vector<uint8_t> pending_;  // records not in the file yet, from pending_at_
  uint64_t pending_at_ = 0;
  uint64_t reserved_ = 0;  // host room the file has taken
  uint64_t records_ = 0;
  uint64_t kept_ = 0;  // bytes of data writes kept in memory
  Order order_;
  std::vector<FatInUseBit> marks_;
  std::map<uint64_t, Held> held_;  // by disk offset: where the disk's latest bytes are in the file
  std::vector<Piece> pieces_;      // once sealed, in their order
  std::vector<Mark> sealed_marks_;
  bool sealed_ = false;
};
