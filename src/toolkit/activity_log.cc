#include "toolkit/activity_log.h"

#include <algorithm>
#include <vector>

#include "platform/console.h"
#include "platform/stop.h"
#include "toolkit/line_reader.h"
#include "toolkit/log_format.h"
#include "toolkit/status_line.h"

namespace wendlo {
namespace {

constexpr uint8_t kEndOfFileMark = 26;
constexpr int kMarkSearch = 128;

#if !defined(WENDLO_SMALL_MEMORY)
// Where a write of the run's went: the file's end moves on by it. `kept` lines are the
// run's own as it writes them; the rest are lines written again after a look.
void Written(LogFile& log, std::string_view bytes, bool kept) {
  if (kept) {
    log.sinceCheck += bytes;
    if (!log.openingDone) {
      log.opening += bytes;
      ++log.openingLines;
    }
  } else {
    const size_t tail = std::min(bytes.size(), kLongestLogLine + 2);
    log.lastLine.assign(bytes.substr(bytes.size() - tail));
    log.lastLineAt = log.end + (bytes.size() - tail);
  }
  log.lastAt = log.end;
  log.lastSize = bytes.size();
  log.end += bytes.size();
}
#endif

#if defined(WENDLO_SMALL_MEMORY)
// One write per line: the line reaches the system before the program goes on, whole or
// not at all. What of it went before a write failed is cut again, back from the
// position, where it ends: DOS writes the log at its position, and SHARE keeps every
// other program out of it.
void WriteLine(Dos& dos, LogFile& log, std::string_view line, const char* where) {
  const DosHandle h = log.file.handle;
  size_t moved = 0;
  const DosStatus wrote = dos.Write(h, line.data(), line.size(), moved);
  if (wrote.ok() && moved == line.size()) return;
  uint64_t at = 0;
  if (moved != 0 && dos.Tell(h, at).ok() && dos.Seek(h, at - moved).ok()) (void)dos.Truncate(h);
  log.lineFailed = true;
  CheckCall(wrote, log.file, "write", where);
  ShortWrite(moved, line.size(), log.file, where);
}
#else
// What of a line a failed write left at the log's end is cut again, where the file still
// ends with it (another program may have appended since): a line is in the log whole or
// not at all. False when a part that went could not be cut (the write's own failure is
// the one to report, and says so).
bool CutPartialLine(Dos& dos, LogFile& log, std::string_view line, size_t moved) {
  const DosHandle h = log.file.handle;
  uint64_t length = 0;
  if (moved == 0) return true;
  if (!dos.Length(h, length).ok() || length < moved) return false;
  char tail[kLongestLogLine + kLogLineEnd.size()];
  size_t got = 0;
  if (!dos.Seek(h, length - moved).ok() || !dos.Read(h, tail, moved, got).ok() || got != moved) return false;
  // Not at the end any more: another program appended after it, and it stays.
  if (std::string_view(tail, moved) != line.substr(0, moved)) return false;
  return dos.Seek(h, length - moved).ok() && dos.Truncate(h).ok();
}

// One write per line: the line reaches the system before the program goes on, whole or
// not at all. False, with the failure kept in the log, when it did not go.
bool WriteLineWhole(Dos& dos, LogFile& log, std::string_view line, const char* where) {
  size_t moved = 0;
  const DosStatus wrote = dos.Write(log.file.handle, line.data(), line.size(), moved);
  if (wrote.ok() && moved == line.size()) {
    Written(log, line, true);
    return true;
  }
  log.failedTorn = !CutPartialLine(dos, log, line, std::min(moved, line.size()));
  log.failed = wrote;
  log.failedMoved = moved;
  log.failedSize = line.size();
  log.failedAt = where;
  return false;
}

void WriteLine(Dos& dos, LogFile& log, std::string_view line, const char* where) {
  if (!WriteLineWhole(dos, log, line, where)) StopLogLine(log);
}
#endif

std::string RunLine(const LogFile& log, std::string_view what) {
  std::string line;
  AppendRunText(line, log.LogTag, log.Version, what);
  return line;
}

constexpr std::string_view kBlankLine = kLogBlankLine;
constexpr std::string_view kNewLineAndBlankLine = "\r\n \r\n";
static_assert(kNewLineAndBlankLine.substr(0, kLogLineEnd.size()) == kLogLineEnd &&
              kNewLineAndBlankLine.substr(kLogLineEnd.size()) == kLogBlankLine);
}  // namespace

void AppendLogged(LogText& line, std::string_view text) {
  size_t n = std::min(text.size(), kLongestLogText);
  CopyLogged(line.Extend(n), text.data(), n);
}

void BindLog(LogFile& log, std::string name, std::string_view logTag, std::string_view version) {
  log = LogFile{};
  log.file.name = std::move(name);
  log.LogTag = logTag;
  log.Version = version;
}

namespace {

// Makes the log, with its blank line and header, and leaves it open as `file`. False
// when a file of that name is there already.
bool MakeLog(Dos& dos, const LogFile& log, DosFile& file, const char* createdAt, const char* writeAt) {
  const DosStatus created = dos.CreateNew(file.name, file.handle);
  if (created.error == kFileExists) return false;
  CheckCall(created, file, "create", createdAt);
  file.isOpen = true;
  const std::string header = std::string(kLogHeaderMark) + RunLine(log, kLogFileWhat) + std::string(kLogLineEnd);
  for (const std::string_view line : {kBlankLine, std::string_view(header)}) {
    size_t moved = 0;
    const DosStatus wrote = dos.Write(file.handle, line.data(), line.size(), moved);
    if (wrote.ok() && moved == line.size()) continue;
    // A log without its header would stay so for good: this run made it, nothing else
    // is in it, so it goes again.
    file.isOpen = false;
    (void)dos.Close(file.handle);
    (void)dos.Remove(file.name);
    CheckCall(wrote, file, "write", writeAt);
    CheckWrite(moved, line.size(), file, writeAt);
  }
  return true;
}

// Opens the existing log as `file` for appending, cut at an end-of-file mark among its
// last bytes when nothing but marks and NUL padding follows it (text after a mark, as
// another program may append, stays); true when it ends with a whole line (or is
// empty). `end` is where it ends. When the file opened is `apart` (the user file, where
// known), nothing is read, cut or written: it is closed again, and `joined` says so.
bool OpenForAppending(Dos& dos, DosFile& file, uint64_t& end, const char* where,
                      [[maybe_unused]] const FileIdentity* apart = nullptr,
                      [[maybe_unused]] bool* joined = nullptr) {
  CheckCall(dos.OpenAppending(file.name, kOpenReadWrite, file.handle), file, "open", where);
  file.isOpen = true;
#if !defined(WENDLO_SMALL_MEMORY)
  if (apart != nullptr && SameIdentity(dos.IdentityOf(file.handle), *apart)) {
    file.isOpen = false;
    (void)dos.Close(file.handle);
    *joined = true;
    return true;
  }
#endif
  uint64_t length = 0;
  CheckCall(dos.Length(file.handle, length), file, "size", "OpenLog.Size");
  end = length;
  bool endsWithLine = true;
  if (length > 0) {
    // The last bytes, and one more: the byte before a mark at the start of the search.
    const uint64_t tail = std::min<uint64_t>(length, kMarkSearch + 1);
    const uint64_t start = length - tail;
    uint8_t last[kMarkSearch + 1];
    SeekDosFile(dos, file, start, "OpenLog.Seek");
    ReadDosFile(dos, file, last, tail, "OpenLog.Read");  // 100 when the log shrank under us
    // The first mark of the search, looked for from the end back; the log is cut there
    // only when nothing but marks and NULs follows it.
    const size_t size = static_cast<size_t>(tail), first = tail > kMarkSearch ? 1 : 0;
    size_t cut = size;    // none
    bool padding = true;  // nothing but marks and NULs from here on
    for (size_t i = size; i-- > first;) {
      if (last[i] == kEndOfFileMark) {
        cut = padding ? i : size;
      } else if (last[i] != 0) {
        padding = false;
      }
    }
    if (cut < size) end = start + cut;
    endsWithLine = end == 0 || last[end - 1 - start] == '\n';
  }
  SeekDosFile(dos, file, end, "OpenLog.Seek");
  if (end != length) CheckCall(dos.Truncate(file.handle), file, "truncate", "OpenLog.Truncate");
  return endsWithLine;
}

// The six fields of a reading, packed without a gap: compared as three words.
bool SameReading(const DosDateTime& a, const DosDateTime& b) {
  static_assert(sizeof(DosDateTime) == 12);
  uint32_t x[3], y[3];
  __builtin_memcpy(x, &a, sizeof x);
  __builtin_memcpy(y, &b, sizeof y);
  return ((x[0] ^ y[0]) | (x[1] ^ y[1]) | (x[2] ^ y[2])) == 0;
}

// A new stamp, out of line: the lines of one reading share one.
[[gnu::noinline]] void Restamp(LogFile& log, const DosDateTime& now) {
  log.line.CutTo(0);
  AppendLogStamp(log.line, now);
  log.stampLength = log.line.Size();
  log.stamped = now;
}

}  // namespace

// The stamp is made again only when the time moved on; the line begins with the stamp it
// was last made with, and is cut back to it.
LogText& StartLogLine(Dos& dos, LogFile& log) {
  const DosDateTime now = dos.Now();
  if (log.stampLength == 0 || !SameReading(now, log.stamped)) Restamp(log, now);
  log.line.CutTo(log.stampLength);
  return log.line;
}

void WriteLogLine(Dos& dos, LogFile& log) {
  WriteLine(dos, log, log.line.Ended(), "LogLine.Write");
}

#if !defined(WENDLO_SMALL_MEMORY)
bool TryWriteLogLine(Dos& dos, LogFile& log) { return WriteLineWhole(dos, log, log.line.Ended(), "LogLine.Write"); }

void StopLogLine(const LogFile& log) {
  if (log.failedTorn) {
    const std::string why = log.failed.ok() ? std::string("short write") : std::string(log.failed.reason);
    StopWithError(RuntimeError{log.failed.ok() ? kDiskWriteError : log.failed.error, log.failedAt, log.file.name,
                               "write",
                               why + "; " + NumberText(static_cast<long long>(log.failedMoved)) +
                                   " bytes of the line went and could not be cut again"});
  }
  CheckCall(log.failed, log.file, "write", log.failedAt);
  CheckWrite(log.failedMoved, log.failedSize, log.file, log.failedAt);
  // (A write that went whole is no failure; never called so.)
  ShortWrite(log.failedMoved, log.failedSize, log.file, log.failedAt);
}
#endif

void CreateLog(Console& console, Dos& dos, LogFile& log) {
  StatusLine(console, "Creating Log File");
  // The file is there after all, only not to be opened just now: its history stays, and
  // the open that follows tells what is wrong with it.
  if (!MakeLog(dos, log, log.file, "CreateLog.Create", "CreateLog.Write")) return;
  CloseDosFile(dos, log.file, "CreateLog.Close");
}

void OpenLog(Console& console, Dos& dos, LogFile& log, std::string_view startNote) {
  StatusLine(console, "Opening Log File");
  uint64_t end = 0;
#if defined(WENDLO_SMALL_MEMORY)
  const bool endsWithLine = OpenForAppending(dos, log.file, end, "OpenLog.Open");
#else
  // The user file's identity, when known already, keeps the open from a link made to it
  // since the look by name: nothing is read, cut or written there.
  const bool endsWithLine =
      OpenForAppending(dos, log.file, end, "OpenLog.Open", log.apart.known ? &log.apart : nullptr, &log.joined);
  if (log.joined) return;
  log.end = end;
  log.sinceCheck.clear();
  log.sinceCheckAt = end;
  log.lastLine.clear();
#endif
  // A line a full disk cut short stays as it is; this run's lines start on a new one.
  WriteLine(dos, log, endsWithLine ? kBlankLine : kNewLineAndBlankLine, "OpenLog.Write");
#if !defined(WENDLO_SMALL_MEMORY)
  log.runAt = log.end;
  log.opening.clear();
  log.openingLines = 0;
  log.openingDone = false;
#endif
  std::string started = RunLine(log, kStartedWhat);
  if (!startNote.empty()) {
    started += ' ';
    started += startNote;
  }
  LogLine(dos, log, started);
}

void EndOpeningLines([[maybe_unused]] LogFile& log) {
#if !defined(WENDLO_SMALL_MEMORY)
  log.openingDone = true;
#endif
}

#if defined(WENDLO_SMALL_MEMORY)
bool CheckLogName(Dos&, LogFile&) { return true; }
namespace {
bool LookAtLog(Dos&, LogFile&, bool) { return true; }
}  // namespace
#else
namespace {

constexpr std::string_view kReplacedNote = kReplacedNoteWhat;
constexpr std::string_view kCutNote = kCutNoteWhat;

// The run's lines written again, in large writes, to `file` at its end, with the run's
// bookkeeping following them.
class Rewrite {
 public:
  Rewrite(Dos& dos, LogFile& log, DosFile& file, const char* where)
      : dos_(dos), log_(log), file_(file), where_(where) {}
  ~Rewrite() = default;
  void Add(std::string_view bytes) {
    buffer_ += bytes;
    if (buffer_.size() >= kChunk) Flush();
  }
  void AddLine(std::string_view line) {
    Add(line);
    Add(kLogLineEnd);
  }
  // The note that the lines after it come again: stamped now.
  void Note(std::string_view what) {
    LogText& line = StartLogLine(dos_, log_);
    line += RunLine(log_, what);
    Add(line.Ended());
  }
  // The lines of `from` after its `skip` first, from `at` on, as CR LF lines.
  void Lines(DosFile& from, uint64_t at, size_t skip) {
    LineReader lines(dos_, from.handle, at);
    std::string line;
    uint64_t offset = 0;
    while (lines.Next(line, offset)) {
      if (skip > 0) {
        --skip;
      } else {
        AddLine(line);
      }
    }
    CheckCall(lines.failure, from, "read", where_);
  }
  uint64_t Offset() const { return log_.end + buffer_.size(); }
  void Flush() {
    if (buffer_.empty()) return;
    WriteDosFile(dos_, file_, buffer_.data(), buffer_.size(), where_);
    Written(log_, buffer_, false);
    buffer_.clear();
  }

