/*
 * Turns argv into a CommandLine and writes the help text, both from one table of settings, so that
 * a new row reaches the parser and the help together. ReadCommandLine builds getopt_long's long
 * and short forms from the table, maps each setting's code back to its row, and has TakeSetting
 * store the value under the variable's name. Values stay text here: only the drive letter of a
 * per-drive option is checked.
 */
#include "console/pc/run/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <string_view>

#include "console/leaf/ascii.h"
#include "console/leaf/option_problem.h"

namespace {

// An option that stands for a variable. A drive's option takes "L=VALUE"
// and stands for the variable of that letter, Variable + L. Given again
// for the same variable, its value replaces the earlier one, or with
// Appends follows it after a colon.
struct SettingOption {
  const char* Long;
  char Short;  // 0 for none
  const char* Value;
  const char* Variable;
  bool PerDrive;
  bool Appends;
  const char* Help;
};

// clang-format off
constexpr SettingOption SettingOptions[] = {
    {"drive", 'd', "L=PATH[:PATH...]", "TNSETUP_DRIVE_", true, true,
     "drive L is the host folder or image PATH (a diskette image in A and B, a disk image in C to Z); "
     "drives A and B take a PATH for each diskette, "
     "the first in the drive at start; given again for a drive, its PATHs follow"},
    {"current", 0, "DOSPATH", "TNSETUP_CURRENT", false, false, "the DOS drive and directory to start in, such as C:\\TN"},
    {"keys", 'k', "SCRIPT", "TNSETUP_KEYS", false, false, "run without a terminal, typing the keys of SCRIPT"},
    {"keys-file", 'K', "FILE", "TNSETUP_KEYS_FILE", false, false,
     "run without a terminal, typing the keys of the script in FILE, which may hold # comments; - is standard "
     "input"},
    {"screen", 's', "FILE", "TNSETUP_SCREEN", false, false, "at the end, write the last screen to FILE as text"},
    {"attributes", 0, "FILE", "TNSETUP_ATTRIBUTES", false, false,
     "at the end, write the last screen's attribute bytes (its colours) to FILE"},
    {"video", 0, "mono|colour", "TNSETUP_VIDEO", false, false, "the video adapter, colour unless given"},
    {"memory", 0, "BYTES", "TNSETUP_MEMORY", false, false, "bytes of the program's heap, 150000 unless given, at most 655360"},
    {"free", 0, "L=BYTES", "TNSETUP_FREE_", true, false, "bytes free on drive L, at most 2^50"},
    {"result", 0, "FILE", "TNSETUP_RESULT", false, false,
     "at the end, write how the run ended to FILE as KEY=VALUE lines; - is standard output"},
    {"manifest", 0, "FILE", "TNSETUP_MANIFEST", false, false,
     "at the end, write to FILE a line for each file the run made, replaced, changed or removed"},
};
// clang-format on
constexpr int SettingCount = sizeof SettingOptions / sizeof SettingOptions[0];

// getopt_long's codes of the options without a short form, and of the
// options that stand for no variable.
constexpr int LongOnly = 256;
// These three codes are handled before IndexOfCode is asked, so no Short in the table may be h, V
// or n: its setting would never be taken.
constexpr int HelpCode = 'h';
constexpr int VersionCode = 'V';
constexpr int DryRunCode = 'n';

// Codes without a short form start at 256, above the letters, so the two kinds cannot collide: row
// 0 gives 'd', and row 1, which has no short form, gives 257.
int CodeOf(int index) { return SettingOptions[index].Short != 0 ? SettingOptions[index].Short : LongOnly + index; }

// Gives -1 for a code of no setting. ReadCommandLine passes the result on unchecked, which works
// because it deals with help, version, dry run and the two error codes first.
int IndexOfCode(int code) {
  for (int index = 0; index < SettingCount; ++index) {
    if (CodeOf(index) == code) return index;
  }
  return -1;
}

std::vector<option> LongOptions() {
  std::vector<option> options;
  // Four more than the table: the three options without a variable, and the zero entry at which
  // getopt_long stops.
  options.reserve(static_cast<std::size_t>(SettingCount) + 4);
  for (int index = 0; index < SettingCount; ++index) {
    options.push_back({SettingOptions[index].Long, required_argument, nullptr, CodeOf(index)});
  }
  options.push_back({"dry-run", no_argument, nullptr, DryRunCode});
  options.push_back({"help", no_argument, nullptr, HelpCode});
  options.push_back({"version", no_argument, nullptr, VersionCode});
  options.push_back({nullptr, 0, nullptr, 0});
  return options;
}

// The table as it stands gives ":hVnd:k:K:s:"; a colon after a letter means that it takes a value.
std::string ShortOptions() {
  std::string shorts = ":hVn";  // ':' first: a missing value is told from an unknown option
  for (const SettingOption& setting : SettingOptions) {
    if (setting.Short != 0) shorts += std::string(1, setting.Short) + ":";
  }
  return shorts;
}

// Takes the value of option index; a drive's value must start with its
// letter and "=".
void TakeSetting(int index, const std::string& value, CommandLine& line) {
  const SettingOption& setting = SettingOptions[index];
  std::string variable = setting.Variable, option = std::string("--") + setting.Long, rest = value;
  if (setting.PerDrive) {
    // A value shorter than two characters gives 0, which is no letter, so it is refused below.
    const uint8_t letter = value.size() >= 2 ? static_cast<uint8_t>(value[0]) : 0;
    if (!IsAsciiLetter(letter) || value[1] != '=') {
      // The first bad value is the one reported. Reading goes on after it, so that a later --help
      // or usage error still sets the action.
      if (line.Unusable.empty()) {
        line.Unusable =
            option + ": expected " + setting.Value + " with a drive letter L from A to Z, not \"" + value + "\"";
      }
      return;
    }
    // For --drive, "c=/tn" gives the variable TNSETUP_DRIVE_C, the option "--drive C" and the rest
    // "/tn", so c and C are one drive.
    const char upper = static_cast<char>(AsciiUpper(letter));
    variable += upper;
    option += std::string(" ") + upper;
    rest = value.substr(2);
  }
  // Keeps one setting per variable: -d A=/one and then -d a=/two end as the single value
  // "/one:/two", while a second --memory replaces the first.
  auto earlier = std::find_if(line.Settings.begin(), line.Settings.end(),
                              [&variable](const GivenSetting& given) { return given.Variable == variable; });
  if (earlier == line.Settings.end()) {
    line.Settings.push_back({variable, rest, option});
  } else if (setting.Appends) {
    earlier->Value += ":" + rest;  // one more diskette, or one folder too many for a hard disk
  } else {
    earlier->Value = rest;
  }
}

// Appends text folded into lines from column 33 of at most 79 columns.
void AppendFolded(std::string& out, std::string_view text) {
  constexpr std::size_t Indent = 32, Width = 79;
  std::size_t column = Indent;
  while (!text.empty()) {
    const std::size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    // The 1 is the space before the word: at column 70 a word of 8 still fits, as 70 + 1 + 8 is
    // 79, and one of 9 wraps. The first word of a line is never wrapped, so one longer than 47
    // runs past the edge.
    if (column > Indent && column + 1 + word.size() > Width) {
      out += "\n" + std::string(Indent, ' ');
      column = Indent;
    } else if (column > Indent) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    // The last word has no space after it. npos + 1 would wrap to 0 and give the same text again
    // without end, so that case is set to empty by hand.
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
  }
  out += '\n';
}

void AppendOptionHelp(std::string& out, char short_name, const std::string& long_name, const std::string& text) {
  // Both forms are six characters wide, so the long names line up with or without a short one.
  std::string left = short_name != 0 ? std::string("  -") + short_name + ", " : std::string(6, ' ');
  left += long_name;
  out += left;
  // At least two blanks must part the option from its text. The left part of --drive is exactly 30
  // characters and keeps its text on the same line; 31 would move it to the next.
  if (left.size() + 2 > 32) {
    out += "\n" + std::string(32, ' ');
  } else {
    out += std::string(32 - left.size(), ' ');
  }
  AppendFolded(out, text);
}

}  // namespace

