/*
 * Turns a host path into the medium a drive holds: a folder and a regular file go to different
 * makers, and whatever fails returns null with a one-line reason in problem.
 */
#include "console/pc/dos_medium.h"

#include <errno.h>
#include <sys/stat.h>

#include <cstring>

std::shared_ptr<Medium> MakeMedium(char letter, const std::string& path, std::string& problem) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      problem = "no such folder or diskette image: " + path;
    } else {
      problem = "cannot use " + path + ": " + std::strerror(errno);
    }
    return nullptr;
  }
  if (S_ISDIR(info.st_mode)) return MakeFolderMedium(letter, path);
  if (!S_ISREG(info.st_mode)) {
    problem = path + " is neither a folder nor a diskette image";
    return nullptr;
  }
  std::string reason;
  std::shared_ptr<Medium> image = MakeImageMedium(path, reason);
  // The image maker's reason carries no path, so it is prefixed here.
  if (!image) problem = path + " " + reason;
  return image;
}
