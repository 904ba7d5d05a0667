#include "undo/log_source.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testing/faulty_dos.h"
#include "testing/test_platform.h"

namespace wendlo {
namespace {

// A log as logrotate leaves it, with lines that deflate poorly, so that its compressed
// form too is longer than a read of the source's 64 KB (about 1.4 MB, 300 KB deflated).
std::string LongLog() {
  std::string text = " \r\n\xFE\xFE\xFE Wendlo - Version 1.10 - Log File\r\n";
  uint32_t seed = 7;
  char line[160];
  for (int i = 1; i <= 20000; ++i) {
    seed = seed * 1103515245u + 12345u;
    std::snprintf(line, sizeof line, "01/%02u/2026 - 01:%02u:%02u - USER %08X%u #%d - Age: %u * Given 'A' AR Flag\r\n",
                  1 + seed % 28, seed / 7 % 60, seed / 11 % 60, seed, seed % 977, i, 18 + seed / 13 % 60);
    text += line;
  }
  return text + "01/28/2026 - 02:00:00 - Wendlo - Version 1.10 - Finished!\n";  // an LF alone too
}

// `text` as one gzip member, as gzip writes it; its header names the file when `name`
// is given (gzip's own, which logrotate runs).
std::vector<uint8_t> Gzip(const std::string& text, int level = Z_DEFAULT_COMPRESSION, const char* name = nullptr) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  gz_header header{};
  header.name = reinterpret_cast<Bytef*>(const_cast<char*>(name));
  header.os = 3;
  if (name != nullptr) {
    EXPECT_EQ(deflateSetHeader(&z, &header), Z_OK);
  }
  std::vector<uint8_t> out(deflateBound(&z, text.size()));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::vector<uint8_t> Joined(std::vector<uint8_t> first, const std::vector<uint8_t>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

struct Line {
  std::string text;
  uint64_t offset;
  bool operator==(const Line&) const = default;
};

struct Lines {
  std::vector<Line> lines;
  DosStatus failure;
};

Lines ReadLines(LineReader& reader) {
  Lines read;
  Line l;
  while (reader.Next(l.text, l.offset)) read.lines.push_back(l);
  read.failure = reader.failure;
  return read;
}

// The lines of the file `name` holds, read through the handle as the run reads its log.
Lines PlainLines(TestDos& dos, const std::string& name) {
  DosHandle h = -1;
  EXPECT_TRUE(dos.Open(name, kOpenReadDenyNone, h).ok());
  LineReader reader(dos, h, 0);
  Lines read = ReadLines(reader);
  EXPECT_TRUE(dos.Close(h).ok());
  return read;
}

// Opens `name` and gives the source the undo would read it through.
std::unique_ptr<LogSource> SourceFor(Dos& dos, const std::string& name, DosHandle& h) {
  EXPECT_TRUE(dos.Open(name, kOpenReadDenyNone, h).ok());
  DosStatus failure;
  std::unique_ptr<LogSource> source = LogSourceFor(dos, h, failure);
  EXPECT_TRUE(failure.ok()) << failure.reason;
  return source;
}

// Every way logrotate's gzip (or a hand's) may have written the log: through the line
// reader, the same lines at the same offsets as the plain text gives; read in small
// pieces, the same bytes.
TEST(GzipSource, GivesThePlainTextOfEveryMember) {
  const std::string text = LongLog();
  const size_t half = text.find("\r\n", text.size() / 2) + 2;
  const std::string first = text.substr(0, half), second = text.substr(half);
  const struct {
    const char* what;
    std::vector<uint8_t> file;
  } cases[] = {
      {"one member", Gzip(text)},
      {"one member, least compressed", Gzip(text, 1)},
      {"one member, stored", Gzip(text, 0)},
      {"its name in the header", Gzip(text, 9, "WENDLO.LOG.1")},
      {"two members, split between lines", Joined(Gzip(first), Gzip(second))},
      {"two members, split inside a line", Joined(Gzip(text.substr(0, 1000)), Gzip(text.substr(1000)))},
      {"an empty member first", Joined(Gzip(""), Gzip(text))},
      {"an empty member last", Joined(Gzip(text), Gzip(""))},
      {"zeros after the last member", Joined(Gzip(text), std::vector<uint8_t>(70000, 0))},
  };
  TestDos dos;
  dos.Bytes("WENDLO.LOG") = std::vector<uint8_t>(text.begin(), text.end());
  const Lines plain = PlainLines(dos, "WENDLO.LOG");
  ASSERT_TRUE(plain.failure.ok());
  ASSERT_EQ(plain.lines.size(), 20003u);
  for (const auto& c : cases) {
    dos.Bytes("WENDLO.LOG.1.gz") = c.file;
    DosHandle h = -1;
    const std::unique_ptr<LogSource> source = SourceFor(dos, "WENDLO.LOG.1.gz", h);
    ASSERT_NE(dynamic_cast<GzipSource*>(source.get()), nullptr) << c.what;
    LineReader reader(*source, 0);
    const Lines read = ReadLines(reader);
    EXPECT_TRUE(read.failure.ok()) << c.what << ": " << read.failure.reason;
    EXPECT_TRUE(read.lines == plain.lines) << c.what << ": " << read.lines.size() << " lines";
    EXPECT_EQ(reader.Position(), text.size()) << c.what;

    // Pieces of a size that meets neither buffer's edges, from a fresh source.
    GzipSource pieces(dos, h);
    std::string bytes;
    char piece[4093];
    size_t got = 0;
    DosStatus status;
    while ((status = pieces.ReadAt(bytes.size(), piece, sizeof piece, got)).ok() && got > 0) bytes.append(piece, got);
    EXPECT_TRUE(status.ok()) << c.what << ": " << status.reason;
    EXPECT_TRUE(bytes == text) << c.what << ": " << bytes.size() << " bytes";
    EXPECT_TRUE(dos.Close(h).ok());
  }
}

// The undo reads the log once for its runs, then again from a run's start: a read before
// the last starts over, a read past it inflates on to it.
TEST(GzipSource, ReadsAnywhereInAnyOrder) {
  const std::string text = LongLog();
  TestDos dos;
  dos.Bytes("WENDLO.LOG.1.gz") = Joined(Gzip(text.substr(0, 500000)), Gzip(text.substr(500000)));
  DosHandle h = -1;
  const std::unique_ptr<LogSource> source = SourceFor(dos, "WENDLO.LOG.1.gz", h);
  const uint64_t places[] = {1200000, 10, 0, 499990, 500000, 1300000, 20, text.size() - 3, text.size(), 900000};
  std::vector<char> into(16);
  for (const uint64_t at : places) {
    size_t got = 0;
    const DosStatus read = source->ReadAt(at, into.data(), into.size(), got);
    ASSERT_TRUE(read.ok()) << at << ": " << read.reason;
    EXPECT_EQ(std::string(into.data(), got), text.substr(at, into.size())) << at;
  }
  size_t got = 1;
  EXPECT_TRUE(source->ReadAt(text.size() + 100, into.data(), into.size(), got).ok());
  EXPECT_EQ(got, 0u);

  // The lines from one in the middle, after a reader went to the end.
  LineReader whole(*source, 0);
  const Lines all = ReadLines(whole);
  ASSERT_TRUE(all.failure.ok());
  LineReader rest(*source, all.lines[12345].offset);
  const Lines tail = ReadLines(rest);
  ASSERT_TRUE(tail.failure.ok());
  EXPECT_TRUE(tail.lines == std::vector<Line>(all.lines.begin() + 12345, all.lines.end()));
}

// A compressed log cut anywhere, or with a byte changed, fails with error 13 and never
// ends early as if that were its end. A change that inflates to the same text (a bit
// inflate never reads: the last byte's after the end code; or one of the header's ten
// bytes that tell nothing of the content, as its time) may read clean, and then whole.
TEST(GzipSource, DamageIsInvalidDataNeverAnEnd) {
  std::string text;
  for (int i = 1; i <= 60; ++i) {
    text += "01/02/2026 - 01:00:00 - USER " + std::to_string(i * 7919) + " #" + std::to_string(i) +
            " - Age: 30 * Given 'A' AR Flag\r\n";
  }
  const std::vector<uint8_t> whole = Gzip(text, 9);
  struct Case {
    std::string what;
    std::vector<uint8_t> file;
    bool mayReadClean = false;
  };
  std::vector<Case> cases;
  for (size_t length = 1; length < whole.size(); ++length) {
    cases.push_back({"cut to " + std::to_string(length), {whole.begin(), whole.begin() + static_cast<long>(length)}});
  }
  for (size_t at = 0; at < whole.size(); ++at) {
    for (const uint8_t flip : {uint8_t{0x01}, uint8_t{0x80}, uint8_t{0xFF}}) {
      Case c{"byte " + std::to_string(at) + " ^ " + std::to_string(flip), whole, at >= 3 && at < whole.size() - 8};
      c.file[at] ^= flip;
      cases.push_back(c);
    }
  }
  cases.push_back({"a second member cut", Joined(whole, {whole.begin(), whole.end() - 1})});
  cases.push_back({"bytes after the member", Joined(whole, {'\r', '\n'})});
  cases.push_back({"a byte after the zeros", Joined(whole, {0, 0, 0, 1})});

  TestDos dos;
  dos.Bytes("WENDLO.LOG") = std::vector<uint8_t>(text.begin(), text.end());
  const Lines plain = PlainLines(dos, "WENDLO.LOG");
  for (const Case& c : cases) {
    dos.Bytes("WENDLO.LOG.1.gz") = c.file;
    DosHandle h = -1;
    ASSERT_TRUE(dos.Open("WENDLO.LOG.1.gz", kOpenReadDenyNone, h).ok());
    GzipSource source(dos, h);
    LineReader reader(source, 0);
    const Lines read = ReadLines(reader);
    if (c.mayReadClean && read.failure.ok()) {
      EXPECT_TRUE(read.lines == plain.lines) << c.what << ": " << read.lines.size() << " lines";
      EXPECT_TRUE(dos.Close(h).ok());
      continue;
    }
    EXPECT_EQ(read.failure.error, kInvalidData) << c.what << ": " << read.lines.size() << " lines";
    EXPECT_NE(read.failure.reason.find("the compressed log is damaged"), std::string::npos) << c.what;
    // Read again from the start: the same failure, never a clean end the second time.
    LineReader again(source, 0);
    EXPECT_EQ(ReadLines(again).failure.error, kInvalidData) << c.what;
    EXPECT_TRUE(dos.Close(h).ok());
  }
}

// A read the file itself fails keeps its own error.
TEST(GzipSource, AFailedReadIsItsOwnFailure) {
  const std::string text = LongLog();
  TestDos files;
  files.Bytes("WENDLO.LOG.1.gz") = Gzip(text, 1);
  for (const long failing : {2L, 3L, 5L, 9L}) {  // the open is the first operation
    FaultyDos dos(files);
    DosHandle h = -1;
    ASSERT_TRUE(dos.Open("WENDLO.LOG.1.gz", kOpenReadDenyNone, h).ok());
    dos.failure = {failing, kReadFault, false};
    GzipSource source(dos, h);
    LineReader reader(source, 0);
    const Lines read = ReadLines(reader);
    EXPECT_EQ(read.failure.error, kReadFault) << failing;
    EXPECT_LT(read.lines.size(), 20003u) << failing;
  }
}

// What is read as it is: the file's first two bytes decide, never its name.
TEST(LogSourceFor, TellsAGzipFileByItsFirstBytes) {
  const std::string log = " \r\n\xFE\xFE\xFE Wendlo - Version 1.10 - Log File\r\n01/02/2026 - 01:00:00 - A line\r\n";
  const std::vector<uint8_t> compressed = Gzip(log);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool gzip;
  } cases[] = {
      {"WENDLO.LOG", {log.begin(), log.end()}, false},
      {"WENDLO.LOG.1.gz", {log.begin(), log.end()}, false},
      {"WENDLO.LOG.1.gz", {}, false},
      {"WENDLO.LOG.1.gz", {0x1F}, false},
      {"WENDLO.LOG.1.gz", {0x8B, 0x1F, 0x08}, false},
      {"WENDLO.LOG.1.gz", {0x1F, 0x8C, 0x08}, false},
      {"WENDLO.LOG.1", compressed, true},
      {"WENDLO.LOG.1.gz", compressed, true},
  };
  TestDos dos;
  for (const auto& c : cases) {
    dos.files.clear();
    dos.Bytes(c.name) = c.bytes;
    const std::string what = std::string(c.name) + " of " + std::to_string(c.bytes.size()) + " bytes";
    DosHandle h = -1;
    ASSERT_TRUE(dos.Open(c.name, kOpenReadDenyNone, h).ok());
    DosStatus failure;
    EXPECT_EQ(IsGzip(dos, h, failure), c.gzip) << what;
    EXPECT_TRUE(failure.ok()) << what;
    const std::unique_ptr<LogSource> source = LogSourceFor(dos, h, failure);
    ASSERT_TRUE(failure.ok()) << what;
    ASSERT_NE(source, nullptr) << what;
    EXPECT_EQ(dynamic_cast<GzipSource*>(source.get()) != nullptr, c.gzip) << what;
    EXPECT_EQ(dynamic_cast<HandleSource*>(source.get()) != nullptr, !c.gzip) << what;
    LineReader reader(*source, 0);
    const Lines read = ReadLines(reader);
    EXPECT_TRUE(read.failure.ok()) << what;
    const Lines plain = PlainLines(dos, c.name);
    if (c.gzip) {
      ASSERT_EQ(read.lines.size(), 3u) << what;
      EXPECT_EQ(read.lines[2].text, "01/02/2026 - 01:00:00 - A line") << what;
    } else {
      EXPECT_TRUE(read.lines == plain.lines) << what;
    }
    EXPECT_TRUE(dos.Close(h).ok());
  }

  // The look at the first bytes fails: no source, the failure told.
  dos.Bytes("WENDLO.LOG") = compressed;
  FaultyDos faulty(dos);
  DosHandle h = -1;
  ASSERT_TRUE(faulty.Open("WENDLO.LOG", kOpenReadDenyNone, h).ok());
  faulty.failure = {faulty.operations + 2, kReadFault, false};  // the seek, then the read
  DosStatus failure;
  EXPECT_EQ(LogSourceFor(faulty, h, failure), nullptr);
  EXPECT_EQ(failure.error, kReadFault);
}

}  // namespace
}  // namespace wendlo
