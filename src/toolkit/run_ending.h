// How a run of wendlo or of wendlo-undo ends after a stop, and its last words: one
// ending for both, the program's name a parameter.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "platform/interrupt.h"
#include "platform/stop.h"
#include "toolkit/activity_log.h"

namespace wendlo {

// How a run that did not complete ended, for the program's last words on standard error.
struct RunEnding {
  RuntimeError failure;  // code 0 unless a runtime error ended the run
  InterruptCause cause = InterruptCause::kNone;  // the interrupt that ended it
#if !defined(WENDLO_SMALL_MEMORY)
  std::string alert;  // the alert of an orderly stop that gave its words (StopAlerted)
#endif
};

// After a stop, once every record the program held is let go (and whatever the program
// shows of a runtime error is shown): the stop noted in `ending`, the log told with its
// reason and "Halted!" if it is open (not when the log is what failed; an orderly stop
// only with an `orderlyReason`), and the exit code. A failure of the log's last lines is
// kept when none came before it.
int EndStoppedRun(Dos& dos, LogFile& log, const Stop& stop, std::string_view orderlyReason,
                  RunEnding& ending);

// The lines for standard error: the runtime error's diagnostic and the interrupt's
// reason, each after "`program`: ".
std::vector<std::string> LastWords(std::string_view program, const RunEnding& ending);

#if !defined(WENDLO_SMALL_MEMORY)
// What an exit code other than 0 tells, in a few words: "an orderly stop", "DOS error 5,
// access denied", "a short read", "an interrupt", ...
std::string ExitCodeMeaning(int exitCode);
// The one line for standard error of a run that ended with `exitCode`, not 0: "`program`:
// " and why, then the exit code and its meaning. Why is the alert's words (with
// `notice`, what the operator should know beyond the screen, after it), the runtime
// error's diagnostic, the interrupt's reason; `notice` alone when nothing else tells.
std::string FailureLine(std::string_view program, const RunEnding& ending, std::string_view notice,
                        int exitCode);
#endif

}  // namespace wendlo
