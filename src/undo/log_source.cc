/*
 * Reads a log by byte offset, plain or gzip, behind one ReadAt. LogSourceFor picks the reader by
 * the first two bytes. A gzip log is inflated from front to back: `at_` is the offset reached in
 * the inflated text and `readAt_` the one in the compressed file, so a read further on continues
 * from the last one, while a read further back starts again from the first byte.
 */
#include "undo/log_source.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <string>

namespace wendlo {
namespace {

DosStatus Damaged(const char* why) {
  DosStatus status;
  status.error = kInvalidData;
  status.reason = std::string("the compressed log is damaged (") + why + ")";
  return status;
}

DosStatus OutOfMemory() {
  DosStatus status;
  status.error = kNotEnoughMemory;
  status.reason = "out of memory";
  return status;
}

}  // namespace

DosStatus HandleSource::ReadAt(uint64_t at, char* into, size_t size, size_t& got) {
  got = 0;
  DosStatus status = dos_.Seek(handle_, at);
  if (status.ok()) status = dos_.Read(handle_, into, size, got);
  return status;
}

GzipSource::GzipSource(Dos& dos, DosHandle handle) : dos_(dos), handle_(handle), z_(new z_stream_s{}) {
  // 16 + MAX_WBITS: a gzip header and trailer around the deflate data, its check and
  // length tested at each member's end.
  if (inflateInit2(z_.get(), 16 + MAX_WBITS) != Z_OK) z_.reset();
}

GzipSource::~GzipSource() {
  if (z_) inflateEnd(z_.get());
}

// Dropping the buffered input makes the next Inflate refill from offset 0; clearing `failed_` lets
// reads go on after an earlier failure.
DosStatus GzipSource::Restart() {
  if (inflateReset(z_.get()) != Z_OK) return Damaged("zlib's state");
  z_->next_in = in_.data();
  z_->avail_in = 0;
  readAt_ = 0;
  at_ = 0;
  betweenMembers_ = ended_ = padding_ = false;
  failed_ = {};
  return {};
}

DosStatus GzipSource::Refill(bool& more) {
  size_t got = 0;
  DosStatus status = dos_.Seek(handle_, readAt_);
  if (status.ok()) status = dos_.Read(handle_, in_.data(), in_.size(), got);
  if (!status.ok()) return status;
  readAt_ += got;
  z_->next_in = in_.data();
  z_->avail_in = static_cast<uInt>(got);
  more = got > 0;
  return {};
}

// Fills `into` across refills and members; fewer bytes than `size` with an ok status mean the
// log's end. On a failure `got` still counts what came out before it.
DosStatus GzipSource::Inflate(char* into, size_t size, size_t& got) {
  got = 0;
  while (got < size && !ended_) {
    if (z_->avail_in == 0) {
      bool more = false;
      DosStatus read = Refill(more);
      if (!read.ok()) return read;
      if (!more) {
        if (!betweenMembers_) return Damaged("it ends inside a member");
        ended_ = true;
        break;
      }
    }
    if (betweenMembers_) {
      // Zeros after the last member are padding, as gzip takes them; anything after
      // them, or a next member that does not start as one, is damage.
      if (padding_ || *z_->next_in == 0) {
        // Kept in the object, since the zeros may run on into the next buffer.
        padding_ = true;
        while (z_->avail_in > 0 && *z_->next_in == 0) {
          ++z_->next_in;
          --z_->avail_in;
        }
        if (z_->avail_in > 0) return Damaged("bytes after its end");
        continue;
      }
      if (inflateReset(z_.get()) != Z_OK) return Damaged("zlib's state");
      betweenMembers_ = false;
    }
    z_->next_out = reinterpret_cast<Bytef*>(into + got);
    z_->avail_out = static_cast<uInt>(std::min<size_t>(size - got, UINT_MAX));
    const uInt room = z_->avail_out;
    // Z_BUF_ERROR with the input used up only asks for more, which the next turn's refill brings.
    const int result = inflate(z_.get(), Z_NO_FLUSH);
    got += room - z_->avail_out;
    if (result == Z_STREAM_END) {
      betweenMembers_ = true;
    } else if (result == Z_MEM_ERROR) {
      return OutOfMemory();
    } else if (result != Z_OK && !(result == Z_BUF_ERROR && z_->avail_in == 0)) {
      return Damaged(z_->msg != nullptr ? z_->msg : "its deflate data");
    }
  }
  return {};
}

DosStatus GzipSource::ReadAt(uint64_t at, char* into, size_t size, size_t& got) {
  got = 0;
  if (!z_) return OutOfMemory();
  if (at < at_) {
    failed_ = Restart();
    if (!failed_.ok()) return failed_;
  }
  if (!failed_.ok()) return failed_;
  // With no room in `into` the loop below would never advance.
  if (size == 0) return {};
  // Up to `at`, inflated into the reader's own buffer and dropped.
  while (at_ < at && !ended_) {
    size_t skipped = 0;
    // With `at_` 100, `at` 1000 and `size` 400, this drops 400, 400 and 100 bytes.
    failed_ = Inflate(into, static_cast<size_t>(std::min<uint64_t>(size, at - at_)), skipped);
    at_ += skipped;
    if (!failed_.ok()) return failed_;
  }
  if (at_ < at) return {};  // past the end
  failed_ = Inflate(into, size, got);
  at_ += got;
  // The bytes before the failure are withheld, though `at_` has moved past them.
  if (!failed_.ok()) got = 0;
  return failed_;
}

bool IsGzip(Dos& dos, DosHandle handle, DosStatus& failure) {
  unsigned char magic[2] = {};
  size_t have = 0;
  failure = dos.Seek(handle, 0);
  // A read may bring a single byte, so it is repeated; a file shorter than two bytes counts as
  // plain.
  while (failure.ok() && have < sizeof magic) {
    size_t got = 0;
    failure = dos.Read(handle, magic + have, sizeof magic - have, got);
    if (got == 0) break;
    have += got;
  }
  return failure.ok() && have == sizeof magic && magic[0] == 0x1F && magic[1] == 0x8B;
}

std::unique_ptr<LogSource> LogSourceFor(Dos& dos, DosHandle handle, DosStatus& failure) {
  const bool gzip = IsGzip(dos, handle, failure);
  // The handle stays open here; closing it is left to the caller.
  if (!failure.ok()) return nullptr;
  if (gzip) return std::make_unique<GzipSource>(dos, handle);
  return std::make_unique<HandleSource>(dos, handle);
}

}  // namespace wendlo
