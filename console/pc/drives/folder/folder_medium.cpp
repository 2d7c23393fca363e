// A drive on a host folder: DOS names looked up case-insensitively in the
// host's folders (each folder's listing read once, folder_listing.h), host
// links followed only while they stay inside the drive, host errors turned
// into DOS codes, and the drive's free bytes (TNSETUP_FREE_<L>) kept. Its
// open files are folder_file.h's.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "console/pc/dos/dos_machine.h"
#include "console/pc/drives/folder/folder_file.h"
#include "console/pc/drives/folder/folder_listing.h"
#include "console/pc/drives/folder/folder_medium.h"
#include "console/pc/drives/folder/folder_paths.h"

namespace {

// The read-only attribute is the host file's missing owner write bit; it is
// checked here because root may write any file.
bool IsReadOnly(const struct stat& info) { return (info.st_mode & S_IWUSR) == 0; }

bool OnReadOnlyFileSystem(const std::string& folder) {
  struct statvfs info {};
  return ::statvfs(folder.c_str(), &info) == 0 && (info.f_flag & ST_RDONLY) != 0;
}

class FolderMedium final : public Medium {
 public:
  FolderMedium(char letter, std::string folder) : letter_(letter), folder_(std::move(folder)) {
    WriteProtected = OnReadOnlyFileSystem(folder_);
  }

  const std::string& HostFolder() const override { return folder_; }

  std::string Describe() const override {
    if (WriteProtected) return "folder " + folder_ + ", write-protected: it is on a read-only file system";
    // Root writes any folder; anyone else meets its permissions, as 5.
    if (::access(folder_.c_str(), W_OK | X_OK) != 0) {
      return "folder " + folder_ + ", writable, but its permissions refuse new files in it";
    }
    return "folder " + folder_ + ", writable";
  }

