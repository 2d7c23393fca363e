// The folder drive's files, whose writes past a created file's first
// 256 KiB are gathered, against a plain model of a DOS file (a string,
// tests/support/file_model.h), on arbitrary sequences of writes, reads,
// seeks and size queries.
//
// The machine: drive C on a scratch folder; one file created there.
//
// Input: byte 0 limits drive C's free bytes (none, or a number of 4 KiB
// pages up to about 2 MB); then operations of three bytes each: the kind
// (write, read, seek, size query with the end-of-file test) and a 16-bit
// count or position, a write's count scaled up from time to time so that
// the file passes the gathering's threshold and its pieces' ends.
//
// Checked after every operation: the count written or read, the code, the
// bytes read, the size and the end-of-file test are the model's; after the
// close, the host file holds exactly the model's bytes, and no more room
// than they need.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "console/dos.h"
#include "console/pc/dos/dos_machine.h"
#include "fuzz_scratch.h"
#include "support/file_model.h"
#include "support/test_data.h"

namespace {

constexpr const char* Target = "folder_file";

void Expect(bool holds, const std::string& what, std::size_t step) {
  if (!holds) fuzz::Fail(Target, what + " differs from the model's at operation " + std::to_string(step));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string root = fuzz::Scratch() + "/c";
  fuzz::MakeEmpty(root);
  PlatformConfig config;
  config.DriveRoots[2] = {root};
  config.HostWorkingDirectory = root;
  config.FreeBytes[2] = data[0] < 128 ? -1 : int64_t{data[0] - 128} * 4096 * 4 + data[0] % 7;
  std::string error;
  if (!StartDos(config, error)) fuzz::Fail(Target, error);

  test_model::File model;
  model.Free = config.FreeBytes[2];
  {
    DosFile file;
    DosCreate(file, "OUT.BIN");
    if (IoResult() != DosOk) fuzz::Fail(Target, "the create failed");
    std::size_t step = 0;
    for (std::size_t at = 1; at + 3 <= size && step < 200; at += 3, ++step) {
      const uint8_t kind = data[at] & 3;
      uint32_t number = static_cast<uint32_t>(data[at + 1]) | static_cast<uint32_t>(data[at + 2]) << 8;
      if (kind == 0) {
        if ((data[at] & 4) != 0) number = number % 1024 * 256 + 1;  // up to 256 KiB at once
        const std::string bytes = test_data::Noise(number, static_cast<uint32_t>(step));
        const uint32_t done = DosWrite(file, bytes.data(), number);
        const uint16_t code = IoResult();
        const uint32_t wanted = model.Write(bytes);
        Expect(done == wanted, "the count written", step);
        Expect(code == (wanted < number ? DosShortWrite : DosOk), "the write's code", step);
      } else if (kind == 1) {
        number %= 65536;
        std::string bytes(number, '\0');
        const uint32_t done = DosRead(file, bytes.data(), number, true);
        Expect(IoResult() == DosOk, "the read's code", step);
        const std::string wanted = model.Read(number);
        Expect(bytes.substr(0, done) == wanted, "the bytes read", step);
      } else if (kind == 2) {
        // Within the file, or just past its end, in steps that meet the
        // pieces' ends.
        const uint64_t position = model.Bytes.empty() ? 0 : uint64_t{number} * 64 % (model.Bytes.size() + 4096);
        DosSeek(file, static_cast<uint32_t>(position));
        Expect(IoResult() == DosOk, "the seek's code", step);
        model.Position = position;
      } else {
        const uint32_t file_size = DosFileSize(file);
        const bool at_end = DosAtEnd(file);
        Expect(IoResult() == DosOk, "the size's code", step);
        Expect(file_size == model.Bytes.size(), "the size", step);
        Expect(at_end == model.AtEnd(), "the end-of-file test", step);
        Expect(DosFilePosition(file) == model.Position, "the position", step);
      }
    }
    DosClose(file);
    if (IoResult() != DosOk) fuzz::Fail(Target, "the close failed");
  }
  if (fuzz::ReadBytes(root + "/OUT.BIN") != model.Bytes) fuzz::Fail(Target, "the file's bytes differ from the model's");
  struct stat info {};
  if (::stat((root + "/OUT.BIN").c_str(), &info) != 0) fuzz::Fail(Target, "the file is gone");
  if (static_cast<uint64_t>(info.st_blocks) * 512 > (model.Bytes.size() + 4095) / 4096 * 4096 + 4096) {
    fuzz::Fail(Target, "room reserved past the end was kept");
  }
  return 0;
}
