// The FAT writer on volumes made by mkfs.fat and filled by mtools, read
// back with mtools and checked with fsck.fat after every change.
#include <gtest/gtest.h>
#include <time.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "console/leaf/dos_status.h"
#include "console/pc/fat/fat_volume.h"
#include "disk_image_fixture.h"
#include "install_fixture.h"
#include "support/fat_check.h"
#include "support/memory_volume_bytes.h"
#include "table.h"

namespace {

using Path = std::vector<std::string>;
using Tree = std::map<std::string, std::string>;

std::vector<uint8_t> Bytes(const std::string& file) {
  const std::string text = fixture::ReadFile(file);
  return std::vector<uint8_t>(text.begin(), text.end());
}

void Save(const std::string& file, const std::vector<uint8_t>& bytes) {
  fixture::WriteFile(file, std::string(bytes.begin(), bytes.end()));
}

class FatVolumeTest : public disks::DiskImageTest {
 protected:
  // Opens the image's bytes in memory as a volume.
  std::unique_ptr<FatVolume> Open(const std::string& image) { return OpenBytes(Bytes(image)); }
  std::unique_ptr<FatVolume> OpenBytes(std::vector<uint8_t> bytes, std::string* refused = nullptr) {
    bytes_ = std::make_unique<MemoryVolumeBytes>(std::move(bytes));
    std::string reason;
    std::unique_ptr<FatVolume> volume = FatVolume::Open(*bytes_, reason);
    if (refused != nullptr) {
      *refused = reason;
    } else {
      EXPECT_NE(volume, nullptr) << reason;
    }
    return volume;
  }
  void SaveTo(const std::string& image) { Save(image, bytes_->Bytes); }

  // Writes bytes into a new or emptied file at path, in pieces of piece bytes.
  static void Put(FatVolume& volume, const Path& path, const std::string& bytes, uint32_t piece = 25000) {
    FatOpenFile file;
    ASSERT_EQ(volume.Create(path, file), DosOk) << path.back();
    for (uint32_t at = 0; at < bytes.size(); at += piece) {
      const uint32_t count = std::min<uint32_t>(piece, static_cast<uint32_t>(bytes.size()) - at);
      uint32_t done = 0;
      ASSERT_EQ(volume.Write(file, at, bytes.data() + at, count, done), DosOk);
      ASSERT_EQ(done, count);
    }
  }

