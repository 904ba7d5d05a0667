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

}  // namespace wendlo
