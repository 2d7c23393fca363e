/*
 * Finds the host entry behind a DOS name by scanning the folder and comparing upper-cased entry
 * names; dos_name must itself be in upper case to match.
 */
#include "support/dos_name_oracle.h"

#include <dirent.h>

#include <cstring>

namespace {

// ASCII letters in upper case, every other byte as it is.
std::string Upper(const char* name) {
  std::string upper = name;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

}  // namespace

std::string FolderEntryOfDosName(const std::string& folder, const std::string& dos_name) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return {};
  std::string found;
  while (const dirent* entry = ::readdir(dir)) {
    if (Upper(entry->d_name) == dos_name && std::strcmp(entry->d_name, ".") != 0 &&
        std::strcmp(entry->d_name, "..") != 0) {
      found = entry->d_name;
      // An exact spelling ends the scan; until then a later variant replaces an earlier one.
      if (found == dos_name) break;
    }
  }
  ::closedir(dir);
  return found;
}
