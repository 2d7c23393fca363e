// The front end of interactive runs: the PC screen drawn on the terminal
// with ncursesw, the keys read raw from standard input and decoded into PC
// key codes by this program itself.
//
// - Only cells that changed since the last drawing are sent (a shadow copy
//   of the buffer on display is kept).
// - The terminal is in raw mode: Ctrl-C, Ctrl-\ and Ctrl-Z are keys like
//   any other. A lone Esc is told from the start of a key sequence by a
//   pause of kSequencePauseMs with no further byte.
// - While curses owns the screen, whatever is written to stderr goes to a
//   temporary file and is copied to the real stderr once the terminal has
//   been given back, so that it does not tear the screen.
// - On Close the last screen is written again on the terminal's normal
//   screen (leaving curses erases it there), with the cursor where the
//   program left it.
// - A terminal smaller than 80x25 shows a message instead of the screen and
//   the program waits until it has been enlarged. Keys typed meanwhile are
//   dropped: the screen they would answer cannot be seen. Ctrl-C there
//   stops the program as an interrupt signal would, so that a user who
//   cannot enlarge the terminal is not stuck.
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include <ncurses.h>

#include "console/cp437.h"
#include "console/key_decoder.h"
#include "console/keyboard.h"
#include "console/pc_screen.h"
#include "console/platform.h"
#include "console/terminal_look.h"

namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr int kSequencePauseMs = 25;
// While the terminal is too small its size is checked again at least this
// often, in case a resize does not raise SIGWINCH.
constexpr int kResizeCheckMs = 500;

int winch_pipe[2] = {-1, -1};

