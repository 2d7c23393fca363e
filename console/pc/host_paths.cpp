/*
 * Resolves host paths, tests containment by comparing text, and scans a folder for the entry
 * behind a DOS name.
 */
#include "console/pc/host_paths.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>

#include <cstring>

#include "console/ascii.h"

std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer) == nullptr) return {};
  return buffer;
}

bool Inside(const std::string& path, const std::string& root) {
  // The slash test keeps /a/bc out of /a/b; a root such as / brings its own slash.
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          (root.back() == '/' || path[root.size()] == '/'));
}

std::string FolderEntryOfDosName(const std::string& folder, const std::string& dos_name) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return {};
  std::string found;
  while (const dirent* entry = ::readdir(dir)) {
    if (AsciiUpper(entry->d_name) == dos_name && std::strcmp(entry->d_name, ".") != 0 &&
        std::strcmp(entry->d_name, "..") != 0) {
      found = entry->d_name;
      // A case variant is kept but the scan goes on, as the exact spelling may follow.
      if (found == dos_name) break;
    }
  }
  ::closedir(dir);
  return found;
}
