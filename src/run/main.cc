// wendlo: gives a board's users an AR flag once they reach an age.
#include <cstdio>
#include <utility>

#include "platform/console.h"
#include "platform/host_dos.h"
#include "platform/host_terminal.h"
#include "platform/stop.h"
#include "run/command_line.h"
#include "run/run_sequence.h"

namespace {

void FinishTerminal(void* context) {
  auto* call = static_cast<std::pair<wendlo::Terminal*, wendlo::Console*>*>(context);
  call->first->Finish(*call->second);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace wendlo;
  InstallInterruptHandlers();
  const auto dos = MakeHostDos();
  const auto terminal = MakeHostTerminal(false);
  Console console;
  InitConsole(console, *terminal);
  RunState run(console, *dos);
  RunEnding ending;
  const int exitCode = RunProgram(run, CommandTail(argc, argv), ending);
  // Standard output may be gone; the exit code and the lines below still tell.
  std::pair<Terminal*, Console*> finish{terminal.get(), &console};
  Stop lost;
  RunGuarded(FinishTerminal, &finish, lost);
  if (ending.failure.code != 0) {
    std::fprintf(stderr, "%s\n", RuntimeErrorDiagnostic(ending.failure).c_str());
  }
  if (ending.signal != 0) std::fprintf(stderr, "wendlo: interrupted by signal %d\n", ending.signal);
  return exitCode;
}