  std::unique_ptr<MemoryVolumeBytes> bytes_;
};

struct Kind {
  const char* Name;
  int Kilobytes;
  const char* Options;
};

const Kind Kinds[] = {
    {"FAT12", 1440, ""},
    {"FAT16", 32 * 1024, "-F 16"},
    {"FAT32", 64 * 1024, "-F 32"},
};

// An installation's work on a volume that mtools filled first: new files in
// the root and in new folders, a folder that grows past its first cluster,
// a file emptied and written again, bytes changed in the middle of a file,
// and a file with a long name deleted. mtools reads back exactly the tree
// the writes should leave, fsck.fat finds nothing to mend, and new names
// are upper case with today's date.
TEST_F(FatVolumeTest, WritesWhatMtoolsReadsBackAndFsckFindsSound) {
  for (const Kind& kind : Kinds) {
    SCOPED_TRACE(kind.Name);
    const std::string image = Format(std::string(kind.Name) + ".img", kind.Kilobytes, kind.Options);
    const std::string old_bin = install::Noise(1500, 7);
    Tool(image, "mmd", "::SUB");
    Copy(image, "note", "SUB/NOTE.TXT", "note.txt");
    Copy(image, old_bin, "OLD.BIN", "OLD.BIN");
    Copy(image, "a long name", "A long file name.txt", "A long file name.txt");
    Tree expected = {{"SUB/", ""}, {"OLD.BIN", old_bin}};

    std::unique_ptr<FatVolume> volume = Open(image);
    ASSERT_NE(volume, nullptr);
    const uint64_t free_before = volume->FreeBytes();
    const std::string tn_exe = install::Noise(70000, 1), new_txt = install::Prose(10000);
    Put(*volume, {"NEW.TXT"}, new_txt, 3000);
    ASSERT_EQ(volume->MakeDirectory({"TN"}), DosOk);
    ASSERT_EQ(volume->MakeDirectory({"TN", "DEEP"}), DosOk);
    Put(*volume, {"TN", "TN.EXE"}, tn_exe);
    Put(*volume, {"TN", "DEEP", "EMPTY"}, "");
    Put(*volume, {"SUB", "NOTE.TXT"}, "short");  // emptied first
    for (int i = 0; i < 40; ++i) Put(*volume, {"SUB", "F" + std::to_string(i) + ".OTL"}, std::to_string(i));
    FatOpenFile old;
    ASSERT_EQ(volume->OpenFile({"old.bin"}, old), DosOk);  // found whatever the case
    uint32_t done = 0;
    ASSERT_EQ(volume->Write(old, 100, "changed", 7, done), DosOk);
    ASSERT_EQ(volume->Remove({"ALONGF~1.TXT"}), DosOk);
    SaveTo(image);

    expected["NEW.TXT"] = new_txt;
    expected["TN/"] = expected["TN/DEEP/"] = "";
    expected["TN/TN.EXE"] = tn_exe;
    expected["TN/DEEP/EMPTY"] = "";
    expected["SUB/NOTE.TXT"] = "short";
    for (int i = 0; i < 40; ++i) expected["SUB/F" + std::to_string(i) + ".OTL"] = std::to_string(i);
    expected["OLD.BIN"].replace(100, 7, "changed");
    EXPECT_EQ(Fsck(image), "");
    EXPECT_EQ(disks::HostTree(CopiedOut(image)), expected);
    // The space the files took, in whole clusters, and the folders'.
    EXPECT_LT(volume->FreeBytes(), free_before - tn_exe.size() - new_txt.size());

    char today[16];
    const time_t now = ::time(nullptr);
    struct tm local {};
    ::localtime_r(&now, &local);
    std::strftime(today, sizeof today, "%Y-%m-%d", &local);
    const std::string listing = Output("mdir -i " + image + " ::TN");
    EXPECT_NE(listing.find("TN       EXE     70000 " + std::string(today)), std::string::npos) << listing;
  }
}

// A disk that fills up: the write that meets the end writes what fits and
// says how much; the volume stays sound and the free space is 0; a delete
// gives the space back.
TEST_F(FatVolumeTest, AWriteThatMeetsAFullDiskWritesWhatFits) {
  for (const Kind& kind : Kinds) {
    SCOPED_TRACE(kind.Name);
    const std::string image = Format(std::string("full-") + kind.Name + ".img", kind.Kilobytes, kind.Options);
    std::unique_ptr<FatVolume> volume = Open(image);
    ASSERT_NE(volume, nullptr);
    const uint64_t room = volume->FreeBytes();
    Put(*volume, {"FIRST"}, "first");
    const std::string big = install::Noise(static_cast<std::size_t>(room), 2);
    FatOpenFile file;
    ASSERT_EQ(volume->Create({"BIG"}, file), DosOk);
    uint32_t done = 0;
    ASSERT_EQ(volume->Write(file, 0, big.data(), static_cast<uint32_t>(big.size()), done), DosOk);
    const uint32_t cluster = volume->Layout().ClusterBytes;
    EXPECT_EQ(done, room - cluster);  // FIRST holds one cluster
    EXPECT_EQ(volume->FreeBytes(), 0u);
    uint32_t more = 1;
    EXPECT_EQ(volume->Write(file, done, "x", 1, more), DosOk);
    EXPECT_EQ(more, 0u);
    FatOpenFile second;
    ASSERT_EQ(volume->Create({"SECOND"}, second), DosOk);  // an empty file takes no cluster
    EXPECT_EQ(volume->Write(second, 0, "x", 1, more), DosOk);
    EXPECT_EQ(more, 0u);
    SaveTo(image);
    EXPECT_EQ(Fsck(image), "");
    EXPECT_EQ(disks::HostTree(CopiedOut(image)),
              (Tree{{"BIG", big.substr(0, done)}, {"FIRST", "first"}, {"SECOND", ""}}));

    ASSERT_EQ(volume->Remove({"FIRST"}), DosOk);
    EXPECT_EQ(volume->FreeBytes(), cluster);
    EXPECT_EQ(volume->Write(second, 0, "x", 1, more), DosOk);
    EXPECT_EQ(more, 1u);
    SaveTo(image);
    EXPECT_EQ(Fsck(image), "");
  }
}

// A full FAT12 or FAT16 root takes no more entries, for a file nor for a
// folder (5), while a folder below it grows; FAT32's root grows too.
TEST_F(FatVolumeTest, AFullRootRefusesAnotherEntry) {
  for (const Kind& kind : Kinds) {
    SCOPED_TRACE(kind.Name);
    // mkfs.fat may round the 16 entries asked for up to fill its sectors.
    const std::string image =
        Format(std::string("root-") + kind.Name + ".img", kind.Kilobytes, std::string(kind.Options) + " -r 16");
    std::unique_ptr<FatVolume> volume = Open(image);
    ASSERT_NE(volume, nullptr);
    const bool fat32 = volume->Layout().FatBits == 32;
    const int slots = fat32 ? 80 : static_cast<int>(volume->Layout().RootEntries);
    ASSERT_EQ(volume->MakeDirectory({"DIR"}), DosOk);
    FatOpenFile file;
    for (int i = 1; i < slots; ++i) ASSERT_EQ(volume->Create({"F" + std::to_string(i)}, file), DosOk);
    EXPECT_EQ(volume->Create({"ONE.MOR"}, file), fat32 ? DosOk : DosAccessDenied);
    EXPECT_EQ(volume->MakeDirectory({"OTHER"}), fat32 ? DosOk : DosAccessDenied);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(volume->Create({"DIR", "G" + std::to_string(i)}, file), DosOk);
    SaveTo(image);
    EXPECT_EQ(Fsck(image), "");
    EXPECT_EQ(disks::HostTree(CopiedOut(image)).size(), static_cast<std::size_t>(slots + 40 + (fat32 ? 2 : 0)));
  }
}

// A file made and deleted again in one run, as the start-up probe does,
// leaves the volume byte for byte as it was, also where it took the slot of
// an older deleted entry.
TEST_F(FatVolumeTest, AFileMadeAndDeletedLeavesTheVolumeAsItWas) {
  for (const Kind& kind : Kinds) {
    SCOPED_TRACE(kind.Name);
    const std::string image = Format(std::string("probe-") + kind.Name + ".img", kind.Kilobytes, kind.Options);
    Copy(image, "x", "GONE");
    Copy(image, "y", "KEPT");
    Tool(image, "mdel", "::GONE");
    const std::vector<uint8_t> before = Bytes(image);
    std::unique_ptr<FatVolume> volume = Open(image);
    ASSERT_NE(volume, nullptr);
    for (int twice = 0; twice < 2; ++twice) {
      FatOpenFile probe;
      ASSERT_EQ(volume->Create({"%%TMP%%.%%%"}, probe), DosOk);
      ASSERT_EQ(volume->Remove({"%%TMP%%.%%%"}), DosOk);
    }
    EXPECT_TRUE(bytes_->Bytes == before);
  }
}

// A folder ends at its first never-used slot, and what lies beyond is no
// entry (fsck.fat and mtools do not look there): a new entry put in that
// slot marks the next one as the end, also when it opens the folder's
// next cluster, so that stray bytes beyond the old end never come to
// light. A file made and deleted again puts back the stray bytes too.
TEST_F(FatVolumeTest, ANewLastEntryKeepsWhatLiesBeyondTheEndUnseen) {
  const Kind kinds[] = {{"FAT12", 1440, "-s 1"}, {"FAT16", 16384, "-F 16 -s 1"}, {"FAT32", 65536, "-F 32 -s 1"}};
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.Name);
    const std::string image = Format(std::string("end-") + kind.Name + ".img", kind.Kilobytes, kind.Options);
    Copy(image, "a", "A");
    Copy(image, "b", "B");
    // SUB's first cluster of 16 slots holds ".", "..", E0 to E13; E14
    // opens its second.
    Tool(image, "mmd", "::SUB");
    std::string names;
    for (int i = 0; i < 15; ++i) {
      fixture::WriteFile(folder_ / ("E" + std::to_string(i)), "");
      names += " " + folder_ / ("E" + std::to_string(i));
    }
    Run("mcopy -i " + image + names + " ::SUB/");
    std::string bytes = fixture::ReadFile(image);
    const images::VolumeInMemory fresh(image);
    ASSERT_NE(fresh.Volume, nullptr) << fresh.Error;
    const FatLayout& g = fresh.Volume->Layout();
    FatNode sub;
    ASSERT_EQ(fresh.Volume->Find({"SUB"}, sub), DosOk);
    const std::vector<uint32_t> sub_chain = images::ChainOf(bytes, g, sub.FirstCluster);
    ASSERT_EQ(sub_chain.size(), 2u);
    const auto cluster_at = [&g](uint32_t cluster) { return g.DataOffset + uint64_t{cluster - 2} * g.ClusterBytes; };
    // The root's end: E13's slot, the last of SUB's first cluster, made
    // never-used (E13 is empty: no cluster is lost), so that E14 stands
    // beyond SUB's end; in the root a stray entry one slot past its end.
    const uint64_t e13 = cluster_at(sub_chain[0]) + 15 * 32;
    ASSERT_EQ(bytes.substr(e13, 11), "E13        ");
    bytes.replace(e13, 32, 32, '\0');
    const uint64_t root = g.FatBits == 32 ? cluster_at(g.RootCluster) : g.RootOffset;
    uint64_t end = root;
    while (bytes[end] != '\0') end += 32;
    ASSERT_EQ(bytes.substr(end + 32, 32), std::string(32, '\0'));
    bytes.replace(end + 32, 11, "STRAY   TXT");
    bytes[end + 32 + 11] = 0x20;
    fixture::WriteFile(image, bytes);
    Tree expected = {{"A", "a"}, {"B", "b"}, {"SUB/", ""}};
    for (int i = 0; i < 13; ++i) expected["SUB/E" + std::to_string(i)] = "";
    ASSERT_EQ(Fsck(image), "");
    ASSERT_EQ(disks::HostTree(CopiedOut(image)), expected);

