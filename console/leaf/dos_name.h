// The DOS name rule, shared by the folder drives and tnpack: the 8.3 name
// DOS makes of a name, and the entry of a host folder that a DOS name
// stands for. A leaf: it includes nothing of the program.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

// Cuts a name to DOS's 8.3 form and upper-cases it ("readme.text" becomes
// "README.TEX"); false for a name DOS would refuse (empty, wildcards,
// control bytes or other characters not allowed in file names).
bool MakeDosName(std::string_view name, std::string& result);

// A character DOS takes in a name or an extension: no control byte, dot,
// space, wildcard or other character that DOS refuses in file names.
bool IsDosNameCharacter(unsigned char c);

// The entry of folder whose name, upper-cased, is dos_name (an entry spelt
// exactly so wins over a case variant); empty when none.
std::string FolderEntryOfDosName(const std::string& folder, const std::string& dos_name);

// Every entry of folder by its upper-cased name, each the entry that
// FolderEntryOfDosName finds for that name: one reading of the folder for
// many lookups. Empty when folder cannot be read.
std::unordered_map<std::string, std::string> FolderEntriesByDosName(const std::string& folder);
