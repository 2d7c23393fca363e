// The key script of unattended runs (TNSETUP_KEYS): white-space separated
// tokens, each a key name, a double-quoted text typed character by
// character, or a raw code 0xHHHH. A leading + types the token ahead, into
// the keyboard buffer at once, instead of when the program waits for a key.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/leaf/key_codes.h"

struct ScriptedKey {
  KeyCode key;
  bool type_ahead;
};

// Parses script into keys; false with a message naming the bad token.
bool ParseKeyScript(std::string_view script, std::vector<ScriptedKey>& keys, std::string& error);
