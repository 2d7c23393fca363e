// The settings record inside the product executable: 160 bytes behind the
// signature "314AR", holding the program and typeface directories.
#pragma once

#include <cstdint>
#include <string_view>

// Offset of the first match of text in the file, -1 when there is none or
// the file cannot be opened or read.
int32_t FindSignature(std::string_view file_name, std::string_view text, bool ignore_case);
// Reads the record of ProductFile into the directories; Outcome 6 on failure.
void LoadSettingsRecord();
// Writes ProgramDir and TypefaceDir into the record; Outcome 6 on failure.
void StoreSettingsRecord();
