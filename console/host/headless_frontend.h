// The front end of unattended runs: keys from a key script (TNSETUP_KEYS),
// the screen kept in memory only.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "console/host/key_script.h"
#include "console/pc/machine/frontend.h"

// nullptr with a one-line message when the script does not parse.
std::unique_ptr<Frontend> MakeHeadlessFrontend(std::string_view key_script, std::string& error,
                                               KeyScriptComments comments = KeyScriptComments::None);
