// The front end of interactive runs: the PC screen drawn on the terminal
// (TerminalScreen), the keys read raw from standard input and assembled
// into PC keys by this program itself (TerminalInput).
//
// - The terminal is in raw mode: Ctrl-C, Ctrl-\ and Ctrl-Z are keys like
//   any other. Its keypad is in application mode (terminfo smkx), so that
//   keypad Enter is told from Ctrl+J; besides the sequences every terminal
//   sends, those that the terminal's terminfo entry names are decoded.
//   ESCDELAY sets how long a key's sequence may pause before what came of
//   it is taken as it stands (TerminalInput).
// - The screen follows the PC's at every checkpoint of the program, also
//   while no key is awaited.
// - SIGTSTP gives the terminal back (as at the end) and then stops the
//   program, at its next checkpoint. A continue after any stop (SIGCONT)
//   puts back every terminal mode the start set, curses' and the
//   program's own (keypad transmit mode among them, without which keypad
//   Enter is Ctrl+J), and draws the whole screen again.
// - A Unicode locale gets the code page 437 glyphs as they are; any other
//   one lines from the terminal's alternate character set and ASCII
//   stand-ins for the rest. NO_COLOR (set, not empty) draws without
//   colours.
// - While curses owns the screen, standard error is held back (StderrHold).
// - On Close the last screen is written again on the terminal's normal
//   screen (leaving curses erases it there), with the cursor shown below
//   what was drawn (or where the program left it visible below that); a
//   terminal still too small gets one line instead.
// - A terminal smaller than 80x25 is asked to grow (TerminalGrowth) and
//   asked for its old size back when the program gives it up (at the end,
//   and at a stop, after which it is asked again). Until it is large
//   enough it shows a message that says how to enlarge it instead of the
//   screen, and the program waits; a stop signal or a hang-up ends the
//   wait.
#include "console/host/terminal_frontend.h"

#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include <ncurses.h>

#include "console/host/stderr_hold.h"
#include "console/host/terminal_growth.h"
#include "console/host/terminal_input.h"
#include "console/host/terminal_look.h"
#include "console/host/terminal_screen.h"
#include "console/host/terminfo_keys.h"
#include "console/leaf/whole_file.h"

// Last: its capability names are macros.
#include <term.h>

namespace {

// While the terminal is too small its size is checked again at least this
// often, in case a resize does not raise SIGWINCH.
constexpr int ResizeCheckMs = 500;
// How long a terminal asked to grow has before the message shows: one that
// honours the request has its new size within moments.
constexpr int GrowthWaitMs = 300;

volatile sig_atomic_t window_changed = 0;
volatile sig_atomic_t continued = 0;
volatile sig_atomic_t stop_requested = 0;

void OnWindowChange(int) {
  window_changed = 1;
  WakeFromSignal();
}

// The stop itself waits for the program's next checkpoint, where the
// terminal can be given back first: nothing is done to it in a handler.
void OnTerminalStop(int) {
  stop_requested = 1;
  WakeFromSignal();
}

void OnContinue(int) {
  continued = 1;
  WakeFromSignal();
}

class TerminalFrontend;
TerminalFrontend* active_terminal = nullptr;
std::terminate_handler previous_terminate = nullptr;
void RestoreOnTerminate();

class TerminalFrontend final : public Frontend {
 public:
  TerminalFrontend(SCREEN* curses, bool utf8, bool no_colour, int sequence_pause_ms)
      : curses_(curses), screen_(utf8, no_colour), input_(TerminalKeySequences(TerminfoString), sequence_pause_ms) {
    SetModes();
    screen_.HideCursor();
    stderr_hold_.Start();
    active_terminal = this;
    previous_terminate = std::set_terminate(RestoreOnTerminate);
  }

  ~TerminalFrontend() override { Close(); }

  void Present() override {
    if (closed_) return;
    TakeSignals();
    screen_.CheckSize();
    if (screen_.TooSmall()) WaitUntilLargeEnough();
    if (screen_.TooSmall()) return;
    screen_.Draw(ScreenOnDisplay());
  }

  void CollectKeys() override {
    if (closed_) return;
    TakeInput();
  }