 private:
  static constexpr size_t kChunk = 1 << 16;
  Dos& dos_;
  LogFile& log_;
  DosFile& file_;
  const char* where_;
  std::string buffer_;
};

// The run's blank line and opening lines, and a note when one is given; the run's
// "Started!" is at log.runAt from then on.
void WriteOpening(Rewrite& out, LogFile& log, bool endsWithLine, std::string_view note) {
  out.Add(endsWithLine ? kBlankLine : kNewLineAndBlankLine);
  log.runAt = out.Offset();
  out.Add(log.opening);
  if (!note.empty()) out.Note(note);
}

// The lines of `text` (CR LF or LF ended), without their ends, as views into it.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t feed = text.find('\n');
    std::string_view line = text.substr(0, feed);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (feed == std::string_view::npos) break;
    text.remove_prefix(feed + 1);
  }
  return lines;
}

// Where the last line of `file` equal to `line` starts, from `from` on; UINT64_MAX when
// none is.
uint64_t LastLineAt(Dos& dos, DosFile& file, uint64_t from, std::string_view line, const char* where) {
  LineReader lines(dos, file.handle, from);
  std::string read;
  uint64_t offset = 0, found = UINT64_MAX;
  while (lines.Next(read, offset)) {
    if (read == line) found = offset;
  }
  CheckCall(lines.failure, file, "read", where);
  return found;
}