  DosStatus Locate(MediumPlace& place) const override {
    const std::string& root = Root();
    if (root.empty()) return NotThere();
    std::string folder = root;
    for (std::size_t i = 0; i < place.Components.size(); ++i) {
      const std::string& name = place.Components[i];
      const bool last = i + 1 == place.Components.size();
      FolderListings::Entry entry;
      const FolderListings::Lookup lookup = listings_.Find(folder, name, entry);
      if (lookup == FolderListings::Lookup::NotAFolder) return i == 0 ? NotThere() : DosPathNotFound;
      const bool found = lookup == FolderListings::Lookup::Found;
      std::string next = folder + (folder.back() == '/' ? "" : "/") + (found ? entry.Name : name);
      struct stat info {};
      if (!last) {
        if (!found) return DosPathNotFound;
        // A folder itself lies inside the drive; a host link on the way
        // must lead to a folder inside it too.
        if (entry.Type != DT_DIR) {
          if (::stat(next.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return DosPathNotFound;
          const std::string real = RealPath(next);
          if (real.empty() || !Inside(real, root)) return DosPathNotFound;
          next = real;
        }
      } else if (found && entry.Type != DT_DIR && entry.Type != DT_REG && ::stat(next.c_str(), &info) == 0 &&
                 S_ISDIR(info.st_mode) && !Inside(RealPath(next), root)) {
        return DosPathNotFound;  // nor may a folder that a host link at the end of the path leads to
      }
      folder = next;
    }
    place.Host = folder;
    place.Target = folder;
    struct stat info {};
    place.Exists = ::lstat(folder.c_str(), &info) == 0;
    if (!place.Exists) return place.Components.empty() ? NotThere() : DosOk;
    // A host link whose target lies inside the drive stands for that target;
    // any other link stays a link, which no operation takes.
    if (S_ISLNK(info.st_mode)) {
      const std::string target = RealPath(folder);
      struct stat target_info {};
      if (!target.empty() && Inside(target, root) && ::lstat(target.c_str(), &target_info) == 0) {
        place.Target = target;
        info = target_info;
      }
    }
    place.IsFile = S_ISREG(info.st_mode);
    place.IsFolder = S_ISDIR(info.st_mode);
    place.ReadOnly = IsReadOnly(info);
    place.Size = static_cast<uint64_t>(info.st_size);
    return DosOk;
  }

  DosStatus Open(const MediumPlace& place, bool create, bool& read_only, std::unique_ptr<MediumFile>& file) override {
    const int flags = O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT | O_TRUNC : 0);
    int fd = ::open(place.Target.c_str(), flags | (read_only ? O_RDONLY : O_RDWR), 0666);
    if (fd < 0 && errno == EROFS && !create) {
      // A read-only host file system below the drive's folder: the file is
      // on a write-protected medium all the same.
      read_only = true;
      fd = ::open(place.Target.c_str(), flags | O_RDONLY);
    }
    if (fd < 0) return CodeForErrno(errno, create);
    if (create && !place.Exists) Noted(place.Host, DT_REG);
    auto opened = std::make_unique<FolderFile>(letter_, fd, create);
    if (create) {
      opened->NoteUnfinished(place.Host);  // under its DOS name, which a delete removes
      int64_t& free_bytes = Dos.FreeBytes[DriveIndex(letter_)];
      if (free_bytes >= 0 && place.Exists)
        free_bytes += static_cast<int64_t>(place.Size);  // emptying gives the space back
    }
    file = std::move(opened);
    return DosOk;
  }

  DosStatus Remove(const MediumPlace& place) override {
    // A link inside the drive is deleted as the file it names would be,
    // but only the link goes: the target keeps its other name.
    if (::unlink(place.Host.c_str()) != 0) return CodeForErrno(errno, true);
    Noted(place.Host, 0);
    int64_t& free_bytes = Dos.FreeBytes[DriveIndex(letter_)];
    if (free_bytes >= 0 && place.Target == place.Host) free_bytes += static_cast<int64_t>(place.Size);
    return DosOk;
  }

  DosStatus MakeDirectory(const MediumPlace& place) override {
    if (::mkdir(place.Host.c_str(), 0777) != 0) return errno == ENOENT ? DosPathNotFound : CodeForErrno(errno, true);
    Noted(place.Host, DT_DIR);
    return DosOk;
  }

 private:
  // The code for a drive whose host folder has gone.
  DosStatus NotThere() const { return letter_ == 'A' || letter_ == 'B' ? DosDriveNotReady : DosInvalidDrive; }

  // The resolved host folder of the drive; empty when it has gone. Resolved
  // again when the drive's path, links on the way followed, names another
  // folder than before. A path that needed no resolving is taken as it is:
  // the lookups below it find a folder that has gone.
  const std::string& Root() const {
    if (!root_.empty() && root_ == folder_) return root_;
    struct stat info {};
    if (::stat(folder_.c_str(), &info) != 0) {
      root_.clear();
    } else if (root_.empty() || info.st_dev != root_device_ || info.st_ino != root_inode_) {
      root_ = RealPath(folder_);
      root_device_ = info.st_dev;
      root_inode_ = info.st_ino;
    }
    return root_;
  }

  // The program's own change at host path: made (type as readdir's d_type),
  // or removed (0).
  void Noted(const std::string& host, unsigned char type) {
    const std::size_t slash = host.rfind('/');
    const std::string folder = host.substr(0, slash == 0 ? 1 : slash);
    const std::string name = host.substr(slash + 1);
    if (type == 0) {
      listings_.Removed(folder, name);
    } else {
      listings_.Added(folder, name, type);
    }
  }

  char letter_;
  std::string folder_;
  mutable std::string root_;
  mutable dev_t root_device_ = 0;
  mutable ino_t root_inode_ = 0;
  mutable FolderListings listings_;
};

}  // namespace

std::shared_ptr<Medium> MakeFolderMedium(char letter, const std::string& folder) {
  return std::make_shared<FolderMedium>(letter, folder);
}
