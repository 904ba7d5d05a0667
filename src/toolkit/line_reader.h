// The lines of an open file read on from a byte, in constant memory: the log read back,
// by the log itself when its name comes to lead elsewhere and by the undo; or the lines
// of any ByteSource (the undo's compressed logs, inflated).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "toolkit/log_format.h"

namespace wendlo {

// Bytes read by their place: up to `size` at byte `at`, `got` of them, 0 at the end.
class ByteSource {
 public:
  virtual DosStatus ReadAt(uint64_t at, char* into, size_t size, size_t& got) = 0;

 protected:
  ~ByteSource() = default;
};

// The lines of a file from byte `from` on, without their line ends (LF, or CR LF).
class LineReader {
 public:
  // The file an open handle reads.
  LineReader(Dos& dos, DosHandle handle, uint64_t from) : handle_(&dos, handle), source_(handle_), at_(from) {}
  // The bytes a source gives (the undo's compressed logs).
  LineReader(ByteSource& source, uint64_t from) : source_(source), at_(from) {}
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  // The next line and the byte it starts at; false at the end of the file or after a
  // failed read (then `failure` holds it). A line longer than a log line can be is cut
  // to one character more than that, and read on to its end.
  bool Next(std::string& line, uint64_t& offset);
  // The byte after the last line Next gave, its line end included.
  uint64_t Position() const { return at_ - (end_ - begin_); }
  DosStatus failure;

 private:
  // An open handle's bytes: a seek and a read.
  struct HandleBytes final : ByteSource {
    HandleBytes(Dos* of, DosHandle opened) : dos(of), handle(opened) {}
    DosStatus ReadAt(uint64_t at, char* into, size_t size, size_t& got) override;
    Dos* dos;
    DosHandle handle;
  };
  bool Fill();
  HandleBytes handle_{nullptr, 0};
  ByteSource& source_;
  uint64_t at_;  // the file position of buffer_[end_]
  std::vector<char> buffer_ = std::vector<char>(1 << 16);
  size_t begin_ = 0, end_ = 0;
  bool eof_ = false;
};

}  // namespace wendlo