  void WaitForKeys() override {
    while (true) {
      const unsigned before = keys_typed_;
      TakeInput();
      if (keys_typed_ != before || StopRequested()) return;
      if (hangup_) EndProcess(128 + SIGHUP);
      pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {WakeDescriptor(), POLLIN, 0}};
      const int ready = ::poll(fds, 2, -1);
      if (ready < 0 && errno != EINTR) {
        hangup_ = true;  // the terminal cannot be waited on: no key will come
        continue;
      }
      if (fds[1].revents != 0 && TakeSignals()) Present();  // for the new size, or the wait for a larger one
      if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && (fds[0].revents & POLLIN) == 0) {
        hangup_ = true;
      }
    }
  }

  void Bell() override {
    if (!closed_) beep();
  }

  void Close() override {
    if (closed_) return;
    Present();
    closed_ = true;
    const bool too_small = screen_.TooSmall();
    const ShownScreen shown = ScreenOnDisplay();
    const FinalScreenStyle style = screen_.FinalStyle(shown.Mono);
    endwin();
    std::fflush(stdout);
    // endwin went back to the normal screen (and the alternate one it left
    // is gone): the last screen is written there again, as DOS leaves it,
    // with the cursor visible where the shell's prompt may follow.
    if (!too_small) {
      const CursorPlace cursor =
          FinalCursorPlace(shown.Cells, shown.CursorColumn, shown.CursorRow, shown.CursorVisible);
      const std::string final_screen = FinalScreenSequence(shown.Cells, style, cursor.Column, cursor.Row, true);
      WriteWhole(STDOUT_FILENO, final_screen.data(), final_screen.size());
    }
    growth_.GiveBack(STDOUT_FILENO);
    delscreen(curses_);
    curses_ = nullptr;
    stderr_hold_.Release();
    if (too_small) {
      std::fprintf(stderr, "tnsetup: ended on a terminal smaller than 80x25\n");
    }
    active_terminal = nullptr;
    std::set_terminate(previous_terminate);
  }

  // For a run that ends without unwinding: the terminal back in its modes
  // and what standard error held shown.
  void Restore() {
    if (closed_) return;
    closed_ = true;
    endwin();
    std::fflush(stdout);
    growth_.GiveBack(STDOUT_FILENO);
    stderr_hold_.Release();
  }

 private:
  // Shows the message until the terminal is large enough. A stop signal or
  // a hang-up ends the wait at once: the program is about to end.
  void WaitUntilLargeEnough() {
    if (growth_.Ask(STDOUT_FILENO, TerminalScreen::Rows, TerminalScreen::Columns)) {
      pollfd wake{WakeDescriptor(), POLLIN, 0};
      if (::poll(&wake, 1, GrowthWaitMs) > 0) TakeSignals();
      screen_.CheckSize();
    }
    while (screen_.TooSmall() && !StopArrived() && !hangup_) {
      screen_.ShowTooSmallMessage();
      pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {WakeDescriptor(), POLLIN, 0}};
      const int ready = ::poll(fds, 2, ResizeCheckMs);
      if (ready > 0) {
        if (fds[0].revents != 0) DropInput();
        if (fds[1].revents != 0) TakeSignals();
      }
      screen_.CheckSize();
    }
  }

  // The modes the program sets beyond those curses sets up by itself.
  void SetModes() {
    raw();
    noecho();
    nonl();
    // Only for the keypad's transmit mode (terminfo smkx), which curses
    // keeps on while it owns the terminal: this program decodes the keys
    // itself.
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    typeahead(-1);  // curses never looks at standard input: this program reads it
    leaveok(stdscr, FALSE);
    set_escdelay(input_.PauseMs());
  }

  // Empties the self-pipe and acts on what the front end's own signal
  // handlers noted; true when the screen is to be drawn again (a resize, a
  // continue).
  bool TakeSignals() {
    DrainWakes();
    bool redraw = window_changed != 0;
    window_changed = 0;
    if (stop_requested != 0) {
      stop_requested = 0;
      StopHere();
      continued = 1;  // also when the stop did not happen: the terminal was given back
    }
    if (continued != 0) {
      continued = 0;
      PutModesBack();
      redraw = true;
    }
    return redraw;
  }

  // SIGTSTP: the terminal back in the modes it had before the program, then
  // the stop that the signal asks for. In an orphaned process group the
  // system discards it and the program goes on at once.
  void StopHere() {
    endwin();
    std::fflush(stdout);
    growth_.GiveBack(STDOUT_FILENO);
    struct sigaction stop {
    }, ours{};
    sigemptyset(&stop.sa_mask);
    stop.sa_handler = SIG_DFL;
    ::sigaction(SIGTSTP, &stop, &ours);
    ::raise(SIGTSTP);
    ::sigaction(SIGTSTP, &ours, nullptr);
  }

  // After a stop, whoever had the terminal may have changed its modes and
  // contents; stopped by SIGSTOP, the program could not even give it back.
  // Leaving curses and coming back puts back what curses set up (the
  // terminal's input modes, the alternate screen, the scrolling region,
  // the cursor's visibility, renditions and colours); then the program's
  // own modes and character set, and the whole screen drawn afresh.
  void PutModesBack() {
    if (!isendwin()) endwin();
    refresh();
    SetModes();
    screen_.Resume();
  }

  // Reads and discards what was typed; Ctrl-C among it interrupts.
  void DropInput() {
    if (!ReadAvailable()) return;
    if (input_.DropAll()) ::raise(SIGINT);
  }

  // Waits up to timeout_ms for standard input to have something. A stop
  // signal ends the wait at once; any other signal's wake-up is left in
  // the pipe for the wait for keys to act on.
  bool InputReady(int timeout_ms) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    bool watch_wakes = true;
    while (true) {
      pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {WakeDescriptor(), POLLIN, 0}};
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      const int ready = ::poll(fds, watch_wakes ? 2 : 1, static_cast<int>(std::max<decltype(left)>(left, 0)));
      if (ready > 0 && fds[0].revents != 0) return true;
      if (ready < 0 && errno != EINTR) return false;
      if (StopRequested() || Clock::now() >= deadline) return false;
      if (ready > 0 && fds[1].revents != 0) watch_wakes = false;
    }
  }

  // Feeds what standard input has to the input, without waiting. False
  // when nothing came; an end of input marks the terminal as hung up.
  bool ReadAvailable() {
    if (hangup_) return false;
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    if (::poll(&fd, 1, 0) <= 0) return false;
    if ((fd.revents & POLLIN) == 0) {
      if ((fd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) hangup_ = true;
      return false;
    }
    char bytes[256];
    ssize_t got;
    do {
      got = ::read(STDIN_FILENO, bytes, sizeof bytes);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
      if (got == 0 || errno != EAGAIN) hangup_ = true;
      return false;
    }
    input_.Feed(std::string_view(bytes, static_cast<std::size_t>(got)));
    return true;
  }

  void Type(const TerminalInput::Keys& keys) {
    for (const KeyCode key : keys.Typed) {
      TypeKey(key);
      ++keys_typed_;
    }
    if (keys.Interrupt) ::raise(SIGINT);
  }

  void TakeInput() {
    ReadAvailable();
    while (true) {
      Type(input_.Take(0, screen_.TooSmall()));
      if (!input_.Waiting()) return;
      // A sequence has begun: its remaining bytes follow within the pause
      // if they come at all; after it the sequence is taken as it stands.
      // A stop signal leaves it untaken: the run is about to end, and the
      // key it may be must not reach the program first.
      if (!hangup_ && InputReady(input_.PauseMs()) && ReadAvailable()) continue;
      if (StopRequested()) return;
      Type(input_.Take(input_.PauseMs(), screen_.TooSmall()));
      return;
    }
  }

  SCREEN* curses_;
  TerminalScreen screen_;
  TerminalInput input_;
  StderrHold stderr_hold_;
  TerminalGrowth growth_;
  bool hangup_ = false;
  bool closed_ = false;
  unsigned keys_typed_ = 0;
};

