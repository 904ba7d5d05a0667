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

// The lines of a file from byte `from` on, without their line ends (LF, or CR LF).
class LineReader {
 public:
  LineReader(Dos& dos, DosHandle handle, uint64_t from) : dos_(dos), handle_(handle), at_(from) {}
  // The next line and the byte it starts at; false at the end of the file or after a
  // failed read (then `failure` holds it). A line longer than a log line can be is cut
  // to one character more than that, and read on to its end.
  bool Next(std::string& line, uint64_t& offset);
  // The byte after the last line Next gave, its line end included.
  uint64_t Position() const { return at_ - (end_ - begin_); }
  DosStatus failure;

 private:
  bool Fill();
  Dos& dos_;
  DosHandle handle_;
  uint64_t at_;  // the file position of buffer_[end_]
  std::vector<char> buffer_ = std::vector<char>(1 << 16);
  size_t begin_ = 0, end_ = 0;
  bool eof_ = false;
};

}  // namespace wendlo