// The held file rewritten in place: true when it holds the run's lines up to the last
// look (an editor's save keeps them): its "Started!", the last line before the look,
// and then lines since the look up to its end. What of those lines it lacks is appended.
bool KeptByTheSave(Dos& dos, LogFile& log, std::string_view since, std::string_view previous,
                   bool endsWithLine) {
  DosFile& file = log.file;
  const std::vector<std::string_view> opening = SplitLines(log.opening);
  if (opening.empty()) return false;
  const uint64_t startedAt = LastLineAt(dos, file, 0, opening[0], "LogLine.Check");
  if (startedAt == UINT64_MAX) return false;
  // The lines to find: the look's last line and those since; or, when the look was
  // before the run's start, the run's own lines from "Started!" on.
  std::vector<std::string_view> expected;
  if (log.sinceCheckAt <= log.runAt) {
    since.remove_prefix(std::min<uint64_t>(since.size(), log.runAt - log.sinceCheckAt));
  } else {
    if (previous.empty()) return false;
    expected.push_back(previous);
  }
  for (const std::string_view line : SplitLines(since)) expected.push_back(line);
  if (expected.empty()) return false;
  const uint64_t anchorAt = LastLineAt(dos, file, startedAt, expected[0], "LogLine.Check");
  if (anchorAt == UINT64_MAX) return false;
  LineReader lines(dos, file.handle, anchorAt);
  std::string read;
  uint64_t offset = 0;
  size_t matched = 0;
  while (lines.Next(read, offset)) {
    if (matched == expected.size() || read != expected[matched]) return false;  // an edit
    ++matched;
  }
  CheckCall(lines.failure, file, "read", "LogLine.Check");
  log.runAt = startedAt;
  if (matched == expected.size()) return true;
  Rewrite out(dos, log, file, "LogLine.Check");
  if (!endsWithLine) out.Add(kLogLineEnd);
  out.Add(since.substr(static_cast<size_t>(expected[matched].data() - since.data())));
  out.Flush();
  return true;
}