    std::unique_ptr<FatVolume> volume = Open(image);
    ASSERT_NE(volume, nullptr);
    FatOpenFile probe;
    ASSERT_EQ(volume->Create({"%%TMP%%.%%%"}, probe), DosOk);
    ASSERT_EQ(volume->Create({"SUB", "%%TMP%%.%%%"}, probe), DosOk);
    ASSERT_EQ(volume->Remove({"%%TMP%%.%%%"}), DosOk);
    ASSERT_EQ(volume->Remove({"SUB", "%%TMP%%.%%%"}), DosOk);
    EXPECT_TRUE(bytes_->Bytes == std::vector<uint8_t>(bytes.begin(), bytes.end()));
    Put(*volume, {"NEW"}, "new");
    Put(*volume, {"SUB", "NEW"}, "new in sub");
    SaveTo(image);
    expected["NEW"] = "new";
    expected["SUB/NEW"] = "new in sub";
    EXPECT_EQ(Fsck(image), "");
    EXPECT_EQ(disks::HostTree(CopiedOut(image)), expected);
    std::vector<std::pair<std::string, FatNode>> listed;
    ASSERT_EQ(volume->List({"SUB"}, listed), DosOk);
    EXPECT_EQ(listed.size(), 14u);
  }
}

// The kind of FAT follows the number of clusters alone, as fsck.fat and
// mtools take it: up to 4,084 FAT12, up to 65,524 FAT16, beyond that only
// with a FAT32 boot sector. Boot sectors made by the test support's plain
// formatter with exactly the clusters of each side of both boundaries;
// what the writer puts there is read back by mtools and checked by
// fsck.fat, which would find entries of the wrong width.
TEST_F(FatVolumeTest, TheKindOfFatFollowsTheNumberOfClusters) {
  const table::Row<int, uint32_t, uint32_t, std::string> rows[] = {
      {"FAT12 at its most clusters", {12, 4084, 12, ""}},
      {"one more is FAT16", {16, 4085, 16, ""}},
      {"a FAT12-sized FAT for as many", {12, 4085, 0, "its FAT is too small for its 4085 clusters"}},
      {"FAT16 at its most clusters", {16, 65524, 16, ""}},
      {"one more cannot be FAT16", {16, 65525, 0, "65525 clusters, more than FAT16 has"}},
      {"one more is FAT32 by its boot sector", {32, 65525, 32, ""}},
  };
  table::ForEach(rows, [this](int format, uint32_t clusters, uint32_t bits, const std::string& refused) {
    std::string reason;
    std::unique_ptr<FatVolume> volume = OpenBytes(fat_check::Format(format, clusters, 1, 64), &reason);
    if (!refused.empty()) {
      EXPECT_EQ(volume, nullptr);
      EXPECT_EQ(reason, refused);
      return;
    }
    ASSERT_NE(volume, nullptr) << reason;
    EXPECT_EQ(volume->Layout().FatBits, bits);
    EXPECT_EQ(volume->Layout().ClusterCount, clusters);
    const std::string data = install::Noise(5000, 8);
    Put(*volume, {"DATA.BIN"}, data, 777);
    ASSERT_EQ(volume->MakeDirectory({"DIR"}), DosOk);
    Put(*volume, {"DIR", "IN.TXT"}, "inside");
    const std::string image = folder_ / "kind.img";
    SaveTo(image);
    EXPECT_EQ(Fsck(image), "");
    EXPECT_EQ(disks::HostTree(CopiedOut(image)), (Tree{{"DATA.BIN", data}, {"DIR/", ""}, {"DIR/IN.TXT", "inside"}}));
  });
}

