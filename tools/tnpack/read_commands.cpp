// list, extract and verify: walks over an archive's members.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "tools/tnpack/archive_reader.h"
#include "tools/tnpack/commands.h"
#include "tools/tnpack/installed_files.h"
#include "tools/tnpack/output_files.h"

namespace {

// Reads errno at the moment of the call, so it has to run before any other library call that could
// overwrite the value.
std::string Errno() { return std::strerror(errno); }

// Decoded bytes that go nowhere.
struct DiscardSink : DecodedSink {
  bool Take(const uint8_t*, size_t, std::string&) override { return true; }
};

std::string ArchiveMessage(const ArchiveReader& reader, const ArchiveMemberHeader& header, const std::string& text) {
  return reader.Path + ": " + MemberLabel(reader, header) + ": " + text;
}

}  // namespace

void Complain(const std::string& text) { std::fprintf(stderr, "tnpack: %s\n", text.c_str()); }

namespace {

// One row of the listing: name, original size ("-" when not kept) and
// compressed size, as the columns of the header.
void ListRow(const std::string& name, const std::string& original, const std::string& compressed) {
  std::printf("%-12s %10s %10s\n", name.c_str(), original.c_str(), compressed.c_str());
}

}  // namespace

// Walks the headers only: each member's data is skipped, not decoded, so damage inside a code
// stream does not show here. A fault that stops the walk returns 1 at once, without the closing
// rule and totals.
int ListArchive(const std::string& path) {
  ArchiveReader reader;
  std::string error;
  if (!OpenArchive(path, reader, error)) {
    Complain(error);
    return 1;
  }
  // The dashes repeat the widths 12, 10 and 10 in ListRow's format; change both together or the
  // columns no longer line up.
  const std::string rule = std::string(12, '-') + " " + std::string(10, '-') + " " + std::string(10, '-');
  std::printf("Archive: %s\n", PrintableName(reader.Path).c_str());
  ListRow("Name", "Original", "Compressed");
  std::puts(rule.c_str());
  int status = 0;
  int members = 0;
  // Sums are 64-bit because two members of 3,000,000,000 bytes each already exceed what a 32-bit
  // original size can hold.
  uint64_t originals = 0, compressed = 0;
  bool all_kept = true;
  for (;;) {
    ArchiveMemberHeader header;
    const HeaderRead read = NextHeader(reader, header, error);
    if (read == HeaderRead::End) break;
    if (read == HeaderRead::Fault) {
      // Standard output may be buffered while standard error is not; flushing first keeps the
      // message below the rows already listed.
      std::fflush(stdout);
      Complain(path + ": " + error);
      return 1;
    }
    const MemberNameFault fault = FindMemberNameFault(header);
    if (fault == MemberNameFault::NoNul) {
      // Such a field is not tnpack's, nor does the installer go past it.
      std::fflush(stdout);
      Complain(ArchiveMessage(reader, header, "not a member: " + std::string(MemberNameFaultText(fault))));
      return 1;
    }
    uint32_t original = 0;
    const bool kept = StoredOriginalSize(header, original);
    ListRow(PrintableName(MemberName(header)), kept ? std::to_string(original) : "-",
            std::to_string(header.CompressedSize));
    ++members;
    originals += original;
    compressed += header.CompressedSize;
    // One member without a stored original size makes the sum incomplete, so the total is then
    // printed as "-" and the value added above does not matter.
    all_kept = all_kept && kept;
    // Other name faults leave the member listed and the walk going; only the exit status records
    // them.
    if (fault != MemberNameFault::None) {
      std::fflush(stdout);
      Complain(ArchiveMessage(reader, header, std::string(MemberNameFaultText(fault)) + "; the installer refuses it"));
      status = 1;
    }
    if (!SkipMember(reader, header, error)) {
      std::fflush(stdout);
      Complain(path + ": " + error);
      return 1;
    }
  }
  std::puts(rule.c_str());
  ListRow(std::to_string(members) + (members == 1 ? " member" : " members"), all_kept ? std::to_string(originals) : "-",
          std::to_string(compressed));
  return status;
}

namespace {

// A member's bytes compared with a file as they are decoded.
struct CompareSink : DecodedSink {
  int Descriptor;
  uint64_t Compared = 0;
  uint64_t FirstDifference = UINT64_MAX;  // offset, or UINT64_MAX while none
  std::vector<uint8_t> Buffer;
  explicit CompareSink(int descriptor) : Descriptor(descriptor) {}
  // Compares the next size decoded bytes with the next bytes of the file, relying on the
  // descriptor's own position to advance from call to call. It returns false only when reading
  // fails; a difference is recorded and is no error, so that decoding can run to the end and the
  // member's other checks still take place.
  bool Take(const uint8_t* data, size_t size, std::string& error) override {
    if (FirstDifference != UINT64_MAX) return true;
    Buffer.resize(size);
    size_t got = 0;
    while (got < size) {
      const ssize_t n = ::read(Descriptor, Buffer.data() + got, size - got);
      // A read may be interrupted or return fewer bytes than asked, hence the loop until the block
      // is full or the file ends.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = "cannot read the installed file: " + Errno();
        return false;
      }
      // A file that ends early is not marked as a difference here; CompareProblem finds it by its
      // size.
      if (n == 0) break;
      got += size_t(n);
    }
    for (size_t i = 0; i < got; ++i) {
      if (Buffer[i] != data[i]) {
        // Compared counts the bytes of earlier blocks: with 4096 before this one and a mismatch at
        // i = 4, the offset is 4100, reported as byte 4101.
        FirstDifference = Compared + i;
        return true;
      }
    }
    Compared += got;
    return true;
  }
};

