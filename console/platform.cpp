/*
 * Runs the DOS program from set-up to exit code. RunPlatform prepares the machine and calls entry,
 * which can end by returning or by a ProgramEnd thrown from deep inside it. Signal handlers only
 * record a stop; EndOnSignal later turns it into that exception. Screen changes reach the front
 * end through ScreenTouched.
 */
#include "console/platform.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "console/cp437.h"
#include "console/dos.h"
#include "console/dos_machine.h"
#include "console/dos_memory.h"
#include "console/keyboard.h"
#include "console/pc_screen.h"
#include "console/text.h"

namespace {

Frontend* frontend = nullptr;
volatile sig_atomic_t stop_signal = 0;
int stop_pipe[2] = {-1, -1};
std::chrono::steady_clock::time_point last_present;

void OnStopSignal(int number) {
  // Set before the byte is written, so that whoever the pipe wakes finds the number.
  stop_signal = number;
  if (stop_pipe[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(stop_pipe[1], &byte, 1);
  }
}

void InstallSignalHandlers() {
  // Made once and kept for later runs in the same process.
  if (stop_pipe[0] < 0 && ::pipe(stop_pipe) == 0) {
    for (int fd : stop_pipe) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
      ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (int number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) ::sigaction(number, &action, nullptr);
  struct sigaction ignore {};
  // Writing to a pipe nobody reads then fails with an error instead of ending the process.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

}  // namespace

void EndProcess(int code) { throw ProgramEnd{code}; }

void FatalRuntimeError(uint16_t code, std::string_view location) {
  char number[8];
  // The remainder keeps the text to three digits, so 1203 prints as 203.
  std::snprintf(number, sizeof number, "%03u", static_cast<unsigned>(code % 1000));
  const std::string line = std::string("Runtime error ") + number + " at " + std::string(location) + ".";
  WriteText(line);
  WriteLineEnd();
  std::fprintf(stderr, "tnsetup: %s\n", line.c_str());
  EndProcess(code);
}

bool StopRequested() { return stop_signal != 0; }

void EndOnSignal() {
  DiscardUnfinishedFiles();
  // Copied before the flag is cleared, since the exit code needs it: 2 gives 130.
  const int number = stop_signal;
  stop_signal = 0;
  EndProcess(128 + number);
}

int StopNotifyDescriptor() { return stop_pipe[0]; }

Frontend* CurrentFrontend() { return frontend; }

void ScreenTouched() {
  if (frontend == nullptr) return;
  const auto now = std::chrono::steady_clock::now();
  // A change within 40 ms of the last drawing is not shown by this call; it appears with a later
  // one.
  if (now - last_present >= std::chrono::milliseconds(40)) {
    last_present = now;
    frontend->Present();
  }
}

std::string ScreenSnapshot() {
  std::string text;
  const uint8_t* buffer = ActiveScreenBuffer();
  for (int row = 0; row < 25; ++row) {
    // Only the character byte is used: row 1, column 2 is at offset 164.
    for (int column = 0; column < 80; ++column) AppendCp437AsUtf8(text, buffer[(row * 80 + column) * 2]);
    text += '\n';
  }
  text += "cursor " + std::to_string(Screen.CursorColumn) + " " + std::to_string(Screen.CursorRow) + " " +
          (CursorVisible() ? "visible" : "hidden") + "\n";
  return text;
}

int RunPlatform(const PlatformConfig& config, std::unique_ptr<Frontend> front, void (*entry)(),
                const char* screen_file) {
  StartDos(config);
  ResetHeap(config.HeapBytes);
  ResetScreen(config.MonoVideo);
  ClearKeyboard();
  InstallSignalHandlers();
  stop_signal = 0;
  frontend = front.get();
  int code = 0;
  try {
    if (frontend != nullptr) frontend->KeyTaken();  // keys typed before the program started
    entry();
  } catch (const ProgramEnd& end) {
    code = end.Code;
  }
  // Closed while front still owns it; the pointer is cleared next, so ScreenTouched does nothing
  // afterwards.
  if (frontend != nullptr) frontend->Close();
  frontend = nullptr;
  // The argument wins over the variable, and an empty name writes no file.
  if (screen_file == nullptr) screen_file = std::getenv("TNSETUP_SCREEN");
  if (screen_file != nullptr && *screen_file != '\0') {
    std::ofstream out(screen_file, std::ios::binary | std::ios::trunc);
    out << ScreenSnapshot();
  }
  return code;
}
