#include "toolkit/activity_log.h"

#include <algorithm>
#include <vector>

#include "platform/console.h"
#include "platform/speed.h"
#include "platform/stop.h"
#include "toolkit/log_follower.h"
#include "toolkit/log_format.h"
#include "toolkit/status_line.h"

namespace wendlo {
namespace {

constexpr uint8_t kEndOfFileMark = 26;
constexpr int kMarkSearch = 128;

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
    FollowLine(log, line);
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

}  // namespace

std::string RunLine(const LogFile& log, std::string_view what) {
  std::string line;
  AppendRunText(line, log.LogTag, log.Version, what);
  return line;
}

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

bool MakeLog(Dos& dos, const LogFile& log, DosFile& file, const char* createdAt, const char* writeAt) {
  const DosStatus created = dos.CreateNew(file.name, file.handle);
  if (created.error == kFileExists) return false;
  CheckCall(created, file, "create", createdAt);
  file.isOpen = true;
  const std::string header = std::string(kLogHeaderMark) + RunLine(log, kLogFileWhat) + std::string(kLogLineEnd);
  for (const std::string_view line : {kLogBlankLine, std::string_view(header)}) {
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

// Cut at an end-of-file mark among the log's last bytes when nothing but marks and NUL
// padding follows it (text after a mark, as another program may append, stays).
bool OpenForAppending(Dos& dos, LogFile& log, DosFile& file, uint64_t& end, const char* where) {
  CheckCall(dos.OpenAppending(file.name, kOpenReadWrite, file.handle), file, "open", where);
  file.isOpen = true;
  if (OpensTheApart(dos, log, file.handle)) {
    file.isOpen = false;
    (void)dos.Close(file.handle);
    return true;
  }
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

namespace {

// The six fields of a reading, packed without a gap: compared as three words.
bool SameReading(const DosDateTime& a, const DosDateTime& b) {
  static_assert(sizeof(DosDateTime) == 12);
  uint32_t x[3], y[3];
  CopyFew(x, &a, sizeof x);
  CopyFew(y, &b, sizeof y);
  return ((x[0] ^ y[0]) | (x[1] ^ y[1]) | (x[2] ^ y[2])) == 0;
}

// A new stamp, out of line: the lines of one reading share one.
SPEED_OUT_OF_LINE void Restamp(LogFile& log, const DosDateTime& now) {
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
  // The user file's identity, when known already, keeps the open from a link made to it
  // since the look by name: nothing is read, cut or written there.
  const bool endsWithLine = OpenForAppending(dos, log, log.file, end, "OpenLog.Open");
  if (LogJoined(log)) return;
  FollowFrom(log, end);
  // A line a full disk cut short stays as it is; this run's lines start on a new one.
  WriteLine(dos, log, endsWithLine ? kLogBlankLine : kNewLineAndBlankLine, "OpenLog.Write");
  FollowRun(log);
  std::string started = RunLine(log, kStartedWhat);
  if (!startNote.empty()) {
    started += ' ';
    started += startNote;
  }
  LogLine(dos, log, started);
}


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
