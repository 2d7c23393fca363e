#include "console/leaf/dos_name.h"

#include <dirent.h>

#include <cstring>

#include "console/leaf/ascii.h"

namespace {

// Characters DOS refuses in a file name, besides control bytes.
bool IsForbidden(unsigned char c) { return c < 0x20 || std::strchr("\"*+,/:;<=>?[\\]|", c) != nullptr; }

}  // namespace

bool MakeDosName(std::string_view name, std::string& result) {
  if (name.empty()) return false;
  const std::size_t dot = name.find('.');
  std::string base(name.substr(0, dot));
  std::string extension = dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
  if (base.empty()) return false;
  for (const char c : base + extension) {
    if (IsForbidden(static_cast<unsigned char>(c)) || c == '.' || c == ' ') return false;
  }
  if (base.size() > 8) base.resize(8);
  if (extension.size() > 3) extension.resize(3);
  result = AsciiUpper(extension.empty() ? base : base + "." + extension);
  return true;
}

std::string FolderEntryOfDosName(const std::string& folder, const std::string& dos_name) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return {};
  std::string found;
  while (const dirent* entry = ::readdir(dir)) {
    if (AsciiUpper(entry->d_name) == dos_name && std::strcmp(entry->d_name, ".") != 0 &&
        std::strcmp(entry->d_name, "..") != 0) {
      found = entry->d_name;
      if (found == dos_name) break;
    }
  }
  ::closedir(dir);
  return found;
}
