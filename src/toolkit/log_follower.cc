#include "toolkit/log_follower.h"

#include <algorithm>
#include <vector>

#include "platform/stop.h"
#include "toolkit/activity_log.h"
#include "toolkit/line_reader.h"
#include "toolkit/log_format.h"

namespace wendlo {
namespace {

// Where a write of the run's went: the file's end moves on by it. `kept` lines are the
// run's own as it writes them; the rest are lines written again after a look.
void Written(LogFile& log, std::string_view bytes, bool kept) {
  if (kept) {
    log.follower.sinceCheck += bytes;
    if (!log.follower.openingDone) {
      log.follower.opening += bytes;
      ++log.follower.openingLines;
    }
  } else {
    const size_t tail = std::min(bytes.size(), kLongestLogLine + 2);
    log.follower.lastLine.assign(bytes.substr(bytes.size() - tail));
    log.follower.lastLineAt = log.follower.end + (bytes.size() - tail);
  }
  log.follower.lastAt = log.follower.end;
  log.follower.lastSize = bytes.size();
  log.follower.end += bytes.size();
}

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
  uint64_t Offset() const { return log_.follower.end + buffer_.size(); }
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
// "Started!" is at log.follower.runAt from then on.
void WriteOpening(Rewrite& out, LogFile& log, bool endsWithLine, std::string_view note) {
  out.Add(endsWithLine ? kLogBlankLine : kNewLineAndBlankLine);
  log.follower.runAt = out.Offset();
  out.Add(log.follower.opening);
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
  const std::vector<std::string_view> opening = SplitLines(log.follower.opening);
  if (opening.empty()) return false;
  const uint64_t startedAt = LastLineAt(dos, file, 0, opening[0], "LogLine.Check");
  if (startedAt == UINT64_MAX) return false;
  // The lines to find: the look's last line and those since; or, when the look was
  // before the run's start, the run's own lines from "Started!" on.
  std::vector<std::string_view> expected;
  if (log.follower.sinceCheckAt <= log.follower.runAt) {
    since.remove_prefix(std::min<uint64_t>(since.size(), log.follower.runAt - log.follower.sinceCheckAt));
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
  log.follower.runAt = startedAt;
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
  const std::string& last = log.follower.lastLine;
  constexpr size_t kPiece = size_t{1} << 16;
  std::string piece;
  for (uint64_t at = log.follower.lastLineAt; at + last.size() <= length;) {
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
  bool rewritten = length < log.follower.end;
  if (!rewritten && !log.follower.lastLine.empty()) {
    std::string back(log.follower.lastLine.size(), '\0');
    size_t got = 0;
    DosStatus read = dos.Seek(file.handle, log.follower.lastLineAt);
    if (read.ok()) read = dos.Read(file.handle, back.data(), back.size(), got);
    CheckCall(read, file, "read", "LogLine.Check");
    CheckRead(got, back.size(), file, "LogLine.Check");  // cut between the two calls: 100
    rewritten = back != log.follower.lastLine && !MovedOnByAppends(dos, log, length);
  }
  if (!rewritten) {
    log.follower.end = length;  // another program's lines after the run's stay before its next
    return;
  }
  bool endsWithLine = true;
  if (length > 0) {
    uint8_t last = 0;
    SeekDosFile(dos, file, length - 1, "LogLine.Check");
    ReadDosFile(dos, file, &last, 1, "LogLine.Check");
    endsWithLine = last == '\n';
  }
  std::string lines = std::move(log.follower.sinceCheck);
  log.follower.sinceCheck.clear();
  const uint64_t sinceAt = log.follower.sinceCheckAt;
  log.follower.end = length;
  if (KeptByTheSave(dos, log, lines, previous, endsWithLine)) return;
  // The lines since the last look, after the opening lines when those are among them.
  if (sinceAt <= log.follower.runAt) {
    lines.erase(0, std::min<uint64_t>(lines.size(), log.follower.runAt - sinceAt + log.follower.opening.size()));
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
  if (!log.follower.apart.known) return false;
  DosHandle probe = -1;
  if (!dos.Open(log.file.name, kOpenReadDenyNone, probe).ok()) return false;
  const bool same = SameIdentity(dos.IdentityOf(probe), log.follower.apart);
  (void)dos.Close(probe);
  return same;
}

// The log's name leads to another file, or none: the run's lines go there, and that file
// is held from then on. Not the user file: then log.follower.joined, and the file held stays.
void FollowName(Dos& dos, LogFile& log) {
  if (NameLeadsApart(dos, log)) {
    log.follower.joined = true;
    return;
  }
  DosFile fresh;
  fresh.name = log.file.name;
  // Made anew with its header when the name leads nowhere; then opened as OpenLog does.
  if (MakeLog(dos, log, fresh, "LogLine.Reopen", "LogLine.Reopen")) CloseDosFile(dos, fresh, "LogLine.Reopen");
  uint64_t freshEnd = 0;
  const bool endsWithLine = OpenForAppending(dos, log, fresh, freshEnd, "LogLine.Reopen");
  if (log.follower.joined) return;  // a link made between the two opens
  if (dos.SameOpenFile(fresh.handle, log.file.handle)) {  // the held file after all
    CloseDosFile(dos, fresh, "LogLine.Reopen");
    return;
  }
  // This run's "Started!" line in the new file: the last one.
  const std::string_view opening = log.follower.opening;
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
  const uint64_t heldRunAt = log.follower.runAt;
  log.follower.end = freshEnd;
  log.follower.lastLine.clear();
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
    if (!whole) log.follower.runAt = startedAt;
  }
  if (whole) {
    WriteOpening(out, log, endsWithLine, startedAt == UINT64_MAX ? std::string_view() : kReplacedNote);
    out.Lines(log.file, heldRunAt, log.follower.openingLines);
  }
  out.Flush();
  // The old file keeps this run's lock until it is closed; what it holds stays there.
  log.file.isOpen = false;
  (void)dos.Close(log.file.handle);
  log.file = std::move(fresh);
}

}  // namespace

bool LookAtLog(Dos& dos, LogFile& log, bool last) {
  log.follower.openingDone = true;
  log.follower.joined = false;
  // The last line written before the last look; then the last one written before this
  // look, to be read back at the next.
  std::string_view previous = log.follower.lastLine;
  if (previous.size() >= 2) previous.remove_suffix(2);
  previous = previous.substr(previous.rfind('\n') == std::string_view::npos ? 0 : previous.rfind('\n') + 1);
  const std::string before(previous);
  if (!log.follower.sinceCheck.empty()) {
    const size_t tail = std::min(log.follower.lastSize, log.follower.sinceCheck.size());
    log.follower.lastLine.assign(log.follower.sinceCheck, log.follower.sinceCheck.size() - tail, tail);
    log.follower.lastLineAt = log.follower.lastAt;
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
  log.follower.sinceCheck.clear();
  log.follower.sinceCheckAt = log.follower.end;
  return !log.follower.joined;
}

void FollowFrom(LogFile& log, uint64_t end) {
  log.follower.end = end;
  log.follower.sinceCheck.clear();
  log.follower.sinceCheckAt = end;
  log.follower.lastLine.clear();
}

void FollowRun(LogFile& log) {
  LogFollower& f = log.follower;
  f.runAt = f.end;
  f.opening.clear();
  f.openingLines = 0;
  f.openingDone = false;
}

void FollowLine(LogFile& log, std::string_view line) { Written(log, line, true); }

void EndOpeningLines(LogFile& log) { log.follower.openingDone = true; }

void KeepApart(Dos& dos, LogFile& log, DosHandle users) { log.follower.apart = dos.IdentityOf(users); }

bool OpensTheApart(Dos& dos, LogFile& log, DosHandle handle) {
  if (!log.follower.apart.known || !SameIdentity(dos.IdentityOf(handle), log.follower.apart)) return false;
  log.follower.joined = true;
  return true;
}

bool HeldLogIs(Dos& dos, LogFile& log, DosHandle users) {
  if (!dos.SameOpenFile(users, log.file.handle)) return false;
  log.file.isOpen = false;
  (void)dos.Close(log.file.handle);
  return true;
}

bool LogJoined(const LogFile& log) { return log.follower.joined; }

bool CheckLogName(Dos& dos, LogFile& log) {
  // With nothing written since the last look, this one can wait for the next: nothing of
  // the run is missing from the file the name leads to but what was there at that look.
  if (log.follower.sinceCheck.empty()) return true;
  return LookAtLog(dos, log, false);
}

}  // namespace wendlo
