// The screen on display as plain text, for TNSETUP_SCREEN and the tests.
#pragma once

#include <string>

// 25 lines of 80 characters (code page 437 as UTF-8), then
// "cursor COLUMN ROW visible|hidden".
std::string ScreenSnapshot();