void OnWindowChange(int) {
  if (winch_pipe[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(winch_pipe[1], &byte, 1);
  }
}

void DrainDescriptor(int fd) {
  char bytes[64];
  while (fd >= 0 && ::read(fd, bytes, sizeof bytes) > 0) {
  }
}

void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

// stderr goes to an unlinked temporary file while curses owns the terminal.
class StderrHold {
 public:
  void Start() {
    if (!::isatty(STDERR_FILENO)) return;  // a file or pipe does not tear the screen
    file_ = std::tmpfile();
    if (file_ == nullptr) return;
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    if (saved_ < 0 || ::dup2(::fileno(file_), STDERR_FILENO) < 0) {
      if (saved_ >= 0) ::close(saved_);
      saved_ = -1;
      std::fclose(file_);
      file_ = nullptr;
    }
  }

  // Puts the real stderr back and writes what was held on it.
  void Release() {
    if (file_ == nullptr) return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
    const int fd = ::fileno(file_);
    ::lseek(fd, 0, SEEK_SET);
    char bytes[4096];
    ssize_t got;
    while ((got = ::read(fd, bytes, sizeof bytes)) > 0) WriteAll(STDERR_FILENO, bytes, static_cast<std::size_t>(got));
    std::fclose(file_);
    file_ = nullptr;
  }

 private:
  std::FILE* file_ = nullptr;
  int saved_ = -1;
};

class TerminalFrontend;
TerminalFrontend* active_terminal = nullptr;
std::terminate_handler previous_terminate = nullptr;
void RestoreOnTerminate();

class TerminalFrontend final : public Frontend {
 public:
  TerminalFrontend(SCREEN* screen, bool utf8) : screen_(screen), utf8_(utf8) {
    raw();
    noecho();
    nonl();
    keypad(stdscr, FALSE);
    meta(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    typeahead(-1);  // curses never looks at standard input: this program reads it
    leaveok(stdscr, FALSE);
    set_escdelay(kSequencePauseMs);
    curs_set(0);
    cursor_shown_ = false;
    stderr_hold_.Start();
    active_terminal = this;
    previous_terminate = std::set_terminate(RestoreOnTerminate);
  }

  ~TerminalFrontend() override { Close(); }

  void Present() override {
    if (closed_) return;
    CheckSize();
    if (too_small_) WaitUntilLargeEnough();
    if (too_small_) return;
    Draw();
  }

  void CollectKeys() override {
    if (closed_) return;
    TakeInput();
  }

  void WaitForKeys() override {
    while (true) {
      const unsigned before = keys_pushed_;
      TakeInput();
      if (keys_pushed_ != before || StopRequested()) return;
      if (hangup_) EndProcess(128 + SIGHUP);
      pollfd fds[3] = {{STDIN_FILENO, POLLIN, 0}, {StopNotifyDescriptor(), POLLIN, 0}, {winch_pipe[0], POLLIN, 0}};
      const int ready = ::poll(fds, 3, -1);
      if (ready < 0 && errno != EINTR) {
        hangup_ = true;  // the terminal cannot be waited on: no key will come
        continue;
      }
      if (fds[1].revents != 0) StopArrived();
      if (fds[2].revents != 0) {
        DrainDescriptor(fds[2].fd);
        Present();  // redrawn for the new size, or the wait for a larger one
      }
      if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && (fds[0].revents & POLLIN) == 0) {
        hangup_ = true;
      }
    }
  }

  void Close() override {
    if (closed_) return;
    Present();
    closed_ = true;
    endwin();
    std::fflush(stdout);
    // endwin went back to the normal screen (and the alternate one it left
    // is gone): the last screen is written there again, as DOS leaves it.
    FinalScreenStyle style;
    style.Mono = Screen.Mono || colour_scheme_ == ColourScheme::None;
    style.BrightColours = colour_scheme_ == ColourScheme::Sixteen;
    style.Utf8 = utf8_;
    const std::string final_screen = FinalScreenSequence(ActiveScreenBuffer(), style, Screen.CursorColumn,
                                                         Screen.CursorRow, CursorVisible());
    WriteAll(STDOUT_FILENO, final_screen.data(), final_screen.size());
    delscreen(screen_);
    screen_ = nullptr;
    stderr_hold_.Release();
    active_terminal = nullptr;
    std::set_terminate(previous_terminate);
  }

  // For a run that ends without unwinding: the terminal back in its modes
  // and what stderr held shown.
  void Restore() {
    if (closed_) return;
    closed_ = true;
    endwin();
    std::fflush(stdout);
    stderr_hold_.Release();
  }

 private:
  enum class ColourScheme { None, Eight, Sixteen };

  // Done at the first drawing: which adapter the PC has is only settled
  // once the platform has laid out the machine.
  void SetUpColours() {
    if (colours_set_up_) return;
    colours_set_up_ = true;
    if (Screen.Mono || !has_colors() || start_color() == ERR) return;
    // Pair 0 is light grey on black, as the PC's normal cell; every other
    // foreground and background combination gets a pair of its own.
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    if (COLORS >= 16 && COLOR_PAIRS >= 128) {
      colour_scheme_ = ColourScheme::Sixteen;
    } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
      colour_scheme_ = ColourScheme::Eight;
    } else {
      return;
    }
    const int foregrounds = colour_scheme_ == ColourScheme::Sixteen ? 16 : 8;
    for (int background = 0; background < 8; ++background) {
      for (int foreground = 0; foreground < foregrounds; ++foreground) {
        const short pair = PairOf(foreground, background);
        if (pair == 0) continue;
        const int colour = TerminalColourOf(foreground) + (foreground >= 8 ? 8 : 0);
        init_pair(pair, static_cast<short>(colour), static_cast<short>(TerminalColourOf(background)));
      }
    }
  }

  // The pair of a combination; light grey on black comes out as pair 0.
  short PairOf(int foreground, int background) const {
    if (colour_scheme_ == ColourScheme::Sixteen) return static_cast<short>(background * 16 + (foreground ^ 7));
    return static_cast<short>(background * 8 + ((foreground & 7) ^ 7));
  }

  void CellToCurses(uint8_t character, uint8_t attribute, cchar_t& out) const {
    const CellLook look = LookOfAttribute(attribute, Screen.Mono);
    attr_t attrs = A_NORMAL;
    short pair = 0;
    if (look.Blink) attrs |= A_BLINK;
    if (Screen.Mono) {
      if (look.Intense) attrs |= A_BOLD;
      if (look.Underline) attrs |= A_UNDERLINE;
      if (look.Reverse) attrs |= A_REVERSE;
    } else if (colour_scheme_ == ColourScheme::None) {
      if (look.Foreground >= 8) attrs |= A_BOLD;
      if (look.Background != 0) attrs |= A_REVERSE;
    } else {
      pair = PairOf(look.Foreground, look.Background);
      if (look.Foreground >= 8 && colour_scheme_ == ColourScheme::Eight) attrs |= A_BOLD;
    }
    wchar_t glyph[2] = {static_cast<wchar_t>(Cp437ToUnicode(look.Invisible ? uint8_t{' '} : character)), 0};
    setcchar(&out, glyph, attrs, pair, nullptr);
  }

  void Draw() {
    SetUpColours();
    const uint8_t* buffer = ActiveScreenBuffer();
    bool changed = !shadow_valid_;
    for (int row = 0; row < kRows; ++row) {
      for (int column = 0; column < kColumns; ++column) {
        const int at = (row * kColumns + column) * 2;
        if (shadow_valid_ && shadow_[at] == buffer[at] && shadow_[at + 1] == buffer[at + 1]) continue;
        cchar_t cell;
        CellToCurses(buffer[at], buffer[at + 1], cell);
        // Written without moving the cursor, so that the bottom-right cell
        // of an 80x25 terminal is no special case.
        mvadd_wchnstr(row, column, &cell, 1);
        shadow_[at] = buffer[at];
        shadow_[at + 1] = buffer[at + 1];
        changed = true;
      }
    }
    shadow_valid_ = true;
    const bool visible = CursorVisible();
    const int cursor_row = Screen.CursorRow - 1, cursor_column = Screen.CursorColumn - 1;
    if (visible != cursor_shown_ || (visible && (cursor_row != drawn_row_ || cursor_column != drawn_column_))) {
      changed = true;
    }
    if (!changed) return;
    curs_set(visible ? 1 : 0);
    cursor_shown_ = visible;
    drawn_row_ = cursor_row;
    drawn_column_ = cursor_column;
    move(cursor_row, cursor_column);
    refresh();
  }

  // Takes up the terminal's current size.
  void CheckSize() {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0 &&
        (size.ws_row != LINES || size.ws_col != COLS)) {
      resizeterm(size.ws_row, size.ws_col);
      clearok(curscr, TRUE);
      erase();
      shadow_valid_ = false;
      message_shown_ = false;
    }
    const bool small = LINES < kRows || COLS < kColumns;
    if (small != too_small_) {
      too_small_ = small;
      shadow_valid_ = false;
      message_shown_ = false;
      erase();
    }
  }

  void ShowTooSmallMessage() {
    if (message_shown_) return;
    const std::string message = "tnsetup needs a terminal of at least 80 columns and 25 rows; this one has " +
                                std::to_string(COLS) + (utf8_ ? "\xC3\x97" : "x") + std::to_string(LINES) +
                                ". Enlarge it to go on. (Ctrl-C quits.)";
    erase();
    attrset(A_NORMAL);
    // Word-wrapped to the width there is.
    int row = 0, column = 0;
    std::size_t at = 0;
    while (at < message.size() && row < LINES) {
      std::size_t end = message.find(' ', at);
      if (end == std::string::npos) end = message.size();
      const std::string word = message.substr(at, end - at);
      const int width = static_cast<int>(word.size()) - (word.find("\xC3\x97") != std::string::npos ? 1 : 0);
      if (column > 0 && column + 1 + width > COLS) {
        ++row;
        column = 0;
      }
      if (row >= LINES) break;
      if (column > 0) ++column;
      mvaddnstr(row, column, word.c_str(), static_cast<int>(word.size()));
      column += width;
      at = end + 1;
    }
    curs_set(0);
    cursor_shown_ = false;
    refresh();
    message_shown_ = true;
  }

  // A stop signal has come, whether or not the keyboard layer has acted on
  // it yet (once it has, only the byte in the notify pipe is left of it).
  bool StopArrived() {
    if (StopRequested()) stop_seen_ = true;
    pollfd fd{StopNotifyDescriptor(), POLLIN, 0};
    if (fd.fd >= 0 && ::poll(&fd, 1, 0) > 0) {
      DrainDescriptor(fd.fd);
      stop_seen_ = true;
    }
    return stop_seen_;
  }

  // Shows the message until the terminal is large enough. A stop signal or
  // a hang-up ends the wait at once: the program is about to end.
  void WaitUntilLargeEnough() {
    while (too_small_ && !StopArrived() && !hangup_) {
      ShowTooSmallMessage();
      pollfd fds[3] = {{STDIN_FILENO, POLLIN, 0}, {StopNotifyDescriptor(), POLLIN, 0}, {winch_pipe[0], POLLIN, 0}};
      const int ready = ::poll(fds, 3, kResizeCheckMs);
      if (ready > 0) {
        if (fds[0].revents != 0) DropInput();
        if (fds[2].revents != 0) DrainDescriptor(fds[2].fd);
      }
      CheckSize();
    }
  }

  // Reads and discards what was typed; Ctrl-C among it interrupts.
  void DropInput() {
    if (!ReadAvailable()) return;
    const bool interrupt = pending_.find('\x03') != std::string::npos;
    pending_.clear();
    if (interrupt) ::raise(SIGINT);
  }

  bool InputReady(int timeout_ms) {
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    int ready;
    do {
      ready = ::poll(&fd, 1, timeout_ms);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
  }

  // Appends what standard input has to pending_, without waiting. False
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
    pending_.append(bytes, static_cast<std::size_t>(got));
    return true;
  }

  // Turns pending_ into keys as far as its sequences are complete; with
  // idle set, an incomplete one is taken as it stands.
  void Decode(bool idle) {
    std::size_t at = 0;
    while (at < pending_.size()) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(pending_.data()) + at;
      const DecodedKey decoded = DecodeTerminalKey(bytes, pending_.size() - at, idle);
      if (decoded.verdict == DecodeVerdict::NeedMore) break;
      if (decoded.verdict == DecodeVerdict::Key) {
        if (too_small_) {
          if (decoded.key == 0x2E03) ::raise(SIGINT);
        } else {
          PushKey(decoded.key);
          ++keys_pushed_;
        }
      }
      at += decoded.consumed > 0 ? decoded.consumed : 1;
    }
    pending_.erase(0, at);
  }

  void TakeInput() {
    ReadAvailable();
    while (true) {
      Decode(false);
      if (pending_.empty()) return;
      // A sequence has begun: its remaining bytes follow at once if they
      // come at all; after a pause it is taken as it stands (a lone Esc).
      if (!hangup_ && InputReady(kSequencePauseMs) && ReadAvailable()) continue;
      Decode(true);
      return;
    }
  }

  SCREEN* screen_;
  bool utf8_;
  ColourScheme colour_scheme_ = ColourScheme::None;
  bool colours_set_up_ = false;
  StderrHold stderr_hold_;
  uint8_t shadow_[kColumns * kRows * 2]{};
  bool shadow_valid_ = false;
  bool cursor_shown_ = false;
  int drawn_row_ = -1, drawn_column_ = -1;
  bool too_small_ = false;
  bool message_shown_ = false;
  bool hangup_ = false;
  bool stop_seen_ = false;
  bool closed_ = false;
  std::string pending_;
  unsigned keys_pushed_ = 0;
};

