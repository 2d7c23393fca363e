// Where the program's one thread checks in while it works: at every screen
// write and every DOS read and write (the copy, the expansion and the
// signature search each read or write at least every 65,535 bytes). A
// checkpoint acts on a pending stop signal and keeps the front end's
// display following the screen, so that neither waits for the next key.
#pragma once

// The least time between two showings of the screen while the program
// works; a change is shown at the first checkpoint after it.
constexpr int PresentIntervalMs = 40;

// Ends the run on a pending stop signal. Shows the screen when it changed,
// or a signal asked the front end to look (a resize, a continue), and the
// last showing is PresentIntervalMs ago.
void Checkpoint();
// The screen changed; it is shown at the next checkpoint that is due.
void NoteScreenChange();
// Shows the screen at once: before a key wait, and at the end of the run.
void PresentNow();
// Forgets the last showing; for the start of a run.
void ResetCheckpoints();
