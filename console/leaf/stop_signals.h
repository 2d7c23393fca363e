// The stop signals of the setup program and of tnpack: every signal whose
// default action ends the process, except those that cannot be caught, the
// faults of the program itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP,
// SIGSYS), SIGABRT, and SIGXFSZ, which both ignore so that a write beyond
// the file size limit fails instead. A leaf: it includes nothing of the
// program.
#pragma once

#include <vector>

bool IsStopSignal(int number);

// The stop signals, in number order.
std::vector<int> StopSignals();
