#include "console/leaf/stop_signals.h"

#include <signal.h>

// The signals in groups, each with its reason, as laid out by hand.
// clang-format off
bool IsStopSignal(int number) {
  switch (number) {
    case SIGKILL: case SIGSTOP:                            // cannot be caught
    case SIGSEGV: case SIGBUS: case SIGFPE: case SIGILL:   // faults: the handler would return into them
    case SIGTRAP: case SIGSYS:                             // a debugger's, a refused system call
    case SIGABRT:                                          // abort(): the program's own failure
    case SIGXFSZ:                                          // ignored: the write fails instead
      return false;
    default:
      break;
  }
  if (number >= SIGRTMIN && number <= SIGRTMAX) return true;
  // The rest whose default action ends the process.
  switch (number) {
    case SIGHUP: case SIGINT: case SIGQUIT: case SIGTERM: case SIGUSR1: case SIGUSR2:
    case SIGPIPE: case SIGALRM: case SIGVTALRM: case SIGPROF: case SIGIO: case SIGPWR:
    case SIGSTKFLT: case SIGXCPU:
      return true;
    default:
      return false;
  }
}
// clang-format on

std::vector<int> StopSignals() {
  std::vector<int> numbers;
  for (int number = 1; number <= SIGRTMAX; ++number) {
    if (IsStopSignal(number)) numbers.push_back(number);
  }
  return numbers;
}
