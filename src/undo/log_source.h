// The bytes of a log the undo reads: the plain file, or the file logrotate compressed
// (WENDLO.LOG.1.gz), inflated as it is read. Which one is known by the file's first two
// bytes, never by its name.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/dos.h"
#include "toolkit/line_reader.h"

struct z_stream_s;

namespace wendlo {

// A source the undo owns and drops through this base.
class LogSource : public ByteSource {
 public:
  virtual ~LogSource() = default;
};

// An open file's bytes as they are: a seek and a read.
class HandleSource final : public LogSource {
 public:
  HandleSource(Dos& dos, DosHandle handle) : dos_(dos), handle_(handle) {}
  DosStatus ReadAt(uint64_t at, char* into, size_t size, size_t& got) override;

 private:
  Dos& dos_;
  DosHandle handle_;
};

// A gzip file's bytes inflated, its members one after another as gzip -d gives them.
// Reads on from the last are streamed in constant memory; a read before the last starts
// the file's inflation again from its first byte. A stream that is cut, or damaged
// anywhere (its deflate data, or the check and length each member ends with), fails
// with kInvalidData, never a short end. What a member gave before its check failed was
// handed out already: a reader acts on nothing before its reads have reached the end.
class GzipSource final : public LogSource {
 public:
  GzipSource(Dos& dos, DosHandle handle);
  ~GzipSource() override;
  GzipSource(const GzipSource&) = delete;
  GzipSource& operator=(const GzipSource&) = delete;
  DosStatus ReadAt(uint64_t at, char* into, size_t size, size_t& got) override;

 private:
  DosStatus Restart();
  DosStatus Inflate(char* into, size_t size, size_t& got);
  DosStatus Refill(bool& more);
  Dos& dos_;
  DosHandle handle_;
  std::unique_ptr<z_stream_s> z_;  // zlib's state; none when it could not be made
  std::vector<unsigned char> in_ = std::vector<unsigned char>(1 << 16);
  uint64_t readAt_ = 0;           // the file's byte after what in_ holds
  uint64_t at_ = 0;               // the inflated byte the next one inflated is
  bool betweenMembers_ = false;   // a member ended; the next starts (or the file ends)
  bool padding_ = false;          // zeros after the last member
  bool ended_ = false;            // the last member ended, and the file with it
  DosStatus failed_;              // sticks until a restart
};

// Whether the open file starts as a gzip file does (1F 8B). A file shorter than that is
// not; a read that fails answers false with `failure` set.
bool IsGzip(Dos& dos, DosHandle handle, DosStatus& failure);

// The source for reading the open log's lines: a GzipSource for a gzip file, a
// HandleSource otherwise; none, with `failure` set, when the look at its first bytes
// fails.
std::unique_ptr<LogSource> LogSourceFor(Dos& dos, DosHandle handle, DosStatus& failure);

}  // namespace wendlo
