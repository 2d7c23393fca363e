#include "settings/settings_record.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "console/dos.h"
#include "console/dos_memory.h"
#include "console/leaf/ascii.h"
#include "console/leaf/text.h"
#include "driver/setup_state.h"

namespace {

constexpr char Signature[] = "314AR";
constexpr uint32_t SignatureLength = 5;
constexpr uint32_t FieldBytes = 80;
// A stored text's length byte may claim up to 255 characters; only the
// first 28 are ever taken, and those lie inside the field.
constexpr std::size_t DirectoryCharacters = 28;

// A field that claims characters but starts with byte 0 counts as empty:
// its length becomes 0, the other 79 bytes stay as read.
void EmptyIfFirstCharacterNul(RecordField& field) {
  if (field.Bytes[0] != 0 && field.Bytes[1] == 0) field.Bytes[0] = 0;
}

std::string FieldText(const RecordField& field) {
  const std::size_t length = std::min<std::size_t>(field.Bytes[0], DirectoryCharacters);
  return std::string(reinterpret_cast<const char*>(field.Bytes.data() + 1), length);
}

// Sets the length byte and the characters; the bytes behind them keep what
// the field held before.
void PutFieldText(RecordField& field, std::string_view text) {
  const std::size_t length = std::min<std::size_t>(text.size(), FieldBytes - 1);
  field.Bytes[0] = static_cast<uint8_t>(length);
  std::copy_n(text.data(), length, field.Bytes.begin() + 1);
}

// Examined read of one whole field; false when it failed or came short.
bool ReadField(DosFile& file, RecordField& field) {
  const uint32_t got = DosRead(file, field.Bytes.data(), FieldBytes, true);
  return IoResult() == DosOk && got == FieldBytes;
}

// Examined write of one whole field; false when it failed or the disk
// took fewer bytes.
bool WriteField(DosFile& file, const RecordField& field) {
  const uint32_t put = DosWrite(file, field.Bytes.data(), FieldBytes);
  return IoResult() == DosOk && put == FieldBytes;
}

// Finds the signature in ProductFile, opens the file and positions it at
// the record behind it; false (with Outcome 6) when there is no signature
// or the file does not open.
bool OpenAtRecord(DosFile& file) {
  Setup.SignaturePos = FindSignature(Setup.ProductFile, Signature, false);
  if (Setup.SignaturePos == -1) {
    Setup.Outcome = OutcomeNoProduct;
    return false;
  }
  DosOpenExisting(file, Setup.ProductFile);
  if (IoResult() != DosOk) {
    Setup.Outcome = OutcomeNoProduct;
    return false;
  }
  DosSeek(file, static_cast<uint32_t>(Setup.SignaturePos) + SignatureLength);
  IoCheck();
  return true;
}

}  // namespace

int32_t FindSignature(std::string_view file_name, std::string_view text, bool ignore_case) {
  const std::string name = Cut(file_name, 255);
  const std::string pattern = Cut(text, 255);
  const auto length = static_cast<uint32_t>(pattern.size());

  const uint32_t block_size = std::min<uint32_t>(MaxAvail(), 65535);
  auto* buffer = static_cast<uint8_t*>(HeapAllocate(block_size));
  if (buffer == nullptr) return -1;  // no memory at all for the buffer: nothing can be searched

  DosFile file;
  DosOpenExisting(file, name);
  if (IoResult() != DosOk) {
    HeapRelease(buffer, block_size);
    return -1;
  }

  const auto first = length > 0 ? static_cast<uint8_t>(pattern[0]) : uint8_t{0};
  uint32_t matched = 0;
  uint32_t filled = 0;
  uint32_t next = 0;
  while (true) {
    if (next >= filled) {
      const bool at_end = DosAtEnd(file);
      IoCheck();
      if (at_end) break;
    }
    if (matched >= length) break;
    if (filled == 0 || next >= filled) {
      filled = DosRead(file, buffer, block_size, true);
      next = 0;
      if (IoResult() != DosOk) {
        StrictClose(file);
        HeapRelease(buffer, block_size);
        return -1;
      }
      if (filled == 0) break;  // the file ended under us: nothing more to examine
    }
    if (matched == 0 && !(ignore_case && IsAsciiLetter(first))) {
      // Nothing matched yet: skip straight to the next byte that can start
      // a match; the bytes before it would each reset the count to 0.
      const void* hit = std::memchr(buffer + next, first, filled - next);
      if (hit == nullptr) {
        next = filled;
        continue;
      }
      next = static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - buffer) + 1;
      matched = 1;
      continue;
    }
    const uint8_t c = buffer[next];
    const auto wanted = static_cast<uint8_t>(pattern[matched]);
    const bool match = c == wanted || (ignore_case && AsciiUpper(c) == AsciiUpper(wanted));
    // A byte that breaks a partial match is not tried again as the start of
    // a new one: the search goes on with the byte after it.
    matched = match ? matched + 1 : 0;
    ++next;
  }

  int32_t result = -1;
  if (matched == length) {
    const uint32_t position = DosFilePosition(file);
    IoCheck();
    result = static_cast<int32_t>(position - filled + next - length);
  }
  StrictClose(file);
  HeapRelease(buffer, block_size);
  return result;
}

void LoadSettingsRecord() {
  DosFile file;
  if (!OpenAtRecord(file)) return;
  for (RecordField* field : {&Setup.StoredProgramDir, &Setup.StoredTypefaceDir}) {
    if (!ReadField(file, *field)) {
      StrictClose(file);
      Setup.Outcome = OutcomeNoProduct;
      return;
    }
    EmptyIfFirstCharacterNul(*field);
  }
  Setup.ProgramDir = FieldText(Setup.StoredProgramDir);
  Setup.TypefaceDir = FieldText(Setup.StoredTypefaceDir);
  Setup.CurrentSettings[1] = FieldText(Setup.StoredProgramDir);
  Setup.CurrentSettings[2] = FieldText(Setup.StoredTypefaceDir);
  StrictClose(file);
}

void StoreSettingsRecord() {
  PutFieldText(Setup.StoredProgramDir, Setup.ProgramDir);
  PutFieldText(Setup.StoredTypefaceDir, Setup.TypefaceDir);
  DosFile file;
  if (!OpenAtRecord(file)) return;
  for (const RecordField* field : {&Setup.StoredProgramDir, &Setup.StoredTypefaceDir}) {
    if (!WriteField(file, *field)) {
      StrictClose(file);
      Setup.Outcome = OutcomeNoProduct;
      return;
    }
  }
  StrictClose(file);
}
