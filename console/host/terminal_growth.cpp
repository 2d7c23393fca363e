/*
 * Sends the resize request down the terminal's own output and keeps the sizes before and after it,
 * so the undo can tell whether the request still stands.
 */
#include "console/host/terminal_growth.h"

#include <unistd.h>

#include <algorithm>
#include <string>

#include "console/leaf/whole_file.h"

namespace {

void RequestSize(int fd, const winsize& size) {
  const std::string request = "\x1b[8;" + std::to_string(size.ws_row) + ";" + std::to_string(size.ws_col) + "t";
  WriteWhole(fd, request.data(), request.size());
}

}  // namespace

bool TerminalGrowth::Ask(int fd, int rows, int columns) {
  if (asked_ || ::ioctl(fd, TIOCGWINSZ, &before_) != 0) return false;
  wanted_ = before_;
  // Each dimension grows separately: 24 by 132, asked for 25 by 80, becomes 25 by 132.
  wanted_.ws_row = static_cast<unsigned short>(std::max<int>(before_.ws_row, rows));
  wanted_.ws_col = static_cast<unsigned short>(std::max<int>(before_.ws_col, columns));
  if (wanted_.ws_row == before_.ws_row && wanted_.ws_col == before_.ws_col) return false;
  asked_ = true;
  RequestSize(fd, wanted_);
  return true;
}

void TerminalGrowth::GiveBack(int fd) {
  if (!asked_) return;
  asked_ = false;
  winsize now{};
  // A terminal that ignored the request stops here too, still at its old size.
  if (::ioctl(fd, TIOCGWINSZ, &now) != 0 || now.ws_row != wanted_.ws_row || now.ws_col != wanted_.ws_col) return;
  RequestSize(fd, before_);
}
