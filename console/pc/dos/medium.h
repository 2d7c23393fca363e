// What a drive holds: a host folder, a diskette image read through the FAT
// reader, or a hard-disk image read and written through the FAT writer.
// The DOS file services decide what may be done (the checks and their
// order are DOS's, the same on every medium); a medium only does the work,
// its own way. MakeMedium is the one place that picks the kind.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console/leaf/dos_status.h"

class DiskImages;
class Medium;
class MediumFile;

// DOS sizes and positions are 32-bit: a DOS file holds at most 4 GiB - 1
// bytes.
constexpr uint32_t MaxDosFileSize = 0xFFFFFFFF;

// What a DOS path names on a medium, as Medium::Locate finds it.
struct MediumPlace {
  std::shared_ptr<Medium> On;
  std::vector<std::string> Components;  // from the root, as ResolveDosPath gives them
  bool Exists = false;
  bool IsFile = false;  // a file the DOS services can open (a host link inside the drive followed)
  bool IsFolder = false;
  bool ReadOnly = false;  // the read-only attribute
  uint64_t Size = 0;      // a host file's may pass MaxDosFileSize
  // Folders only: the host path of the DOS name, and the file it stands for
  // (another one only for a host link inside the drive).
  std::string Host;
  std::string Target;
};

class Medium {
 public:
  virtual ~Medium() = default;

  // The host folder of a folder medium; empty for an image.
  virtual const std::string& HostFolder() const = 0;

  // What the medium is, in one line for the dry run: its kind, where it lies
  // on the host (for an image, where its volume lies in it), and whether it
  // takes writes, with the reason when it does not. Each kind describes
  // itself.
  virtual std::string Describe() const = 0;

  // Fills in what place.Components names. 0, with Exists false when only
  // the last component is missing; else the code that stops the path on
  // the way: 3 for a folder on the way that is missing or is a file (or a
  // host link that leads out of the drive), 154 for a damaged image, 152 or
  // 15 for a host folder that has gone.
  virtual DosStatus Locate(MediumPlace& place) const = 0;

  // Opens the file at place, which exists and is a file; with create, makes
  // it or empties it. read_only: open for reading alone, and set when the
  // host allows no more.
  virtual DosStatus Open(const MediumPlace& place, bool create, bool& read_only, std::unique_ptr<MediumFile>& file) = 0;
  // Removes the file at place, which exists and is a file.
  virtual DosStatus Remove(const MediumPlace& place) = 0;
  // Makes the folder at place, which does not exist.
  virtual DosStatus MakeDirectory(const MediumPlace& place) = 0;

  // Puts what the run has written so far in place: a disk image takes the
  // run's writes (when anything changed). 0, or the status of the failure
  // with a one-line error (empty when an earlier commit told it); the
  // medium then holds what it held before the run. May be called again.
  virtual DosStatus Commit(std::string& error) {
    error.clear();
    return DosOk;
  }

  // Takes no writes: its files open for reading, and every change fails
  // with 150. Asked only through MediumWriteProtected.
  bool WriteProtected = false;
};

// An open file. Closed when it goes away, without a result.
class MediumFile {
 public:
  virtual ~MediumFile() = default;
  // Up to count bytes; done, fewer at the end of the file.
  virtual DosStatus Read(uint8_t* bytes, uint32_t count, uint32_t& done) = 0;
  // done, fewer when the medium has no more room (not an error here).
  virtual DosStatus Write(const uint8_t* bytes, uint32_t count, uint32_t& done) = 0;
  virtual DosStatus Seek(uint32_t position) = 0;
  virtual uint32_t Position() = 0;
  // 5 for a host file that has grown past MaxDosFileSize since its open.
  virtual DosStatus Size(uint32_t& size) = 0;
  virtual DosStatus Close() = 0;
  // This is the file at place, whatever the spelling of its path or a
  // second host link to it.
  virtual bool IsAt(const MediumPlace& place) const = 0;
  // The host file's descriptor; -1 for a file in an image.
  virtual int HostDescriptor() const { return -1; }
};

// The medium for drive letter at host path: a host folder when it is a
// folder; for a regular file a diskette image in drives A and B, a hard-disk
// image in drives C to Z (drives/disk/disk_image_medium.h), and an
// ImageDisk or Teledisk diskette archive in any drive, write-protected.
// In C to Z, IMAGE#N names partition N of an image (as sfdisk numbers
// them) when no file has that whole name; IMAGE alone names its first FAT
// partition in DOS's order. Null with the error for a message when it is
// neither, is missing, or is a file that is no image the drive takes.
// note, when not empty, says why a hard-disk image whose file could be
// written is write-protected all the same.
// Drives on one disk image share it: images holds those a machine has.
std::shared_ptr<Medium> MakeMedium(char letter, const std::string& path, DiskImages& images, std::string& error,
                                   std::string& note);

// The partitions of the image at path (a drive entry without #N) that DOS
// gives the letters after its first FAT partition's: the logical FAT
// drives, then the other primary FAT partitions, by number. Empty for a
// folder, a file that is no partitioned disk image, or an image not open.
std::vector<int> FollowingPartitions(const std::string& path, DiskImages& images);
