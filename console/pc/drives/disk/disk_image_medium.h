// Drives C to Z on hard-disk images: read and written through the FAT
// writer, their writes kept in the image's working copy until the run is
// over. MakeMedium chooses this kind.
#pragma once

#include <memory>
#include <string>

#include "console/pc/dos/medium.h"

// The medium for drive letter on the image at path, written when writable
// (the host file may be written) and when the image can be replaced; else
// write-protected, and note says why when the host file could be written.
// Null with a one-line error, to follow the path, when the image is no
// FAT disk of a layout the drive takes (disk_layout.h), cannot be opened,
// or another program holds a lock on it; no_volume is set when the layout
// was found but its boot sector is not a FAT volume's.
std::shared_ptr<Medium> MakeDiskImageMedium(char letter, const std::string& path, bool writable, std::string& error,
                                            std::string& note, bool& no_volume);
