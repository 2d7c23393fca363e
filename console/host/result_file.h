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

// How the run went, in one word that a script can test alone: installed,
// install-failed, saved, save-failed, abandoned, not-found, start-failed,
// signal or script-used-up.
std::string ResultWord(const RunResult& result);

// The file's text: Mode, Outcome, ExpandStatus, ProgramDir, TypefaceDir,
// ExitCode, End, StartFailure and Result (ResultWord), one "KEY=VALUE" line
// each in that order; the directories as UTF-8 like the screen file, a
// control character in a message as a space, so that every value ends at
// its line's end.
std::string ResultText(const RunResult& result);

// Writes text to path whole or not at all: into a new file beside it (beside
// the file a link at path leads to, or would lead to: a link that leads
// nowhere gets its file made, as a shell's > makes it), flushed and renamed
// over it once complete, with the permissions of the file it replaces. "-"
// is the standard output as it stands, and so are /dev/stdout,
// /dev/fd/N and /proc/self/fd/N: the text goes through the open
// descriptor, after what was written there. Other devices and pipes get
// the text after what they hold. False with the host's reason when it
// cannot be written.
bool WriteWholeFile(const std::string& path, const std::string& text, std::string& error);

// How a file is written at the end of a run: replaced whole, as the result
// file, or written in place, as the screen files.
enum class WrittenAs { Replaced, InPlace };

// Whether path can take a file written so, checked before the run so that
// a path in a missing folder, a folder or one that cannot be written stops
// the start instead of being found at the end; false with the host's
// reason.
bool CanWriteFile(const std::string& path, WrittenAs how, std::string& error);
