// The setup program's run: start-up, the choice of mode, the configure
// path, the final report, and the two closing steps of the error screens.
#pragma once

// The program's entry; never returns (the run ends in EndRun or in a fatal
// run-time error).
[[noreturn]] void RunSetup();
// Start-up, RunSetup's first step: SetupState's start values, the text
// screen cleared in the normal colours with the cursor hidden, and the keys
// typed before start discarded.
void StartUp();
// Waits for C or c; every other key is ignored.
void WaitForC();
// Cursor to column 1 of row 24, visible; the process ends with exit code 0.
[[noreturn]] void EndRun();
