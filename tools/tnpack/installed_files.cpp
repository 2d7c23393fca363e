/*
 * Works out which file on disk belongs to an archive member and opens it for reading. Find follows
 * the member's path one part at a time through folder listings that are kept between calls, and
 * returns an InstalledFile, which owns the descriptor and closes it. A file that cannot be opened
 * is still returned, with Problem saying why.
 */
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

// The members' initialisers run first, so Descriptor is -1 and the assignment finds nothing to
// close.
InstalledFile::InstalledFile(InstalledFile&& other) noexcept { *this = std::move(other); }

InstalledFile& InstalledFile::operator=(InstalledFile&& other) noexcept {
  if (this != &other) {
    if (Descriptor >= 0) ::close(Descriptor);
    Key = std::move(other.Key);
    Path = std::move(other.Path);
    Problem = std::move(other.Problem);
    // The source is left with -1, so its destructor does not close the descriptor that has moved
    // here.
    Descriptor = std::exchange(other.Descriptor, -1);
  }
  return *this;
}

InstalledFile::~InstalledFile() {
  if (Descriptor >= 0) ::close(Descriptor);
}

InstalledFile InstalledFiles::Find(const std::string& folder, const std::string& name) {
  InstalledFile file;
  // Each part as DOS finds it below folder, else as it stands.
  std::string path = folder;
  std::string dos_name;
  for (const std::string& part : MemberPathParts(name)) {
    FolderListings::Entry entry;
    const bool found =
        MakeDosName(part, dos_name) && listings_.Find(path, dos_name, entry) == FolderListings::Lookup::Found;
    // The spelling found on disk goes into path, as the next part is looked up in that folder: for
    // SUB and A.TXT with an entry "sub", A.TXT is sought in "sub".
    path += "/" + (found ? entry.Name : part);
  }
  const std::string dos_path = MemberDosPath(name);
  // Built from the member's name and not from the entries found, so the key does not depend on
  // what is on the disk.
  file.Key = folder + "/" + (dos_path.empty() ? name : dos_path);
  file.Path = path;
  file.Descriptor = ::open(file.Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file.Descriptor < 0) {
    file.Problem =
        errno == ENOENT ? file.Path + " is missing" : "cannot read " + file.Path + ": " + std::strerror(errno);
  }
  return file;
}
