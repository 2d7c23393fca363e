// A drive on a diskette image: a write-protected diskette whose files are
// read through the FAT volume. The image file is opened read-only and never
// written; damage the volume meets is a data error (154) for the operation.
#include "console/pc/drives/diskette/diskette_medium.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <utility>
#include <vector>

#include "console/leaf/dos_status.h"
#include "console/pc/drives/disk/raw_disk_bytes.h"
#include "console/pc/drives/diskette/imd_image.h"
#include "console/pc/drives/diskette/td0_image.h"
#include "console/pc/drives/diskette/track_image.h"
#include "console/pc/fat/fat_entry.h"
#include "console/pc/fat/fat_volume.h"

namespace {

// The bytes of a raw image file, opened read-only: read as a raw disk
// image's are, and never written.
class ImageFileBytes final : public VolumeBytes {
 public:
  // Takes ownership of descriptor: the destructor closes it, so a caller must not close it once
  // this object exists. Copying is deleted because two copies would close the same descriptor
  // number twice.
  ImageFileBytes(int descriptor, uint64_t size) : descriptor_(descriptor), file_(descriptor, size) {}
  ImageFileBytes(const ImageFileBytes&) = delete;
  ImageFileBytes& operator=(const ImageFileBytes&) = delete;
  ~ImageFileBytes() override { ::close(descriptor_); }

  uint64_t Size() const override { return file_.Size(); }
  DosStatus Read(uint64_t offset, void* bytes, std::size_t count) override { return file_.Read(offset, bytes, count); }
  // Refused before looking at offset or count, so even a write of zero bytes reports write
  // protection.
  DosStatus Write(uint64_t, const void*, std::size_t) override { return DosWriteProtected; }
  DosStatus Flush() override { return DosOk; }  // nothing is ever written

 private:
  int descriptor_;
  RawDiskBytes file_;
};

// What a diskette's medium and its open files share.
struct Diskette {
  // Declared before Volume so that it is destroyed after it: the volume is opened on a reference
  // to these bytes and reads through them for as long as it lives.
  std::unique_ptr<VolumeBytes> Bytes;
  std::unique_ptr<FatVolume> Volume;
  std::string Shown;  // what it is and where, for the dry run: "diskette image disk1.img"
};

// An open file shares ownership of the Diskette, so its volume and bytes stay alive even when the
// medium that opened it is gone. Its state is a byte position, which Read advances and Seek
// replaces; nothing needs to be flushed or released in Close.
class DisketteFile final : public MediumFile {
 public:
  DisketteFile(std::shared_ptr<Diskette> diskette, const Medium* medium, std::vector<std::string> components,
               FatOpenFile file)
      : diskette_(std::move(diskette)), medium_(medium), components_(std::move(components)), file_(file) {}

  DosStatus Read(uint8_t* bytes, uint32_t count, uint32_t& done) override {
    const DosStatus code = diskette_->Volume->Read(file_, position_, bytes, count, done);
    // Advances by what was delivered even when the code is an error, so a following read continues
    // after the bytes the caller already has.
    position_ += done;
    return code;
  }
  DosStatus Write(const uint8_t*, uint32_t, uint32_t& done) override {
    done = 0;
    return DosWriteProtected;
  }
  // Takes a position past the end without complaint; it is not compared with the size here but
  // handed to the volume by the next Read.
  DosStatus Seek(uint32_t position) override {
    position_ = position;
    return DosOk;
  }
  uint32_t Position() override { return position_; }
  DosStatus Size(uint32_t& size) override { return diskette_->Volume->Size(file_, size); }
  DosStatus Close() override { return DosOk; }
  // Lookups stop at the first entry of a name, so one path names one file.
  bool IsAt(const MediumPlace& place) const override {
    // The medium is compared by address and the components exactly, case included, so both sides
    // must spell the path the same way.
    return place.On.get() == medium_ && place.Components == components_;
  }

 private:
  std::shared_ptr<Diskette> diskette_;
  // Used only as an identity in IsAt and never dereferenced, because this file may outlive the
  // medium.
  const Medium* medium_;
  std::vector<std::string> components_;
  FatOpenFile file_;
  uint32_t position_ = 0;
};

class DisketteMedium final : public Medium {
 public:
  explicit DisketteMedium(std::shared_ptr<Diskette> diskette) : diskette_(std::move(diskette)) {
    WriteProtected = true;
  }

  // The result is a reference, so the string needs static storage; a local one would be gone when
  // the caller reads it.
  const std::string& HostFolder() const override {
    static const std::string None;
    return None;
  }

  // The size shown comes from the volume's own sector count, not from the image file's length: 720
  // sectors of 512 bytes are 368,640 bytes, shown as 360 KiB. The division drops any part of a
  // KiB.
  std::string Describe() const override {
    const FatLayout& layout = diskette_->Volume->Layout();
    const uint64_t bytes = layout.TotalSectors * layout.BytesPerSector;
    return diskette_->Shown + ", FAT" + std::to_string(layout.FatBits) + " of " + std::to_string(bytes / 1024) +
           " KiB, write-protected: a diskette image is a distribution master, " + "never written";
  }

  // A name that is not there is no error: the result is DosOk and place is left untouched, so the
  // caller must pass it in with Exists false. An error code means that the lookup itself failed.
  DosStatus Locate(MediumPlace& place) const override {
    FatNode node;
    if (const DosStatus code = diskette_->Volume->Find(place.Components, node); code != DosOk) return code;
    if (!node.Exists) return DosOk;
    place.Exists = true;
    place.IsFolder = node.IsDirectory;
    place.IsFile = !node.IsDirectory;  // a lookup never finds the volume label
    place.ReadOnly = (node.Attributes & fat::AttributeReadOnly) != 0;
    place.Size = node.Size;
    return DosOk;
  }

