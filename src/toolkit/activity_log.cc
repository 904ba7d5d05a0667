#include "toolkit/activity_log.h"

#include <algorithm>
#include <charconv>

#include "platform/console.h"
#include "toolkit/status_line.h"

namespace wendlo {
namespace {

constexpr uint8_t kEndOfFileMark = 26;
constexpr int kMarkSearch = 128;

// One write per line: the line reaches the system before the program goes on.
void WriteLine(Dos& dos, LogFile& log, std::string_view line, const char* where) {
  WriteDosFile(dos, log.file, line, where);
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

}  // namespace

void BindLog(LogFile& log, std::string name, std::string_view logTag, std::string_view version) {
  log = LogFile{};
  log.file.name = std::move(name);
  log.LogTag = logTag;
  log.Version = version;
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
  DosFile& file = log.file;
  const DosStatus created = dos.CreateNew(file.name, file.handle);
  // The file is there after all, only not to be opened just now: its history stays, and
  // the open that follows tells what is wrong with it.
  if (created.error == kFileExists) return;
  CheckCall(created, file, "create", "CreateLog.Create");
  file.isOpen = true;
  WriteLine(dos, log, kBlankLine, "CreateLog.Write");
  WriteLine(dos, log, "\xFE\xFE\xFE " + RunLine(log, "Log File") + "\r\n", "CreateLog.Write");
  CloseDosFile(dos, file, "CreateLog.Close");
}

void OpenLog(Console& console, Dos& dos, LogFile& log) {
  StatusLine(console, "Opening Log File");
  DosFile& file = log.file;
  OpenDosFile(dos, file, kOpenReadWrite, "OpenLog.Open");
  uint64_t length = 0;
  CheckCall(dos.Length(file.handle, length), file, "size", "OpenLog.Size");
  uint64_t end = length;
  if (length > 0) {
    const uint64_t tail = std::min<uint64_t>(length, kMarkSearch);
    uint8_t last[kMarkSearch];
    size_t transferred = 0;
    CheckCall(dos.Seek(file.handle, length - tail), file, "seek", "OpenLog.Seek");
    CheckCall(dos.Read(file.handle, last, tail, transferred), file, "read", "OpenLog.Read");
    CheckRead(transferred, tail, file, "OpenLog.Read");  // the log shrank under us
    const uint8_t* mark = std::find(last, last + transferred, kEndOfFileMark);
    if (mark != last + transferred) end = length - tail + static_cast<uint64_t>(mark - last);
  }
  CheckCall(dos.Seek(file.handle, end), file, "seek", "OpenLog.Seek");
  if (end != length) CheckCall(dos.Truncate(file.handle), file, "truncate", "OpenLog.Truncate");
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
  CloseDosFile(dos, log.file, "FinishLog.Close");
}

void HaltLog(Dos& dos, LogFile& log, std::string_view reason) {
  LogLine(dos, log, reason);
  LogLine(dos, log, RunLine(log, "Halted!"));
  CloseDosFile(dos, log.file, "HaltLog.Close");
}

}  // namespace wendlo
