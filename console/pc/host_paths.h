// Host path helpers of the folder drives.
#pragma once

#include <string>

// The path with every link and "." or ".." resolved; empty when it does
// not exist.
std::string RealPath(const std::string& path);

// path is root or lies below it (both resolved).
bool Inside(const std::string& path, const std::string& root);

// The entry of folder whose name, upper-cased, is dos_name (an entry spelt
// exactly so wins over a case variant); empty when none.
std::string FolderEntryOfDosName(const std::string& folder, const std::string& dos_name);
