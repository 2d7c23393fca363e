/*
 * Fills a PlatformConfig from the working directory and the TNSETUP_ environment variables. The
 * first value that cannot be used ends the reading with false and a message in error, so config
 * may by then hold the settings read before it. A variable that is not set leaves its field as the
 * caller passed it.
 */
#include "console/pc/platform_config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace {

// stat follows symbolic links, so a link to a folder counts; a path that cannot be examined does
// not.
bool IsFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool ParseBytes(const char* text, uint64_t limit, uint64_t& value) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  const unsigned long long parsed = std::strtoull(text, &end, 10);
  // strtoull accepts a minus sign and negates the value, so the sign is refused by hand. "12k"
  // fails on the k left over, and an overflow gives ULLONG_MAX, which is above both limits used
  // here.
  if (*end != '\0' || text[0] == '-' || parsed > limit) return false;
  value = parsed;
  return true;
}

// Empty parts are kept, since they stand for empty drives: "/a::/b" gives "/a", "" and "/b".
std::vector<std::string> SplitFolders(const std::string& value) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t colon = value.find(':', start);
    parts.push_back(value.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return parts;
}

}  // namespace

bool ReadPlatformConfig(PlatformConfig& config, std::string& error) {
  std::error_code ec;
  config.HostWorkingDirectory = std::filesystem::current_path(ec).string();
  if (ec) {
    error = "cannot read the working directory: " + ec.message();
    return false;
  }
  for (int i = 0; i < 26; ++i) {
    const char letter = static_cast<char>('A' + i);
    const std::string name = std::string("TNSETUP_DRIVE_") + letter;
    if (const char* value = std::getenv(name.c_str())) {
      std::vector<std::string> folders = SplitFolders(value);
      const bool diskette = letter == 'A' || letter == 'B';
      // An empty value is still one part, so for C to Z it passes here and fails at IsFolder
      // below.
      if (!diskette && folders.size() != 1) {
        error = name + ": a hard disk is one folder";
        return false;
      }
      for (std::string& folder : folders) {
        if (folder.empty() && diskette) continue;  // an empty drive
        if (!IsFolder(folder)) {
          error = name + ": no such folder: " + folder;
          return false;
        }
        folder = std::filesystem::absolute(folder, ec).lexically_normal().string();
        // lexically_normal keeps a trailing slash: "/a/b/" becomes "/a/b" here, while the root "/"
        // stays.
        if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
      }
      config.DriveRoots[i] = folders;
    }
    const std::string free_name = std::string("TNSETUP_FREE_") + letter;
    if (const char* value = std::getenv(free_name.c_str())) {
      uint64_t bytes = 0;
      if (!ParseBytes(value, 1ULL << 50, bytes)) {
        error = free_name + ": expected a number of bytes";
        return false;
      }
      config.FreeBytes[i] = static_cast<int64_t>(bytes);
    }
  }
  if (const char* video = std::getenv("TNSETUP_VIDEO")) {
    const std::string kind = video;
    if (kind == "mono") {
      config.MonoVideo = true;
    } else if (kind != "colour" && kind != "color" && !kind.empty()) {
      error = "TNSETUP_VIDEO: expected mono or colour";
      return false;
    }
  }
  if (const char* memory = std::getenv("TNSETUP_MEMORY")) {
    uint64_t bytes = 0;
    if (!ParseBytes(memory, 640 * 1024, bytes)) {
      error = "TNSETUP_MEMORY: expected a number of bytes up to 655360";
      return false;
    }
    config.HeapBytes = static_cast<uint32_t>(bytes);
  }
  return true;
}
