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
#include "toolkit/log_follower.h"
#include "toolkit/log_format.h"

namespace wendlo {

struct Console;

struct LogFile {
  DosFile file;
  std::string_view LogTag;   // names the program in the header and the run lines
  std::string_view Version;
  LogText line;  // the line being written, kept to be reused
  // The length of the last line's stamp, which begins `line`, and the reading it is
  // from: lines of one second share it.
  size_t stampLength = 0;
  DosDateTime stamped{};
#if defined(WENDLO_SMALL_MEMORY)
  bool lineFailed = false;  // a line's write failed (and what of it went was cut again)
#else
  // The last line write that failed: its error, how much of it went before, and where.
  DosStatus failed;
  size_t failedMoved = 0, failedSize = 0;
  bool failedTorn = false;  // what of it went could not be cut again
  const char* failedAt = "";
#endif
  // Where the run's lines stand in the file held, and the user file kept apart from it
  // (log_follower.h). Nothing on DOS.
  [[no_unique_address]] LogFollower follower;
};

// Gives the log its name and the identity its lines carry; nothing is opened.
void BindLog(LogFile& log, std::string name, std::string_view logTag, std::string_view version);

// Creates the log with its blank line and header, and closes it. A file of that name is
// never emptied: when one exists, nothing is written. A log whose header could not be
// written whole is removed again: it was new, and would stay without its header.
void CreateLog(Console& console, Dos& dos, LogFile& log);
// Opens the log for appending and writes the run's blank line, on a line of its own, and
// "Started!" line. An end-of-file mark among the log's last 128 bytes is cut away when
// nothing but marks and NUL padding follows it; text after one (a line another program
// appended) stays, every byte of it. Every later write goes to the log's end as it is
// then, whatever another program did to it.
// Where the user file is kept apart (KeepApart) and the file opened is that one, nothing
// is written and the log is left closed, LogJoined, for the program to refuse.
void OpenLog(Console& console, Dos& dos, LogFile& log, std::string_view startNote = {});
// The lines written since OpenLog are the run's opening lines: written again before the
// rest wherever the run's lines have to be written anew (see CheckLogName).
void EndOpeningLines(LogFile& log);
// A look at the log, made between windows of work and before the run's last line, so
// that the run's story stays whole in the file that the log's name leads to:
// - Cut or rewritten in place (a rotation's copy and truncate, an editor's save into the
//   same file; seen by the length and by reading back the last line at its place): the
//   opening lines again, with their own stamps, a note line, and the lines since the
//   last look. Lines written between another program's copy and its cut are in neither.
// - The name leads elsewhere or nowhere (moved away; saved as a new file): the run's
//   lines are read back from the file held and compared with the new file's from this
//   run's "Started!" line on. What follows the longest match is appended; a new file
//   without the run gets the whole run; one whose lines differ (an edit) gets the whole
//   run again after a note line. The new file is held from then on.
// - A name that cannot be looked at just now decides nothing, unless the file it opens
//   is another: looked at again the next time; at the last look, the error.
// - A name that now leads to the user file (kept apart: a link made during the run) is
//   not followed, and nothing is written or cut through it: the run's lines go on in the
//   file held, and the look answers false (LogJoined) for the program to stop with its
//   refusal.
// A look with no line written since the last one waits for the next; the last look is
// always made. Failures are the runtime error at LogLine.Check or LogLine.Reopen. DOS cannot tell one
// file from another: there, nothing is looked at.
[[nodiscard]] bool CheckLogName(Dos& dos, LogFile& log);
// A stamped line of `text`, its first 255 characters, every control byte (below 32, and
// 127) written as '?' (LoggedText).
void LogLine(Dos& dos, LogFile& log, std::string_view text);
std::string LoggedText(std::string_view text);
void AppendLogged(LogText& line, std::string_view text);
// The same line built in place: StartLogLine gives the log's line, its stamp alone, to
// append the text to (LoggedText's, through AppendLogged, and the program's own words);
// WriteLogLine ends it and writes it.
LogText& StartLogLine(Dos& dos, LogFile& log);
void WriteLogLine(Dos& dos, LogFile& log);
// WriteLogLine's two halves, for a line whose failure must be answered before the run
// stops (a grant's bit cleared again): false when the line did not go whole. A line
// never stays in part: what of it went is cut again where the file still ends with it.
// StopLogLine then raises the failure as WriteLogLine would have.
bool TryWriteLogLine(Dos& dos, LogFile& log);
[[noreturn]] void StopLogLine(const LogFile& log);
// "Finished!" (the log looked at first, CheckLogName), then the log is committed to
// disk and closed. False, with nothing written and the log left open, when the look found
// the name leading to the user file: the program ends with its refusal (HaltLog).
[[nodiscard]] bool FinishLog(Dos& dos, LogFile& log);
void HaltLog(Dos& dos, LogFile& log, std::string_view reason);

}  // namespace wendlo
