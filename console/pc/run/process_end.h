// How a run ends, and the signals that end it early. It includes nothing of
// the program; with frontend.h it is the seam the front ends see. The
// program above the console ends through DosExit (console/dos.h).
//
// Every stop signal (console/leaf/stop_signals.h: those whose default
// action ends the process, less the program's faults and SIGABRT) has a
// handler that only sets a flag, and the run acts on it at its next
// checkpoint (checkpoint.h) or key wait. A signal that was ignored when
// the program started stays ignored (nohup). SIGXFSZ is ignored, so that a
// write beyond the file size limit fails instead.
// Every signal handler of the program, the front ends' included, writes a
// byte into one self-pipe, so that a front end waiting in poll() wakes up.
#pragma once

#include "console/leaf/stop_signals.h"

// Exit codes of the platform's own.
constexpr int ExitImageNotReplaced = 74;  // EX_IOERR: a disk image kept what it was
constexpr int ExitScriptUsedUp = 124;
constexpr int ExitCannotStart = 125;

// Thrown by EndProcess and EndProgram and caught by RunPlatform alone (a
// caller's entry may look at it on its way): the DOS program ends here
// with this exit code.
struct ProgramEnd {
  int Code;
  // The program ended itself (EndProgram): a normal end or a run-time
  // error; else the platform ended it (a stop signal, the key script used
  // up, the terminal gone).
  bool ByProgram = false;
};

[[noreturn]] void EndProcess(int code);
// The DOS program's own end, its exit call.
[[noreturn]] void EndProgram(int code);

// Installs the handlers of the stop signals, ignores SIGXFSZ, and forgets
// the stops of an earlier run.
void WatchForStops();
// A stop signal has arrived and the run has not acted on it yet.
bool StopRequested();
// Acts on the pending stop: its signal's number, and StopRequested is
// false again.
int TakeStopSignal();
// A stop signal has arrived in this run, whether or not it was acted on.
bool StopArrived();

// The self-pipe: readable once one of the program's signal handlers has
// run. Made on first use; -1 when it cannot be made.
int WakeDescriptor();
// For signal handlers (async-signal-safe): wakes whoever polls the pipe.
void WakeFromSignal();
// Empties the pipe, once its wake-up has been seen.
void DrainWakes();
// A signal handler has run since the last TakeWakePending: the front end
// may have something to do (a resize, a continue) although no key is
// awaited.
bool WakePending();
void TakeWakePending();
