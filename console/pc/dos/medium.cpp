#include "console/pc/dos/medium.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "console/pc/drives/disk/disk_image_medium.h"
#include "console/pc/drives/disk/disk_layout.h"
#include "console/pc/drives/diskette/diskette_medium.h"
#include "console/pc/drives/folder/folder_medium.h"

std::shared_ptr<Medium> MakeMedium(char letter, const std::string& path, DiskImages& images, std::string& error,
                                   std::string& note) {
  note.clear();
  std::string file = path;
  int partition = 0;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    // IMAGE#N: one partition of an image, when no file has the whole name.
    std::string image;
    const bool named = letter >= 'C' && SplitPartitionSuffix(path, image, partition) &&
                       ::stat(image.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    if (named) {
      file = image;
    } else if (errno == ENOENT || errno == ENOTDIR || partition != 0) {
      error =
          std::string(letter <= 'B' ? "no such folder or diskette image: " : "no such folder or disk image: ") + path;
      return nullptr;
    } else {
      error = "cannot use " + path + ": " + std::strerror(errno);
      return nullptr;
    }
  }
  if (S_ISDIR(info.st_mode)) return MakeFolderMedium(letter, path);
  if (!S_ISREG(info.st_mode)) {
    error =
        path + (letter <= 'B' ? " is neither a folder nor a diskette image" : " is neither a folder nor a disk image");
    return nullptr;
  }
  std::string reason;
  // A diskette's archive is a write-protected diskette in any drive.
  if ((letter <= 'B' || IsDisketteArchive(file)) && partition == 0) {
    std::shared_ptr<Medium> image = MakeDisketteMedium(file, reason);
    if (!image) error = path + " " + reason;
    return image;
  }
  // The host's write permission for the owner decides, as the read-only
  // attribute of a folder drive's files: root may write any file.
  const bool writable = (info.st_mode & S_IWUSR) != 0 && ::access(file.c_str(), W_OK) == 0;
  bool no_volume = false;
  std::shared_ptr<Medium> disk =
      MakeDiskImageMedium(letter, file, partition, writable, images, reason, note, no_volume);
  // The first diskette formats, which have no parameters in their boot
  // sector, are known to the diskette reader alone: such an image is a
  // write-protected disk, as it always was.
  std::string old_reason;
  if (!disk && no_volume && partition == 0 && (disk = MakeDisketteMedium(file, old_reason))) return disk;
  if (!disk) error = file + " " + reason;
  return disk;
}

std::vector<int> FollowingPartitions(const std::string& path, DiskImages& images) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  return DiskImagePartitionsAfterFirst(path, images);
}
