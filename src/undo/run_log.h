// WENDLO.LOG read back: the runs it tells of and each run's grants, line by line, in
// constant memory (a first night on a large board writes a million lines, and years of
// nightly runs as many runs). The lines' shapes are toolkit/log_format.h's: grant and
// taken-back lines are known by their ends, whatever a user's name holds; what does not
// parse is counted, never guessed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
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
  int ordinal = 1;    // among the wendlo runs started in that second, one after another
  char flag = 0;      // a wendlo run's; 0 when its line is missing
  int age = -1;       // -1 when its line is missing
  bool undo = false;
  std::string undoes;   // an undo's: the run it takes back, as its start line names it
  uint64_t lines = 0;   // grants, or for an undo flags taken back
  uint64_t left = 0;    // an undo's grants left, their records changed or missing
  uint64_t unread = 0;  // stamped lines of the run that could not be read (grants, perhaps)
  bool continued = false;  // its lines written again after a note (the log replaced or cut)
  RunEnd end = RunEnd::kCutOff;
  std::string reason;     // before "Halted!"
  uint64_t offset = 0;    // of its start line
};

// How an undo's start line names a run: "MM/DD/YYYY - HH:MM:SS, flag A, age 18", with
// " (2)" after the stamp for the second run started in that second, and so on.
std::string RunName(const LoggedRun& run);
// The run as a message tells of it: its name, or for a run without its parameter lines
// "MM/DD/YYYY - HH:MM:SS, without its flag and age lines".
std::string RunDescription(const LoggedRun& run);
// A wendlo run with its flag and age: one an undo can name.
bool IsNamedRun(const LoggedRun& run);
// A stamp as a number in the order of time: YYYYMMDDHHMMSS; 0 for no stamp.
uint64_t StampKey(std::string_view stamp);

struct LogScan {
  size_t runs = 0;
  uint64_t skipped = 0;  // lines that did not parse
  DosStatus failure;     // a read that failed
};

// Every run of the log, oldest first: `each(number, run)` once the run's lines are read.
// Only the run being read is held.
LogScan ScanRuns(ByteSource& log, const std::function<void(size_t, const LoggedRun&)>& each);

// How runs were taken back, from the undos of a log's history (the file the run is in,
// and the newer ones), kept by the name each undo gives its run.
class UndoIndex {
 public:
  // Undo `number` of file `file` of the history (0 the oldest).
  void Add(size_t file, size_t number, const LoggedRun& undo);
  // How run `number` of file `file` was taken back by the undos after it: wholly by a
  // finished undo that left nothing (when none of the run's lines went unread), in part
  // otherwise; `left`, the grants the latest finished undo left.
  TakenBack Of(const LoggedRun& run, size_t file, size_t number, uint64_t& left) const;

 private:
  struct Undo {
    size_t file, number;
    RunEnd end;
    uint64_t lines, left;
  };
  std::map<std::string, std::vector<Undo>, std::less<>> byName_;
};

// Whether a line of a run is one of its grants: the run's own flag.
bool IsRunGrant(const LoggedLine& line, const LoggedRun& run);

// Calls grant(line) for every grant of the wendlo run that starts at `run.offset`, in
// log order, but a grant the run took back at once (its taken-back line right after).
// False with `failure` set after a failed read, and when the log changed since it was
// read: the run's start line is not at its place, or fewer grants than it counted follow
// it (error 100 then).
bool ForEachGrant(ByteSource& log, const LoggedRun& run, DosStatus& failure,
                  const std::function<void(const GrantLine&)>& grant);

// The record and flag of a grant, as one key.
inline uint64_t GrantKey(uint32_t record, char flag) { return uint64_t{record} * 32 + static_cast<uint8_t>(flag - 'A'); }

// Where a run of a log stands to the run `of` taken back: that run itself (its start, or
// its lines written again after a note, in this file or another of its history), a run
// after it, or one before.
enum class RunPlace : uint8_t { kItself, kLater, kEarlier };

// Whether a line of a wendlo run takes back the run's own grant on the line before it
// (`lastGrant`, that grant's record; 0 when the line before was none): a bit the run set
// in a record that another user had come into in that instant, cleared at once.
bool CancelsGrant(const LoggedLine& line, const LoggedRun& run, uint32_t lastGrant);

// A walk over one log of the history of run `of`: every line of a run, with the run's
// place. `start` is the offset of `of`'s start line in the file it was chosen from (that
// file's runs after it are later); for the newer files UINT64_MAX: a run there is later
// once `of` has been seen in that file, or when it started after `of`'s stamp; for the
// older files 0 with `older` set: none of their runs is later.
struct HistoryWalk {
  const LoggedRun& of;
  uint64_t start = UINT64_MAX;
  bool older = false;
};
// Hands on the grant and taken-back lines of the log's runs, each with its run's place and
// the run as read so far (its flag known).
bool WalkRuns(ByteSource& log, const HistoryWalk& walk, DosStatus& failure,
              const std::function<void(const LoggedLine&, RunPlace, const LoggedRun&)>& line);

}  // namespace wendlo