void RestoreOnTerminate() {
  if (active_terminal != nullptr) active_terminal->Restore();
  if (previous_terminate != nullptr) previous_terminate();
  std::abort();
}

bool InstallWindowChangeHandler() {
  if (winch_pipe[0] < 0) {
    if (::pipe(winch_pipe) != 0) return false;
    for (int fd : winch_pipe) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
      ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  // Installed before curses starts, so that curses keeps its own away.
  struct sigaction action {};
  action.sa_handler = OnWindowChange;
  sigemptyset(&action.sa_mask);
  return ::sigaction(SIGWINCH, &action, nullptr) == 0;
}

}  // namespace

std::unique_ptr<Frontend> MakeTerminalFrontend(std::string& error) {
  std::setlocale(LC_ALL, "");
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    error = "TERM is not set, so the terminal cannot be used";
    return nullptr;
  }
  if (!InstallWindowChangeHandler()) {
    error = std::string("cannot watch the terminal's size: ") + std::strerror(errno);
    return nullptr;
  }
  SCREEN* screen = newterm(nullptr, stdout, stdin);
  if (screen == nullptr) {
    error = std::string("cannot use the terminal of type \"") + term + "\"";
    return nullptr;
  }
  set_term(screen);
  const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  return std::make_unique<TerminalFrontend>(screen, utf8);
}
