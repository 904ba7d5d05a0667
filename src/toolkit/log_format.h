// The lines of WENDLO.LOG, described once for the programs that write them and the undo
// that reads them back, so that the two cannot drift apart.
//
//    \xFE\xFE\xFE Wendlo - Version 1.10 - Log File           the header of a new log
//    (a blank line: one space)                              before each run
//   MM/DD/YYYY - HH:MM:SS - Wendlo - Version 1.10 - Started!
//   MM/DD/YYYY - HH:MM:SS - AR Flag  : A
//   MM/DD/YYYY - HH:MM:SS - Age Req'd: 18
//   MM/DD/YYYY - HH:MM:SS - JANE ROE #12 - Age: 34 * Given 'A' AR Flag
//   MM/DD/YYYY - HH:MM:SS - Wendlo - Version 1.10 - Continued! (...)    after a rewrite
//   MM/DD/YYYY - HH:MM:SS - Wendlo - Version 1.10 - Finished!       or a reason, Halted!
//
// An undo is "Wendlo Undo - Version 1.10 - Started! (run of <run name>)", a line per flag
// taken back ("JANE ROE #12 * Taken back 'A' AR Flag") or left where the record no longer
// holds the user ("JANE ROE #12 * Left 'A' AR Flag (record changed)", or "(record
// missing)") and its end. Lines end with CR LF;
// a line's text is at most 255 characters, names in it as LoggedText gives them.
//
// A user chooses his own name, so a grant line or a taken-back line is known by its end,
// whatever the name before it holds; only the other lines are read as the programs' own.
// The reading half (ClassifyLogLine and what it uses) is in log_format_read.cc, which
// WENDLO.COM does not carry.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/dos.h"
#include "platform/speed.h"

namespace wendlo {

inline constexpr size_t kLongestLogText = 255;
// The oldest age a run asks for, on its command line and in its "Age Req'd" line.
inline constexpr int kOldestAge = 255;
// "MM/DD/YYYY - HH:MM:SS - ": a stamp and what parts it from the text.
inline constexpr size_t kLogStampLength = 24;
inline constexpr size_t kLongestLogLine = kLogStampLength + kLongestLogText;

// Every line the programs write ends so; a reader takes a bare LF too.
inline constexpr std::string_view kLogLineEnd = "\r\n";
inline constexpr std::string_view kLogBlankLine = " \r\n";
// The blank line after a last line a full disk cut short.
inline constexpr std::string_view kNewLineAndBlankLine = "\r\n \r\n";
static_assert(kNewLineAndBlankLine.substr(0, kLogLineEnd.size()) == kLogLineEnd &&
              kNewLineAndBlankLine.substr(kLogLineEnd.size()) == kLogBlankLine);
inline constexpr std::string_view kLogHeaderMark = "\xFE\xFE\xFE ";
inline constexpr std::string_view kRunLogTag = "Wendlo";
inline constexpr std::string_view kUndoLogTag = "Wendlo Undo";
inline constexpr std::string_view kLogVersionPart = " - Version ";
inline constexpr std::string_view kLogFileWhat = "Log File";
inline constexpr std::string_view kStartedWhat = "Started!";
inline constexpr std::string_view kFinishedWhat = "Finished!";
inline constexpr std::string_view kHaltedWhat = "Halted!";
inline constexpr std::string_view kUndoOfWhat = "Started! (run of ";
// The note before lines a run writes again: after its opening lines, as a line of the run.
inline constexpr std::string_view kContinuedWhat = "Continued! ";
inline constexpr std::string_view kReplacedNoteWhat = "Continued! (the log file was replaced during the run)";
inline constexpr std::string_view kCutNoteWhat = "Continued! (the log file was cut during the run)";
inline constexpr std::string_view kFlagLineText = "AR Flag  : ";
inline constexpr std::string_view kAgeLineText = "Age Req'd: ";
// What comes before a grant's and a flag taken back's flag letter.
inline constexpr std::string_view kGivenText = " * Given '";
inline constexpr std::string_view kTakenBackText = " * Taken back '";
// A grant an undo left, and why, after its flag letter's "' AR Flag".
inline constexpr std::string_view kLeftText = " * Left '";
inline constexpr std::string_view kLeftChanged = " (record changed)";
inline constexpr std::string_view kLeftMissing = " (record missing)";

// A log line being made in place, in room for the longest line the reader takes and its
// line end: what would go past kLongestLogLine is left off (no line the programs write
// comes near it: a name is at most 36 characters, a logged text at most 255), and the
// line end always fits.
class LogText {
 public:
  LogText& operator+=(std::string_view text) {
    size_t n = text.size();
    char* const at = Extend(n);
    if (n != 0) std::memcpy(at, text.data(), n);  // an empty view's data may be null, which memcpy may not take
    return *this;
  }
  // `n` more characters at the end, fewer where they would go past kLongestLogLine, for
  // the caller to write there: where they go; `n` becomes how many.
  char* Extend(size_t& n) {
    n = std::min(n, kLongestLogLine - size_);
    char* const at = text_ + size_;
    size_ += n;
    return at;
  }
  LogText& operator+=(char c) {
    if (size_ < kLongestLogLine) text_[size_++] = c;
    return *this;
  }
  // The line end after the text: what is written.
  std::string_view Ended() {
    CopyFew(text_ + size_, kLogLineEnd.data(), kLogLineEnd.size());  // two bytes, not a call
    return std::string_view(text_, size_ + kLogLineEnd.size());
  }
  std::string_view View() const { return std::string_view(text_, size_); }
  size_t Size() const { return size_; }
  void CutTo(size_t size) { size_ = std::min(size, size_); }

