// Standard error held back while curses owns the terminal: what is written
// to it meanwhile goes to an unlinked temporary file and is copied to the
// real standard error once the terminal has been given back, so that it
// does not tear the screen. A standard error that is a file or a pipe is
// left alone.
#pragma once

#include <cstddef>
#include <cstdio>

class StderrHold {
 public:
  void Start();
  // Puts the real standard error back and writes what was held on it.
  void Release();

 private:
  std::FILE* file_ = nullptr;
  int saved_ = -1;
};
