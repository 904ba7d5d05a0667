// WENDLO.LOG read back: the runs it tells of and each run's grants, line by line, in
// constant memory (a first night on a large board writes a million lines). The lines'
// shapes are toolkit/log_format.h's: grant and taken-back lines are known by their ends,
// whatever a user's name holds; what does not parse is counted, never guessed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/dos.h"
#include "toolkit/line_reader.h"
#include "toolkit/log_format.h"

namespace wendlo {

enum class RunEnd : uint8_t { kCutOff, kFinished, kHalted };
enum class TakenBack : uint8_t { kNo, kInPart, kWholly };

struct LoggedRun {
  std::string stamp;  // of its start line: "MM/DD/YYYY - HH:MM:SS"
  int ordinal = 1;    // among the wendlo runs of the log started in that second
  char flag = 0;      // a wendlo run's; 0 when its line is missing
  int age = -1;       // -1 when its line is missing
  bool undo = false;
  std::string undoes;  // an undo's: the run it takes back, as its start line names it
  size_t target = 0;   // an undo's: the number of that run in the log (0: not in it)
  uint64_t lines = 0;  // grants, or for an undo flags taken back
  uint64_t unread = 0;  // stamped lines of the run that could not be read (grants, perhaps)
  RunEnd end = RunEnd::kCutOff;
  std::string reason;                    // before "Halted!"
  uint64_t offset = 0;                   // of its start line
  TakenBack takenBack = TakenBack::kNo;  // a wendlo run's, by the undos after it
};

// How an undo's start line names a run: "MM/DD/YYYY - HH:MM:SS, flag A, age 18", with
// " (2)" after the stamp for the second run started in that second, and so on.
std::string RunName(const LoggedRun& run);
// The run as a message tells of it: its name, or for a run without its parameter lines
// "MM/DD/YYYY - HH:MM:SS, without its flag and age lines".
std::string RunDescription(const LoggedRun& run);

struct LogRuns {
  std::vector<LoggedRun> runs;
  uint64_t skipped = 0;  // lines that did not parse
  DosStatus failure;     // a read that failed
};

// Every run of the log, oldest first, with how each wendlo run was taken back: wholly by
// a finished undo of it (only when none of its lines went unread), in part otherwise.
LogRuns ReadRuns(Dos& dos, DosHandle handle);

// Whether a line of a run is one of its grants: the run's own flag.
bool IsRunGrant(const LoggedLine& line, const LoggedRun& run);

// Calls grant(line) for every grant of the wendlo run that starts at `run.offset`, in
// log order. False with `failure` set after a failed read, and when the log changed
// since ReadRuns read it: the run's start line is not at its place, or fewer grants
// than it counted follow it (error 100 then).
bool ForEachGrant(Dos& dos, DosHandle handle, const LoggedRun& run, DosStatus& failure,
                  const std::function<void(const GrantLine&)>& grant);

// The record and flag of a grant, as one key.
inline uint64_t GrantKey(uint32_t record, char flag) { return uint64_t{record} * 32 + static_cast<uint8_t>(flag - 'A'); }

// The grants that wendlo runs after run `number` of `log` gave and that no undo took back
// since, from the log open as `handle`; false with `failure` set after a failed read.
bool LaterGrants(Dos& dos, DosHandle handle, const LogRuns& log, size_t number,
                 std::unordered_set<uint64_t>& keys, DosStatus& failure);
// The same for every run of another log (the current one, beside a rotated log the run is
// taken back from), except those named `name` (the run itself, when it sits in both).
bool OtherLogGrants(Dos& dos, DosHandle handle, const std::string& name, std::unordered_set<uint64_t>& keys,
                    DosStatus& failure);

}  // namespace wendlo