CommandLine ReadCommandLine(int argc, char* argv[]) {
  CommandLine line;
  const std::vector<option> options = LongOptions();
  const std::string shorts = ShortOptions();
  optind = 0;  // a fresh start for every call (glibc)
  opterr = 0;  // the messages are ours
  int code = 0;
  while ((code = getopt_long(argc, argv, shorts.c_str(), options.data(), nullptr)) != -1) {
    if (code == '?' || code == ':') {
      line.Do = CommandLine::Action::UsageError;
      line.Error = OptionProblem(options.data(), argc, argv, code);
      return line;
    }
    if (code == HelpCode || code == VersionCode) {
      line.Do = code == HelpCode ? CommandLine::Action::Help : CommandLine::Action::Version;
      return line;
    }
    if (code == DryRunCode) {
      line.DryRun = true;
      continue;
    }
    TakeSetting(IndexOfCode(code), optarg, line);
  }
  // By default getopt_long moves the words that are not options behind the options as it reads, so
  // argv may be reordered and those words start at optind.
  for (int index = optind; index < argc; ++index) line.IgnoredWords.emplace_back(argv[index]);
  return line;
}

std::string UsageText() {
  std::string text =
      "Usage: tnsetup [OPTION]...\n"
      "Installs Tessalin 1.00 from its distribution archives, or changes the\n"
      "directories stored in an installed TN.EXE, on the screens of the DOS setup\n"
      "program. The files in the current DOS directory choose which.\n"
      "\n"
      "Each option with a value stands for the TNSETUP_ variable named after it, and\n"
      "wins over it.\n";
  for (const SettingOption& setting : SettingOptions) {
    // A drive option shows the letter as L, as in "(TNSETUP_DRIVE_L)".
    std::string variable = setting.Variable;
    if (setting.PerDrive) variable += "L";
    AppendOptionHelp(text, setting.Short, std::string("--") + setting.Long + "=" + setting.Value,
                     std::string(setting.Help) + " (" + variable + ")");
  }
  AppendOptionHelp(text, 'n', "--dry-run",
                   "show what the run would do: the drives, the current directory, the mode the files choose, "
                   "and the archives and their members or the stored directories; nothing is changed on any drive");
  AppendOptionHelp(text, 'h', "--help", "show this help and exit");
  AppendOptionHelp(text, 'V', "--version", "show the version and exit");
  text +=
      "\n"
      "Words that are not options are ignored. An empty value is no value.\n"
      "Exit status: 0 for every normal end, 2 for a wrong command line, 125 when\n"
      "the run cannot start; the others in tnsetup(1).\n";
  return text;
}
