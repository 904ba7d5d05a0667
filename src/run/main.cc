// wendlo: gives a board's users an AR flag once they reach an age.
#include <cstdio>

#include "platform/console.h"
#include "platform/halt.h"
#include "platform/host_dos.h"
#include "platform/interrupt.h"
#include "platform/terminal.h"
#include "run/command_line.h"
#include "run/run_sequence.h"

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
  try {
    terminal->Finish(console);
  } catch (const RuntimeError&) {
    // Standard output is gone; the exit code and the line below still tell.
  }
  if (ending.failure.code != 0) {
    std::fprintf(stderr, "%s\n", RuntimeErrorDiagnostic(ending.failure).c_str());
  }
  if (ending.signal != 0) std::fprintf(stderr, "wendlo: interrupted by signal %d\n", ending.signal);
  return exitCode;
}
