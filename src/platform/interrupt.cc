#include "platform/interrupt.h"

#include <csignal>

#include "platform/halt.h"

namespace wendlo {
namespace {

volatile std::sig_atomic_t pending = 0;

extern "C" void NoteInterrupt(int signal) { pending = signal; }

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

int PendingInterrupt() { return pending; }

void TakeInterrupt() {
  if (pending != 0) throw Interrupted{pending};
}

void RequestInterrupt(int signal) { pending = signal; }

void ClearInterrupt() { pending = 0; }

}  // namespace wendlo
