// The lines of an open file read on from a byte, in constant memory: the log read back,
// by the log itself when its name comes to lead elsewhere and by the undo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "toolkit/log_format.h"

namespace wendlo {

// Bytes read from a place: a file, or what a compressed file holds. `got` below `size`
// only at the end.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual DosStatus ReadAt(uint64_t at, char* into, size_t size, size_t& got) = 0;
};

// The lines of a file from byte `from` on, without their line ends (LF, or CR LF).
class LineReader {
 public:
  LineReader(Dos& dos, DosHandle handle, uint64_t from) : handle_source_(dos, handle), source_(handle_source_), at_(from) {}
  LineReader(ByteSource& source, uint64_t from) : handle_source_(), source_(source), at_(from) {}
  // The next line and the byte it starts at; false at the end of the file or after a
  // failed read (then `failure` holds it). A line longer than a log line can be is cut
  // to one character more than that, and read on to its end.
  bool Next(std::string& line, uint64_t& offset);
  // The byte after the last line Next gave, its line end included.
  uint64_t Position() const { return at_ - (end_ - begin_); }
  DosStatus failure;

 private:
  bool Fill();
  // A handle's bytes: a seek and a read.
  class HandleBytes final : public ByteSource {
   public:
    HandleBytes() = default;
    HandleBytes(Dos& dos, DosHandle handle) : dos_(&dos), handle_(handle) {}
    DosStatus ReadAt(uint64_t at, char* into, size_t size, size_t& got) override {
      DosStatus s = dos_->Seek(handle_, at);
      if (s.ok()) s = dos_->Read(handle_, into, size, got);
      return s;
    }

   private:
    Dos* dos_ = nullptr;
    DosHandle handle_ = -1;
  };
  HandleBytes handle_source_;
  ByteSource& source_;
  uint64_t at_;  // the file position of buffer_[end_]
  std::vector<char> buffer_ = std::vector<char>(1 << 16);
  size_t begin_ = 0, end_ = 0;
  bool eof_ = false;
};

}  // namespace wendlo
