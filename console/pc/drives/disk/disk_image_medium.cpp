// A drive on a hard-disk image: the FAT volume of a raw image, of its
// first primary FAT partition or of a fixed VHD, read and written through
// the FAT writer over the image's disk as the run sees it (disk_image.h),
// which puts the run's writes in place when it commits; a host file that
// cannot be written is a write-protected disk. The drive's free bytes
// (TNSETUP_FREE_<L>) are kept as on a folder.
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>

#include "console/pc/dos/dos_machine.h"
#include "console/pc/dos/medium.h"
#include "console/pc/dos/unfinished_files.h"
#include "console/pc/drives/disk/disk_image.h"
#include "console/pc/drives/disk/disk_image_medium.h"
#include "console/pc/drives/disk/disk_layout.h"
#include "console/pc/drives/disk/disk_volume_bytes.h"
#include "console/pc/fat/fat_in_use.h"
#include "console/pc/fat/fat_volume.h"

namespace {

class DiskImageMedium;

class DiskImageFile final : public MediumFile {
 public:
  DiskImageFile(DiskImageMedium& medium, std::vector<std::string> components, FatOpenFile file);
  ~DiskImageFile() override;
  DosStatus Read(uint8_t* bytes, uint32_t count, uint32_t& done) override;
  DosStatus Write(const uint8_t* bytes, uint32_t count, uint32_t& done) override;
  DosStatus Seek(uint32_t position) override {
    position_ = position;
    return DosOk;
  }
  uint32_t Position() override { return position_; }
  DosStatus Size(uint32_t& size) override;
  DosStatus Close() override;
  // A lookup stops at the first entry of a name, so one path names one file.
  bool IsAt(const MediumPlace& place) const override;
  // A file just created, which a stopped run removes.
  void NoteUnfinished();

 private:
  DiskImageMedium& medium_;
  std::vector<std::string> components_;
  FatOpenFile file_;
  uint32_t position_ = 0;
  bool open_ = true;
  bool written_ = false;
};

class DiskImageMedium final : public Medium {
 public:
  // where: where the volume lies in the image; protection: why the disk is
  // write-protected, when it is.
  DiskImageMedium(char letter, std::string path, std::shared_ptr<DiskImage> image,
                  std::unique_ptr<DiskVolumeBytes> bytes, std::unique_ptr<FatVolume> volume, DiskVolume where,
                  std::string protection)
      : letter_(letter),
        path_(std::move(path)),
        image_(std::move(image)),
        bytes_(std::move(bytes)),
        volume_(std::move(volume)),
        where_(std::move(where)),
        protection_(std::move(protection)) {
    WriteProtected = !image_->Writable();
  }

  std::string Describe() const override {
    std::string text = "disk image " + path_ + ", FAT" + std::to_string(volume_->Layout().FatBits) + " volume of " +
                       std::to_string(where_.Size / (1024 * 1024)) + " MiB in " +
                       (where_.Where.empty() ? std::string("the whole image") : "its " + where_.Where) +
                       " (from byte " + std::to_string(where_.Offset) + ")";
    return text + (WriteProtected ? ", write-protected: " + protection_ : ", writable");
  }

  DosStatus Commit(std::string& error) override {
    std::string reason;
    const DosStatus code = image_->Commit(reason);
    error = reason.empty() ? "" : path_ + " " + reason;
    return code;
  }

  const std::string& HostFolder() const override {
    static const std::string None;
    return None;
  }

  DosStatus Locate(MediumPlace& place) const override {
    FatNode node;
    if (const DosStatus code = volume_->Find(place.Components, node); code != DosOk) return code;
    if (!node.Exists) return DosOk;
    place.Exists = true;
    place.IsFolder = node.IsDirectory;
    place.IsFile = !node.IsDirectory && (node.Attributes & 0x08) == 0;  // not the volume label
    place.ReadOnly = (node.Attributes & 0x01) != 0;
    place.Size = node.Size;
    return DosOk;
  }

  DosStatus Open(const MediumPlace& place, bool create, bool& read_only, std::unique_ptr<MediumFile>& file) override {
    read_only = read_only || WriteProtected;
    FatOpenFile opened;
    const DosStatus code =
        create ? volume_->Create(place.Components, opened) : volume_->OpenFile(place.Components, opened);
    if (code != DosOk) return code;
    if (create && place.Exists) GiveBack(place.Size);  // emptying gives the space back
    auto made = std::make_unique<DiskImageFile>(*this, place.Components, opened);
    if (create) made->NoteUnfinished();
    file = std::move(made);
    return DosOk;
  }

  DosStatus Remove(const MediumPlace& place) override {
    if (const DosStatus code = volume_->Remove(place.Components); code != DosOk) return code;
    GiveBack(place.Size);
    return DosOk;
  }

  DosStatus MakeDirectory(const MediumPlace& place) override { return volume_->MakeDirectory(place.Components); }

  FatVolume& Volume() { return *volume_; }
  int64_t& FreeBytes() { return Dos.FreeBytes[DriveIndex(letter_)]; }

 private:
  void GiveBack(uint64_t size) {
    if (FreeBytes() >= 0) FreeBytes() += static_cast<int64_t>(size);
  }

