// The two directory entry screens opened from the item menu.
#pragma once

// Program directory screen (item 1). Enter stores the normalised field in
// ProgramDir and NewSettings[1]; Esc changes nothing. Returns with LastKey
// Esc or Enter, the cursor hidden and the screen still on display.
void EditProgramDirectory();
// Typeface directory screen (item 2): the same for TypefaceDir and
// NewSettings[2].
void EditTypefaceDirectory();
