// The settings screen and its item menu.
#pragma once

// Draws the settings screen on a cleared screen.
void DrawSettingsScreen();
// Runs the item menu until F2 (Outcome 2) or Esc (Outcome 1).
void RunItemMenu();
// Opens the entry screen of CurrentItem, then redraws the settings screen.
void EditItem();
