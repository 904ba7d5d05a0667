// Interrupt handlers and the presenter for standard output, on POSIX.
#include "platform/host_terminal.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/interrupt.h"

namespace wendlo {
namespace {

extern "C" void NoteInterrupt(int signal) { RequestInterrupt(signal); }

bool IsSmartTerminal() {
  if (isatty(1) == 0) return false;
  const char* term = std::getenv("TERM");
  return term != nullptr && term[0] != '\0' && std::strcmp(term, "dumb") != 0;
}

}  // namespace

void InstallInterruptHandlers() {
  struct sigaction action {};
  action.sa_handler = NoteInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a pause is cut short
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

std::unique_ptr<Terminal> MakeHostTerminal(bool instantPauses) {
  if (IsSmartTerminal()) return MakeSmartTerminal(1, instantPauses);
  return MakePlainTerminal(1, instantPauses);
}

}  // namespace wendlo
