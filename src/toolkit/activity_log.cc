#include "toolkit/activity_log.h"

#include <algorithm>

#include "platform/console.h"
#include "toolkit/status_line.h"

namespace wendlo {
namespace {

constexpr uint8_t kEndOfFileMark = 26;
constexpr int kMarkSearch = 128;

// One write per line: the line reaches the system before the program goes on.
void WriteLine(Dos& dos, LogFile& log, std::string_view line, const char* where) {
  WriteDosFile(dos, log.file, line.data(), line.size(), where);
  log.sinceCheck += line;
}

std::string RunLine(const LogFile& log, std::string_view what) {
  std::string line(log.LogTag);
  line += " - Version ";
  line += log.Version;
  line += " - ";
  line += what;
  return line;
}

constexpr std::string_view kBlankLine = " \r\n";
constexpr std::string_view kNewLineAndBlankLine = "\r\n \r\n";
// What a control byte of a text (a name from the user file) becomes in the log: an end-
// of-file mark, a line break or an escape sequence there would cut, forge or hide lines.
constexpr char kControlSubstitute = '?';

}  // namespace

void AppendLogged(std::string& line, std::string_view text) {
  text = text.substr(0, 255);
  const size_t at = line.size();
  line.append(text);
  char* const end = line.data() + line.size();
  for (char* c = line.data() + at; c != end; ++c) {
    const auto byte = static_cast<uint8_t>(*c);
    if (byte < 32 || byte == 127) *c = kControlSubstitute;
  }
}

void BindLog(LogFile& log, std::string name, std::string_view logTag, std::string_view version) {
  log = LogFile{};
  log.file.name = std::move(name);
  log.LogTag = logTag;
  log.Version = version;
  log.line.reserve(24 + 255 + 2);
}

void AppendTwoDigits(std::string& text, uint16_t number) {
  if (number < 10) text += '0';
  AppendNumber(text, number);
}

std::string TwoDigits(uint16_t number) {
  std::string text;
  AppendTwoDigits(text, number);
  return text;
}

namespace {

// Makes the log, with its blank line and header, and leaves it open. False when a file
// of that name is there already.
bool MakeLog(Dos& dos, LogFile& log, const char* createdAt, const char* writeAt) {
  DosFile& file = log.file;
  const DosStatus created = dos.CreateNew(file.name, file.handle);
  if (created.error == kFileExists) return false;
  CheckCall(created, file, "create", createdAt);
  file.isOpen = true;
  const std::string header = "\xFE\xFE\xFE " + RunLine(log, "Log File") + "\r\n";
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

// Opens the existing log for appending, cut at an end-of-file mark among its last bytes;
// true when it ends with a whole line (or is empty).
bool OpenForAppending(Dos& dos, LogFile& log, const char* where) {
  DosFile& file = log.file;
  CheckCall(dos.OpenAppending(file.name, kOpenReadWrite, file.handle), file, "open", where);
  file.isOpen = true;
  uint64_t length = 0;
  CheckCall(dos.Length(file.handle, length), file, "size", "OpenLog.Size");
  uint64_t end = length;
  bool endsWithLine = true;
  if (length > 0) {
    // The last bytes, and one more: the byte before a mark at the start of the search.
    const uint64_t tail = std::min<uint64_t>(length, kMarkSearch + 1);
    const uint64_t start = length - tail;
    uint8_t last[kMarkSearch + 1];
    SeekDosFile(dos, file, start, "OpenLog.Seek");
    ReadDosFile(dos, file, last, tail, "OpenLog.Read");  // 100 when the log shrank under us
    const uint8_t* const read = last;
    const uint8_t* mark = std::find(read + (tail > kMarkSearch ? 1 : 0), read + tail, kEndOfFileMark);
    end = start + static_cast<uint64_t>(mark - last);
    endsWithLine = end == 0 || last[end - 1 - start] == '\n';
  }
  SeekDosFile(dos, file, end, "OpenLog.Seek");
  if (end != length) CheckCall(dos.Truncate(file.handle), file, "truncate", "OpenLog.Truncate");
  return endsWithLine;
}

}  // namespace

void CreateLog(Console& console, Dos& dos, LogFile& log) {
  StatusLine(console, "Creating Log File");
  // The file is there after all, only not to be opened just now: its history stays, and
  // the open that follows tells what is wrong with it.
  if (!MakeLog(dos, log, "CreateLog.Create", "CreateLog.Write")) return;
  CloseDosFile(dos, log.file, "CreateLog.Close");
}

void OpenLog(Console& console, Dos& dos, LogFile& log, std::string_view startNote) {
  StatusLine(console, "Opening Log File");
  const bool endsWithLine = OpenForAppending(dos, log, "OpenLog.Open");
  log.sinceCheck.clear();
  // A line a full disk cut short stays as it is; this run's lines start on a new one.
  WriteLine(dos, log, endsWithLine ? kBlankLine : kNewLineAndBlankLine, "OpenLog.Write");
  std::string started = RunLine(log, "Started!");
  if (!startNote.empty()) {
    started += ' ';
    started += startNote;
  }
  LogLine(dos, log, started);
}

void CheckLogName(Dos& dos, LogFile& log) {
  DosFile& file = log.file;
  const DosStatus same = dos.SameFile(file.handle, file.name);
  if (same.ok()) {
    log.sinceCheck.clear();
    return;
  }
  // Error 2 is the answer that the name leads elsewhere or nowhere; others are failures.
  if (same.error != kFileNotFound) CheckCall(same, file, "check", "LogLine.Check");
  // The old file keeps this run's lock until it is closed; what it holds stays there.
  file.isOpen = false;
  (void)dos.Close(file.handle);
  std::string lines = std::move(log.sinceCheck);
  log.sinceCheck.clear();
  // Made anew with its header when the name leads nowhere; then opened as OpenLog does.
  if (MakeLog(dos, log, "LogLine.Reopen", "LogLine.Reopen")) {
    CloseDosFile(dos, file, "LogLine.Reopen");
  }
  if (!OpenForAppending(dos, log, "LogLine.Reopen")) lines.insert(0, "\r\n");
  WriteLine(dos, log, lines, "LogLine.Reopen");
}

std::string LoggedText(std::string_view text) {
  std::string logged;
  AppendLogged(logged, text);
  return logged;
}

void LogLoggedLine(Dos& dos, LogFile& log, std::string_view loggedText) {
  const DosDateTime now = dos.Now();
  std::string& stamp = log.stamp;
  if (stamp.empty() || !(now == log.stamped)) {
    // "MM/DD/YYYY - HH:MM:SS - "
    const uint16_t fields[] = {now.date.month, now.date.day, now.date.year,
                               now.time.hour,  now.time.minute, now.time.second};
    static constexpr std::string_view kAfter[] = {"/", "/", " - ", ":", ":", " - "};
    stamp.clear();
    for (int i = 0; i < 6; ++i) {
      if (i == 2) {
        AppendNumber(stamp, fields[i]);
      } else {
        AppendTwoDigits(stamp, fields[i]);
      }
      stamp += kAfter[i];
    }
    log.stamped = now;
  }
  std::string& line = log.line;
  line = stamp;
  line += loggedText;
  line += "\r\n";
  WriteLine(dos, log, line, "LogLine.Write");
}

void LogLine(Dos& dos, LogFile& log, std::string_view text) {
  std::string& logged = log.logged;
  logged.clear();
  AppendLogged(logged, text);
  LogLoggedLine(dos, log, logged);
}

void FinishLog(Dos& dos, LogFile& log) {
  CheckLogName(dos, log);
  LogLine(dos, log, RunLine(log, "Finished!"));
  CheckCall(dos.Commit(log.file.handle), log.file, "commit", "FinishLog.Commit");
  CloseDosFile(dos, log.file, "FinishLog.Close");
}

void HaltLog(Dos& dos, LogFile& log, std::string_view reason) {
  CheckLogName(dos, log);
  LogLine(dos, log, reason);
  LogLine(dos, log, RunLine(log, "Halted!"));
  CloseDosFile(dos, log.file, "HaltLog.Close");
}

}  // namespace wendlo
