// tnsetup: the setup program's process. Reads the command line and how the
// DOS machine is laid onto the host, checks that the files its end writes
// can be written, picks the front end (a key script when --keys or
// --keys-file gives one, else the terminal) and runs the setup on it.
#include <sysexits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/dos.h"
#include "console/host/cp437.h"
#include "console/host/headless_frontend.h"
#include "console/host/result_file.h"
#include "console/host/screen_dump.h"
#include "console/host/terminal_frontend.h"
#include "console/pc/dos/file_changes.h"
#include "console/pc/run/command_line.h"
#include "console/pc/run/dry_run.h"
#include "console/pc/run/platform.h"
#include "driver/dry_run.h"
#include "driver/setup_driver.h"
#include "driver/setup_state.h"

#ifndef TNSETUP_VERSION
#define TNSETUP_VERSION "unknown"
#endif

namespace {

// A command line that cannot be read, as GNU programs end on it.
constexpr int ExitUsage = 2;

// How the program's run ended, once it has.
ProgramEnd run_end{0};
bool run_ended = false;

// The dry run's program: what the run would find and do, on standard
// output, and nothing changed.
void DryRun() {
  std::string text = "tnsetup: a dry run: nothing is written, made or removed on any drive\n" + DescribeDrives();
  const std::string setup = DescribeSetup();
  for (std::size_t at = 0; at < setup.size();) {
    const std::size_t end = setup.find('\n', at);
    text += Cp437TextToUtf8(setup.substr(at, end - at)) + "\n";
    at = end == std::string::npos ? setup.size() : end + 1;
  }
  std::fputs(text.c_str(), stdout);
  DosExit(std::fflush(stdout) == 0 ? 0 : EX_IOERR);
}

void Entry() {
  try {
    RunSetup();
  } catch (const ProgramEnd& end) {
    run_end = end;
    run_ended = true;
    throw;
  }
}

const char* ModeName(uint8_t mode) {
  switch (mode) {
    case ModeConfigure: return "configure";
    case ModeInstall: return "install";
    case ModeReport: return "report";
    default: return "";
  }
}

// How the run ended with code, as the result file says it, once the
// program has run.
std::string EndOfRun(int code) {
  if (!run_end.ByProgram) return code == ExitScriptUsedUp ? "script-used-up" : "signal";
  if (run_end.Code != 0) return "runtime-error";
  // The program ended well, but a disk image could not take what it wrote:
  // the image is as it was, and no script may read this run as a success.
  if (code == ExitImageNotReplaced) return "image-not-replaced";
  // The installation's two error screens are the only normal ends after a
  // failed copy or expansion.
  return Setup.Mode == ModeInstall && Setup.ExpandStatus != 0 ? "error-screen" : "report";
}

// The setting whose file the start found it cannot write, which the end
// leaves alone; null for none.
const char* unwritable_file = nullptr;

// Writes text whole to the file of the setting variable, if any. Returns
// the exit code: code, or 74 in place of 0 when the file cannot be
// written, as for the screen file.
int SaveWhole(const char* variable, const std::string& text, int code) {
  const char* path = SettingValue(variable);
  if (path == nullptr || (unwritable_file != nullptr && std::strcmp(unwritable_file, variable) == 0)) return code;
  std::string error;
  if (WriteWholeFile(path, text, error)) return code;
  std::fprintf(stderr, "tnsetup: %s: %s\n", SettingName(variable).c_str(), error.c_str());
  return code == 0 ? EX_IOERR : code;
}

// Writes the manifest of --manifest, then the result file of --result, for
// a run that ended with code; the result holds the code that comes of the
// manifest. Returns the exit code.
int SaveEndFiles(int code, const std::string& end, const std::string& start_failure) {
  code = SaveWhole("TNSETUP_MANIFEST", ManifestText(), code);
  RunResult result;
  result.Mode = ModeName(Setup.Mode);
  result.Outcome = Setup.Outcome;
  result.ExpandStatus = Setup.ExpandStatus;
  result.ProgramDir = Setup.ProgramDir.str();
  result.TypefaceDir = Setup.TypefaceDir.str();
  result.ExitCode = code;
  result.End = end;
  result.StartFailure = start_failure;
  return SaveWhole("TNSETUP_RESULT", ResultText(result), code);
}

// The line that says which words of the command line are ignored, until it
// has been written.
std::string ignored_words_line;

// Writes it once: when the front end is there, so that a terminal's holds
// it back and shows it below the last screen instead of clearing it away,
// or before the message of a start that fails.
void TellIgnoredWords() {
  std::fputs(ignored_words_line.c_str(), stderr);
  ignored_words_line.clear();
}

// The run cannot start: the message, the manifest (empty) and the result
// file, exit code 125.
int FailStart(const std::string& error) {
  TellIgnoredWords();
  std::fprintf(stderr, "tnsetup: %s\n", error.c_str());
  return SaveEndFiles(ExitCannotStart, "start-failed", error);
}

// The files the end of the run writes, each a setting and how it is
// written.
struct EndFile {
  const char* Variable;
  WrittenAs How;
};
constexpr EndFile EndFiles[] = {
    {"TNSETUP_SCREEN", WrittenAs::InPlace},
    {"TNSETUP_ATTRIBUTES", WrittenAs::InPlace},
    {"TNSETUP_RESULT", WrittenAs::Replaced},
    {"TNSETUP_MANIFEST", WrittenAs::Replaced},
};

// Each file the end writes can be written, found before anything is
// installed rather than after; false with the message, and the file noted
// in unwritable_file.
bool CheckEndFiles(std::string& error) {
  for (const EndFile& file : EndFiles) {
    const char* path = SettingValue(file.Variable);
    if (path == nullptr || CanWriteFile(path, file.How, error)) continue;
    error = SettingName(file.Variable) + ": " + error;
    unwritable_file = file.Variable;
    return false;
  }
  return true;
}

// The front end: the key script of --keys or --keys-file, else the
// terminal; null with the message when there is none to be had.
std::unique_ptr<Frontend> ChooseFrontend(std::string& error) {
  const char* script = SettingValue("TNSETUP_KEYS");
  const char* key_file = SettingValue("TNSETUP_KEYS_FILE");
  if (script != nullptr && key_file != nullptr) {
    error = SettingName("TNSETUP_KEYS") + " and " + SettingName("TNSETUP_KEYS_FILE") + " both give a key script";
    return nullptr;
  }
  if (script != nullptr) return MakeHeadlessFrontend(script, error);
  if (key_file != nullptr) {
    std::string text;
    if (!ReadKeyFile(key_file, text, error)) {
      error = SettingName("TNSETUP_KEYS_FILE") + ": " + error;
      return nullptr;
    }
    std::unique_ptr<Frontend> frontend = MakeHeadlessFrontend(text, error, KeyScriptComments::Hash);
    if (!frontend) error = SettingName("TNSETUP_KEYS_FILE") + ": " + error;
    return frontend;
  }
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    error = "no terminal on standard input and output, and no key script in --keys, --keys-file or their variables";
    return nullptr;
  }
  return MakeTerminalFrontend(error);
}

