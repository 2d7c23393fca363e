// Drives on host folders: DOS names found in the folder's listing, files
// opened as host files. MakeMedium chooses this kind for a folder.
#pragma once

#include <memory>
#include <string>

#include "console/pc/dos/medium.h"

// The medium for drive letter on the host folder. A folder on a host file
// system mounted read-only is write-protected.
std::shared_ptr<Medium> MakeFolderMedium(char letter, const std::string& folder);
