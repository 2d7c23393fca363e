// A hard-disk image that a run uses: one per host file, shared by the
// drives on its partitions, opened once, locked, and written so that any
// end of the run leaves it whole.
//
// Opening: the path is resolved and the file opened and locked (an
// open-file-description lock, F_OFD_SETLK, as QEMU takes them, and a flock
// lock; exclusive when it is written, shared when it is only read). Once
// locked, the path must still name the file that was locked (its device
// and inode): another program may have put a new file there in between,
// and the run then opens that one instead. A host file another process
// holds a conflicting lock on is refused. The image's kind (disk_format.h)
// gives the virtual disk's bytes.
//
// The run's writes (Disk()) reach the image one of three ways, all kept
// whole whatever ends the run (disk_image.cpp says which is taken where):
// - a redo journal beside the image (disk_journal.h), applied in place at
//   the commit, and by the next start on the image after a crash;
// - a clone of the image (FICLONE) that takes the writes and the image's
//   place at the commit, one atomic rename;
// - a copy of the image, the same way, where copying costs less than the
//   journal.
// A commit that finds no byte changed does nothing: the image is untouched.
// Before anything is put in place the path must still name the locked file,
// with the size the run found; otherwise nothing is written and the commit
// fails. A host read, write, flush or reservation that failed on the run's
// way makes every later commit fail: a run's writes are put in place whole
// or not at all.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/leaf/dos_status.h"
#include "console/pc/drives/disk/disk_format.h"
#include "console/pc/drives/disk/disk_journal.h"
#include "console/pc/fat/fat_in_use.h"
#include "console/pc/fat/fat_layout.h"
#include "console/pc/fat/volume_bytes.h"

class DiskImage {
 public:
  // How the run's writes were put in place, for measurements and tests.
  enum class Route { None, Journal, Clone, Copy };

  // Opens the image at path for a run, as above; with writable false it
  // is only read. Null with a one-line error, to follow the path. A
  // writable image whose folder takes no new file (nor may lose one: an
  // append-only folder) is opened for reading alone, with the reason in
  // read_only_reason. A journal that a run cut short left beside it is
  // applied first when it was committed, else dropped.
  static std::shared_ptr<DiskImage> Open(const std::string& path, bool writable, std::string& error,
                                         std::string& read_only_reason);
  ~DiskImage();
  DiskImage(const DiskImage&) = delete;
  DiskImage& operator=(const DiskImage&) = delete;

  bool Writable() const { return writable_; }
  // The host file, device and inode, while the run holds it.
  dev_t Device() const { return device_; }
  ino_t Inode() const { return inode_; }
  const DiskFormatInfo& Format() const { return format_; }

  // The virtual disk as the run sees it: its writes in it, the image itself
  // untouched until Commit. 150 for a write when it is only read.
  VolumeBytes& Disk();

  // A drive takes the volume at offset of the disk: false with the letter
  // of the drive that has it already.
  bool Claim(uint64_t offset, char letter, char& holder);
  // The FAT volume at offset, for the order in which the journal puts the
  // run's writes in place (data, the FATs, directory entries, the boot
  // sector and FSInfo last) and for its marks of a volume in use.
  void NoteFatVolume(uint64_t offset, const FatLayout& layout, const std::vector<FatInUseBit>& marks);

  // Puts what the run has written so far in place, as above: 0 when the
  // image now holds it (or nothing changed). Otherwise the status of the
  // failure — 101 when the host had no room, 160 when it failed a write or
  // a flush, 34 when another program changed or replaced the image — with
  // a one-line error to follow the path; the error is empty when this
  // failure was told by an earlier commit. The image then holds what it held before the run, or,
  // when only putting a committed journal in place failed, it is marked in
  // use and the next start on it finishes the work. May be called again:
  // later writes are put in place by the next commit.
  DosStatus Commit(std::string& error);
  // Drops the run's writes: the image stays as it was.
  void Discard();

  Route LastRoute() const { return route_; }
  // The host failure met on the run's way, if any: 0, or its status and
  // what failed.
  DosStatus Failure() const { return failed_; }
  const std::string& FailureText() const { return failure_; }

 private:
  class RunBytes;
  DiskImage();
  bool OpenLocked(const std::string& path, bool writable, std::string& error, std::string& read_only_reason);
  bool Recover(std::string& error);
  bool StillTheImage(std::string& error) const;
  void NoteOwnSize();
  DosStatus Begin();
  DosStatus StartJournal();
  DosStatus StartClone();
  DosStatus CopyImage(int& copy);
  DosStatus Replace(int copy, std::unique_ptr<VolumeBytes> copy_disk, std::string& error);
  DosStatus CommitJournal(std::string& error);
  bool CopyCostsLess() const;
  void DropJournal();
  DosStatus Fail(DosStatus code, std::string error);
  bool Changed();
  uint8_t PhaseOf(uint64_t offset, std::size_t count) const;
  void DropWrites();
  std::string Kept(const std::string& reason) const;

  std::string path_;           // the image, links resolved
  std::string folder_, name_;  // its folder and its name there
  int image_ = -1;             // the image, locked
  int folder_fd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  uint64_t size_ = 0;  // of the host file, as the run found it
  uint32_t mode_ = 0, uid_ = 0, gid_ = 0;
  bool writable_ = false;
  bool replaceable_ = false;  // a new file may take the image's place (owner, group, links kept)
  DiskFormatInfo format_;
  std::unique_ptr<VolumeBytes> disk_;  // the image's disk, written only to put a run's writes in place
  std::unique_ptr<RunBytes> run_;
  // Where the run's writes are, once the first came.

  std::unique_ptr<DiskJournal> journal_;
  int journal_file_ = -1;
  bool journal_named_ = false;  // made with its name (no unnamed files here)
  int clone_ = -1;
  std::unique_ptr<VolumeBytes> clone_disk_;
  std::vector<std::pair<uint64_t, uint64_t>> written_;  // on a clone: offset and end of each write
  DosStatus failed_ = DosOk;                            // a failure on the run's way: nothing may be committed
  std::string failure_;                                 // what failed, for the message
  bool failure_told_ = false;
  bool left_in_journal_ = false;  // committed, not all in place: the next start finishes
  bool written_since_ = false;    // a write came since the last commit (or the start)
  bool committed_ = false;        // a commit of this run put its writes in place
  Route route_ = Route::None;
  struct Volume {
    uint64_t Offset;
    char Letter;
    FatLayout Layout;
    bool Fat;
  };
  std::vector<Volume> volumes_;
  std::vector<FatInUseBit> marks_;  // offsets in the disk
};

// The images a machine's drives are laid on: one DiskImage per host file,
// however it is named.
class DiskImages {
 public:
  // The image at path, opened by DiskImage::Open unless a drive has it
  // already.
  std::shared_ptr<DiskImage> Open(const std::string& path, bool writable, std::string& error,
                                  std::string& read_only_reason);
  // The image at path when a drive has it; null otherwise.
  std::shared_ptr<DiskImage> Find(const std::string& path) const;

 private:
  std::vector<std::shared_ptr<DiskImage>> open_;
};

// The names beside an image that a killed run's working copy may have.
bool IsLeftoverOf(const std::string& image_name, const std::string& name);
// The name of an image's journal beside it.
std::string JournalNameOf(const std::string& image_name);
