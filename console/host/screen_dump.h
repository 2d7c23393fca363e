// The screen on display as plain text, for TNSETUP_SCREEN and the tests,
// and its attribute bytes, for TNSETUP_ATTRIBUTES and the pictures made
// from the two.
#pragma once

#include <string>

// 25 lines of 80 characters (code page 437 as UTF-8), then
// "cursor COLUMN ROW visible|hidden".
std::string ScreenSnapshot();

// 25 lines of the 80 cells' attribute bytes, each as two lower-case
// hexadecimal digits, then "video colour" or "video mono": the adapter
// that shows them.
std::string AttributeSnapshot();
