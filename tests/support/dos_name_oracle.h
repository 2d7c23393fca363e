// The plain mapping of a DOS name to a host folder's entry, by reading the
// whole folder for each name: the oracle that the folder drives' listings
// (console/pc/drives/folder/folder_listing.h), which read a folder once
// for many names, are checked against. Kept simple on purpose; never
// linked into the program or tnpack.
#pragma once

#include <string>

// The entry of folder whose name, upper-cased, is dos_name (an entry spelt
// exactly so wins over a case variant); empty when none.
std::string FolderEntryOfDosName(const std::string& folder, const std::string& dos_name);
