// Output, sleep and a clock for the presenters, on POSIX.
#include "hosts/common/host_io.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "hosts/posix/system_calls.h"
#include "hosts/posix/terminal_stop.h"
#include "platform/interrupt.h"
#include "platform/stop.h"

namespace wendlo {

namespace {

bool lost = false;

// Output is given up: an interrupt request ends the run from here.
[[noreturn]] void GiveUp(int error) {
  lost = true;
  TakeInterrupt(InterruptPoint::kTerminalWrite);
  StopWithError(RuntimeError{29, "Console.Write", "standard output", "write", std::strerror(error)});
}

// After a hangup the terminal's writes fail; the hangup's signal may be a moment behind.
bool AwaitInterrupt(int milliseconds) {
  for (int waited = 0; waited < milliseconds && !InterruptPending(); waited += 10) {
    const timespec slice{0, 10 * 1000 * 1000};
    nanosleep(&slice, nullptr);
  }
  return InterruptPending();
}

}  // namespace

bool HostOutputLost() { return lost; }

void HostWrite(int fd, const std::string& bytes) {
  if (lost) {
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, 0) == 1 && (p.revents & POLLOUT) != 0) {
      (void)!HostSystemCalls().write(fd, bytes.data(), bytes.size());
    }
    return;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = HostSystemCalls().write(fd, bytes.data() + done, bytes.size() - done);
    if (n >= 0) {
      done += static_cast<size_t>(n);
      // A write cut short by a signal: the terminal was blocked (stopped) meanwhile.
      if (done < bytes.size() && InterruptPending()) GiveUp(EINTR);
      continue;
    }
    const int error = errno;
    if (error == EINTR) {
      if (InterruptPending()) GiveUp(error);
      // A background run writing to its terminal is stopped until it is in front.
      SuspendIfStopRequested();
      continue;
    }
    if (error == EAGAIN) {
      if (InterruptPending()) GiveUp(error);
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 100);
      continue;
    }
    if (error == EIO) AwaitInterrupt(200);  // a terminal that hung up
    GiveUp(error);
  }
}

void HostSleep(int milliseconds) {
  timespec left{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    if (InterruptPending()) break;
    // A pause that a terminal stop cut short is not resumed.
    if (SuspendIfStopRequested()) break;
  }
}

long long HostMilliseconds() {
  // The coarse clock is a few milliseconds behind at most, and costs next to nothing.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace wendlo
