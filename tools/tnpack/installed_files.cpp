#include "tools/tnpack/installed_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "console/leaf/dos_name.h"
#include "expand/archive_expansion.h"

std::string InstallFolderOf(const std::string& name, const std::string& install_folder,
                            const std::string& typeface_folder) {
  return IsTypefaceMember(name) && !typeface_folder.empty() ? typeface_folder : install_folder;
}

InstalledFile::InstalledFile(InstalledFile&& other) noexcept { *this = std::move(other); }

InstalledFile& InstalledFile::operator=(InstalledFile&& other) noexcept {
  if (this != &other) {
    if (Descriptor >= 0) ::close(Descriptor);
    Key = std::move(other.Key);
    Path = std::move(other.Path);
    Problem = std::move(other.Problem);
    Descriptor = std::exchange(other.Descriptor, -1);
  }
  return *this;
}

InstalledFile::~InstalledFile() {
  if (Descriptor >= 0) ::close(Descriptor);
}

InstalledFile FindInstalledFile(const std::string& folder, const std::string& name) {
  InstalledFile file;
  std::string dos_name;
  std::string entry;
  if (MakeDosName(name, dos_name)) {
    entry = FolderEntryOfDosName(folder, dos_name);
    file.Key = folder + "/" + dos_name;
  } else {
    file.Key = folder + "/" + name;
  }
  if (entry.empty()) entry = name;
  file.Path = folder + "/" + entry;
  file.Descriptor = ::open(file.Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file.Descriptor < 0) {
    file.Problem =
        errno == ENOENT ? file.Path + " is missing" : "cannot read " + file.Path + ": " + std::strerror(errno);
  }
  return file;
}
