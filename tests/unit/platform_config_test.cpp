// The settings read from the environment: an empty value is no value, the
// limits, and the messages of values that cannot be used.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

#include "console/pc/platform_config.h"
#include "headless_fixture.h"

extern char** environ;

namespace {

using Settings = std::vector<std::pair<std::string, std::string>>;

// The environment with no TNSETUP_ variable but the given ones; the
// caller's own are back at the end.
class SettingsEnvironment {
 public:
  explicit SettingsEnvironment(const Settings& settings) {
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      const std::size_t equals = text.find('=');
      if (text.rfind("TNSETUP_", 0) == 0) saved_.emplace_back(text.substr(0, equals), text.substr(equals + 1));
    }
    for (const auto& [name, value] : saved_) ::unsetenv(name.c_str());
    for (const auto& [name, value] : settings) ::setenv(name.c_str(), value.c_str(), 1);
    set_ = settings;
  }
  ~SettingsEnvironment() {
    for (const auto& [name, value] : set_) ::unsetenv(name.c_str());
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  Settings saved_, set_;
};

// What the settings decide, in a line: video, heap, drive C's folders and
// its free bytes, the start directory; or the message.
std::string Outcome(const Settings& settings) {
  SettingsEnvironment environment(settings);
  PlatformConfig config;
  std::string error;
  if (!ReadPlatformConfig(config, error)) return "error: " + error;
  std::string line = config.MonoVideo ? "mono" : "colour";
  line += " heap " + std::to_string(config.HeapBytes) + " free " + std::to_string(config.FreeBytes[2]) + " C";
  for (const std::string& folder : config.DriveRoots[2]) line += " " + folder;
  if (!config.StartDirectory.empty()) line += " current " + config.StartDirectory;
  return line;
}

TEST(PlatformConfigTest, SettingsReadAlike) {
  fixture::TempFolder hd;
  fixture::WriteFile(hd / "FILE", "");
  hd.Folder("TN");
  const std::string folder = hd.path(), file = hd / "FILE", missing = hd / "MISSING";
  const std::string not_image = " is not a FAT12 or FAT16 diskette image: shorter than a boot sector";
  struct Case {
    Settings settings;
    std::string outcome;
  } cases[] = {
      {{}, "colour heap 150000 free -1 C"},
      // Empty is unset, for every variable.
      {{{"TNSETUP_DRIVE_C", ""}, {"TNSETUP_FREE_C", ""}, {"TNSETUP_VIDEO", ""}, {"TNSETUP_MEMORY", ""}},
       "colour heap 150000 free -1 C"},
      {{{"TNSETUP_VIDEO", "mono"}}, "mono heap 150000 free -1 C"},
      {{{"TNSETUP_VIDEO", "MONO"}}, "mono heap 150000 free -1 C"},
      {{{"TNSETUP_VIDEO", "Colour"}}, "colour heap 150000 free -1 C"},
      {{{"TNSETUP_VIDEO", "COLOR"}}, "colour heap 150000 free -1 C"},
      {{{"TNSETUP_VIDEO", "grey"}}, "error: TNSETUP_VIDEO: expected mono or colour"},
      {{{"TNSETUP_MEMORY", "655360"}}, "colour heap 655360 free -1 C"},
      {{{"TNSETUP_MEMORY", "655361"}}, "error: TNSETUP_MEMORY: expected a number of bytes up to 655360"},
      {{{"TNSETUP_MEMORY", "-1"}}, "error: TNSETUP_MEMORY: expected a number of bytes up to 655360"},
      {{{"TNSETUP_FREE_C", "1125899906842624"}}, "colour heap 150000 free 1125899906842624 C"},
      {{{"TNSETUP_FREE_C", "1125899906842625"}},
       "error: TNSETUP_FREE_C: expected a number of bytes up to 1125899906842624"},
      {{{"TNSETUP_FREE_C", "12k"}}, "error: TNSETUP_FREE_C: expected a number of bytes up to 1125899906842624"},
      {{{"TNSETUP_DRIVE_C", folder}}, "colour heap 150000 free -1 C " + folder},
      // A file is a diskette image; the images themselves in image_drive_test.cpp.
      {{{"TNSETUP_DRIVE_C", file}}, "error: TNSETUP_DRIVE_C: " + file + not_image},
      {{{"TNSETUP_DRIVE_C", missing}}, "error: TNSETUP_DRIVE_C: no such folder or diskette image: " + missing},
      {{{"TNSETUP_DRIVE_A", folder + ":" + file}}, "error: TNSETUP_DRIVE_A: " + file + not_image},
      {{{"TNSETUP_DRIVE_A", ":" + missing}}, "error: TNSETUP_DRIVE_A: no such folder or diskette image: " + missing},
      {{{"TNSETUP_DRIVE_C", "/dev/null"}},
       "error: TNSETUP_DRIVE_C: /dev/null is neither a folder nor a diskette image"},
      {{{"TNSETUP_DRIVE_C", folder + ":" + folder}}, "error: TNSETUP_DRIVE_C: a hard disk is one folder or image"},
      {{{"TNSETUP_DRIVE_C", folder}, {"TNSETUP_CURRENT", "c:\\tn"}},
       "colour heap 150000 free -1 C " + folder + " current c:\\tn"},
      {{{"TNSETUP_DRIVE_C", folder}, {"TNSETUP_CURRENT", "C:\\FILE"}},
       "error: TNSETUP_CURRENT: no such directory: C:\\FILE"},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const auto& [name, value] : c.settings) what += name + "=" + value + " ";
    EXPECT_EQ(Outcome(c.settings), c.outcome) << what;
  }
}

}  // namespace
