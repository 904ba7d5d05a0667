// WENDLO.LOG read back: the runs it tells of and each run's grants, line by line, in
// constant memory (a first night on a large board writes a million lines).
//
// A run is a stamped start line, "Wendlo - Version 1.10 - Started!", its "AR Flag  : A"
// and "Age Req'd: 18" lines, a line per grant ("JANE ROE #12 - Age: 34 * Given 'A' AR
// Flag"), and "Finished!", or a reason and "Halted!". An undo is "Wendlo Undo - Version
// 1.10 - Started! (run of MM/DD/YYYY - HH:MM:SS, flag A, age 18)", a line per flag taken
// back ("JANE ROE #12 * Taken back 'A' AR Flag"), and its end. Run lines are recognised
// by their whole text; grant lines from their end, since a name may hold anything. What
// does not parse is skipped and counted, never guessed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "toolkit/line_reader.h"

namespace wendlo {

// A stamped line's parts: "MM/DD/YYYY - HH:MM:SS - text".
bool SplitStamp(std::string_view line, std::string_view& stamp, std::string_view& text);

struct GrantLine {
  std::string_view name;  // as the log wrote it
  uint32_t record = 0;
  char flag = 0;
};
// "NAME #12 - Age: 34 * Given 'A' AR Flag".
bool ParseGrant(std::string_view text, GrantLine& grant);
// "NAME #12 * Taken back 'A' AR Flag".
bool ParseTakenBack(std::string_view text, GrantLine& grant);

enum class RunEnd : uint8_t { kCutOff, kFinished, kHalted };
enum class TakenBack : uint8_t { kNo, kInPart, kWholly };

struct LoggedRun {
  std::string stamp;  // of its start line: "MM/DD/YYYY - HH:MM:SS"
  char flag = 0;      // a wendlo run's; 0 when its line is missing
  int age = -1;
  bool undo = false;
  std::string undoes;  // an undo's: the run it takes back, as its start line names it
  uint64_t lines = 0;  // grants, or for an undo flags taken back
  RunEnd end = RunEnd::kCutOff;
  std::string reason;                    // before "Halted!"
  uint64_t offset = 0;                   // of its start line
  TakenBack takenBack = TakenBack::kNo;  // a wendlo run's, by the undos after it
};

// How an undo's start line names a run: "MM/DD/YYYY - HH:MM:SS, flag A, age 18".
std::string RunName(const LoggedRun& run);

struct LogRuns {
  std::vector<LoggedRun> runs;
  uint64_t skipped = 0;  // lines that did not parse
  DosStatus failure;     // a read that failed
};

// Every run of the log, oldest first, with how each wendlo run was taken back.
LogRuns ReadRuns(Dos& dos, DosHandle handle);

// Calls grant(line) for every grant of the wendlo run that starts at `run.offset`, in
// log order; false after a failed read (in `failure`).
template <typename Grant>
bool ForEachGrant(Dos& dos, DosHandle handle, const LoggedRun& run, DosStatus& failure,
                  Grant&& grant);

// Internal, for ForEachGrant: one line of a run, after its start line. kEnd at its end
// (or another run's start), kGrant with `g` filled, kOther for anything else.
enum class RunLineKind : uint8_t { kEnd, kGrant, kOther };
RunLineKind ClassifyRunLine(std::string_view line, char flag, GrantLine& g);

template <typename Grant>
bool ForEachGrant(Dos& dos, DosHandle handle, const LoggedRun& run, DosStatus& failure,
                  Grant&& grant) {
  LineReader lines(dos, handle, run.offset);
  std::string line;
  uint64_t offset = 0;
  if (!lines.Next(line, offset)) {  // the start line
    failure = lines.failure;
    return failure.ok();
  }
  while (lines.Next(line, offset)) {
    GrantLine g;
    const RunLineKind kind = ClassifyRunLine(line, run.flag, g);
    if (kind == RunLineKind::kEnd) break;
    if (kind == RunLineKind::kGrant) grant(g);
  }
  failure = lines.failure;
  return failure.ok();
}

}  // namespace wendlo
