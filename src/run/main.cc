// wendlo: gives a board's users an AR flag once they reach an age.
#include <new>
#include <string>

#include "platform/console.h"
#include "platform/host_dos.h"
#include "platform/host_terminal.h"
#include "platform/stop.h"
#include "run/command_line.h"
#include "run/run_sequence.h"

namespace {

int Main(int argc, char** argv) {
  using namespace wendlo;
  // Before any file is opened: no file of the run may take the place of a standard
  // handle, where the screen or a diagnostic would be written over it.
  SecureStandardHandles();
  const std::string logName = std::string(Identity::ShortName) + ".LOG";
  DetachStandardHandlesFrom("USER.LST", logName.c_str());
  InstallInterruptHandlers();
  const auto dos = MakeHostDos();
  const auto terminal = MakeHostTerminal(false);
  Console console;
  InitConsole(console, *terminal);
  WatchTerminalStops(*terminal, console);
  RunState run(console, *dos);
  RunEnding ending;
  const int exitCode = RunProgram(run, CommandTail(argc, argv), ending);
  NoteRunEnded();
  if (!run.notice.empty()) WriteDiagnostic("wendlo: " + run.notice);
  if (dos->LocksUnavailable()) {
    WriteDiagnostic("wendlo: the file system cannot lock files; worked without locks, as without SHARE");
  }
  if (dos->StoresUnmapped()) WriteDiagnostic("wendlo: " + std::string(kUnmappedNotice));
  if (ending.failure.code != 0) WriteDiagnostic(RuntimeErrorDiagnostic(ending.failure));
  if (ending.cause != InterruptCause::kNone) {
    std::string reason = InterruptReason(ending.cause);
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
    WriteDiagnostic("wendlo: " + reason);
  }
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  wendlo::KeepMemoryReserve(wendlo::NoMemoryAtAll);
  try {
    return Main(argc, argv);
  } catch (const std::bad_alloc&) {
    // Before the run's own landing (or after it): the same error, without its screen.
    wendlo::WriteDiagnostic("wendlo: runtime error 8 at Memory: allocate: out of memory");
    return 8;
  }
}