// The outcome of comparing the member that an installed file came from.
struct Comparison {
  int Order;            // of the member among all the archives' members
  std::string Problem;  // empty when the file holds the member's bytes
};

// Meant for after the whole member is decoded, when decoded is its final size. A differing byte is
// reported first; otherwise the sizes decide, which catches a file that is a mere prefix of the
// member (100 bytes against 120) or runs on past its end.
std::string CompareProblem(const std::string& installed, const CompareSink& sink, uint64_t decoded) {
  if (sink.FirstDifference != UINT64_MAX) {
    return "differs from " + installed + " at byte " + std::to_string(sink.FirstDifference + 1);
  }
  struct stat info {};
  if (::fstat(sink.Descriptor, &info) != 0) return "cannot read " + installed + ": " + Errno();
  if (uint64_t(info.st_size) != decoded) {
    return "decodes to " + std::to_string(decoded) + " bytes, but " + installed + " holds " +
           std::to_string(info.st_size);
  }
  return "";
}

}  // namespace

// Decodes every member it reaches, even with no folder to compare with, and goes on to the next
// archive after a fault that ends one. Comparison results wait until all archives are read, since
// a later member may supersede them.
int VerifyArchives(const std::vector<std::string>& archives, const std::string& install_folder,
                   const std::string& typeface_folder) {
  bool sound = true;
  auto fault = [&](const std::string& text) {
    Complain(text);
    sound = false;
  };
  // By installed file: a later member of the same name replaces the file
  // an earlier one made, so only the last counts.
  std::map<std::string, Comparison> comparisons;
  InstalledFiles installed_files;
  int order = 0;
  for (const std::string& path : archives) {
    ArchiveReader reader;
    std::string error;
    if (!OpenArchive(path, reader, error)) {
      fault(error);
      continue;
    }
    for (;;) {
      ArchiveMemberHeader header;
      const HeaderRead read = NextHeader(reader, header, error);
      if (read == HeaderRead::End) break;
      if (read == HeaderRead::Fault) {
        fault(path + ": " + error);
        break;
      }
      // Counts on across archives, so each member has its own number to sort by at the end.
      ++order;
      const MemberNameFault name_fault = FindMemberNameFault(header);
      if (name_fault != MemberNameFault::None) {
        fault(ArchiveMessage(reader, header,
                             std::string(MemberNameFaultText(name_fault)) + "; the installer refuses it"));
      }
      DiscardSink discard;
      DecodedSink* sink = &discard;
      std::unique_ptr<CompareSink> compare;
      InstalledFile installed;
      const std::string name = MemberName(header);
      // A member with a faulty name is still decoded and checked, but no installed file is looked
      // up for it.
      const bool compared = !install_folder.empty() && name_fault == MemberNameFault::None;
      if (compared) {
        installed = installed_files.Find(InstallFolderOf(name, install_folder, typeface_folder), name);
        if (installed.Descriptor >= 0) {
          compare = std::make_unique<CompareSink>(installed.Descriptor);
          sink = compare.get();
        }
      }
      DecodedMember decoded;
      if (!DecodeMember(reader, header, *sink, decoded, error)) {
        fault(ArchiveMessage(reader, header, error));
        // The rest of this archive is given up after a failed decode; the remaining archives are
        // still checked.
        break;
      }
      if (!decoded.Exact) fault(ArchiveMessage(reader, header, "the code stream ends before its compressed size"));
      uint32_t original = 0;
      if (StoredOriginalSize(header, original) && decoded.Size != original) {
        fault(ArchiveMessage(reader, header,
                             "decodes to " + std::to_string(decoded.Size) + " bytes, not the " +
                                 std::to_string(original) + " its header keeps"));
      }
      if (compared) {
        // Without a CompareSink no file was opened, and the lookup's own problem stands in for the
        // result.
        std::string problem = compare ? CompareProblem(installed.Path, *compare, decoded.Size) : installed.Problem;
        if (!problem.empty()) problem = ArchiveMessage(reader, header, problem);
        // Stored even when the problem is empty, so that a matching later member clears the
        // mismatch of an earlier one with the same key.
        comparisons[installed.Key] = Comparison{order, problem};
      }
    }
  }
  // The first map is sorted by key; sorting again by member number reports the problems in the
  // order the members were read.
  std::map<int, std::string> problems;
  for (const auto& [key, comparison] : comparisons) {
    if (!comparison.Problem.empty()) problems[comparison.Order] = comparison.Problem;
  }
  for (const auto& [place, problem] : problems) fault(problem);
  return sound ? 0 : 1;
}