// The file held, cut or rewritten in place since the last look. A save that kept the
// run's lines gets those it lacks; otherwise the run's opening lines again, a note, and
// the lines since the last look (those before it may be in a copy taken before a cut).
// Whether the run's last write, not at its place, stands later in the held file: another
// program appended lines between the run's own since the last look (every write goes to
// the end as it is then), and nothing of the run's was cut or rewritten. Looked for in
// the file from its place on, 64 KB at a time.
bool MovedOnByAppends(Dos& dos, LogFile& log, uint64_t length) {
  DosFile& file = log.file;
  const std::string& last = log.lastLine;
  constexpr size_t kPiece = size_t{1} << 16;
  std::string piece;
  for (uint64_t at = log.lastLineAt; at + last.size() <= length;) {
    // Each piece begins with the end of the one before, where the line may start.
    piece.resize(static_cast<size_t>(std::min<uint64_t>(kPiece + last.size(), length - at)));
    size_t got = 0;
    DosStatus read = dos.Seek(file.handle, at);
    if (read.ok()) read = dos.Read(file.handle, piece.data(), piece.size(), got);
    CheckCall(read, file, "read", "LogLine.Check");
    piece.resize(got);
    if (piece.find(last) != std::string::npos) return true;
    if (got < last.size() + 1) return false;
    at += got - last.size() + 1;
  }
  return false;
}

