#include "expand/file_copy.h"

#include <string>

#include "console/dos_memory.h"
#include "console/leaf/text.h"
#include "console/text_console.h"
#include "driver/setup_state.h"

namespace {

constexpr uint32_t CopyBlockSize = 30000;

// The copy buffer, given back however the call ends.
struct CopyBuffer {
  uint8_t* Bytes = nullptr;
  CopyBuffer() {
    if (MemAvail() >= CopyBlockSize) Bytes = static_cast<uint8_t*>(HeapAllocate(CopyBlockSize));
  }
  ~CopyBuffer() { HeapRelease(Bytes, CopyBlockSize); }
  CopyBuffer(const CopyBuffer&) = delete;
  CopyBuffer& operator=(const CopyBuffer&) = delete;
};

}  // namespace

void CopyFile(std::string_view source_text, std::string_view target_text, uint16_t& status) {
  const std::string source = Cut(source_text, 80);
  const std::string target = Cut(target_text, 80);
  const std::string& pad = Setup.PadText.str();

  WriteLineEnd();
  IoCheck();
  WriteText(Cut(pad + pad + pad, 17) + "Copying: " + Cut(source + pad + pad, 17) + "To: " + target);
  IoCheck();

  CopyBuffer buffer;
  if (buffer.Bytes == nullptr) {
    status = 1;  // too little memory for the copy, as for the expansion's blocks
    return;
  }

  DosFile from;
  DosOpenExisting(from, source);
  status = IoResult();
  if (status != DosOk) return;

  // Creating the target would empty the very file being copied: the setup
  // program is already where it should go, so there is nothing to do.
  if (DosSameFile(target, from)) {
    StrictClose(from);
    status = DosOk;
    return;
  }

  DosFile to;
  DosCreate(to, target);
  status = IoResult();
  if (status != DosOk) {
    StrictClose(from);
    return;
  }

  while (true) {
    const bool at_end = DosAtEnd(from);
    IoCheck();
    if (at_end) {
      StrictClose(from);
      StrictClose(to);
      return;
    }
    const uint32_t got = DosRead(from, buffer.Bytes, CopyBlockSize, true);
    status = IoResult();
    if (status == DosOk) {
      DosWrite(to, buffer.Bytes, got);
      status = IoResult();  // 101 when the disk took fewer bytes
    }
    if (status != DosOk) break;
  }

  WriteLineEnd();
  IoCheck();
  WriteText(pad + " Not able to copy: " + source + " to " + target);
  IoCheck();
  WriteLineEnd();
  IoCheck();
  StrictClose(to);
  StrictClose(from);
  DosDelete(target);
  IgnoreStatus(IoResult());  // a target that cannot be deleted is left as it is
}
