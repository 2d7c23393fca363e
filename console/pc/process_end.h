// How a run ends, and the signals that end it early. A leaf: it includes
// nothing of the program, so that every layer may end the run.
//
// The stop signals (SIGTERM, SIGHUP, SIGINT, SIGQUIT) only set a flag; the
// run acts on it at its next file write or key wait. Every signal handler
// of the program, the front ends' included, also writes a byte into one
// self-pipe, so that a front end waiting in poll() wakes up.
#pragma once

// Exit codes of the platform's own.
constexpr int ExitScriptUsedUp = 124;
constexpr int ExitCannotStart = 125;

// Thrown by EndProcess and caught by RunPlatform alone: the DOS program
// ends here with this exit code.
struct ProgramEnd {
  int Code;
};

[[noreturn]] void EndProcess(int code);

// Installs the handlers of the stop signals, ignores SIGPIPE, and forgets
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
