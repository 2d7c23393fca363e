#include "console/pc/dos/medium.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "console/pc/drives/disk/disk_image_medium.h"
#include "console/pc/drives/diskette/diskette_medium.h"
#include "console/pc/drives/folder/folder_medium.h"

std::shared_ptr<Medium> MakeMedium(char letter, const std::string& path, DiskImages& images, std::string& error,
                                   std::string& note) {
  note.clear();
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      error =
          std::string(letter <= 'B' ? "no such folder or diskette image: " : "no such folder or disk image: ") + path;
    } else {
      error = "cannot use " + path + ": " + std::strerror(errno);
    }
    return nullptr;
  }
  if (S_ISDIR(info.st_mode)) return MakeFolderMedium(letter, path);
  if (!S_ISREG(info.st_mode)) {
    error =
        path + (letter <= 'B' ? " is neither a folder nor a diskette image" : " is neither a folder nor a disk image");
    return nullptr;
  }
  std::string reason;
  if (letter >= 'C') {
    // The host's write permission for the owner decides, as the read-only
    // attribute of a folder drive's files: root may write any file.
    const bool writable = (info.st_mode & S_IWUSR) != 0 && ::access(path.c_str(), W_OK) == 0;
    bool no_volume = false;
    std::shared_ptr<Medium> disk = MakeDiskImageMedium(letter, path, writable, images, reason, note, no_volume);
    // The first diskette formats, which have no parameters in their boot
    // sector, are known to the diskette reader alone: such an image is a
    // write-protected disk, as it always was.
    std::string old_reason;
    if (!disk && no_volume && (disk = MakeDisketteMedium(path, old_reason))) return disk;
    if (!disk) error = path + " " + reason;
    return disk;
  }
  std::shared_ptr<Medium> image = MakeDisketteMedium(path, reason);
  if (!image) error = path + " " + reason;
  return image;
}
