#include "expand/archive_expansion.h"

#include <memory>

#include "console/console.h"
#include "console/dos.h"
#include "console/dos_memory.h"
#include "console/leaf/dos_name.h"
#include "console/leaf/text.h"
#include "console/text_console.h"
#include "expand/archive_format.h"
#include "expand/file_copy.h"
#include "expand/lzw_segments.h"

namespace {

constexpr uint32_t InputBlockSize = 25000;
constexpr uint32_t OutputBlockBytes = 25000;
constexpr uint32_t DictionaryBlockSize = 30000;
constexpr uint16_t ArchiveDictionaryExponent = 3;
static_assert(DictionaryBytesNeeded(ArchiveDictionaryExponent) <= DictionaryBlockSize,
              "the dictionary block holds the decoder's dictionary");

// Everything one ExpandArchive call works with. The decoder's refill finds
// it through RefillContext.
struct Expansion {
  DosFile Archive;
  DosFile Member;
  std::string MemberPath;
  ArchiveMemberHeader Header{};  // the current member's
  uint32_t MemberConsumed = 0;
  LzwDecoder Decoder{};
  uint8_t* InputBlock = nullptr;  // nullptr: not allocated
  uint8_t* OutputBlock = nullptr;
  uint8_t* DictionaryBlock = nullptr;
  // The decoder's history, host memory beside the DOS blocks: the heap and
  // its free memory stay as they are.
  std::unique_ptr<uint8_t[]> History;
  // Worker threads that decode the segments between clear codes beside
  // this thread, on a machine with more than one processor; host memory
  // too. Destroyed first, which joins them.
  LzwSegmentsHandle Segments;

  // Dictionary, then output, then input block, each only if allocated.
  void ReleaseBlocks() {
    if (DictionaryBlock != nullptr) HeapRelease(DictionaryBlock, DictionaryBlockSize);
    if (OutputBlock != nullptr) HeapRelease(OutputBlock, OutputBlockBytes);
    if (InputBlock != nullptr) HeapRelease(InputBlock, InputBlockSize);
    DictionaryBlock = OutputBlock = InputBlock = nullptr;
  }
  // A fatal run-time error leaves the call by unwinding; the heap gets its
  // blocks back all the same.
  ~Expansion() { ReleaseBlocks(); }
};

// A block of size bytes when the free memory holds it; nullptr otherwise.
// A failed allocation counts like too little free memory.
uint8_t* TakeBlock(uint32_t size) {
  if (MemAvail() < size) return nullptr;
  return static_cast<uint8_t*>(HeapAllocate(size));
}

bool AllocateBlocks(Expansion& x) {
  x.InputBlock = TakeBlock(InputBlockSize);
  if (x.InputBlock == nullptr) return false;
  x.OutputBlock = TakeBlock(OutputBlockBytes);
  if (x.OutputBlock == nullptr) return false;
  x.DictionaryBlock = TakeBlock(DictionaryBlockSize);
  if (x.DictionaryBlock == nullptr) return false;
  SetDecoderParameters(x.Decoder, x.InputBlock, RefillInput, &x, x.OutputBlock, static_cast<uint16_t>(OutputBlockBytes),
                       x.DictionaryBlock, ArchiveDictionaryExponent);
  x.History.reset(new uint8_t[DecoderHistoryBytes(OutputBlockBytes)]);
  SetDecoderHistory(x.Decoder, x.History.get(), DecoderHistoryBytes(OutputBlockBytes));
  if (const unsigned workers = SegmentWorkersAvailable(); workers > 0) x.Segments = MakeLzwSegments(workers);
  SetDecoderSegments(x.Decoder, x.Segments.get());
  return true;
}

// Decodes the current member into x.Member; the status of the first failure.
uint16_t ExpandMemberData(Expansion& x) {
  LzwDecoder& decoder = x.Decoder;
  do {
    if (!DecodeBlock(decoder)) return 1;
    if (decoder.OutputCount > 0) {
      DosWrite(x.Member, decoder.OutputBlock, decoder.OutputCount);
      const uint16_t code = IoResult();  // 101 when the disk took fewer bytes
      if (code != DosOk) return code;
    }
  } while (decoder.OutputCount != 0);
  return DosOk;
}

// All members from the archive's current position to its end; the status of
// the first failure, with x.Member still open when it happened inside one.
uint16_t ExpandMembers(Expansion& x, std::string_view program_dir, std::string_view typeface_dir) {
  while (true) {
    // The end test is strict: it also catches an error that the close of the
    // previous member left behind.
    const bool at_end = DosAtEnd(x.Archive);
    IoCheck();
    if (at_end) return DosOk;

    uint8_t header_bytes[ArchiveHeaderSize];
    DosRead(x.Archive, header_bytes, ArchiveHeaderSize, false);
    uint16_t code = IoResult();  // 100 when the archive ends within the header
    if (code != DosOk) return code;
    x.Header = ParseMemberHeader(header_bytes);

    const std::string name = MemberName(x.Header);
    const std::string target(IsTypefaceMember(name) ? typeface_dir : program_dir);
    x.MemberPath = target + name;
    // A member writes only below its target directory, and never over the
    // archive that it comes from. An empty name is left to the create, which
    // refuses the bare directory, and a missing folder too (3).
    if (!StaysInTargetDirectory(name) || DosSameFile(x.MemberPath, x.Archive)) return RefusedMemberStatus;

    DosCreate(x.Member, x.MemberPath);
    code = IoResult();
    if (code != DosOk) return code;

    x.MemberConsumed = 0;
    x.Decoder.InputCount = 0;
    ResetDecoder(x.Decoder);

    MoveCursor(1, 1);
    ClearToLineEnd();
    WriteCentered(1, ExpandingLine(name, target));

    code = ExpandMemberData(x);
    if (code != DosOk) return code;
    DosClose(x.Member);  // not tested here: the next end test is strict
  }
}

}  // namespace

