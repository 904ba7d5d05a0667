#include "toolkit/line_reader.h"

#include <algorithm>

namespace wendlo {

DosStatus LineReader::HandleBytes::ReadAt(uint64_t at, char* into, size_t size, size_t& got) {
  DosStatus status = dos->Seek(handle, at);
  if (status.ok()) status = dos->Read(handle, into, size, got);
  return status;
}

bool LineReader::Fill() {
  if (eof_) return false;
  if (begin_ > 0) {
    std::copy(buffer_.begin() + static_cast<long>(begin_),
              buffer_.begin() + static_cast<long>(end_), buffer_.begin());
    end_ -= begin_;
    begin_ = 0;
  }
  size_t got = 0;
  DosStatus read = source_.ReadAt(at_, buffer_.data() + end_, buffer_.size() - end_, got);
  if (!read.ok()) {
    failure = read;
    eof_ = true;
    return false;
  }
  at_ += got;
  end_ += got;
  if (got == 0) eof_ = true;
  return got > 0;
}

bool LineReader::Next(std::string& line, uint64_t& offset) {
  // With at_ at 1000 and 200 bytes unread, the line starts at byte 800.
  offset = at_ - (end_ - begin_);
  for (;;) {
    const auto first = buffer_.begin() + static_cast<long>(begin_);
    const auto last = buffer_.begin() + static_cast<long>(end_);
    const auto feed = std::find(first, last, '\n');
    // The longest line is 279 bytes and its CR one more, so 281 bytes without a feed are too long.
    if (feed != last || (eof_ && first != last) || end_ - begin_ >= kLongestLogLine + 2) {
      size_t length = static_cast<size_t>((feed != last ? feed : last) - first);
      const size_t consumed = feed != last ? length + 1 : length;
      if (length > 0 && first[static_cast<long>(length) - 1] == '\r') --length;
      if (feed == last && !eof_) {
        // Too long for a log line: skipped to its end, which is read on.
        line.assign(&*first, std::min(length, kLongestLogLine + 1));
        // With nothing left unread, Fill puts the next bytes at the buffer's start, where the
        // search below begins.
        begin_ = end_;
        while (Fill()) {
          const auto more =
              std::find(buffer_.begin(), buffer_.begin() + static_cast<long>(end_), '\n');
          if (more != buffer_.begin() + static_cast<long>(end_)) {
            begin_ = static_cast<size_t>(more - buffer_.begin()) + 1;
            return true;
          }
          begin_ = end_;
        }
        return failure.ok();
      }
      line.assign(&*first, length);
      begin_ += consumed;
      return true;
    }
    if (!Fill()) return false;
  }
}

}  // namespace wendlo
