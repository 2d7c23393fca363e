/*
 * Limits how often the screen is shown. A screen write only raises a flag; a later Checkpoint
 * shows the screen once the interval has passed, and until then the flag stays up, so the change
 * is delayed and not lost.
 */
#include "console/pc/run/checkpoint.h"

#include <chrono>

#include "console/pc/dos/unfinished_files.h"
#include "console/pc/machine/frontend_in_use.h"
#include "console/pc/run/process_end.h"

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point last_present;
bool screen_changed = false;

}  // namespace

void Checkpoint() {
  if (StopRequested()) EndOnSignal();
  if (!screen_changed && !WakePending()) return;
  if (CurrentFrontend() == nullptr) return;
  // The clock is read only while something waits to be shown.
  if (Clock::now() - last_present >= std::chrono::milliseconds(PresentIntervalMs)) PresentNow();
}

void ScreenChanged() {
  screen_changed = true;
  if (StopRequested()) EndOnSignal();
}

void PresentNow() {
  Frontend* frontend = CurrentFrontend();
  if (frontend == nullptr) return;
  screen_changed = false;
  TakeWakePending();
  frontend->Present();
  // Taken after Present, so the interval counts from the end of a slow drawing.
  last_present = Clock::now();
}

void ResetCheckpoints() {
  last_present = {};
  screen_changed = false;
}
