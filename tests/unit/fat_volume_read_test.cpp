// The FAT volume read as a diskette drive reads it, on images made by
// mkfs.fat (dosfstools) and filled by mtools, read back against the files
// that went in, and on copies of them with bytes patched to damage them;
// and what is no diskette image refused with what is wrong with it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/dos.h"
#include "console/pc/dos/dos_path.h"
#include "console/pc/drives/diskette/diskette_medium.h"
#include "console/pc/fat/fat_volume.h"
#include "diskette_fixture.h"
#include "headless_fixture.h"
#include "install_fixture.h"
#include "support/memory_volume_bytes.h"

namespace {

using fixture::ReadFile;
using fixture::WriteFile;
using images::ChainOf;
using images::SetFat12Next;
using images::SetLittle;
using images::VolumeInMemory;

// The components of a DOS path below the root of the image, as the DOS
// layer resolves them.
std::vector<std::string> Path(const std::string& text) {
  // The root prefix and the empty DriveDirectories leave no current folder to take part, so the
  // text counts from the root, and "" gives no components, which is the root itself. A path that
  // does not resolve is noted as a failure, but the test goes on with whatever components there
  // are.
  DosPath resolved;
  EXPECT_TRUE(ResolveDosPath("A:\\" + text, 'A', DriveDirectories{}, resolved)) << text;
  return resolved.Components;
}

// A file that went into an image.
struct Content {
  std::string Path;  // DOS path below the root
  std::string Bytes;
};

// Adds one step to the image fixture: Fill puts known files on a freshly formatted image with
// mtools and returns what a reader should find there by DOS path, so a test compares the volume
// with these strings and not with another tool's output.
class FatReadTest : public images::ImageTest {
 protected:
  // The standard contents: files in the root and two folder levels, one in
  // mixed case and one with a long name (so long-name entries stand in the
  // directories), an empty file, two deleted files and a file that fills
  // their clusters and more, so that its chain interleaves with others.
  std::vector<Content> Fill(const std::string& image, std::size_t cluster_bytes) {
    // Exactly one cluster, so each of F1 to F4 takes a single cluster, and deleting F1 and F3
    // leaves one-cluster holes beside files that stay.
    const std::string gap = install::Noise(cluster_bytes, 1);
    Copy(image, gap, "F1");
    Copy(image, gap, "F2");
    Copy(image, gap, "F3");
    Copy(image, gap, "F4");
    Tool(image, "mdel", "::F1 ::F3");
    // The names are the short upper-case ones a DOS program sees, not those handed to mtools
    // below. The sizes sit around cluster ends: BIG runs 17 bytes into its sixth cluster, the
    // long-named file one byte into its second, and INNER.BIN stops one byte short of filling its
    // second.
    std::vector<Content> contents = {
        {"BIG", install::Noise(cluster_bytes * 5 + 17, 2)},
        {"README.TXT", "Read me first.\r\n"},
        {"ALONGF~1.TXT", install::Noise(cluster_bytes + 1, 3)},
        {"EMPTY", ""},
        {"F2", gap},
        {"F4", gap},
        {"SUB\\NOTE.TXT", install::Prose(3 * cluster_bytes)},
        {"SUB\\DEEP\\INNER.BIN", install::Noise(2 * cluster_bytes - 1, 4)},
    };
    // BIG has to be the first file copied after the mdel, while the holes are still free; a
    // smaller file copied earlier could take them and leave BIG in one piece. Entries 4 and 5, F2
    // and F4, are not copied here because they are on the image already.
    Copy(image, contents[0].Bytes, "BIG");
    Copy(image, contents[1].Bytes, "readme.txt", "readme.txt");
    Copy(image, contents[2].Bytes, "a long file name.txt", "a long file name.txt");
    Copy(image, contents[3].Bytes, "EMPTY");
    // The folders must exist before the two copies into them, and sub before sub/Deep.
    Tool(image, "mmd", "::sub ::sub/Deep");
    Copy(image, contents[6].Bytes, "sub/note.txt", "note.txt");
    Copy(image, contents[7].Bytes, "sub/Deep/INNER.BIN");
    return contents;
  }
};

// Folders get a trailing backslash so that a file and a folder of the same name differ, and
// sorting makes the comparison independent of the order of entries in the directory.
std::vector<std::string> Names(const std::vector<std::pair<std::string, FatNode>>& entries) {
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (const auto& [name, node] : entries) names.push_back(name + (node.IsDirectory ? "\\" : ""));
  std::sort(names.begin(), names.end());
  return names;
}

// A way to read a file whole in pieces of piece bytes from offset; "" with
// a failure noted when it does not open.
using ReadWhole = std::function<std::string(const std::string& path, uint32_t offset, uint32_t piece)>;

// Through the volume's own calls.
ReadWhole ThroughVolume(FatVolume& volume) {
  // The volume is held by reference, so it must outlive the returned function.
  return [&volume](const std::string& path, uint32_t offset, uint32_t piece) {
    FatOpenFile file;
    EXPECT_EQ(volume.OpenFile(Path(path), file), DosOk);
    std::string bytes;
    std::vector<char> buffer(piece);
    while (true) {
      // Set to 0 on each pass, so a failing read that leaves it alone ends the loop instead of
      // repeating the last count.
      uint32_t done = 0;
      EXPECT_EQ(volume.Read(file, offset, buffer.data(), piece, done), DosOk);
      bytes.append(buffer.data(), done);
      offset += done;
      // Only a short read ends the loop, so a file whose rest is a multiple of piece takes one
      // more call that must succeed with 0 bytes. With 513 bytes read from offset 3 in pieces of
      // 1, 510 calls give a byte and the 511th gives none. An offset past the end, as with an
      // empty file read from 3, must likewise give DosOk and 0.
      if (done < piece) return bytes;
    }
  };
}

// Through a diskette drive's medium on the image file.
ReadWhole ThroughMedium(const std::shared_ptr<Medium>& medium) {
  // The shared pointer is copied into the function, so the medium lives as long as the function
  // does.
  return [medium](const std::string& path, uint32_t offset, uint32_t piece) {
    MediumPlace place;
    place.On = medium;
    place.Components = Path(path);
    // Locate comes before Open because it completes the place: IsFile and Size, checked below, are
    // its results, and Open is given the same place.
    EXPECT_EQ(medium->Locate(place), DosOk);
    EXPECT_TRUE(place.IsFile) << path;
    bool read_only = true;
    std::unique_ptr<MediumFile> file;
    EXPECT_EQ(medium->Open(place, false, read_only, file), DosOk);
    // The expectation above does not stop the test, so without this return a failed open would go
    // on to call through a null pointer.
    if (file == nullptr) return std::string();
    uint32_t size = 0;
    EXPECT_EQ(file->Size(size), DosOk);
    EXPECT_EQ(size, place.Size);
    // The position is set once and the file advances it itself, unlike FatVolume::Read, which is
    // told the offset on each call.
    EXPECT_EQ(file->Seek(offset), DosOk);
    std::string bytes;
    std::vector<char> buffer(piece);
    while (true) {
      uint32_t done = 0;
      EXPECT_EQ(file->Read(reinterpret_cast<uint8_t*>(buffer.data()), piece, done), DosOk);
      bytes.append(buffer.data(), done);
      if (done < piece) return bytes;
    }
  };
}

void ExpectContents(const ReadWhole& read, const std::vector<Content>& contents) {
  for (const auto& content : contents) {
    SCOPED_TRACE(content.Path);
    EXPECT_EQ(read(content.Path, 0, 65535), content.Bytes);
    // Odd offsets and lengths, across cluster ends.
    for (const uint32_t piece : {1u, 7u, 333u, 1025u}) {
      // substr throws when its start lies past the end, hence the min: the empty file gives
      // substr(0), which is "". With 512-byte clusters a piece of 1025 from offset 3 covers bytes
      // 3 to 1027 and so touches three clusters in one read, while pieces of 333 meet the first
      // cluster end in their second read, bytes 336 to 668.
      EXPECT_EQ(read(content.Path, 3, piece), content.Bytes.substr(std::min<std::size_t>(3, content.Bytes.size())));
    }
  }
}

TEST_F(FatReadTest, EveryDisketteSizeReadsBackWhatWentIn) {
  struct Size {
    int Kilobytes;
    const char* Options;
    uint32_t FatBits;
  };
  // The diskette sizes leave the layout to mkfs.fat, which makes them FAT12; the last row forces
  // FAT16 so that 16-bit chain entries are followed too.
  const std::vector<Size> sizes = {
      {360, "", 12}, {720, "", 12}, {1200, "", 12}, {1440, "", 12}, {2880, "", 12}, {16384, "-F 16", 16},
  };
  for (const Size& size : sizes) {
    SCOPED_TRACE(size.Kilobytes);
    const std::string image = Format(std::to_string(size.Kilobytes) + ".img", size.Kilobytes, size.Options);
    // The cluster size is read from the still empty image because Fill scales its files by it; the
    // volumes under test are opened only afterwards, to see the filled contents.
    const std::vector<Content> contents = Fill(image, VolumeInMemory(image).Volume->Layout().ClusterBytes);
    // Taken after filling and compared with the file at the end of the loop, to show that reading
    // through the volume and the medium changed nothing. It also serves to follow BIG's chain
    // independently of the volume.
    const std::string before = ReadFile(image);
    ::chmod(image.c_str(), 0444);

    VolumeInMemory in_memory(image);
    ASSERT_NE(in_memory.Volume, nullptr) << in_memory.Error;
    FatVolume& volume = *in_memory.Volume;
    EXPECT_TRUE(volume.Layout().FromBootSector);
    EXPECT_EQ(volume.Layout().FatBits, size.FatBits);
    std::string reason;
    const std::shared_ptr<Medium> medium = MakeDisketteMedium(image, reason);
    ASSERT_NE(medium, nullptr) << reason;
    ExpectContents(ThroughVolume(volume), contents);
    ExpectContents(ThroughMedium(medium), contents);
    std::vector<std::pair<std::string, FatNode>> entries;
    ASSERT_EQ(volume.List({}, entries), DosOk);
    // The deleted F1 and F3 are absent, the long name shows only as its short alias, and in the
    // listing of SUB below "." and ".." are left out.
    EXPECT_EQ(Names(entries),
              (std::vector<std::string>{"ALONGF~1.TXT", "BIG", "EMPTY", "F2", "F4", "README.TXT", "SUB\\"}));
    ASSERT_EQ(volume.List(Path("SUB"), entries), DosOk);
    EXPECT_EQ(Names(entries), (std::vector<std::string>{"DEEP\\", "NOTE.TXT"}));
    FatNode big;
    ASSERT_EQ(volume.Find(Path("BIG"), big), DosOk);
    const std::vector<uint32_t> chain = ChainOf(before, volume.Layout(), big.FirstCluster);
    ASSERT_EQ(chain.size(), 6u);
    // A chain in one piece spans as many cluster numbers as it has clusters: 2 to 7 is 7 - 2 + 1 =
    // 6. A chain such as 2, 4, 6, 7, 8, 9 spans 8. Without this check the reads above could pass
    // on a contiguous file and never test following the FAT.
    EXPECT_NE(chain.back() - chain.front() + 1u, chain.size()) << "BIG is not fragmented";
    EXPECT_EQ(ReadFile(image), before);
  }
}

TEST_F(FatReadTest, LooksUpNamesAsAFolderDriveDoes) {
  const std::string image = Format("a.img", 1440, "-n TESTLABEL");
  Fill(image, 512);
  std::string bytes = ReadFile(image);
  // A short name stored in lower case, which DOS itself never writes.
  const std::size_t note = bytes.find("NOTE    TXT");
  ASSERT_NE(note, std::string::npos);
  // The entry holds eight characters of name and three of extension, padded with spaces and
  // without a dot. The replacement is 11 bytes as well, so nothing after it moves. The
  // SUB\NOTE.TXT row below then has to match it regardless of case.
  bytes.replace(note, 11, "note    txt");
  WriteFile(image, bytes);
  VolumeInMemory opened(image);
  ASSERT_NE(opened.Volume, nullptr) << opened.Error;

  struct Case {
    const char* Path;
    uint16_t OpenCode;
    uint16_t ListCode;
  };
  // Opening a folder is access denied, and a missing last component is file not found, but a
  // missing folder or a file in the middle of a path is path not found. List answers path not
  // found for whatever is not a folder. The label TESTLABEL fills an 11-byte name field, so as a
  // file name it would read TESTLABE.L, which must not be found.
  const std::vector<Case> cases = {
      {"", DosAccessDenied, DosOk},
      {"README.TXT", DosOk, DosPathNotFound},
      {"readme.txt", DosOk, DosPathNotFound},
      {"ALONGF~1.TXT", DosOk, DosPathNotFound},
      {"SUB\\NOTE.TXT", DosOk, DosPathNotFound},
      {"sub\\deep\\inner.bin", DosOk, DosPathNotFound},
      {"SUB", DosAccessDenied, DosOk},
      {"SUB\\DEEP", DosAccessDenied, DosOk},
      {"F1", DosFileNotFound, DosPathNotFound},          // deleted
      {"TESTLABE.L", DosFileNotFound, DosPathNotFound},  // the volume label
      {"NOPE.TXT", DosFileNotFound, DosPathNotFound},
      {"SUB\\NOPE", DosFileNotFound, DosPathNotFound},
      {"NOPE\\README.TXT", DosPathNotFound, DosPathNotFound},
      {"README.TXT\\X", DosPathNotFound, DosPathNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    FatOpenFile file;
    std::vector<std::pair<std::string, FatNode>> entries;
    EXPECT_EQ(opened.Volume->OpenFile(Path(c.Path), file), c.OpenCode);
    EXPECT_EQ(opened.Volume->List(Path(c.Path), entries), c.ListCode);
  }
}

TEST_F(FatReadTest, OldDiskettesAreKnownByMediaByteAndSize) {
  struct OldDiskette {
    int Kilobytes;
    const char* Options;  // the layout DOS gave these diskettes
    uint8_t Media;
  };
  // The options have to agree with the layout the reader assumes for each media byte, since the
  // boot sector will no longer state it; otherwise the FATs, root and data would be looked for at
  // the wrong offsets. The size fits too: 1 side with 8 sectors of 512 bytes over 40 tracks is 160
  // KB.
  const std::vector<OldDiskette> formats = {
      {160, "-M 0xFE -s 1 -r 64 -g 1/8", 0xFE},
      {180, "-M 0xFC -s 1 -r 64 -g 1/9", 0xFC},
      {320, "-M 0xFF -s 2 -r 112 -g 2/8", 0xFF},
      {360, "-M 0xFD -s 2 -r 112 -g 2/9", 0xFD},
  };
  for (const OldDiskette& format : formats) {
    SCOPED_TRACE(format.Kilobytes);
    const std::string image = Format(std::to_string(format.Kilobytes) + ".img", format.Kilobytes, format.Options);
    const std::string bytes = install::Noise(5000, 5);
    Tool(image, "mmd", "::DOS");
    Copy(image, bytes, "DOS/FILE.BIN");
    std::string sector = ReadFile(image);
    // Bytes 11 to 61 are cleared, and these include the boot sector's own media byte at 21. What
    // is left to tell the format is the image's size and the media byte that begins the FAT at
    // offset 512. The string holds the whole image, despite its name.
    sector.replace(11, 51, 51, '\0');  // no parameters, as in a boot sector of the first DOS versions
    WriteFile(image, sector);

    VolumeInMemory opened(image);
    ASSERT_NE(opened.Volume, nullptr) << opened.Error;
    EXPECT_FALSE(opened.Volume->Layout().FromBootSector);
    EXPECT_EQ(opened.Volume->Layout().Media, format.Media);
    ExpectContents(ThroughVolume(*opened.Volume), {{"DOS\\FILE.BIN", bytes}});
    // Only a diskette drive knows them.
    MemoryVolumeBytes again(VolumeInMemory::ToVector(sector));
    std::string reason;
    // The same bytes that opened above are refused by the plain Open, and the reason names just
    // the failed boot sector value, without the words about old diskettes that the diskette medium
    // adds in the next test.
    EXPECT_EQ(FatVolume::Open(again, reason), nullptr);
    EXPECT_EQ(reason, "its boot sector has bytes per sector 0");
  }
}

TEST_F(FatReadTest, RefusesWhatIsNoDisketteImage) {
  const std::string good = ReadFile(Format("good.img", 1440));
  const std::string fat32 = ReadFile(Format("fat32.img", 34000, "-F 32"));
  std::string old = ReadFile(Format("old.img", 360));
  old.replace(11, 51, 51, '\0');
  // Each call changes one little-endian field in a fresh copy of the good image, so a case fails
  // for that field alone.
  const auto patched = [&good](std::size_t at, uint32_t value, int count) {
    std::string bytes = good;
    SetLittle(bytes, at, value, count);
    return bytes;
  };
  // Follows a complaint about boot sector values where recognising an old diskette by size and
  // media byte was tried as well and failed. A FAT too small, no room for data, FAT32 and an image
  // cut short are reported without it.
  const std::string not_old = ", and its size and media byte are not those of a 160, 180, 320 or 360 KB diskette";
  struct Case {
    const char* What;
    std::string Bytes;
    std::string Reason;  // after "is not a FAT12 or FAT16 diskette image: "
  };
  // The 2863 clusters come from the patched value: 2880 sectors less 1 reserved, 2 FATs of 1
  // sector and 14 for the root. At 12 bits each they need over 4,000 bytes, and the FAT has 512.
  // Likewise 20 sectors are fewer than the 33 that the unpatched FATs, root and boot sector take,
  // and 1024 bytes end after the first of nine FAT sectors. The last two rows break one half each
  // of the match by size and media byte.
  const std::vector<Case> cases = {
      {"empty", "", "shorter than a boot sector"},
      {"text", "This is not a diskette.\n", "shorter than a boot sector"},
      {"zeros", std::string(1474560, '\0'), "its boot sector has bytes per sector 0" + not_old},
      {"bytes per sector 0", patched(11, 0, 2), "its boot sector has bytes per sector 0" + not_old},
      {"bytes per sector 768", patched(11, 768, 2), "its boot sector has bytes per sector 768" + not_old},
      {"sectors per cluster 3", patched(13, 3, 1), "its boot sector has sectors per cluster 3" + not_old},
      {"no reserved sector", patched(14, 0, 2), "its boot sector has no reserved sector" + not_old},
      {"no FAT", patched(16, 0, 1), "its boot sector has no FAT" + not_old},
      {"no root entries", patched(17, 0, 2), "its boot sector has no root directory entries" + not_old},
      {"media byte 0x12", patched(21, 0x12, 1), "its boot sector has media byte 0x12" + not_old},
      {"no sectors per FAT", patched(22, 0, 2),
       "its boot sector has a fixed root directory and a 32-bit FAT" + not_old},
      {"a FAT too small for the clusters", patched(22, 1, 2), "its FAT is too small for its 2863 clusters"},
      {"fewer sectors than the FATs and root take", patched(19, 20, 2),
       "no room for data after the FATs and the root directory"},
      {"FAT32", fat32, "its boot sector has a 32-bit FAT"},
      {"ends inside its FAT", good.substr(0, 1024), "it ends inside its FAT"},
      {"old format, one byte too long", old + '\0', "its boot sector has bytes per sector 0" + not_old},
      {"old format, media byte of another size", old.substr(0, 512) + '\xFC' + old.substr(513),
       "its boot sector has bytes per sector 0" + not_old},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    WriteFile(folder_ / "bad.img", c.Bytes);
    std::string reason;
    EXPECT_EQ(MakeDisketteMedium(folder_ / "bad.img", reason), nullptr);
    EXPECT_EQ(reason, "is not a FAT12 or FAT16 diskette image: " + c.Reason);
    // The same bytes go in a second time without a file, and both ways must give the same wording.
    // The medium takes ownership of them.
    auto bytes = std::make_unique<MemoryVolumeBytes>(VolumeInMemory::ToVector(c.Bytes));
    EXPECT_EQ(MakeDisketteMediumOn(std::move(bytes), reason), nullptr);
    EXPECT_EQ(reason, "is not a FAT12 or FAT16 diskette image: " + c.Reason);
  }
  std::string reason;
  // Failures of the file itself are told apart from bad contents: these two reasons do not carry
  // the words about FAT12 or FAT16.
  EXPECT_EQ(MakeDisketteMedium(folder_ / "missing.img", reason), nullptr);
  EXPECT_EQ(reason, "cannot be opened: No such file or directory");
  EXPECT_EQ(MakeDisketteMedium(folder_.Folder("folder.img"), reason), nullptr);
  EXPECT_EQ(reason, "is not a regular file");
}

TEST_F(FatReadTest, DamageGivesDataErrorForTheOperationThatMeetsIt) {
  const std::string image = Format("good.img", 1440);
  Fill(image, 512);
  const std::string good = ReadFile(image);
  VolumeInMemory opened(image);
  ASSERT_NE(opened.Volume, nullptr) << opened.Error;
  const FatLayout g = opened.Volume->Layout();
  FatNode big_node, sub_node;
  ASSERT_EQ(opened.Volume->Find(Path("BIG"), big_node), DosOk);
  ASSERT_EQ(opened.Volume->Find(Path("SUB"), sub_node), DosOk);
  const std::vector<uint32_t> big = ChainOf(good, g, big_node.FirstCluster);
  ASSERT_EQ(big.size(), 6u);
  const uint32_t sub = sub_node.FirstCluster;

  // Patches of the first FAT (FAT12) and of directory entries.
  const auto set_next = [&g](std::string& bytes, uint32_t cluster, uint32_t next) {
    SetFat12Next(bytes, g.FatOffset, cluster, next);
  };
  // The 11-byte name starts a directory entry, so its offset is the entry's; the first cluster
  // stands 26 bytes in and the size 28. The search is in the good image, so a patch does not
  // disturb it.
  const auto entry_of = [&good](const char* name) { return good.find(name); };
  const auto set_size = [&](std::string& bytes, const char* name, uint32_t size) {
    SetLittle(bytes, entry_of(name) + 28, size, 4);
  };
  const auto set_first = [&](std::string& bytes, const char* name, uint32_t cluster) {
    SetLittle(bytes, entry_of(name) + 26, cluster, 2);
  };
  // Checked before a case runs, because npos plus 28 wraps round to 27 and the patch would land in
  // the boot sector unnoticed.
  ASSERT_NE(entry_of("BIG        "), std::string::npos);
  ASSERT_NE(entry_of("EMPTY      "), std::string::npos);

  enum Operation { OpenFile, List, Read };
  struct Case {
    const char* What;
    std::function<void(std::string&)> Patch;
    Operation Does;
    const char* Path;
  };
  // Data clusters are numbered from 2, so the last one is ClusterCount + 1 and this is the first
  // number outside the data area.
  const uint32_t beyond = g.ClusterCount + 2;
  // BIG has 5 * 512 + 17 = 2577 bytes in six clusters, so the sizes 512 and 4096 ask for one
  // cluster and eight, and an end mark at big[2] leaves three. Folders are walked by their chain
  // alone, so a loop there must be noticed without a size to stop it. The resized images keep
  // their boot sector and FATs and still open. The last one keeps 10 of the 17 bytes in BIG's
  // final cluster, so only reading the data can find it out.
  const std::vector<Case> cases = {
      {"chain loops", [&](std::string& b) { set_next(b, big[3], big[1]); }, OpenFile, "BIG"},
      {"chain leaves the data area", [&](std::string& b) { set_next(b, big[0], beyond); }, OpenFile, "BIG"},
      {"chain reaches a free cluster", [&](std::string& b) { set_next(b, big[0], 0); }, OpenFile, "BIG"},
      {"chain reaches cluster 1", [&](std::string& b) { set_next(b, big[0], 1); }, OpenFile, "BIG"},
      {"chain reaches a reserved value", [&](std::string& b) { set_next(b, big[0], 0xFF0); }, OpenFile, "BIG"},
      {"chain reaches a bad cluster", [&](std::string& b) { set_next(b, big[0], 0xFF7); }, OpenFile, "BIG"},
      {"chain ends early", [&](std::string& b) { set_next(b, big[2], 0xFFF); }, OpenFile, "BIG"},
      {"size shorter than the chain", [&](std::string& b) { set_size(b, "BIG        ", 512); }, OpenFile, "BIG"},
      {"size longer than the chain", [&](std::string& b) { set_size(b, "BIG        ", 8 * 512); }, OpenFile, "BIG"},
      {"size larger than the disk", [&](std::string& b) { set_size(b, "BIG        ", 0xFFFFFFFF); }, OpenFile, "BIG"},
      {"first cluster outside", [&](std::string& b) { set_first(b, "BIG        ", beyond); }, OpenFile, "BIG"},
      {"first cluster 0 with a size", [&](std::string& b) { set_first(b, "BIG        ", 0); }, OpenFile, "BIG"},
      {"a cluster with size 0", [&](std::string& b) { set_first(b, "EMPTY      ", big[0]); }, OpenFile, "EMPTY"},
      {"folder chain loops", [&](std::string& b) { set_next(b, sub, sub); }, List, "SUB"},
      {"folder chain loops, path through it", [&](std::string& b) { set_next(b, sub, sub); }, OpenFile,
       "SUB\\DEEP\\INNER.BIN"},
      {"folder chain reaches a free cluster", [&](std::string& b) { set_next(b, sub, 0); }, List, "SUB"},
      {"folder at cluster 0", [&](std::string& b) { set_first(b, "SUB        ", 0); }, OpenFile, "SUB\\NOTE.TXT"},
      {"folder outside", [&](std::string& b) { set_first(b, "SUB        ", beyond); }, List, "SUB"},
      {"root past the end of the image", [&](std::string& b) { b.resize(g.RootOffset + 100); }, List, ""},
      {"folder past the end of the image", [&](std::string& b) { b.resize(g.DataOffset + (sub - 2) * 512 + 100); },
       List, "SUB"},
      {"data past the end of the image",
       [&](std::string& b) { b.resize(g.DataOffset + (size_t{big.back()} - 2) * 512 + 10); }, Read, "BIG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::string bytes = good;
    c.Patch(bytes);
    WriteFile(folder_ / "bad.img", bytes);
    VolumeInMemory damaged(folder_ / "bad.img");
    // Damage in a chain or an entry must not keep the volume from opening: it is reported by the
    // operation that runs into it, and the rest of the disk stays readable.
    ASSERT_NE(damaged.Volume, nullptr) << damaged.Error;
    FatOpenFile file;
    std::vector<std::pair<std::string, FatNode>> entries;
    std::vector<char> buffer(65536);
    uint32_t done = 0;
    switch (c.Does) {
      case OpenFile: EXPECT_EQ(damaged.Volume->OpenFile(Path(c.Path), file), DosDataError); break;
      case List: EXPECT_EQ(damaged.Volume->List(Path(c.Path), entries), DosDataError); break;
      case Read:
        // The chain and the size still agree here, so opening has to succeed; the error belongs to
        // the read, which asks for more than the whole file and so reaches the missing bytes.
        ASSERT_EQ(damaged.Volume->OpenFile(Path(c.Path), file), DosOk);
        EXPECT_EQ(damaged.Volume->Read(file, 0, buffer.data(), 65536, done), DosDataError);
        break;
    }
  }
}

}  // namespace
