// wendlo-undo: takes back exactly what one run gave, from its log.
//
//   wendlo-undo                  the runs in WENDLO.LOG, oldest first (read-only)
//   wendlo-undo N|last|STAMP     what taking run N back would do, grant by grant
//   wendlo-undo ... --log FILE   reads (and with --apply writes) FILE, a rotated log
//   wendlo-undo ... --apply      does it: for each grant the run logged, in log order,
//                                the record locked alone, and its flag's bit cleared
//                                when the record still has the logged user name and
//                                the flag; each followed at once by its log line
//
// Only grants a run logged are ever touched, one bit each; nothing else in the file
// changes. The undo opens WENDLO.LOG as the run does (a run and an undo in one
// directory exclude each other) and never creates it.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "board/identity.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/stop.h"
#include "toolkit/run_ending.h"

namespace wendlo {

inline constexpr std::string_view kDefaultLogName = kLogFileName;

struct UndoOptions {
  std::string run;  // empty: list the runs; "last", a run's number, or its start stamp
  bool apply = false;
  bool csv = false;
  std::string log{kDefaultLogName};  // the log read and written: a rotated one by --log
};

// Reads the command line; false with `error` set when it is not one.
bool ParseUndoOptions(const std::vector<std::string_view>& args, UndoOptions& options,
                      std::string& error);

// Lists, shows or applies. Reports go to `out`, a failure's one line to `err`; the
// console only takes what the log's opening shows. Returns the exit code: 0 done (also
// when nothing was left to take back), 1 a bad command line, no such run or one that
// cannot be taken back, the DOS error of an input/output failure, 100 or 101 for a short
// transfer, 129 to 143 for an interrupt.
int RunUndo(Dos& dos, Console& console, const UndoOptions& options, std::FILE* out, std::FILE* err,
            RunEnding& ending);

}  // namespace wendlo
