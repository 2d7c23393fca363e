// A plain FAT12/FAT16/FAT32 checker and formatter for the tests and the
// fuzz targets, written apart from the program's own FAT code so that one
// cannot hide the other's faults. The checks are fsck.fat's: every chain
// ends, no cluster is in two chains or lost, a file's size fits its chain,
// the FAT copies agree, no long-name piece stands without its short entry,
// folders begin with "." and "..", and FAT32's FSInfo free count is right.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fat_check {

// Every file and folder of a volume by its path from the root, components
// joined with "/" ("SUB/NOTE.TXT"); a folder's path ends in "/" and maps to
// "".
using Tree = std::map<std::string, std::string>;

// Reads the whole tree of the volume and checks it; "" when it is sound,
// else the first fault found.
// free_bytes, when given, is set to the bytes in free clusters.
std::string Check(const std::vector<uint8_t>& volume, Tree& tree, uint64_t* free_bytes = nullptr);

// A freshly formatted volume, as mkfs.fat would make it: bits 12, 16 or 32,
// clusters of cluster_sectors sectors of 512 bytes, root_entries for FAT12
// and FAT16, two FATs.
std::vector<uint8_t> Format(int bits, uint32_t clusters, uint32_t cluster_sectors, uint32_t root_entries);

}  // namespace fat_check
