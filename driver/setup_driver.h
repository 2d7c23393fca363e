// The setup program's run: start-up, the choice of mode, the configure
// path, the final report, and the two closing steps of the error screens.
#pragma once

// The program's entry; never returns (the run ends in EndRun or in a fatal
// run-time error).
[[noreturn]] void RunSetup();
// Waits for C or c; every other key is ignored.
void WaitForC();
// Cursor to column 1 of row 24, visible; the process ends with exit code 0.
[[noreturn]] void EndRun();
