#include "toolkit/activity_log.h"

#include <algorithm>
#include <charconv>

#include "platform/console.h"
#include "platform/record_file.h"
#include "toolkit/status_line.h"

namespace wendlo {
namespace {

constexpr uint8_t kEndOfFileMark = 26;
constexpr int kMarkSearch = 128;

void Check(const DosStatus& status, const LogFile& log, const char* operation, const char* where) {
  if (!status.ok()) RaiseDosFailure(status, log.name, operation, where);
}

// One write per line: the line reaches the system before the program goes on.
void WriteLine(Dos& dos, LogFile& log, std::string_view line, const char* where) {
  size_t transferred = 0;
  Check(dos.Write(log.handle, line.data(), line.size(), transferred), log, "write", where);
  if (transferred != line.size()) {
    RaiseDosFailure(DosStatus{kDiskWriteError, "short write (disk full?)"}, log.name, "write",
                    where);
  }
}

void Close(Dos& dos, LogFile& log, const char* where) {
  log.isOpen = false;
  Check(dos.Close(log.handle), log, "close", where);
}

std::string RunLine(const LogFile& log, std::string_view what) {
  return log.LogTag + " - Version " + log.Version + " - " + std::string(what);
}

constexpr std::string_view kBlankLine = " \r\n";

}  // namespace

void BindLog(LogFile& log, std::string name, std::string logTag, std::string version) {
  log = LogFile{};
  log.name = std::move(name);
  log.LogTag = std::move(logTag);
  log.Version = std::move(version);
  log.line.reserve(24 + 255 + 2);
}

void AppendNumber(std::string& text, long long number) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  text.append(digits, end);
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

void CreateLog(Console& console, Dos& dos, LogFile& log) {
  StatusLine(console, "Creating Log File");
  const DosStatus created = dos.CreateNew(log.name, log.handle);
  // The file is there after all, only not to be opened just now: its history stays, and
  // the open that follows tells what is wrong with it.
  if (created.error == kFileExists) return;
  Check(created, log, "create", "CreateLog.Create");
  log.isOpen = true;
  WriteLine(dos, log, kBlankLine, "CreateLog.Write");
  WriteLine(dos, log, "\xFE\xFE\xFE " + RunLine(log, "Log File") + "\r\n", "CreateLog.Write");
  Close(dos, log, "CreateLog.Close");
}

void OpenLog(Console& console, Dos& dos, LogFile& log) {
  StatusLine(console, "Opening Log File");
  Check(dos.Open(log.name, kOpenReadWrite, log.handle), log, "open", "OpenLog.Open");
  log.isOpen = true;
  uint64_t length = 0;
  Check(dos.Length(log.handle, length), log, "size", "OpenLog.Size");
  uint64_t end = length;
  if (length > 0) {
    const uint64_t tail = std::min<uint64_t>(length, kMarkSearch);
    uint8_t last[kMarkSearch];
    size_t transferred = 0;
    Check(dos.Seek(log.handle, length - tail), log, "seek", "OpenLog.Seek");
    Check(dos.Read(log.handle, last, tail, transferred), log, "read", "OpenLog.Read");
    if (transferred != tail) {  // the log shrank under us
      RaiseDosFailure(DosStatus{kDiskReadError, "short read"}, log.name, "read", "OpenLog.Read");
    }
    const uint8_t* mark = std::find(last, last + transferred, kEndOfFileMark);
    if (mark != last + transferred) end = length - tail + static_cast<uint64_t>(mark - last);
  }
  Check(dos.Seek(log.handle, end), log, "seek", "OpenLog.Seek");
  if (end != length) Check(dos.Truncate(log.handle), log, "truncate", "OpenLog.Truncate");
  WriteLine(dos, log, kBlankLine, "OpenLog.Write");
  LogLine(dos, log, RunLine(log, "Started!"));
}

void LogLine(Dos& dos, LogFile& log, std::string_view text) {
  const DosDate date = dos.Date();
  const DosTime time = dos.Time();
  std::string& line = log.line;
  line.clear();
  AppendTwoDigits(line, date.month);
  line += '/';
  AppendTwoDigits(line, date.day);
  line += '/';
  AppendNumber(line, date.year);
  line += " - ";
  AppendTwoDigits(line, time.hour);
  line += ':';
  AppendTwoDigits(line, time.minute);
  line += ':';
  AppendTwoDigits(line, time.second);
  line += " - ";
  line += text.substr(0, 255);
  line += "\r\n";
  WriteLine(dos, log, line, "LogLine.Write");
}

void FinishLog(Dos& dos, LogFile& log) {
  LogLine(dos, log, RunLine(log, "Finished!"));
  Close(dos, log, "FinishLog.Close");
}

void HaltLog(Dos& dos, LogFile& log, std::string_view reason) {
  LogLine(dos, log, reason);
  LogLine(dos, log, RunLine(log, "Halted!"));
  Close(dos, log, "HaltLog.Close");
}

}  // namespace wendlo
