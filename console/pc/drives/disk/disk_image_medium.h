// Drives C to Z on hard-disk images: read and written through the FAT
// writer, the run's writes kept whole until the run is over
// (disk_image.h). MakeMedium chooses this kind.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "console/pc/dos/medium.h"
#include "console/pc/drives/disk/disk_image.h"

// The medium for drive letter on partition (0: the first FAT partition in
// DOS's order, or the whole disk) of the image at path, written when writable
// (the host file may be written) and when its folder takes the run's
// journal; else write-protected, and note says why when the host file
// could be written.
// Null with a one-line error, to follow the path, when the image is no
// FAT disk of a layout the drive takes (disk_layout.h), cannot be opened,
// or another program holds a lock on it; no_volume is set when the layout
// was found but its boot sector is not a FAT volume's.
// Drives on one image share its DiskImage, from images; a second drive on
// the same volume is refused.
std::shared_ptr<Medium> MakeDiskImageMedium(char letter, const std::string& path, int partition, bool writable,
                                            DiskImages& images, std::string& error, std::string& note, bool& no_volume);

// The numbers of the FAT partitions after the first in DOS's order of the
// image at path, which a drive holds already; empty when none does.
std::vector<int> DiskImagePartitionsAfterFirst(const std::string& path, DiskImages& images);
