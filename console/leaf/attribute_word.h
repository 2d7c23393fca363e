// The 16-bit colour value the program keeps its colours in: foreground =
// value and 15, background = value div 32, of which the low three bits
// count. A leaf, so that the program state can name it without the console.
#pragma once

#include <cstdint>

using AttributeWord = int16_t;
