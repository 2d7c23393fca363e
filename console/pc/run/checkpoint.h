// Where the program's one thread checks in while it works: every DOS read
// and write is a checkpoint (the copy, the expansion and the signature
// search each read or write at least every 65,535 bytes), every screen
// write a lesser one. A checkpoint acts on a pending stop signal and keeps
// the front end's display following the screen, so that neither waits for
// the next key.
//
// The screen is shown at DOS calls only, not amid screen writes: the
// program reads and writes files between lines and screens, never while
// it draws one, so what is shown is never half drawn (a progress line
// just cleared for the next one, say).
#pragma once

// The least time between two showings of the screen while the program
// works; a change is shown at the first checkpoint after it.
constexpr int PresentIntervalMs = 40;

// At a DOS read or write: ends the run on a pending stop signal; shows the
// screen when it changed, or a signal asked the front end to look (a
// resize, a continue), and the last showing is PresentIntervalMs ago.
void Checkpoint();
// At a screen write: the change is shown at the next checkpoint that is
// due; a pending stop signal ends the run.
void ScreenChanged();
// Shows the screen at once: before a key wait, and at the end of the run.
void PresentNow();
// Forgets the last showing; for the start of a run.
void ResetCheckpoints();
