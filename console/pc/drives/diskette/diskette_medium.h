// Drives on diskette images, read through the diskette reader and never
// written: a diskette image is always write-protected. MakeMedium chooses
// this kind for an image in drives A and B, and for the oldest diskette
// formats in any drive.
#pragma once

#include <memory>
#include <string>

#include "console/pc/dos/medium.h"

// The medium on the diskette image at path. Null with a one-line error,
// to follow the path, when it is no diskette image the reader takes.
std::shared_ptr<Medium> MakeDisketteMedium(const std::string& path, std::string& error);
