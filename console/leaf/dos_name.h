// The DOS name rule, shared by the program, the folder drives and tnpack:
// the 8.3 name DOS makes of a name, and the characters a name may hold. A
// leaf: it includes nothing of the program.
#pragma once

#include <string>
#include <string_view>

// Cuts a name to DOS's 8.3 form and upper-cases it ("readme.text" becomes
// "README.TEX"); false for a name DOS would refuse (empty, wildcards,
// control bytes or other characters not allowed in file names).
bool MakeDosName(std::string_view name, std::string& result);

// A character DOS takes in a name or an extension: no control byte, dot,
// space, wildcard or other character that DOS refuses in file names.
bool IsDosNameCharacter(unsigned char c);