 private:
  size_t size_ = 0;
  char text_[kLongestLogLine + kLogLineEnd.size()];
};

// What a control byte (below 32, and 127) of a text from the user file becomes in the
// log: an end-of-file mark, a line break or an escape sequence there would cut, forge or
// hide lines.
inline constexpr char kControlSubstitute = '?';
// The `n` bytes of `text` into `out` as the log takes them (kControlSubstitute).
void CopyLogged(char* out, const char* text, size_t n);

// "<tag> - Version <version> - <what>".
void AppendRunText(std::string& text, std::string_view tag, std::string_view version, std::string_view what);
// "<name> #<record> - Age: <age> * Given '<flag>' AR Flag", the user's name as logged
// (CopyLogged, its first kLongestLogText bytes).
void AppendGrantText(LogText& text, std::string_view name, uint32_t record, int age, char flag);
// "<name> #<record> * Taken back '<flag>' AR Flag".
void AppendTakenBackText(LogText& text, std::string_view loggedName, uint32_t record, char flag);
// "<name> #<record> * Left '<flag>' AR Flag<why>", why kLeftChanged or kLeftMissing.
void AppendLeftText(LogText& text, std::string_view loggedName, uint32_t record, char flag, std::string_view why);
// What follows an undo's "Started!": "(run of <name>)".
std::string UndoStartNote(std::string_view runName);
// "MM/DD/YYYY - HH:MM:SS - ".
void AppendLogStamp(LogText& text, const DosDateTime& at);

// The reading half.

struct GrantLine {
  std::string_view name;  // as the log wrote it
  uint32_t record = 0;
  char flag = 0;
  int age = -1;  // a grant's; -1 for a flag taken back
  std::string_view stamp;  // the line's: "MM/DD/YYYY - HH:MM:SS"
};

enum class LogLineKind : uint8_t {
  kBlank,      // the blank line before a run, or an empty line
  kHeader,     // a new log's first line
  kUnstamped,  // a line none of the programs wrote
  kRunStart,   // "Wendlo - Version V - Started!"
  kUndoStart,  // "Wendlo Undo - Version V - Started! (run of NAME)"; `undoes` is NAME
  kFinished,   // of either program; `undo` tells which
  kHalted,
  kContinued,  // the note before a run's lines written again
  kFlag,       // "AR Flag  : A"; `flag`
  kAge,        // "Age Req'd: 18"; `age`
  kGrant,      // `grant`
  kTakenBack,  // `grant`
  kLeft,       // `grant`: a grant an undo left
  kOther,      // a stamped line of no shape above: a reason, or not the programs'
};

struct LoggedLine {
  LogLineKind kind = LogLineKind::kOther;
  std::string_view stamp;  // "MM/DD/YYYY - HH:MM:SS" of a stamped line
  std::string_view text;   // what follows the stamp
  bool undo = false;       // a run line of the undo's
  std::string_view undoes;
  char flag = 0;
  int age = -1;
  GrantLine grant;
};

// What one line of the log (without its line end) is.
LoggedLine ClassifyLogLine(std::string_view line);
// A stamped line's parts: "MM/DD/YYYY - HH:MM:SS - text".
bool SplitStamp(std::string_view line, std::string_view& stamp, std::string_view& text);

}  // namespace wendlo
