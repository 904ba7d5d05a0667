// Interrupt handlers and the presenter for standard output, on POSIX.
#include "platform/host_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/host_io.h"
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

void SecureStandardHandles() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one.
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) close(opened);
  }
}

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

void WriteDiagnostic(const std::string& line) {
  const std::string text = line + "\n";
  if (HostOutputLost()) {
    pollfd p{2, POLLOUT, 0};
    if (poll(&p, 1, 0) != 1 || (p.revents & POLLOUT) == 0) return;
  }
  (void)!write(2, text.data(), text.size());
}

std::unique_ptr<Terminal> MakeHostTerminal(bool instantPauses) {
  if (IsSmartTerminal()) return MakeSmartTerminal(1, instantPauses);
  return MakePlainTerminal(1, instantPauses);
}

}  // namespace wendlo
