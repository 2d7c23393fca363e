// Finding the file that the installer made from a member, for comparing it
// with the member's bytes.
#pragma once

#include <string>

#include "console/pc/drives/folder/folder_listing.h"

// The folder a member is installed into: typeface_folder for ".OTL"
// members when it is not empty, else install_folder.
std::string InstallFolderOf(const std::string& name, const std::string& install_folder,
                            const std::string& typeface_folder);

struct InstalledFile {
  std::string Key;      // the same for two members that the installer writes to one file
  std::string Path;     // the file found, or where it was looked for
  int Descriptor = -1;  // open for reading; -1 when it cannot be read
  std::string Problem;  // why not, when Descriptor is -1
  InstalledFile() = default;
  InstalledFile(InstalledFile&& other) noexcept;
  InstalledFile& operator=(InstalledFile&& other) noexcept;
  ~InstalledFile();
};

// Finds the files the installer wrote, as the folder drives find a DOS
// name's entry (their listings: each folder read once).
class InstalledFiles {
 public:
  // The file the installer writes for member name in folder: as under
  // DOS, for each of its folders and its file the entry whose name
  // upper-cased is the part's DOS name (cut to 8.3, upper case; an entry
  // spelt exactly so first), else one spelt exactly as the part, as
  // tnpack extract writes it.
  InstalledFile Find(const std::string& folder, const std::string& name);

 private:
  FolderListings listings_;
};
