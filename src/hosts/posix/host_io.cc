// Output, sleep and a clock for the presenters, on POSIX.
#include "platform/host_io.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/interrupt.h"
#include "platform/stop.h"

namespace wendlo {

void HostWrite(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, 100);
        continue;
      }
      StopWithError(RuntimeError{29, "Console.Write", "standard output", "write", std::strerror(errno)});
    }
    done += static_cast<size_t>(n);
  }
}

void HostSleep(int milliseconds) {
  timespec left{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    if (PendingInterrupt() != 0) break;
  }
}

long long HostMilliseconds() {
  // The coarse clock is a few milliseconds behind at most, and costs next to nothing.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace wendlo