void RestoreOnTerminate() {
  if (active_terminal != nullptr) active_terminal->Restore();
  if (previous_terminate != nullptr) previous_terminate();
  std::abort();
}

bool InstallSignalHandlers() {
  if (WakeDescriptor() < 0) return false;
  // Installed before curses starts, so that curses keeps its own away.
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = OnWindowChange;
  if (::sigaction(SIGWINCH, &action, nullptr) != 0) return false;
  action.sa_handler = OnContinue;
  if (::sigaction(SIGCONT, &action, nullptr) != 0) return false;
  // SIGTSTP as the program found it when it was ignored.
  struct sigaction found {};
  if (::sigaction(SIGTSTP, nullptr, &found) != 0) return false;
  if (found.sa_handler == SIG_IGN) return true;
  action.sa_handler = OnTerminalStop;
  return ::sigaction(SIGTSTP, &action, nullptr) == 0;
}

// The terminal can place its cursor (terminfo cup); true too when term is
// unknown, which newterm reports.
bool CanAddressCursor(const char* term) {
  int status = 0;
  if (setupterm(term, STDOUT_FILENO, &status) != OK) return true;
  const bool addressable = TerminfoString("cup") != nullptr;
  del_curterm(cur_term);
  return addressable;
}

}  // namespace

std::unique_ptr<Frontend> MakeTerminalFrontend(std::string& error) {
  std::setlocale(LC_ALL, "");
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    error = "TERM is not set, so the terminal cannot be used";
    return nullptr;
  }
  if (!CanAddressCursor(term)) {
    error = std::string("a terminal of type \"") + term + "\" cannot move its cursor to draw the screen";
    return nullptr;
  }
  if (!InstallSignalHandlers()) {
    error = std::string("cannot watch the terminal's size: ") + std::strerror(errno);
    return nullptr;
  }
  SCREEN* curses = newterm(nullptr, stdout, stdin);
  if (curses == nullptr) {
    error = std::string("cannot use the terminal of type \"") + term + "\"";
    return nullptr;
  }
  set_term(curses);
  const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  const char* no_colour = std::getenv("NO_COLOR");
  const int pause_ms = EscDelayMs(std::getenv("ESCDELAY")).value_or(DefaultSequencePauseMs);
  return std::make_unique<TerminalFrontend>(curses, utf8, no_colour != nullptr && *no_colour != '\0', pause_ms);
}
