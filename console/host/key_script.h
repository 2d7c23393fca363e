// The key script of unattended runs (TNSETUP_KEYS): white-space separated
// tokens, each a key name, a double-quoted text typed character by
// character, a raw code 0xHHHH, or one character, which is that
// character's key (y, N, C, 5, +). A leading + types the token ahead, into
// the keyboard buffer at once, instead of when the program waits for a key.
// A script read from a file (--keys-file) may hold comments: a token that
// starts with # begins one, to the end of its line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/leaf/key_codes.h"

struct ScriptedKey {
  KeyCode Key;
  bool TypeAhead;
};

enum class KeyScriptComments { None, Hash };

// Parses script into keys; false with a message naming the bad token.
// With KeyScriptComments::Hash, # begins a comment.
bool ParseKeyScript(std::string_view script, std::vector<ScriptedKey>& keys, std::string& error,
                    KeyScriptComments comments = KeyScriptComments::None);

// The text of the key script in the file at path ("-": standard input),
// for --keys-file; false with the host's reason when it cannot be read.
bool ReadKeyFile(const std::string& path, std::string& script, std::string& error);
