/*
 * Fills a PlatformConfig from the command line's settings and the environment, then tests the
 * result by laying out the drives. UseCommandLineSettings has to run before ReadPlatformConfig for
 * the options to count, since it fills the two globals that the lookups and messages draw on.
 * Variables are read through SettingValue, which puts an option before the environment and treats
 * an empty value as none. A value that cannot be used ends the reading with false and a message in
 * error.
 */
#include "console/pc/run/platform_config.h"

#include <cstdlib>
#include <filesystem>
#include <map>

#include "console/leaf/ascii.h"
#include "console/pc/dos/dos_machine.h"

namespace {

// The largest TNSETUP_FREE_<L>: 2^50 bytes (1 PiB).
constexpr uint64_t MaxFreeBytes = 1ULL << 50;
// TNSETUP_MEMORY: at most the 640 KiB of conventional memory.
constexpr uint64_t MaxHeapBytes = 640 * 1024;

// Expects text that is neither null nor empty, which SettingValue sees to.
bool ParseBytes(const char* text, uint64_t limit, uint64_t& value) {
  char* end = nullptr;
  const unsigned long long parsed = std::strtoull(text, &end, 10);
  // strtoull accepts a minus sign and negates the value, so the sign is refused by hand. An
  // overflow gives ULLONG_MAX, above both limits, and "12k" fails on the k left over.
  if (*end != '\0' || text[0] == '-' || parsed > limit) return false;
  value = parsed;
  return true;
}

// Empty parts are kept because each stands for a place without a diskette: "/a::/b" gives three
// parts, the middle one empty.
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

// The command line's settings by variable, and its value that cannot be
// used.
std::map<std::string, GivenSetting> given_settings;
std::string unusable_setting;

}  // namespace

void UseCommandLineSettings(const std::vector<GivenSetting>& given, const std::string& unusable) {
  // Without this, settings of an earlier call would remain beside the new ones.
  given_settings.clear();
  for (const GivenSetting& setting : given) given_settings[setting.Variable] = setting;
  unusable_setting = unusable;
}

const char* SettingValue(const char* name) {
  const auto given = given_settings.find(name);
  const char* value = given != given_settings.end() ? given->second.Value.c_str() : std::getenv(name);
  // An empty option hides the variable as well: after --keys= the result is nullptr even when the
  // environment has TNSETUP_KEYS.
  return value == nullptr || *value == '\0' ? nullptr : value;
}

std::string SettingName(const std::string& name) {
  const auto given = given_settings.find(name);
  return given != given_settings.end() ? given->second.Option : name;
}

bool ReadPlatformConfig(PlatformConfig& config, std::string& error) {
  if (!unusable_setting.empty()) {
    error = unusable_setting;
    return false;
  }
  std::error_code ec;
  config.HostWorkingDirectory = std::filesystem::current_path(ec).string();
  if (ec) {
    error = "cannot read the working directory: " + ec.message();
    return false;
  }
  for (std::size_t i = 0; i < 26; ++i) {
    const char letter = static_cast<char>('A' + i);
    const std::string name = std::string("TNSETUP_DRIVE_") + letter;
    if (const char* value = SettingValue(name.c_str())) {
      std::vector<std::string> folders = SplitFolders(value);
      const bool diskette = letter == 'A' || letter == 'B';
      // Only A and B take several parts: for C to Z, "/a:/b" is two and is refused.
      if (!diskette && folders.size() != 1) {
        error = SettingName(name) + ": a hard disk is one folder or image";
        return false;
      }
      for (std::string& folder : folders) {
        if (folder.empty()) continue;  // an empty diskette drive
        // Shapes the path without asking whether it exists; the trial layout finds that out.
        // "/a/b/../c/" becomes "/a/c/", and the next line drops the last slash, though not that of
        // the root.
        folder = std::filesystem::absolute(folder, ec).lexically_normal().string();
        if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
      }
      config.DriveRoots[i] = folders;
    }
    const std::string free_name = std::string("TNSETUP_FREE_") + letter;
    if (const char* value = SettingValue(free_name.c_str())) {
      uint64_t bytes = 0;
      if (!ParseBytes(value, MaxFreeBytes, bytes)) {
        error = SettingName(free_name) + ": expected a number of bytes up to " + std::to_string(MaxFreeBytes);
        return false;
      }
      config.FreeBytes[i] = static_cast<int64_t>(bytes);
    }
  }
  if (const char* video = SettingValue("TNSETUP_VIDEO")) {
    const std::string kind = AsciiUpper(video);
    if (kind == "MONO") {
      config.MonoVideo = true;
    } else if (kind != "COLOUR" && kind != "COLOR") {
      error = SettingName("TNSETUP_VIDEO") + ": expected mono or colour";
      return false;
    }
  }
  if (const char* memory = SettingValue("TNSETUP_MEMORY")) {
    uint64_t bytes = 0;
    if (!ParseBytes(memory, MaxHeapBytes, bytes)) {
      error = SettingName("TNSETUP_MEMORY") + ": expected a number of bytes up to " + std::to_string(MaxHeapBytes);
      return false;
    }
    config.HeapBytes = static_cast<uint32_t>(bytes);
  }
  if (const char* current = SettingValue("TNSETUP_CURRENT")) config.StartDirectory = current;
  // The drives laid out once, aside, to find any folder or image that
  // cannot be used and a TNSETUP_CURRENT that names no directory.
  DosMachine trial;
  const bool laid = LayDrives(config, trial, error);
  // Copied before the result is looked at, so that a failed layout passes on its notes too.
  config.Notes = trial.Notes;
  if (laid) return true;
  // Those messages start with the variable's name; a value from the
  // command line is named by its option instead.
  for (const auto& [variable, setting] : given_settings) {
    // The colon keeps a name from matching a longer one that starts with it, as TNSETUP_KEYS does
    // TNSETUP_KEYS_FILE. After --drive C=/x, a message starting "TNSETUP_DRIVE_C:" starts "--drive
    // C:" instead.
    if (error.rfind(variable + ":", 0) == 0) error.replace(0, variable.size(), setting.Option);
  }
  return false;
}
