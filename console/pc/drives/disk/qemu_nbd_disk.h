// The disk of an image in one of QEMU's formats (qcow2, VDI, VMDK, VHDX
// and the rest of its block layer), read and written through QEMU itself:
// qemu-nbd serves the image on a Unix socket in a folder of the run's own
// (mode 0700, removed as soon as the connection stands), and libnbd speaks
// to it. QEMU reads the format, follows qcow2's backing files, and locks
// the image as QEMU does (its byte locks), so that another QEMU cannot
// write it while the run holds it.
//
// The server lives exactly as long as the run holds the image: it serves
// one client and ends when that client goes (qemu-nbd without --persistent);
// a watcher, a child of tnsetup that started it, ends it when tnsetup's
// process ends in any way, SIGKILL included (a pipe only tnsetup holds
// then reads as ended); and these bytes shut it down and wait for it when
// they go.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console/pc/fat/volume_bytes.h"

struct nbd_handle;

class QemuNbdDisk final : public VolumeBytes {
 public:
  // The image at path, open on fd (the file QEMU must open), of QEMU's format driver (named in messages as
  // name, "a qcow2 image"), with writes when writable. Null with a
  // one-line error, to follow the path: qemu-nbd is not installed (naming
  // the package), another program holds the image, QEMU cannot open it.
  static std::unique_ptr<QemuNbdDisk> Open(int fd, const std::string& path, const std::string& driver,
                                           const std::string& name, bool writable, std::string& error);
  ~QemuNbdDisk() override;

  uint64_t Size() const override { return size_; }
  DosStatus Read(uint64_t offset, void* bytes, std::size_t count) override;
  // 150 when opened to be read only. A write may be held to go out with
  // the next one, which follows it on the disk; a failure of it is then
  // told at the next call.
  DosStatus Write(uint64_t offset, const void* bytes, std::size_t count) override;
  // QEMU's flush: the image's data and metadata on stable storage.
  DosStatus Flush() override;

  // The server's process, for tests.
  pid_t Server() const { return server_; }

 private:
  QemuNbdDisk() = default;
  void Stop();
  DosStatus Transfer(uint64_t offset, uint8_t* bytes, std::size_t count, bool write);
  DosStatus SendPending();

  nbd_handle* nbd_ = nullptr;
  pid_t server_ = -1;   // qemu-nbd
  pid_t watcher_ = -1;  // the child of tnsetup that started it and ends it
  int watch_ = -1;      // the pipe whose end tells the watcher tnsetup has gone
  uint64_t size_ = 0;
  std::size_t most_request_ = 0;
  uint64_t alignment_ = 1;  // the server's least block
  // Writes held to go as one request with those that follow them; sent
  // before any read, at Flush, and when the disk goes.
  uint64_t pending_at_ = 0;
  std::vector<uint8_t> pending_;
  bool writable_ = false;
};

// The path of the program on PATH; empty when none.
std::string FindProgram(const std::string& name);