  // read_only is set before anything can fail, and create is refused before the lookup, so asking
  // to create gives write protection whether or not the file exists. file is set only on success.
  DosStatus Open(const MediumPlace& place, bool create, bool& read_only, std::unique_ptr<MediumFile>& file) override {
    read_only = true;
    if (create) return DosWriteProtected;
    FatOpenFile opened;
    if (const DosStatus code = diskette_->Volume->OpenFile(place.Components, opened); code != DosOk) return code;
    file = std::make_unique<DisketteFile>(diskette_, this, place.Components, opened);
    return DosOk;
  }

  DosStatus Remove(const MediumPlace&) override { return DosWriteProtected; }
  DosStatus MakeDirectory(const MediumPlace&) override { return DosWriteProtected; }

 private:
  std::shared_ptr<Diskette> diskette_;
};

}  // namespace

namespace {

// Moves the bytes into the shared Diskette before opening the volume on them, so the reference the
// volume gets stays valid when the Diskette is handed to the medium. On failure the bytes are
// destroyed with the Diskette, and error holds the common prefix followed by the reason.
std::shared_ptr<Medium> MakeDiskette(std::unique_ptr<VolumeBytes> bytes, std::string shown, std::string& error) {
  const std::string not_diskette = "is not a FAT12 or FAT16 diskette image: ";
  auto diskette = std::make_shared<Diskette>();
  diskette->Bytes = std::move(bytes);
  std::string reason;
  diskette->Volume = FatVolume::Open(*diskette->Bytes, reason, OldDiskettes::Known);
  if (diskette->Volume == nullptr) {
    error = not_diskette + reason;
    return nullptr;
  }
  // A volume may open properly and still have a 32-bit FAT, so the width is checked separately
  // here.
  if (diskette->Volume->Layout().FatBits == 32) {
    error = not_diskette + "its boot sector has a 32-bit FAT";
    return nullptr;
  }
  diskette->Shown = std::move(shown);
  return std::make_shared<DisketteMedium>(std::move(diskette));
}

// An archive of a diskette's tracks, decoded to its sectors in memory.
constexpr uint64_t MostArchiveBytes = 64 * 1024 * 1024;

// Only borrows file: the whole archive is read and decoded into a TrackImage that the new medium
// owns, so the caller may close the file afterwards. The size limit is tested before the buffer is
// allocated; exactly 64 MiB still passes. Whatever does not look like ImageDisk is given to the
// Teledisk decoder, so callers check with IsDisketteArchive first.
std::shared_ptr<Medium> MakeArchiveMedium(VolumeBytes& file, const std::string& path, std::string& error) {
  if (file.Size() > MostArchiveBytes) {
    error = "is a diskette archive of " + std::to_string(file.Size()) + " bytes, more than any diskette's";
    return nullptr;
  }
  std::vector<uint8_t> bytes(file.Size());
  if (file.Read(0, bytes.data(), bytes.size()) != DosOk) {
    error = "cannot be read";
    return nullptr;
  }
  TrackImage image;
  const bool imd = LooksLikeImd(bytes.data(), bytes.size());
  const bool decoded =
      imd ? DecodeImd(bytes.data(), bytes.size(), image, error) : DecodeTd0(bytes.data(), bytes.size(), image, error);
  if (!decoded) return nullptr;
  return MakeDiskette(std::make_unique<TrackImageBytes>(std::move(image)),
                      (imd ? "ImageDisk archive " : "Teledisk archive ") + path, error);
}

}  // namespace

std::shared_ptr<Medium> MakeDisketteMediumOn(std::unique_ptr<VolumeBytes> bytes, std::string& error) {
  return MakeDiskette(std::move(bytes), "diskette", error);
}

// Looks only at the first 12 bytes, through a descriptor of its own. A file that cannot be opened
// counts as no archive, and a shorter file is judged by the bytes it has.
bool IsDisketteArchive(const std::string& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  uint8_t head[12] = {};
  const ssize_t got = ::pread(descriptor, head, sizeof head, 0);
  ::close(descriptor);
  // A failed pread gives -1, which would become a huge size if cast directly; it is turned into
  // zero bytes instead.
  const auto size = static_cast<std::size_t>(got > 0 ? got : 0);
  return LooksLikeImd(head, size) || LooksLikeTd0(head, size);
}

std::shared_ptr<Medium> MakeDisketteMedium(const std::string& path, std::string& error) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    error = std::string("cannot be opened: ") + std::strerror(errno);
    return nullptr;
  }
  struct stat info {};
  // O_RDONLY also opens folders and devices, whose st_size is not the length of an image, so they
  // are turned away here. Until the next step takes the descriptor over, this path has to close it
  // itself.
  if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(descriptor);
    error = "is not a regular file";
    return nullptr;
  }
  auto bytes = std::make_unique<ImageFileBytes>(descriptor, static_cast<uint64_t>(info.st_size));
  // For an archive, bytes is only lent and closes the file when this function returns; for a raw
  // image it moves into the medium, which keeps the file open.
  if (IsDisketteArchive(path)) return MakeArchiveMedium(*bytes, path, error);
  return MakeDiskette(std::move(bytes), "diskette image " + path, error);
}
