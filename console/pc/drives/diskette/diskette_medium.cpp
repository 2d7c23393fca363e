// A drive on a diskette image: a write-protected diskette whose files are
// read through the FAT reader. The image file is opened read-only and never
// written; damage the reader meets is a data error (154) for the operation.
#include <memory>
#include <utility>

#include "console/leaf/dos_status.h"
#include "console/pc/drives/diskette/diskette_medium.h"
#include "console/pc/drives/diskette/fat_image.h"

namespace {

class ImageFile final : public MediumFile {
 public:
  ImageFile(std::shared_ptr<const FatImage> image, const Medium* medium, std::vector<std::string> components,
            FatFile file)
      : image_(std::move(image)), medium_(medium), components_(std::move(components)), file_(std::move(file)) {}

  DosStatus Read(uint8_t* bytes, uint32_t count, uint32_t& done) override {
    const DosStatus code = ReadFatFile(*image_, file_, position_, bytes, count, done);
    position_ += done;
    return code;
  }
  DosStatus Write(const uint8_t*, uint32_t, uint32_t& done) override {
    done = 0;
    return DosWriteProtected;
  }
  DosStatus Seek(uint32_t position) override {
    position_ = position;
    return DosOk;
  }
  uint32_t Position() override { return position_; }
  DosStatus Size(uint32_t& size) override {
    size = file_.Size;
    return DosOk;
  }
  DosStatus Close() override { return DosOk; }
  // Lookups stop at the first entry of a name, so one path names one file.
  bool IsAt(const MediumPlace& place) const override {
    return place.On.get() == medium_ && place.Components == components_;
  }

 private:
  std::shared_ptr<const FatImage> image_;
  const Medium* medium_;
  std::vector<std::string> components_;
  FatFile file_;
  uint32_t position_ = 0;
};

class ImageMedium final : public Medium {
 public:
  ImageMedium(std::string path, FatImage image)
      : path_(std::move(path)), image_(std::make_shared<const FatImage>(std::move(image))) {
    WriteProtected = true;
  }

  const std::string& HostFolder() const override {
    static const std::string none;
    return none;
  }

  std::string Describe() const override {
    const FatGeometry& geometry = image_->Geometry;
    const uint64_t bytes = uint64_t{geometry.TotalSectors} * geometry.BytesPerSector;
    return "diskette image " + path_ + ", FAT" + std::to_string(geometry.FatBits) + " of " +
           std::to_string(bytes / 1024) + " KiB, write-protected: a diskette image is a distribution master, " +
           "never written";
  }

  DosStatus Locate(MediumPlace& place) const override {
    FatEntry entry;
    const DosStatus code = FindFatEntry(*image_, place.Components, entry);
    if (code == DosFileNotFound) return DosOk;  // only the last component is missing
    if (code != DosOk) return code;
    place.Exists = true;
    place.IsFolder = entry.IsDirectory();
    place.IsFile = !place.IsFolder;
    place.ReadOnly = (entry.Attributes & FatReadOnly) != 0;
    place.Size = entry.Size;
    return DosOk;
  }

  DosStatus Open(const MediumPlace& place, bool create, bool& read_only, std::unique_ptr<MediumFile>& file) override {
    read_only = true;
    if (create) return DosWriteProtected;
    FatFile opened;
    if (const DosStatus code = OpenFatFile(*image_, place.Components, opened); code != DosOk) return code;
    file = std::make_unique<ImageFile>(image_, this, place.Components, std::move(opened));
    return DosOk;
  }

  DosStatus Remove(const MediumPlace&) override { return DosWriteProtected; }
  DosStatus MakeDirectory(const MediumPlace&) override { return DosWriteProtected; }

 private:
  std::string path_;
  std::shared_ptr<const FatImage> image_;
};

}  // namespace

std::shared_ptr<Medium> MakeDisketteMedium(const std::string& path, std::string& error) {
  FatImage image;
  if (!OpenFatImage(path, image, error)) return nullptr;
  return std::make_shared<ImageMedium>(path, std::move(image));
}