// On FAT32 a first cluster above 65,535 needs the entry's high 16 bits:
// files and a folder written where every free cluster lies above it, read
// back by mtools.
TEST_F(FatVolumeTest, AFat32FileAboveCluster65535ReadsBack) {
  const std::string image = Format("high.img", 40 * 1024, "-F 32 -s 1");
  // Clusters 2 to about 67,000 taken by one file.
  const std::string low = install::Noise(67000 * 512, 9);
  Copy(image, low, "LOW.BIN");
  std::unique_ptr<FatVolume> volume = Open(image);
  ASSERT_NE(volume, nullptr);
  const std::string top = install::Noise(3000, 10), inner = install::Noise(1200, 11);
  Put(*volume, {"TOP.BIN"}, top);
  ASSERT_EQ(volume->MakeDirectory({"HIGH"}), DosOk);
  Put(*volume, {"HIGH", "INNER.BIN"}, inner);
  for (const Path& path : {Path{"TOP.BIN"}, Path{"HIGH"}, Path{"HIGH", "INNER.BIN"}}) {
    FatNode node;
    ASSERT_EQ(volume->Find(path, node), DosOk);
    EXPECT_GT(node.FirstCluster, 65535u) << path.back();
  }
  SaveTo(image);
  EXPECT_EQ(Fsck(image), "");
  EXPECT_EQ(disks::HostTree(CopiedOut(image)),
            (Tree{{"LOW.BIN", low}, {"TOP.BIN", top}, {"HIGH/", ""}, {"HIGH/INNER.BIN", inner}}));
}

