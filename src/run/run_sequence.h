// The run from start to end, in its fixed order, and the small operations only it uses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/stop.h"
#include "run/run_state.h"
#include "toolkit/run_ending.h"

namespace wendlo {

// The whole run. Returns after a complete pass; an orderly stop, an input/output failure
// and an interrupt are raised as stops.
void RunSequence(RunState& run, std::string_view commandTail);

// Turns the words of the command tail into the arguments, or shows the alert of the
// first check that fails, ends the log and stops.
Arguments ValidateCommandLine(Console& console, Dos& dos, LogFile& log,
                              std::string_view commandTail);
// True when the file can be opened for reading and writing in `mode` right now; shows
// nothing and never ends the run. Why a file that is there was not taken (a name the host
// refused for safety, an open or a close that failed) is told in `refusal`, and the DOS
// error of a failed open in `failure`, when given.
bool FileExists(Dos& dos, uint8_t mode, std::string_view name, std::string* refusal = nullptr,
                int* failure = nullptr);
[[noreturn]] void HaltMissingFile(Console& console, Dos& dos, LogFile& log,
                                  std::string_view name);

// The run as the program runs it: the sequence, with the landing for its stops, then
// the ending: the report on the console, the log's last lines, the exit code.
int RunProgram(RunState& run, std::string_view commandTail, RunEnding& ending);

}  // namespace wendlo
