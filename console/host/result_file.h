// The result file of --result (TNSETUP_RESULT): how a run ended, as KEY=VALUE
// lines that a script reads instead of the screen. Its keys are stable.
#pragma once

#include <string>

struct RunResult {
  std::string Mode;  // "configure", "install", "report", or "" before the mode was chosen
  int Outcome = 0;
  int ExpandStatus = 0;
  std::string ProgramDir;  // code page 437, as the program holds them
  std::string TypefaceDir;
  int ExitCode = 0;
  // "report", "error-screen", "runtime-error", "image-not-replaced",
  // "signal", "script-used-up" or "start-failed".
  std::string End;
  std::string StartFailure;  // the message of a failed start
};

// The file's text: Mode, Outcome, ExpandStatus, ProgramDir, TypefaceDir,
// ExitCode, End and StartFailure, one "KEY=VALUE" line each in that order;
// the directories as UTF-8 like the screen file, a control character in a
// message as a space, so that every value ends at its line's end.
std::string ResultText(const RunResult& result);

// Writes text to path whole or not at all: into a new file beside it (beside
// the file a link at path leads to), renamed over it once complete. A
// device or a pipe, and whatever a path under /dev or /proc names
// (/dev/stdout, /dev/fd/3), get the text after what they hold. False with
// the host's reason when it cannot be written.
bool WriteWholeFile(const std::string& path, const std::string& text, std::string& error);
