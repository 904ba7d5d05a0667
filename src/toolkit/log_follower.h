// The log's follower: where the run's lines stand in the file held, and the looks at the
// log's name (CheckLogName) that keep the run's story whole in the file the name leads
// to when the log is replaced, moved or cut under the run. The line writer
// (activity_log.cc) tells it of every line that went.
//
// WENDLO.COM follows nothing: DOS cannot tell one file from another, and SHARE keeps
// every other program out of the log. Its twin, log_follower_dos.cc, keeps no state and
// does nothing, and the link-time optimisation leaves nothing of the calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos.h"
#include "platform/dos_file.h"

namespace wendlo {

struct LogFile;

#if defined(WENDLO_SMALL_MEMORY)
struct LogFollower {};
#else
struct LogFollower {
  // Where this run's lines stand in the file held, for the looks at the log.
  std::string sinceCheck;     // the lines written since the last look
  uint64_t sinceCheckAt = 0;  // where the first of them went
  std::string opening;        // the run's opening lines: "Started!" and what follows it
  size_t openingLines = 0;
  bool openingDone = true;
  uint64_t runAt = 0;   // where the run's "Started!" line stands
  uint64_t end = 0;     // where the file ends after the run's last write
  uint64_t lastAt = 0;  // where the last write went, and its length
  size_t lastSize = 0;
  std::string lastLine;  // the last line written before the last look, and where it went
  uint64_t lastLineAt = 0;
  // The user file, set by the program once it has it open and kept to the end: the one
  // file the log's name is never followed to, and no open of the name writes or cuts.
  FileIdentity apart;
  bool joined = false;  // the last look found the log's name leading to it
};
#endif

// The log opened for appending, its end at `end`: the run's lines are followed from
// there.
void FollowFrom(LogFile& log, uint64_t end);
// The run's blank line written: the lines from here on are the run's, its opening lines
// first (up to EndOpeningLines).
void FollowRun(LogFile& log);
// A line of the run's, written whole at the file's end.
void FollowLine(LogFile& log, std::string_view line);
// The user file, open as `users`, kept apart from the log to the end (LogFollower's
// `apart`).
void KeepApart(Dos& dos, LogFile& log, DosHandle users);
// Whether the file open as `handle` is the one kept apart (the log's name led to it);
// then `joined` is set.
bool OpensTheApart(Dos& dos, LogFile& log, DosHandle handle);
// Whether the log held is the user file open as `users`: joined by a link since the log
// was looked at by name. The log is closed then, with nothing more written to it.
bool HeldLogIs(Dos& dos, LogFile& log, DosHandle users);
// Whether the open or the last look found the log's name leading to the file kept apart.
bool LogJoined(const LogFile& log);
// A look at the log (CheckLogName); at the `last`, a name that cannot be looked at is
// the error. False when the name leads to the user file.
bool LookAtLog(Dos& dos, LogFile& log, bool last);

// The line writer's own (activity_log.cc), which the follower uses when the name leads to
// a new file:
// The log made, with its blank line and header, and left open as `file`. False when a file
// of that name is there already.
bool MakeLog(Dos& dos, const LogFile& log, DosFile& file, const char* createdAt, const char* writeAt);
// The existing log opened as `file` for appending, as OpenLog opens it; true when it ends
// with a whole line (or is empty). `end` is where it ends. When the file opened is the
// user file (OpensTheApart), nothing is read, cut or written: it is closed again.
bool OpenForAppending(Dos& dos, LogFile& log, DosFile& file, uint64_t& end, const char* where);
// The program's run line of `what`: "Started!", "Finished!", a note.
std::string RunLine(const LogFile& log, std::string_view what);

}  // namespace wendlo