void CheckHeldLog(Dos& dos, LogFile& log, std::string_view previous) {
  DosFile& file = log.file;
  uint64_t length = 0;
  CheckCall(dos.Length(file.handle, length), file, "size", "LogLine.Check");
  bool rewritten = length < log.end;
  if (!rewritten && !log.lastLine.empty()) {
    std::string back(log.lastLine.size(), '\0');
    size_t got = 0;
    DosStatus read = dos.Seek(file.handle, log.lastLineAt);
    if (read.ok()) read = dos.Read(file.handle, back.data(), back.size(), got);
    CheckCall(read, file, "read", "LogLine.Check");
    CheckRead(got, back.size(), file, "LogLine.Check");  // cut between the two calls: 100
    rewritten = back != log.lastLine && !MovedOnByAppends(dos, log, length);
  }
  if (!rewritten) {
    log.end = length;  // another program's lines after the run's stay before its next
    return;
  }
  bool endsWithLine = true;
  if (length > 0) {
    uint8_t last = 0;
    SeekDosFile(dos, file, length - 1, "LogLine.Check");
    ReadDosFile(dos, file, &last, 1, "LogLine.Check");
    endsWithLine = last == '\n';
  }
  std::string lines = std::move(log.sinceCheck);
  log.sinceCheck.clear();
  const uint64_t sinceAt = log.sinceCheckAt;
  log.end = length;
  if (KeptByTheSave(dos, log, lines, previous, endsWithLine)) return;
  // The lines since the last look, after the opening lines when those are among them.
  if (sinceAt <= log.runAt) {
    lines.erase(0, std::min<uint64_t>(lines.size(), log.runAt - sinceAt + log.opening.size()));
  }
  Rewrite out(dos, log, file, "LogLine.Check");
  WriteOpening(out, log, endsWithLine, kCutNote);
  out.Add(lines);
  out.Flush();
}