// A write past a file's end fills the gap with zeros, in the file's last
// cluster and in the clusters it takes, though they held a deleted file's
// bytes.
TEST_F(FatVolumeTest, AWritePastTheEndFillsTheGapWithZeros) {
  const std::string image = Format("gap.img", 1440);
  Copy(image, std::string(20000, 'x'), "OLD.BIN");
  Tool(image, "mdel", "::OLD.BIN");
  std::unique_ptr<FatVolume> volume = Open(image);
  ASSERT_NE(volume, nullptr);
  FatOpenFile file;
  ASSERT_EQ(volume->Create({"GAP.BIN"}, file), DosOk);
  uint32_t done = 0;
  ASSERT_EQ(volume->Write(file, 0, "head", 4, done), DosOk);
  ASSERT_EQ(volume->Write(file, 300, "middle", 6, done), DosOk);  // inside the first cluster
  ASSERT_EQ(volume->Write(file, 5000, "tail", 4, done), DosOk);   // nine clusters on
  SaveTo(image);
  std::string expected(5004, '\0');
  expected.replace(0, 4, "head");
  expected.replace(300, 6, "middle");
  expected.replace(5000, 4, "tail");
  EXPECT_EQ(Fsck(image), "");
  EXPECT_EQ(disks::HostTree(CopiedOut(image)), (Tree{{"GAP.BIN", expected}}));
}

// Damage is a data error of the operation that meets it: a chain that
// loops or ends before the size does. Emptying such a file frees what its
// chain holds, no further.
TEST_F(FatVolumeTest, ADamagedChainIsADataError) {
  const std::string image = Format("damaged.img", 1440);
  Copy(image, install::Noise(3000, 3), "LOOP");
  Copy(image, install::Noise(600, 4), "SHORT");
  std::vector<uint8_t> bytes = Bytes(image);
  // LOOP's first cluster, 2, points at itself, and SHORT's size says three
  // clusters where its chain has two (1536 bytes); in both FATs.
  FatNode short_file;
  ASSERT_EQ(Open(image)->Find({"SHORT"}, short_file), DosOk);
  for (const uint64_t fat : {512u, 512u + 9u * 512u}) {
    bytes[fat + 3] = 0x02;
    bytes[fat + 4] = static_cast<uint8_t>(bytes[fat + 4] & 0xF0);
  }
  bytes[short_file.Entry + 28] = 0x00;
  bytes[short_file.Entry + 29] = 0x06;
  Save(image, bytes);
  std::unique_ptr<FatVolume> volume = Open(image);
  ASSERT_NE(volume, nullptr);
  FatOpenFile file;
  EXPECT_EQ(volume->OpenFile({"LOOP"}, file), DosDataError);
  EXPECT_EQ(volume->OpenFile({"SHORT"}, file), DosDataError);
  const uint64_t free_before = volume->FreeBytes();
  ASSERT_EQ(volume->Create({"LOOP"}, file), DosOk);
  EXPECT_EQ(volume->FreeBytes(), free_before + 512);
}

}  // namespace
