// Where the FAT volume of a disk image lies, on images that mkfs.fat,
// sfdisk and qemu-img made: the whole image, the first primary FAT
// partition, the data of a fixed VHD; and every other kind refused with
// what it is and how to convert it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "console/pc/drives/disk/disk_layout.h"
#include "console/pc/fat/fat_volume.h"
#include "disk_image_fixture.h"

namespace {

class DiskLayoutTest : public disks::DiskImageTest {
 protected:
  // The layout of the image file; the reason when refused.
  bool Find(const std::string& image, DiskVolume& volume, std::string& reason) {
    const std::string bytes = fixture::ReadFile(image);
    const ReadImageBytes read = [&bytes](uint64_t offset, void* out, std::size_t count) {
      if (offset > bytes.size() || count > bytes.size() - offset) return false;
      bytes.copy(static_cast<char*>(out), count, offset);
      return true;
    };
    return FindDiskVolume(read, bytes.size(), image, volume, reason);
  }

  // The volume found opens, and holds the file mtools put there.
  void ExpectVolumeWith(const std::string& image, const DiskVolume& volume, const std::string& file) {
    const std::string bytes = fixture::ReadFile(image).substr(volume.Offset, volume.Size);
    MemoryVolumeBytes memory(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    std::string reason;
    std::unique_ptr<FatVolume> fat = FatVolume::Open(memory, reason);
    ASSERT_NE(fat, nullptr) << reason;
    FatNode node;
    ASSERT_EQ(fat->Find({file}, node), 0);
    EXPECT_TRUE(node.Exists);
  }

  void QemuImg(const std::string& arguments) { Run(images::ToolPath("qemu-img") + " " + arguments); }
};

TEST_F(DiskLayoutTest, FindsTheVolumeOfRawPartitionedAndFixedVhdImages) {
  struct Case {
    const char* What;
    std::string Image;
    uint64_t Offset;
    std::string Where;
  };
  uint64_t first = 0, second = 0;
  const std::string raw = Format("raw.img", 16 * 1024, "-F 16");
  Copy(raw, "raw", "HERE.TXT");
  const std::string mbr = Partitioned("mbr.img", 40, "start=2048, type=06\\n", "-F 16", first);
  Copy(mbr + "@@" + std::to_string(first), "mbr", "HERE.TXT");
  // Partition 1 is no FAT partition: partition 2 is the drive.
  const std::string second_image =
      Partitioned("second.img", 80, "start=2048, size=8192, type=83\\nstart=10240, type=0c\\n", "-F 32", second, 2);
  Copy(second_image + "@@" + std::to_string(second), "second", "HERE.TXT");
  const std::string fixed_raw = folder_ / "fixed.vhd", fixed_mbr = folder_ / "fixed-mbr.vhd";
  QemuImg("convert -f raw -O vpc -o subformat=fixed,force_size=on " + raw + " " + fixed_raw);
  QemuImg("convert -f raw -O vpc -o subformat=fixed,force_size=on " + mbr + " " + fixed_mbr);
  const std::vector<Case> cases = {
      {"a FAT volume without partitions", raw, 0, ""},
      {"an MBR with a FAT partition first", mbr, first, "partition 1"},
      {"an MBR with a FAT partition second", second_image, second, "partition 2"},
      {"a fixed VHD of a FAT volume", fixed_raw, 0, ""},
      {"a fixed VHD of a partitioned disk", fixed_mbr, first, "partition 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    DiskVolume volume;
    std::string reason;
    ASSERT_TRUE(Find(c.Image, volume, reason)) << reason;
    EXPECT_EQ(volume.Offset, c.Offset);
    EXPECT_EQ(volume.Where, c.Where);
    ExpectVolumeWith(c.Image, volume, "HERE.TXT");
  }
}

TEST_F(DiskLayoutTest, RefusesEveryOtherKindWithWhatItIsAndHowToConvertIt) {
  const std::string raw = Format("raw.img", 4096);
  const auto made = [&](const std::string& name, const std::string& format) {
    std::string image = folder_ / name;
    QemuImg("convert -f raw -O " + format + " " + raw + " " + image);
    return image;
  };
  uint64_t offset = 0;
  const std::string gpt = Partitioned("gpt.img", 40, "label: gpt\\nstart=2048, type=L\\n", "-F 16", offset);
  const std::string extended = Partitioned("extended.img", 40, "start=2048, type=05\\n", "-F 16", offset);
  const std::string linux = Partitioned("linux.img", 40, "start=2048, type=83\\n", "-F 16", offset);
  std::string damaged = fixture::ReadFile(made("damaged.vhd", "vpc -o subformat=fixed"));
  damaged[damaged.size() - 512 + 40] ^= 1;  // the footer's geometry, under its checksum
  fixture::WriteFile(folder_ / "damaged.vhd", damaged);
  const std::string convert = "convert it to a raw image with qemu-img convert -O raw ";
  struct Case {
    std::string Image, Reason;
  };
  const std::vector<Case> cases = {
      {made("a.qcow2", "qcow2"), "is a qcow2 image: " + convert},
      {made("a.vmdk", "vmdk"), "is a VMDK image: " + convert},
      {made("a.vdi", "vdi"), "is a VirtualBox VDI image: " + convert},
      {made("a.vhdx", "vhdx"), "is a VHDX image: " + convert},
      {made("dynamic.vhd", "vpc"), "is a dynamic VHD: " + convert},
      {gpt, "has a GUID partition table (GPT)"},
      {extended, "has only an extended partition"},
      {linux, "has an MBR partition table without a FAT partition (types 01, 04, 06, 0B, 0C or 0E)"},
      {folder_ / "damaged.vhd", "has a VHD footer whose checksum is wrong"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Image);
    DiskVolume volume;
    std::string reason;
    EXPECT_FALSE(Find(c.Image, volume, reason));
    EXPECT_EQ(reason.substr(0, c.Reason.size()), c.Reason);
    EXPECT_EQ(reason.find('\n'), std::string::npos);
  }
}

}  // namespace
