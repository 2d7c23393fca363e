// The help pages shown over the settings screen and the entry screens.
#pragma once

#include <cstdint>

// Help topics: the page of the highlighted item, or a page by name.
constexpr uint8_t HelpTopicCurrentItem = 0;
constexpr uint8_t HelpTopicProgramDirectory = 1;
constexpr uint8_t HelpTopicTypefaceDirectory = 2;

// When LastKey is F1: saves and blanks the whole text screen, shows the
// topic's page until Esc, puts every cell back and leaves LastKey at F1.
// Any other LastKey: returns at once.
void ShowHelp(uint8_t topic);
// The texts of the two pages, on a blanked and framed screen.
void DrawProgramDirectoryHelp();
void DrawTypefaceDirectoryHelp();
