// The run from start to end, in its fixed order, and the small operations only it uses.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/halt.h"
#include "run/run_state.h"

namespace wendlo {

// The whole run. Returns after a complete pass; an orderly stop raises OrderlyStop, an
// input/output failure raises RuntimeError.
void RunSequence(RunState& run, std::string_view commandTail);

void ShowBanner(RunState& run);
// The title line and, under it, the rule of 79 in light magenta, the cursor left at its
// end; the banner and the pass's repaint both start with them.
void WriteTitleLine(RunState& run);
// Turns the words of the command tail into GrantFlag and MinimumAge, or shows the alert
// of the first check that fails and stops.
void ValidateCommandLine(RunState& run, std::string_view commandTail);
// True when the file can be opened for reading and writing in the current open mode
// right now; shows nothing and never ends the run.
bool FileExists(RunState& run, std::string_view name);
[[noreturn]] void HaltMissingFile(RunState& run, std::string_view name);

// How a run that did not complete ended, for the program's last words on standard error.
struct RunEnding {
  RuntimeError failure;  // code 0 unless a runtime error ended the run
  int signal = 0;        // the interrupt that ended it, or 0
};

// The run as the program runs it: the sequence, then the report of how it ended on the
// console. Returns the exit code.
int RunProgram(RunState& run, std::string_view commandTail, RunEnding& ending);

}  // namespace wendlo