// Writes text to standard output for --help and --version: 0, or 74 with a
// message when it cannot be written (a closed or full output).
int PrintAndEnd(const std::string& text) {
  if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "tnsetup: cannot write to standard output: %s\n", std::strerror(errno));
    return EX_IOERR;
  }
  return 0;
}

// Writes a dump of the last screen to the file that the setting variable
// names (its option or the variable), if any; false with the host's
// reason when the file cannot be written in full.
bool SaveDump(const char* variable, std::string (*dump)(), std::string& error) {
  const char* path = SettingValue(variable);
  if (path == nullptr) return true;
  const std::string text = dump();
  std::FILE* out = std::fopen(path, "wb");
  bool written = out != nullptr && std::fwrite(text.data(), 1, text.size(), out) == text.size();
  if (out != nullptr && std::fclose(out) != 0) written = false;
  if (!written) error = SettingName(variable) + ": cannot write " + path + ": " + std::strerror(errno);
  return written;
}

}  // namespace

int main(int argc, char* argv[]) {
  const CommandLine line = ReadCommandLine(argc, argv);
  switch (line.Do) {
    case CommandLine::Action::Help: return PrintAndEnd(UsageText());
    case CommandLine::Action::Version: return PrintAndEnd("tnsetup " TNSETUP_VERSION "\n");
    case CommandLine::Action::UsageError:
      std::fprintf(stderr, "tnsetup: %s\nTry 'tnsetup --help' for more information.\n", line.Error.c_str());
      return ExitUsage;
    case CommandLine::Action::Run: break;
  }
  if (!line.IgnoredWords.empty()) {
    ignored_words_line = "tnsetup: words that are not options are ignored:";
    for (const std::string& word : line.IgnoredWords) ignored_words_line += " " + word;
    ignored_words_line += "\n";
  }
  UseCommandLineSettings(line.Settings, line.Unusable);

  PlatformConfig config;
  std::string error;
  if (!ReadPlatformConfig(config, error)) return FailStart(error);
  for (const std::string& note : config.Notes) std::fprintf(stderr, "tnsetup: %s\n", note.c_str());
  if (line.DryRun) {
    // No key is awaited and no file of the end written.
    std::unique_ptr<Frontend> frontend = MakeHeadlessFrontend("", error);
    return RunPlatform(config, std::move(frontend), DryRun);
  }
  if (!CheckEndFiles(error)) return FailStart(error);
  std::unique_ptr<Frontend> frontend = ChooseFrontend(error);
  if (!frontend) return FailStart(error);
  TellIgnoredWords();
  std::string start_error;
  int code = RunPlatform(config, std::move(frontend), Entry, &start_error);
  // The program never ran: the platform could not lay the drives out, and
  // has said why.
  if (!run_ended) return SaveEndFiles(code, "start-failed", start_error);
  const std::string end = EndOfRun(code);
  // The two dumps of the last screen: its text and its attribute bytes.
  struct Dump {
    const char* Variable;
    std::string (*Text)();
  };
  for (const Dump dump : {Dump{"TNSETUP_SCREEN", ScreenSnapshot}, Dump{"TNSETUP_ATTRIBUTES", AttributeSnapshot}}) {
    if (SaveDump(dump.Variable, dump.Text, error)) continue;
    std::fprintf(stderr, "tnsetup: %s\n", error.c_str());
    // The run's own failure says more than a lost screen file: its code
    // stays; only a normal end becomes an I/O error.
    if (code == 0) code = EX_IOERR;
  }
  return SaveEndFiles(code, end, "");
}
