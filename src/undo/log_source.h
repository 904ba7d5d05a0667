// The bytes of a log as the undo reads them.
#pragma once

#include <memory>

#include "platform/dos.h"
#include "toolkit/line_reader.h"

namespace wendlo {

// A file's bytes through its open handle.
class HandleSource final : public ByteSource {
 public:
  HandleSource(Dos& dos, DosHandle handle) : dos_(dos), handle_(handle) {}
  DosStatus ReadAt(uint64_t at, char* into, size_t size, size_t& got) override {
    DosStatus s = dos_.Seek(handle_, at);
    if (s.ok()) s = dos_.Read(handle_, into, size, got);
    return s;
  }

 private:
  Dos& dos_;
  DosHandle handle_;
};

// What the log open as `handle` holds.
std::unique_ptr<ByteSource> LogSourceFor(Dos& dos, DosHandle handle, DosStatus& failure);

}  // namespace wendlo
