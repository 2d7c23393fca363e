// Drives on diskette images, never written: a diskette image is always
// write-protected. The diskette is a FAT volume over bytes that take no
// writes: a raw image's (a sector dump, .img or .ima), or sectors decoded
// in memory from an image format that keeps them otherwise. MakeMedium
// chooses this kind for an image in drives A and B, and for the oldest
// diskette formats in any drive.
#pragma once

#include <memory>
#include <string>

#include "console/pc/dos/medium.h"
#include "console/pc/fat/volume_bytes.h"

// The medium on the diskette image at path, opened read-only: a raw image,
// or an ImageDisk or Teledisk archive decoded in memory. Null with
// a one-line error, to follow the path, when it cannot be read or is no
// FAT12 or FAT16 diskette.
std::shared_ptr<Medium> MakeDisketteMedium(const std::string& path, std::string& error);

// The file at path starts as an ImageDisk (.IMD) or Teledisk (.TD0)
// archive of a diskette does.
bool IsDisketteArchive(const std::string& path);

// The medium on a diskette's bytes, which it keeps. Null with an error as
// above when they hold no FAT12 or FAT16 volume: one whose boot sector says
// where its parts lie, or an old 160 to 360 KB diskette known by its media
// byte and size.
std::shared_ptr<Medium> MakeDisketteMediumOn(std::unique_ptr<VolumeBytes> bytes, std::string& error);
