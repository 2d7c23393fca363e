// The diskette image reader on arbitrary images, opened from memory.
//
// Input: byte 0 picks the padding (its low three bits: 1 to 4 pad the image
// with zeros to 160, 180, 320 or 360 KB, so that the old formats, known by
// their size, are reached from small inputs; anything else takes the image
// as it is) and seeds the lengths of the pieces files are read in; the rest
// is the image.
//
// Checked, on an image that opens: its geometry holds together (FAT12 or
// FAT16 by its number of clusters, a FAT that covers them); every folder
// reachable from the root lists with 0 or 154, and every name it lists is
// found again by a lookup, as the first entry of that name; every file
// opens with 0 or 154 (5 for folders), and an open file has exactly the
// clusters its size needs, all in the data area; reading it whole, and in
// pieces of odd lengths from an odd offset, gives the bytes at its clusters
// in the image (taken here by plain arithmetic), or 154 when they run past
// the image's end, and never more than the file holds. The image buffer has
// exactly the image's size, so any read outside it is seen.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/dos.h"
#include "console/leaf/text.h"
#include "console/pc/drives/diskette/fat_image.h"
#include "fuzz_scratch.h"

namespace {

constexpr const char* Target = "fat_image";
constexpr std::size_t PaddedSizes[] = {163840, 184320, 327680, 368640};
// A damaged image can make a folder its own subfolder: the walk stops
// somewhere.
constexpr std::size_t DeepestFolder = 8;
constexpr std::size_t MostFolders = 64;

struct Walk {
  const FatImage& Image;
  const uint8_t* Bytes;
  std::size_t Size;
  uint32_t Seed;
  std::size_t Folders = 0;
};

uint32_t NextPiece(uint32_t& seed) {
  seed ^= seed << 13;
  seed ^= seed >> 17;
  seed ^= seed << 5;
  return 1 + seed % 700;
}

// The file's bytes as they stand in the image, up to the image's end;
// false when the file runs past it.
bool Expected(const Walk& walk, const FatFile& file, std::string& bytes) {
  const FatGeometry& g = walk.Image.Geometry;
  bytes.clear();
  for (std::size_t i = 0; i < file.Clusters.size(); ++i) {
    const uint64_t start = g.DataOffset + uint64_t{file.Clusters[i] - 2u} * g.ClusterBytes;
    const uint64_t wanted = std::min<uint64_t>(g.ClusterBytes, file.Size - i * uint64_t{g.ClusterBytes});
    const uint64_t there = start >= walk.Size ? 0 : std::min<uint64_t>(wanted, walk.Size - start);
    bytes.append(reinterpret_cast<const char*>(walk.Bytes + start), static_cast<std::size_t>(there));
    if (there < wanted) return false;
  }
  return true;
}

// Reads from offset in pieces, until the end of the file or of its bytes
// in the image, checking each piece against expected; the pieces' lengths
// come from pieces.
void ReadInPieces(Walk& walk, const FatFile& file, const std::string& expected, uint32_t offset,
                  const std::function<uint32_t()>& pieces) {
  std::vector<char> buffer;
  while (true) {
    const uint32_t piece = pieces();
    const uint64_t wanted = std::min<uint64_t>(piece, file.Size > offset ? file.Size - offset : 0);
    const bool past_end = offset + wanted > expected.size();  // only when the file runs past the image
    buffer.resize(piece);
    uint32_t done = 0;
    const uint16_t got = ReadFatFile(walk.Image, file, offset, buffer.data(), piece, done);
    if (got != (past_end ? DosDataError : DosOk)) fuzz::Fail(Target, "a read gave " + std::to_string(got));
    if (past_end ? done >= wanted : done != wanted) fuzz::Fail(Target, "a read of the wrong length");
    if (std::string(buffer.data(), done) != expected.substr(std::min<std::size_t>(offset, expected.size()), done)) {
      fuzz::Fail(Target, "a read gave other bytes than the image holds");
    }
    if (past_end || done < piece) return;
    offset += done;
  }
}

void CheckFile(Walk& walk, const std::vector<std::string>& path, const FatEntry& entry) {
  FatFile file;
  const uint16_t code = OpenFatFile(walk.Image, path, file);
  if (entry.IsDirectory()) {
    if (code != DosAccessDenied) fuzz::Fail(Target, "a folder opened with " + std::to_string(code));
    return;
  }
  if (code == DosDataError) return;
  if (code != DosOk) fuzz::Fail(Target, "a listed file opened with " + std::to_string(code));
  const FatGeometry& g = walk.Image.Geometry;
  if (file.Size != entry.Size || file.Clusters.size() != (uint64_t{file.Size} + g.ClusterBytes - 1) / g.ClusterBytes) {
    fuzz::Fail(Target, "the clusters do not fit the size");
  }
  for (const uint16_t cluster : file.Clusters) {
    if (cluster < 2 || cluster > g.ClusterCount + 1) fuzz::Fail(Target, "a cluster outside the data area");
  }
  std::string expected;
  const bool inside = Expected(walk, file, expected);
  // Whole: in one read (the file lies in the image, so it is no larger),
  // or in reads of 64 KB up to the part past the image's end.
  const uint32_t whole = inside ? file.Size + 100 : 65536;
  ReadInPieces(walk, file, expected, 0, [whole] { return whole; });
  // In pieces of odd lengths from an odd offset.
  // (Past the image's end the expected bytes stop: start before that.)
  const std::size_t readable = expected.size();
  uint32_t offset = readable > 0 ? static_cast<uint32_t>(walk.Seed % readable) : 0;
  if (offset % 2 == 0 && offset + 1 < readable) ++offset;
  ReadInPieces(walk, file, expected, offset, [&walk] { return NextPiece(walk.Seed); });
}

void CheckFolder(Walk& walk, const std::vector<std::string>& path) {
  if (path.size() > DeepestFolder || ++walk.Folders > MostFolders) return;
  std::vector<FatEntry> entries;
  const uint16_t code = ListFatDirectory(walk.Image, path, entries);
  if (code == DosDataError) return;
  if (code != DosOk) fuzz::Fail(Target, "a folder listed with " + std::to_string(code));
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (const FatEntry& entry : entries) names.push_back(UpperCase(entry.Name));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const FatEntry& entry = entries[i];
    std::vector<std::string> inner = path;
    inner.push_back(entry.Name);
    const auto first = entries.begin() + (std::find(names.begin(), names.end(), names[i]) - names.begin());
    FatEntry found;
    const uint16_t lookup = FindFatEntry(walk.Image, inner, found);
    if (lookup == DosDataError && first->IsDirectory() && first->FirstCluster == 0) continue;  // only the root
    if (lookup != DosOk) fuzz::Fail(Target, "a listed name looked up with " + std::to_string(lookup));
    if (found.FirstCluster != first->FirstCluster || found.Size != first->Size ||
        found.Attributes != first->Attributes) {
      fuzz::Fail(Target, "a lookup found another entry than the listing");
    }
    if (&*first != &entry) continue;  // a later entry of the same name is never reached
    CheckFile(walk, inner, entry);
    if (entry.IsDirectory()) CheckFolder(walk, inner);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned padding = data[0] & 7;
  std::size_t image_size = size - 1;
  if (padding >= 1 && padding <= 4) image_size = std::max(image_size, PaddedSizes[padding - 1]);
  // Exactly the image, so that a read past it is seen.
  const std::unique_ptr<uint8_t[]> bytes(new uint8_t[image_size]());
  std::copy(data + 1, data + size, bytes.get());

  FatImage image;
  std::string reason;
  if (!OpenFatImageInMemory(bytes.get(), image_size, image, reason)) {
    if (reason.empty()) fuzz::Fail(Target, "refused without a reason");
    return 0;
  }
  const FatGeometry& g = image.Geometry;
  if (g.ClusterCount == 0 || g.ClusterCount > 65524 || g.FatBits != (g.ClusterCount <= 4084 ? 12u : 16u) ||
      image.Fat.size() < (g.ClusterCount + 2u) * g.FatBits / 8) {
    fuzz::Fail(Target, "the geometry does not hold together");
  }
  Walk walk{image, bytes.get(), image_size, data[0] * 2654435761u + 1};
  CheckFolder(walk, {});
  return 0;
}
