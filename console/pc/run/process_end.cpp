/*
 * Signal handlers here only record what happened, in flags and as a byte in a pipe, and ordinary
 * code picks it up later. A stop sets both stop_signal, which taking it clears, and stop_arrived,
 * which lasts until the next WatchForStops. Ending is by exception, so the stack unwinds up to
 * whoever catches it.
 */
#include "console/pc/run/process_end.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

volatile sig_atomic_t stop_signal = 0;   // the stop not acted on yet
volatile sig_atomic_t stop_arrived = 0;  // any stop in this run
volatile sig_atomic_t wake_pending = 0;
int wake_pipe[2] = {-1, -1};

void OnStopSignal(int number) {
  stop_signal = number;
  stop_arrived = 1;
  WakeFromSignal();
}

}  // namespace

void EndProcess(int code) { throw ProgramEnd{code}; }

void EndProgram(int code) { throw ProgramEnd{code, true}; }

void WatchForStops() {
  // The pipe is made before the handlers are installed, since a handler can only write to one that
  // exists.
  WakeDescriptor();
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (const int number : StopSignals()) {
    struct sigaction before {};
    if (::sigaction(number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    ::sigaction(number, &action, nullptr);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
  stop_signal = 0;
  stop_arrived = 0;
}

bool StopRequested() { return stop_signal != 0; }

int TakeStopSignal() {
  const int number = stop_signal;
  stop_signal = 0;
  return number;
}

bool StopArrived() { return stop_arrived != 0; }

int WakeDescriptor() {
  if (wake_pipe[0] < 0 && ::pipe(wake_pipe) == 0) {
    // Non-blocking at both ends: a full pipe must not hang a handler, and DrainWakes ends its loop
    // on the failed read of an empty one.
    for (int fd : wake_pipe) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
      ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  return wake_pipe[0];
}

void WakeFromSignal() {
  const int saved_errno = errno;  // the interrupted code may be about to read it
  wake_pending = 1;
  if (wake_pipe[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(wake_pipe[1], &byte, 1);
  }
  errno = saved_errno;
}

// Leaves wake_pending as it is; only TakeWakePending clears that.
void DrainWakes() {
  char bytes[64];
  while (wake_pipe[0] >= 0 && ::read(wake_pipe[0], bytes, sizeof bytes) > 0) {
  }
}

bool WakePending() { return wake_pending != 0; }

void TakeWakePending() { wake_pending = 0; }
