#include "settings/settings_record.h"

// Not yet built.
int32_t FindSignature(std::string_view, std::string_view, bool) { return -1; }
void LoadSettingsRecord() {}
void StoreSettingsRecord() {}
