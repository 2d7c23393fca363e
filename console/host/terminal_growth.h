// Asks a terminal smaller than the PC's screen to grow, with the
// window-size request of xterm's window operations (CSI 8 ; rows ; columns
// t), which xterm-compatible and VTE-based terminals honour and the others
// ignore; and asks for the old size back when the program gives the
// terminal up.
#pragma once

#include <sys/ioctl.h>

class TerminalGrowth {
 public:
  // Asks the terminal on fd for at least rows by columns (a wider or
  // taller one keeps its width or height), once until GiveBack. False when
  // nothing was asked: asked before, or the size cannot be read.
  bool Ask(int fd, int rows, int columns);
  // Asks for the size the terminal had before Ask, while it still has the
  // size asked for: one the user has set since is theirs to keep.
  void GiveBack(int fd);
  bool Asked() const { return asked_; }

 private:
  bool asked_ = false;
  winsize before_{};
  winsize wanted_{};
};