enum class Leads : uint8_t { kHere, kElsewhere, kUnknown };

// Where the log's name leads. A look that fails is not the answer that the name leads
// elsewhere: the file the name opens is compared with the one held.
Leads NameLeads(Dos& dos, LogFile& log, DosStatus& looked) {
  DosFile& file = log.file;
  looked = dos.SameFile(file.handle, file.name);
  if (looked.ok()) return Leads::kHere;
  if (looked.error == kFileNotFound) return Leads::kElsewhere;
  DosHandle probe = -1;
  const DosStatus opened = dos.Open(file.name, kOpenReadDenyNone, probe);
  if (opened.error == kFileNotFound || opened.error == kPathNotFound) return Leads::kElsewhere;
  if (!opened.ok()) return Leads::kUnknown;
  const bool same = dos.SameOpenFile(file.handle, probe);
  (void)dos.Close(probe);
  return same ? Leads::kHere : Leads::kElsewhere;
}

// Whether the log's name leads to the user file, looked at through an open for reading
// that locks nothing (the open for appending would lock the whole file in compatibility
// mode, which a record another program holds would refuse). A name that cannot be opened
// so says nothing: the open for appending looks again.
bool NameLeadsApart(Dos& dos, const LogFile& log) {
  if (!log.apart.known) return false;
  DosHandle probe = -1;
  if (!dos.Open(log.file.name, kOpenReadDenyNone, probe).ok()) return false;
  const bool same = SameIdentity(dos.IdentityOf(probe), log.apart);
  (void)dos.Close(probe);
  return same;
}

// The log's name leads to another file, or none: the run's lines go there, and that file
// is held from then on. Not the user file: then log.joined, and the file held stays.
void FollowName(Dos& dos, LogFile& log) {
  if (NameLeadsApart(dos, log)) {
    log.joined = true;
    return;
  }
  DosFile fresh;
  fresh.name = log.file.name;
  // Made anew with its header when the name leads nowhere; then opened as OpenLog does.
  if (MakeLog(dos, log, fresh, "LogLine.Reopen", "LogLine.Reopen")) CloseDosFile(dos, fresh, "LogLine.Reopen");
  uint64_t freshEnd = 0;
  const bool endsWithLine = OpenForAppending(dos, fresh, freshEnd, "LogLine.Reopen", &log.apart, &log.joined);
  if (log.joined) return;  // a link made between the two opens
  if (dos.SameOpenFile(fresh.handle, log.file.handle)) {  // the held file after all
    CloseDosFile(dos, fresh, "LogLine.Reopen");
    return;
  }
  // This run's "Started!" line in the new file: the last one.
  const std::string_view opening = log.opening;
  const std::string started(opening.substr(0, opening.find(kLogLineEnd)));
  uint64_t startedAt = UINT64_MAX;
  {
    LineReader scan(dos, fresh.handle, 0);
    std::string line;
    uint64_t offset = 0;
    while (scan.Next(line, offset)) {
      if (line == started) startedAt = offset;
    }
    CheckCall(scan.failure, fresh, "read", "LogLine.Reopen");
  }
  const uint64_t heldRunAt = log.runAt;
  log.end = freshEnd;
  log.lastLine.clear();
  Rewrite out(dos, log, fresh, "LogLine.Reopen");
  bool whole = startedAt == UINT64_MAX;
  if (!whole) {
    // The longest run of lines both hold from "Started!" on; what the held file has
    // after it is appended, unless the new file goes on otherwise (an edit).
    LineReader theirs(dos, fresh.handle, startedAt);
    LineReader ours(dos, log.file.handle, heldRunAt);
    std::string their, our;
    uint64_t at = 0;
    for (;;) {
      const bool more = theirs.Next(their, at);
      CheckCall(theirs.failure, fresh, "read", "LogLine.Reopen");
      if (!ours.Next(our, at)) {
        CheckCall(ours.failure, log.file, "read", "LogLine.Reopen");
        break;  // the new file holds every line of the run
      }
      if (!more) {
        if (!endsWithLine) out.Add(kLogLineEnd);
        out.AddLine(our);
        out.Lines(log.file, ours.Position(), 0);
        break;
      }
      if (their != our) {
        whole = true;
        break;
      }
    }
    if (!whole) log.runAt = startedAt;
  }
  if (whole) {
    WriteOpening(out, log, endsWithLine, startedAt == UINT64_MAX ? std::string_view() : kReplacedNote);
    out.Lines(log.file, heldRunAt, log.openingLines);
  }
  out.Flush();
  // The old file keeps this run's lock until it is closed; what it holds stays there.
  log.file.isOpen = false;
  (void)dos.Close(log.file.handle);
  log.file = std::move(fresh);
}

