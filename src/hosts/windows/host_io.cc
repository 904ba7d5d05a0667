// Output, sleep and a clock for the presenters, on Windows.
#include "hosts/common/host_io.h"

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


bool lost = false;

}  // namespace

bool HostOutputLost() { return lost; }

void HostWrite(int fd, const std::string& bytes) {
  const HANDLE out = Output(fd);
  if (lost) return;  // a console cannot be asked whether it would block
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD n = 0;
    if (!WriteFile(out, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &n, nullptr) ||
        n == 0) {
      const DWORD error = GetLastError();
      lost = true;
      TakeInterrupt(InterruptPoint::kTerminalWrite);
      StopWithError(RuntimeError{29, "Console.Write", "standard output", "write",
                                 "error " + std::to_string(error)});
    }
    done += n;
    if (done < bytes.size() && InterruptPending()) {
      lost = true;
      TakeInterrupt(InterruptPoint::kTerminalWrite);
    }
  }
}

void HostSleep(int milliseconds) {
  // In slices, so that Ctrl-C cuts a pause short; measured by the clock, as Sleep may
  // sleep longer than asked.
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(milliseconds);
  for (ULONGLONG now = GetTickCount64(); now < deadline && !InterruptPending();
       now = GetTickCount64()) {
    const ULONGLONG left = deadline - now;
    Sleep(static_cast<DWORD>(left < 10 ? left : 10));
  }
}

long long HostMilliseconds() { return static_cast<long long>(GetTickCount64()); }

}  // namespace wendlo