  char letter_;
  std::string path_;
  std::shared_ptr<DiskImage> image_;
  std::unique_ptr<DiskVolumeBytes> bytes_;
  std::unique_ptr<FatVolume> volume_;
  DiskVolume where_;
  std::string protection_;
};

DiskImageFile::DiskImageFile(DiskImageMedium& medium, std::vector<std::string> components, FatOpenFile file)
    : medium_(medium), components_(std::move(components)), file_(file) {
  medium_.Volume().NoteOpen(file_);
}

// A file the program left open is closed as DOS closes it at the end.
DiskImageFile::~DiskImageFile() { IgnoreStatus(Close()); }

DosStatus DiskImageFile::Read(uint8_t* bytes, uint32_t count, uint32_t& done) {
  const DosStatus code = medium_.Volume().Read(file_, position_, bytes, count, done);
  position_ += done;
  return code;
}

DosStatus DiskImageFile::Write(const uint8_t* bytes, uint32_t count, uint32_t& done) {
  done = 0;
  // A limited drive takes only as many new bytes as it has free.
  int64_t& free_bytes = medium_.FreeBytes();
  uint32_t allowed = count;
  int64_t growth = 0;
  if (free_bytes >= 0) {
    uint32_t size = 0;
    if (const DosStatus code = Size(size); code != DosOk) return code;
    const int64_t end = static_cast<int64_t>(position_) + count;
    growth = end > size ? end - size : 0;
    if (growth > free_bytes) {
      allowed = static_cast<uint32_t>(count - (growth - free_bytes));
      growth = free_bytes;
    }
  }
  const DosStatus code = medium_.Volume().Write(file_, position_, bytes, allowed, done);
  position_ += done;
  written_ = written_ || done > 0;
  if (free_bytes >= 0) free_bytes -= growth > done ? done : growth;
  return code;
}

DosStatus DiskImageFile::Size(uint32_t& size) { return medium_.Volume().Size(file_, size); }

DosStatus DiskImageFile::Close() {
  ForgetUnfinishedFile(this);
  if (!open_) return DosOk;
  open_ = false;
  medium_.Volume().NoteClosed(file_);
  return written_ ? medium_.Volume().Touch(file_) : DosOk;
}

void DiskImageFile::NoteUnfinished() {
  AddUnfinishedFile(this, [this] {
    open_ = false;
    medium_.Volume().NoteClosed(file_);
    // A detached file's name may be another file's now. A remove that
    // fails leaves the unfinished file, as a folder drive's would.
    if (!file_.Detached) IgnoreStatus(medium_.Volume().Remove(components_));
  });
}

bool DiskImageFile::IsAt(const MediumPlace& place) const {
  return place.On.get() == &medium_ && place.Components == components_;
}

}  // namespace

std::shared_ptr<Medium> MakeDiskImageMedium(char letter, const std::string& path, int partition, bool writable,
                                            DiskImages& images, std::string& error, std::string& note,
                                            bool& no_volume) {
  no_volume = false;
  std::string reason;
  std::shared_ptr<DiskImage> image = images.Open(path, writable, reason, note);
  if (image == nullptr) {
    error = reason;
    return nullptr;
  }
  VolumeBytes& disk = image->Disk();
  DiskPartitions layout;
  DiskVolume where;
  if (!FindFatVolumes(disk, layout, error) || !PickDiskVolume(layout, partition, where, error)) return nullptr;
  char holder = 0;
  if (!image->Claim(where.Offset, letter, holder)) {
    error = std::string("is drive ") + holder + ": already" +
            (where.Where.empty() ? "" : " (its " + where.Where + ")") +
            "; two drives cannot share one volume of an image";
    return nullptr;
  }
  auto bytes = std::make_unique<DiskVolumeBytes>(disk, where.Offset, where.Size);
  std::unique_ptr<FatVolume> volume = FatVolume::Open(*bytes, reason);
  if (volume == nullptr && image->Failure() != DosOk) {
    error = "cannot be read: " + image->FailureText();  // the host failed, not the volume
    return nullptr;
  }
  if (volume == nullptr) {
    no_volume = true;
    error = (where.Where.empty() ? "is not a FAT12, FAT16 or FAT32 image: "
                                 : "has no FAT12, FAT16 or FAT32 volume in its " + where.Where + ": ") +
            reason;
    return nullptr;
  }
  uint8_t boot[512];
  if (bytes->Read(0, boot, sizeof boot) == DosOk) {
    image->NoteFatVolume(where.Offset, volume->Layout(), FatInUseBits(volume->Layout(), boot));
  }
  std::string protection = writable ? note : "the host file has no write permission for its owner";
  return std::make_shared<DiskImageMedium>(letter, path, std::move(image), std::move(bytes), std::move(volume),
                                           std::move(where), std::move(protection));
}

std::vector<int> DiskImagePartitionsAfterFirst(const std::string& path, DiskImages& images) {
  std::string error, note;
  std::shared_ptr<DiskImage> image = images.Find(path);
  DiskPartitions layout;
  if (image == nullptr || !FindFatVolumes(image->Disk(), layout, error)) return {};
  std::vector<int> numbers;
  for (std::size_t i = 1; i < layout.Volumes.size(); ++i) numbers.push_back(layout.Volumes[i].Partition);
  return numbers;
}
