#include "console/pc/run/platform.h"

#include <cstdio>
#include <string>
#include <vector>

#include "console/pc/dos/dos_machine.h"
#include "console/pc/dos/file_changes.h"
#include "console/pc/machine/frontend_in_use.h"
#include "console/pc/machine/keyboard.h"
#include "console/pc/machine/memory.h"
#include "console/pc/machine/pc_screen.h"
#include "console/pc/run/checkpoint.h"
#include "console/pc/run/process_end.h"

int RunPlatform(const PlatformConfig& config, std::unique_ptr<Frontend> front, void (*entry)(),
                std::string* start_error) {
  std::string error;
  if (!StartDos(config, error)) {
    // ReadPlatformConfig checks the same, so this is a drive that changed
    // on the host since, or a configuration made without it.
    if (front != nullptr) front->Close();
    std::fprintf(stderr, "tnsetup: %s\n", error.c_str());
    if (start_error != nullptr) *start_error = error;
    return ExitCannotStart;
  }
  ResetMemory(config.HeapBytes);
  ResetScreen(config.MonoVideo);
  ClearKeyboard();
  ResetCheckpoints();
  ForgetFileChanges();
  WatchForStops();
  Frontend* frontend = front.get();
  UseFrontend(frontend);
  int code = 0;
  try {
    if (frontend != nullptr) frontend->KeyTaken();  // keys typed before the program started
    entry();
  } catch (const ProgramEnd& end) {
    code = end.Code;
  }
  // Every end passes here but a kill or a crash: the disk images take what
  // the run wrote, which is what it changed until then.
  SettleFileChanges();
  IgnoreStatus(CommitDrives());  // what failed is in Dos.CommitProblems
  const std::vector<std::string> problems = Dos.CommitProblems;
  ReleaseAllMemory();
  if (frontend != nullptr) frontend->Close();
  UseFrontend(nullptr);
  for (const std::string& problem : problems) std::fprintf(stderr, "tnsetup: %s\n", problem.c_str());
  // What the run wrote is lost: a run that would have ended with 0 says so.
  if (!problems.empty() && code == 0) code = ExitImageNotReplaced;
  return code;
}
