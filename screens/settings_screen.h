// The settings screen and its item menu.
#pragma once

#include <array>
#include <cstdint>

#include "console/leaf/text.h"

// One row of the settings table: where its name stands, and the name.
struct SettingsItem {
  int16_t Column;
  int16_t Row;
  Text<20> Name;
};

// Items 1 (program directory) and 2 (typeface directory); entries 0 and 3
// are never drawn or selected.
extern const std::array<SettingsItem, 4> ItemTable;

// Draws the settings screen on a cleared screen, in the colours in force.
void DrawSettingsScreen();
// Runs the item menu until F2 (Outcome 2) or Esc (Outcome 1).
void RunItemMenu();
// Opens the entry screen of CurrentItem, then redraws the settings screen.
void EditItem();
