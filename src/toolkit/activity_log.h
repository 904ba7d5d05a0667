// WENDLO.LOG: the record of what each run did, only ever appended to.
//
// A header when the file is new; then per run a blank line, a stamped "Started!" line,
// stamped lines for what the run does, and a stamped "Finished!" or reason and "Halted!".
// Lines are code page 437 text ended by CR LF, stamped MM/DD/YYYY - HH:MM:SS - from one
// reading of the local clock. Each line goes to the system as it is written, so a run
// that fails or is killed leaves every line it wrote.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos.h"
#include "platform/dos_file.h"
#include "platform/number_text.h"

namespace wendlo {

struct Console;

struct LogFile {
  DosFile file;
  std::string_view LogTag;   // names the program in the header and the run lines
  std::string_view Version;
  std::string line;  // the line being written, kept to be reused
  std::string logged;  // its text as logged
  // The last line's stamp and the reading it is from: lines of one second share it.
  std::string stamp;
  DosDateTime stamped{};
  // The lines written since the log's name was last seen to lead to the open file:
  // written again where the name leads when it turns out to lead elsewhere.
  std::string sinceCheck;
};

// Gives the log its name and the identity its lines carry; nothing is opened.
void BindLog(LogFile& log, std::string name, std::string_view logTag, std::string_view version);

// Creates the log with its blank line and header, and closes it. A file of that name is
// never emptied: when one exists, nothing is written. A log whose header could not be
// written whole is removed again: it was new, and would stay without its header.
void CreateLog(Console& console, Dos& dos, LogFile& log);
// Opens the log for appending (cut at an end-of-file mark among its last 128 bytes) and
// writes the run's blank line, on a line of its own, and "Started!" line. Every later
// write goes to the log's end as it is then, whatever another program did to it.
void OpenLog(Console& console, Dos& dos, LogFile& log, std::string_view startNote = {});
// Sees that the log's name still leads to the open log. When it leads elsewhere (an
// editor saved over the log, a rotation moved it away), the log is opened by its name
// again, as OpenLog opens it (made anew with its header when the name leads nowhere),
// and the lines written since the last good look are written there: no line of the run
// stays only in a file that no name leads to. A failure is the runtime error at
// LogLine.Reopen.
void CheckLogName(Dos& dos, LogFile& log);
// A stamped line of `text`, its first 255 characters, every control byte (below 32, and
// 127) written as '?' (LoggedText).
void LogLine(Dos& dos, LogFile& log, std::string_view text);
std::string LoggedText(std::string_view text);
void AppendLogged(std::string& text, std::string_view more);
// LogLine for a text that is logged as it stands: made of LoggedText and the program's
// own words, and at most 255 characters.
void LogLoggedLine(Dos& dos, LogFile& log, std::string_view loggedText);
// "Finished!" (the name looked at first, CheckLogName), then the log is committed to
// disk and closed.
void FinishLog(Dos& dos, LogFile& log);
void HaltLog(Dos& dos, LogFile& log, std::string_view reason);

// The decimal text of a number, with a leading 0 when it has one digit.
std::string TwoDigits(uint16_t number);
void AppendTwoDigits(std::string& text, uint16_t number);

}  // namespace wendlo
