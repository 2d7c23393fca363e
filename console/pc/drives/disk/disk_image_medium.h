// Drives C to Z on hard-disk images: read and written through the FAT
// writer, the run's writes kept whole until the run is over
// (disk_image.h). MakeMedium chooses this kind.
#pragma once

#include <memory>
#include <string>

#include "console/pc/dos/medium.h"
#include "console/pc/drives/disk/disk_image.h"

// The medium for drive letter on the image at path, written when writable
// (the host file may be written) and when its folder takes the run's
// journal; else write-protected, and note says why when the host file
// could be written.
// Null with a one-line error, to follow the path, when the image is no
// FAT disk of a layout the drive takes (disk_layout.h), cannot be opened,
// or another program holds a lock on it; no_volume is set when the layout
// was found but its boot sector is not a FAT volume's.
// Drives on one image share its DiskImage, from images; a second drive on
// the same volume is refused.
std::shared_ptr<Medium> MakeDiskImageMedium(char letter, const std::string& path, bool writable, DiskImages& images,
                                            std::string& error, std::string& note, bool& no_volume);