bool RefillInput(LzwDecoder& decoder) {
  Expansion& x = *static_cast<Expansion*>(decoder.RefillContext);
  uint32_t n = x.Header.CompressedSize - x.MemberConsumed;
  if (n > InputBlockSize) n = InputBlockSize;
  x.MemberConsumed += n;
  decoder.InputCount = static_cast<uint16_t>(n);
  const uint32_t arrived = DosRead(x.Archive, decoder.InputBlock, n, true);
  return IoResult() == DosOk && arrived == n;
}

std::string ExpandingLine(std::string_view name, std::string_view target_dir) {
  return "Expanding:  " + UpperCase(name) + "  To:  " + UpperCase(std::string(target_dir) + std::string(name));
}

bool IsTypefaceMember(std::string_view name) {
  const std::size_t directory_end = name.find_last_of("\\:");
  const std::size_t start = directory_end == std::string_view::npos ? 0 : directory_end + 1;
  const std::size_t dot = name.find('.', start);
  const std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot, 4);
  return extension == ".OTL";
}

bool StaysInTargetDirectory(std::string_view name) {
  // The other faults are left to the create, which fails on them. A folder
  // part that ends in no file (SUB\ as stored) would have the create make
  // a file of the folder's name.
  const MemberNameFault fault = FindMemberNameFault(name);
  if (fault == MemberNameFault::FromRoot || fault == MemberNameFault::Drive || fault == MemberNameFault::ParentFolder) {
    return false;
  }
  const std::size_t separator = name.find_last_of("\\/");
  if (separator == std::string_view::npos) return true;
  const std::string_view last = name.substr(separator + 1);
  return !last.empty() && last != "." && last != "..";
}

