// The host's terminal and interrupts on POSIX.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/halt.h"
#include "platform/host_io.h"
#include "platform/interrupt.h"
#include "platform/terminal.h"

namespace wendlo {
namespace {

extern "C" void NoteInterrupt(int signal) { RequestInterrupt(signal); }

// A pipe or file on standard output is refused before TERM is looked at; an unset or empty TERM
// counts the same as "dumb".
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
  // With the signal ignored, writing to a closed pipe fails with EPIPE, which HostWrite can raise
  // as a runtime error instead of the process being killed.
  std::signal(SIGPIPE, SIG_IGN);
}

void HostWrite(int fd, const std::string& bytes) {
  size_t done = 0;
  // A write may take only part of the bytes, so each round goes on from `done`; an empty string
  // makes no call.
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A full non-blocking output is waited on for up to 100 ms, then tried again whatever poll
      // answered.
      if (errno == EAGAIN) {
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, 100);
        continue;
      }
      throw RuntimeError{29, "Console.Write", "standard output", "write", std::strerror(errno)};
    }
    done += static_cast<size_t>(n);
  }
}

void HostSleep(int milliseconds) {
  // The nanoseconds must stay below one second: 1250 ms becomes 1 s and 250000000 ns.
  timespec left{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  // nanosleep leaves the unslept time in `left`, so a signal that made no request only resumes the
  // rest of the pause.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    if (PendingInterrupt() != 0) break;
  }
  TakeInterrupt();
}

long long HostMilliseconds() {
  // The coarse clock is a few milliseconds behind at most, and costs next to nothing.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::unique_ptr<Terminal> MakeHostTerminal(bool instantPauses) {
  if (IsSmartTerminal()) return MakeSmartTerminal(1, instantPauses);
  return MakePlainTerminal(1, instantPauses);
}

}  // namespace wendlo
