// A disk image that a run writes, kept whole whatever ends the run.
//
// The promise: at every instant — a kill, a crash, a power loss — the
// image file holds either the file system as it was before the run or as
// it is after it, for any program that opens it. The run never writes the
// image itself:
// 1. Writes go to pages held in memory; past a few megabytes they go to a
//    working copy of the image in the same folder, made then (cloned with
//    FICLONE where the file system shares extents, else copied, holes
//    kept), an unnamed file (O_TMPFILE) where the file system has them.
// 2. At the end (Commit), when no byte differs from the image, nothing is
//    done: the image stays the same file, untouched. Otherwise the working
//    copy gets the pages, the image's permissions and owner, and is flushed
//    to the disk (fsync).
// 3. It is named beside the image and renamed over it, one atomic step;
//    then the folder is flushed, so that the new name survives a power
//    loss.
// A kill before step 3 leaves the image as it was: an unnamed working copy
// vanishes with the process, and a named one (".IMAGE.tnsetup-XXXXXX"
// beside it, on file systems without O_TMPFILE, or for the instant
// between naming and renaming) is removed by the next run on that image.
//
// Locks: while the run uses the image it holds an open-file-description
// lock (F_OFD_SETLK, as QEMU takes them) and a flock lock on it, exclusive
// when it writes, shared when it only reads; the working copy is locked
// too before it takes the image's name. An image on which another process
// holds a conflicting lock of either kind is refused. POSIX record locks
// (F_SETLK) are not used: any close of the file by the process would drop
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "console/leaf/dos_status.h"
#include "console/pc/fat/fat_volume.h"

class DiskWorkingCopy {
 public:
  // How the working copy came about, for measurements and tests.
  enum class Made { Not, Cloned, Copied };

  // Opens the image at path for a run and locks it; clears what a killed
  // run left beside it. With writable false it is only read. Null with a
  // one-line error, to follow the path, when it cannot be opened or
  // another process holds a conflicting lock. A writable image whose folder
  // takes no new file, whose owner the program cannot give a new file, or
  // that has other hard links (which a replacement would break) is opened
  // for reading alone, with the reason in read_only_reason.
  static std::unique_ptr<DiskWorkingCopy> Open(const std::string& path, bool writable, std::string& error,
                                               std::string& read_only_reason);
  ~DiskWorkingCopy();
  DiskWorkingCopy(const DiskWorkingCopy&) = delete;
  DiskWorkingCopy& operator=(const DiskWorkingCopy&) = delete;

  bool Writable() const { return writable_; }
  uint64_t Size() const { return size_; }
  // As VolumeBytes: 154 outside the image, 161 or 160 for a host failure
  // (160 too when the working copy cannot be made: no room beside the
  // image), 150 when the image is only read.
  DosStatus Read(uint64_t offset, void* bytes, std::size_t count);
  DosStatus Write(uint64_t offset, const void* bytes, std::size_t count);

  // Puts the run's writes in place as described above, at most once; true
  // when the image is as the run left it (unchanged when nothing changed),
  // and its locks are then given up. False with an error when the working
  // copy could not replace it: the image is then as it was before the run.
  bool Commit(std::string& error);
  // Drops the run's writes: the image stays as it was.
  void Discard();

  Made HowMade() const { return made_; }
  // The pages held in memory before the working copy is made.
  static constexpr std::size_t PageBytes = 4096;
  static constexpr std::size_t MostPages = 1024;

 private:
  DiskWorkingCopy() = default;
  DosStatus MakeCopy();
  DosStatus Spill();
  bool PagesDiffer();
  void CloseCopy();
  void Release();

  std::string path_;           // the image, links resolved
  std::string folder_, name_;  // its folder and its name there
  int image_ = -1;             // the image, locked
  int folder_fd_ = -1;
  int copy_ = -1;          // the working copy, once made
  std::string copy_name_;  // its name beside the image; empty while unnamed
  bool writable_ = false;
  bool done_ = false;
  uint64_t size_ = 0;
  uint32_t mode_ = 0, uid_ = 0, gid_ = 0;
  Made made_ = Made::Not;
  std::unordered_map<uint64_t, std::vector<uint8_t>> pages_;  // by page number, before the copy is made
};

// One volume inside the image: offsets from the volume's first byte.
class DiskVolumeBytes final : public VolumeBytes {
 public:
  DiskVolumeBytes(DiskWorkingCopy& image, uint64_t offset, uint64_t size)
      : image_(image), offset_(offset), size_(size) {}
  uint64_t Size() const override { return size_; }
  DosStatus Read(uint64_t offset, void* bytes, std::size_t count) override;
  DosStatus Write(uint64_t offset, const void* bytes, std::size_t count) override;

 private:
  DiskWorkingCopy& image_;
  uint64_t offset_, size_;
};

// The names beside an image that a killed run's working copy may have.
bool IsLeftoverOf(const std::string& image_name, const std::string& name);
