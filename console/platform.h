// The seam between the DOS program and the host: the front end that shows
// the PC screen and delivers keys (a real terminal or a key script), the
// process end, and the run of the whole platform.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "console/platform_config.h"

// What a front end does for the PC screen and keyboard.
class Frontend {
 public:
  virtual ~Frontend() = default;
  // Show the active screen buffer and the cursor as they are now.
  virtual void Present() = 0;
  // Push the keys typed so far into the keyboard buffer, without waiting.
  virtual void CollectKeys() = 0;
  // Wait until at least one key has been pushed into the keyboard buffer.
  // Ends the process itself when no key can ever come.
  virtual void WaitForKeys() = 0;
  // WaitKey has just taken a key out of the buffer.
  virtual void KeyTaken() {}
  // Give the terminal back, leaving the last screen visible on it.
  virtual void Close() = 0;
};

// The front ends. Each returns nullptr with a one-line message when it
// cannot start.
std::unique_ptr<Frontend> MakeTerminalFrontend(std::string& error);
std::unique_ptr<Frontend> MakeHeadlessFrontend(std::string_view key_script, std::string& error);

// Exit codes of the platform's own.
constexpr int ExitScriptUsedUp = 124;
constexpr int ExitCannotStart = 125;

// Thrown by EndProcess and caught by RunPlatform alone: the DOS program
// ends here with this exit code.
struct ProgramEnd {
  int Code;
};

[[noreturn]] void EndProcess(int code);

// Writes "Runtime error NNN at LOCATION." at the cursor and ends the
// process with code as exit code.
[[noreturn]] void FatalRuntimeError(uint16_t code, std::string_view location);

// A terminating signal (SIGTERM, SIGHUP, SIGINT, SIGQUIT) has arrived.
bool StopRequested();
// Ends the process for that signal: exit code 128 + its number.
[[noreturn]] void EndOnSignal();
// A file descriptor that becomes readable when a signal arrives, for front
// ends that wait in poll().
int StopNotifyDescriptor();

// The front end in use (nullptr outside RunPlatform).
Frontend* CurrentFrontend();

// Tells the front end that the screen changed; it is shown at most every
// few tens of milliseconds while the program works without waiting.
void ScreenTouched();

// Runs entry on a fresh PC and DOS laid out as config says, with frontend
// for screen and keys. Returns the process's exit code. On every end the
// front end is closed and, when TNSETUP_SCREEN names a file (or
// screen_file is given), the last screen is written there.
int RunPlatform(const PlatformConfig& config, std::unique_ptr<Frontend> frontend, void (*entry)(),
                const char* screen_file = nullptr);

// The last screen as text: 25 lines of 80 characters (UTF-8), then
// "cursor COLUMN ROW visible|hidden".
std::string ScreenSnapshot();