// A look at the log (CheckLogName); at the `last`, a name that cannot be looked at is
// the error. False when the name leads to the user file.
bool LookAtLog(Dos& dos, LogFile& log, bool last) {
  log.openingDone = true;
  log.joined = false;
  // The last line written before the last look; then the last one written before this
  // look, to be read back at the next.
  std::string_view previous = log.lastLine;
  if (previous.size() >= 2) previous.remove_suffix(2);
  previous = previous.substr(previous.rfind('\n') == std::string_view::npos ? 0 : previous.rfind('\n') + 1);
  const std::string before(previous);
  if (!log.sinceCheck.empty()) {
    const size_t tail = std::min(log.lastSize, log.sinceCheck.size());
    log.lastLine.assign(log.sinceCheck, log.sinceCheck.size() - tail, tail);
    log.lastLineAt = log.lastAt;
  }
  CheckHeldLog(dos, log, before);
  DosStatus looked;
  switch (NameLeads(dos, log, looked)) {
    case Leads::kHere: break;
    case Leads::kElsewhere: FollowName(dos, log); break;
    case Leads::kUnknown:
      if (last) CheckCall(looked, log.file, "check", "LogLine.Check");
      break;
  }
  log.sinceCheck.clear();
  log.sinceCheckAt = log.end;
  return !log.joined;
}

}  // namespace

bool CheckLogName(Dos& dos, LogFile& log) {
  // With nothing written since the last look, this one can wait for the next: nothing of
  // the run is missing from the file the name leads to but what was there at that look.
  if (log.sinceCheck.empty()) return true;
  return LookAtLog(dos, log, false);
}
#endif

std::string LoggedText(std::string_view text) {
  LogText logged;
  AppendLogged(logged, text);
  return std::string(logged.View());
}

void LogLine(Dos& dos, LogFile& log, std::string_view text) {
  AppendLogged(StartLogLine(dos, log), text);
  WriteLogLine(dos, log);
}

bool FinishLog(Dos& dos, LogFile& log) {
  if (!LookAtLog(dos, log, true)) return false;
  LogLine(dos, log, RunLine(log, kFinishedWhat));
  CheckCall(dos.Commit(log.file.handle), log.file, "commit", "FinishLog.Commit");
  CloseDosFile(dos, log.file, "FinishLog.Close");
  return true;
}

void HaltLog(Dos& dos, LogFile& log, std::string_view reason) {
  // A name that leads to the user file now is not followed: the last lines go into the
  // file held.
  (void)LookAtLog(dos, log, true);
  LogLine(dos, log, reason);
  LogLine(dos, log, RunLine(log, kHaltedWhat));
  CloseDosFile(dos, log.file, "HaltLog.Close");
}

}  // namespace wendlo
