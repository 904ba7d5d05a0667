// Output, sleep and a clock for the presenters, on Windows.
#include "platform/host_io.h"

#include <windows.h>

#include "platform/interrupt.h"
#include "platform/stop.h"

namespace wendlo {
namespace {

HANDLE Output(int fd) {
  return fd == 1 ? GetStdHandle(STD_OUTPUT_HANDLE)
         : fd == 2 ? GetStdHandle(STD_ERROR_HANDLE)
                   : INVALID_HANDLE_VALUE;
}

}  // namespace

void HostWrite(int fd, const std::string& bytes) {
  const HANDLE out = Output(fd);
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD n = 0;
    if (!WriteFile(out, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &n, nullptr) ||
        n == 0) {
      StopWithError(RuntimeError{29, "Console.Write", "standard output", "write",
                                 "error " + std::to_string(GetLastError())});
    }
    done += n;
  }
}

void HostSleep(int milliseconds) {
  // In slices, so that Ctrl-C cuts a pause short.
  for (int slept = 0; slept < milliseconds && PendingInterrupt() == 0; slept += 10) {
    Sleep(static_cast<DWORD>(milliseconds - slept < 10 ? milliseconds - slept : 10));
  }
}

long long HostMilliseconds() { return static_cast<long long>(GetTickCount64()); }

}  // namespace wendlo