void ExpandArchive(std::string_view archive_path, std::string_view program_dir, std::string_view typeface_dir,
                   uint16_t& status) {
  const std::string path = Cut(archive_path, 255);
  const std::string program = Cut(program_dir, 255);
  const std::string typeface = Cut(typeface_dir, 255);

  SetWindow(1, 3, 80, 3);
  Expansion x;

  DosOpenExisting(x.Archive, path);
  status = IoResult();
  if (status == DosOk) {
    status = AllocateBlocks(x) ? ExpandMembers(x, program, typeface) : 1;
  }

  if (status != DosOk) {
    // Only a member file that was open when the failure came closes without
    // error; that partly written member is removed.
    DosClose(x.Member);
    if (IoResult() == DosOk) DosDelete(x.MemberPath);  // its error counts at the archive's close
  }

  x.ReleaseBlocks();

  // A close of an archive that never opened fails too, so an archive that
  // cannot be opened always reports 1.
  DosClose(x.Archive);
  if (IoResult() != DosOk) status = 1;

  ClearScreen();
  SetWindow(1, 1, 80, 25);
}

namespace {

bool IsNameSeparator(char c) { return c == '\\' || c == '/'; }

// The one walk over a member name's parts that both the fault and the
// parts come from.
MemberNameFault WalkMemberName(std::string_view name, std::vector<std::string>& parts) {
  parts.clear();
  if (name.find(':') != std::string_view::npos) return MemberNameFault::Drive;
  if (!name.empty() && IsNameSeparator(name.front())) return MemberNameFault::FromRoot;
  std::vector<std::string_view> kept;
  // Every part is a DOS name, even one a later ".." takes back: DOS walks
  // the path part by part and fails at the first it cannot name.
  std::vector<std::string_view> named;
  std::string_view last;
  for (std::size_t start = 0;;) {
    std::size_t end = start;
    while (end < name.size() && !IsNameSeparator(name[end])) ++end;
    last = name.substr(start, end - start);
    if (last == "..") {
      if (kept.empty()) return MemberNameFault::ParentFolder;
      kept.pop_back();
    } else if (!last.empty() && last != ".") {
      kept.push_back(last);
      named.push_back(last);
    }
    if (end == name.size()) break;
    start = end + 1;
  }
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) return MemberNameFault::ControlByte;
  }
  if (last.empty() || last == "." || last == ".." || kept.empty()) return MemberNameFault::NoFile;
  std::string dos_name;
  for (const std::string_view part : named) {
    if (!MakeDosName(part, dos_name)) return MemberNameFault::NotDosName;
  }
  parts.assign(kept.begin(), kept.end());
  return MemberNameFault::None;
}

}  // namespace

MemberNameFault FindMemberNameFault(std::string_view name) {
  std::vector<std::string> parts;
  return WalkMemberName(name, parts);
}

std::vector<std::string> MemberPathParts(std::string_view name) {
  std::vector<std::string> parts;
  WalkMemberName(name, parts);
  return parts;
}

std::string MemberDosPath(std::string_view name) {
  std::string path;
  std::string dos_name;
  for (const std::string& part : MemberPathParts(name)) {
    MakeDosName(part, dos_name);
    if (!path.empty()) path += '\\';
    path += dos_name;
  }
  return path;
}

MemberNameFault FindMemberNameFault(const ArchiveMemberHeader& header) {
  if (std::memchr(header.Name, 0, MemberNameFieldSize) == nullptr) return MemberNameFault::NoNul;
  return FindMemberNameFault(MemberName(header));
}

const char* MemberNameFaultText(MemberNameFault fault) {
  switch (fault) {
    case MemberNameFault::None: return "a sound name";
    case MemberNameFault::FromRoot: return "the name starts at the root folder";
    case MemberNameFault::Drive: return "the name has a drive";
    case MemberNameFault::ParentFolder: return "the name climbs out of its folder";
    case MemberNameFault::ControlByte: return "the name holds control bytes";
    case MemberNameFault::NotDosName: return "the name is not a DOS file name";
    case MemberNameFault::NoFile: return "the name names no file";
    case MemberNameFault::NoNul: return "the name field has no NUL";
  }
  return "";
}
