// The settings read from the environment and the command line: an empty
// value is no value, the limits, the messages of values that cannot be
// used, and an option read as its variable and winning over it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

#include "console/pc/run/command_line.h"
#include "console/pc/run/platform_config.h"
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

// The command line tnsetup ARGS... in force until the end of the scope.
class GivenCommandLine {
 public:
  explicit GivenCommandLine(const std::vector<std::string>& args) {
    const CommandLine line = fixture::ReadArguments(args);
    UseCommandLineSettings(line.Settings, line.Unusable);
  }
  ~GivenCommandLine() { UseCommandLineSettings({}, ""); }
};

// What the settings and the command line decide, in a line: video, heap,
// drive C's folders and its free bytes, the start directory; or the
// message.
std::string Outcome(const Settings& settings, const std::vector<std::string>& args = {}) {
  SettingsEnvironment environment(settings);
  GivenCommandLine command_line(args);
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
  const std::string& folder = hd.Path();
  const std::string file = hd / "FILE", missing = hd / "MISSING";
  const std::string not_image = " is not a FAT12 or FAT16 diskette image: shorter than a boot sector";
  const std::string not_disk = " is not a FAT12, FAT16 or FAT32 image: shorter than a boot sector";
  struct Case {
    Settings Variables;
    std::string Outcome;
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
      // A file is a diskette image in A and B, a disk image in C to Z; the
      // images themselves in image_drive_test.cpp and disk_image_drive_test.cpp.
      {{{"TNSETUP_DRIVE_C", file}}, "error: TNSETUP_DRIVE_C: " + file + not_disk},
      {{{"TNSETUP_DRIVE_C", missing}}, "error: TNSETUP_DRIVE_C: no such folder or disk image: " + missing},
      {{{"TNSETUP_DRIVE_A", folder + ":" + file}}, "error: TNSETUP_DRIVE_A: " + file + not_image},
      {{{"TNSETUP_DRIVE_A", ":" + missing}}, "error: TNSETUP_DRIVE_A: no such folder or diskette image: " + missing},
      {{{"TNSETUP_DRIVE_C", "/dev/null"}}, "error: TNSETUP_DRIVE_C: /dev/null is neither a folder nor a disk image"},
      {{{"TNSETUP_DRIVE_C", folder + ":" + folder}}, "error: TNSETUP_DRIVE_C: a hard disk is one folder or image"},
      {{{"TNSETUP_DRIVE_C", folder}, {"TNSETUP_CURRENT", "c:\\tn"}},
       "colour heap 150000 free -1 C " + folder + " current c:\\tn"},
      {{{"TNSETUP_DRIVE_C", folder}, {"TNSETUP_CURRENT", "C:\\FILE"}},
       "error: TNSETUP_CURRENT: no such directory: C:\\FILE"},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const auto& [name, value] : c.Variables) what += name + "=" + value + " ";
    EXPECT_EQ(Outcome(c.Variables), c.Outcome) << what;
  }
}

// Each option against its variable: the same value decides the same, and
// a message names the option. The option wins; an empty one hides the
// variable.
TEST(PlatformConfigTest, OptionsReadAsTheirVariables) {
  fixture::TempFolder hd;
  hd.Folder("TN");
  const std::string& folder = hd.Path();
  const std::string missing = hd / "MISSING";
  struct Case {
    std::vector<std::string> Args;
    Settings Variables;
    std::string Outcome;
  } cases[] = {
      {{"--video", "mono"}, {}, "mono heap 150000 free -1 C"},
      {{"--video=COLOR"}, {{"TNSETUP_VIDEO", "mono"}}, "colour heap 150000 free -1 C"},
      {{"--video", "grey"}, {}, "error: --video: expected mono or colour"},
      {{"--video", ""}, {{"TNSETUP_VIDEO", "mono"}}, "colour heap 150000 free -1 C"},
      {{"--memory", "655360"}, {{"TNSETUP_MEMORY", "1"}}, "colour heap 655360 free -1 C"},
      {{"--memory", "655361"}, {}, "error: --memory: expected a number of bytes up to 655360"},
      {{"--memory", "-1"}, {{"TNSETUP_MEMORY", "1000"}}, "error: --memory: expected a number of bytes up to 655360"},
      // A bad variable that an option hides is never read.
      {{"--memory", "1000"}, {{"TNSETUP_MEMORY", "bad"}}, "colour heap 1000 free -1 C"},
      {{"--free", "c=1125899906842624"}, {}, "colour heap 150000 free 1125899906842624 C"},
      {{"--free", "C=12k"}, {}, "error: --free C: expected a number of bytes up to 1125899906842624"},
      {{"--free", "C=5"}, {{"TNSETUP_FREE_C", "7"}}, "colour heap 150000 free 5 C"},
      {{"--free", "D=5"}, {{"TNSETUP_FREE_C", "7"}}, "colour heap 150000 free 7 C"},
      {{"--free", "5"}, {}, "error: --free: expected L=BYTES with a drive letter L from A to Z, not \"5\""},
      {{"-d", "c=" + folder}, {{"TNSETUP_DRIVE_C", missing}}, "colour heap 150000 free -1 C " + folder},
      {{"-d", "C=" + missing}, {}, "error: --drive C: no such folder or disk image: " + missing},
      {{"-d", "A=" + folder, "-d", "a=" + missing},
       {},
       "error: --drive A: no such folder or diskette image: " + missing},
      {{"-d", "C=" + folder, "-d", "C=" + folder}, {}, "error: --drive C: a hard disk is one folder or image"},
      {{"-d", folder},
       {},
       "error: --drive: expected L=PATH[:PATH...] with a drive letter L from A to Z, not \"" + folder + "\""},
      {{"-d", "C=" + folder, "--current", "c:\\tn"},
       {{"TNSETUP_CURRENT", "C:\\NOPE"}},
       "colour heap 150000 free -1 C " + folder + " current c:\\tn"},
      {{"--current", "C:\\NOPE"}, {{"TNSETUP_DRIVE_C", folder}}, "error: --current: no such directory: C:\\NOPE"},
      // The variable of a drive the options do not name still counts.
      {{"-d", "D=" + folder},
       {{"TNSETUP_DRIVE_C", folder}, {"TNSETUP_CURRENT", "D:\\TN"}},
       "colour heap 150000 free -1 C " + folder + " current D:\\TN"},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& arg : c.Args) what += arg + " ";
    for (const auto& [name, value] : c.Variables) what += name + "=" + value + " ";
    EXPECT_EQ(Outcome(c.Variables, c.Args), c.Outcome) << what;
  }
}

TEST(PlatformConfigTest, SettingValueAndNameFollowTheCommandLine) {
  SettingsEnvironment environment({{"TNSETUP_SCREEN", "env.txt"}, {"TNSETUP_KEYS", "Esc"}});
  EXPECT_STREQ(SettingValue("TNSETUP_SCREEN"), "env.txt");
  EXPECT_EQ(SettingName("TNSETUP_SCREEN"), "TNSETUP_SCREEN");
  GivenCommandLine command_line({"-s", "option.txt", "--keys="});
  EXPECT_STREQ(SettingValue("TNSETUP_SCREEN"), "option.txt");
  EXPECT_EQ(SettingName("TNSETUP_SCREEN"), "--screen");
  EXPECT_EQ(SettingValue("TNSETUP_KEYS"), nullptr);
  EXPECT_EQ(SettingValue("TNSETUP_RESULT"), nullptr);
}

}  // namespace
