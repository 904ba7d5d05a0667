// The host's terminal and interrupts on Windows. A real console is put in virtual-
// terminal mode with UTF-8 output, as the smart presenter needs, and given back as it
// was at exit; anything else gets the plain screens.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/halt.h"
#include "platform/host_io.h"
#include "platform/interrupt.h"
#include "platform/terminal.h"

namespace wendlo {
namespace {

HANDLE Output(int fd) {
  return fd == 1 ? GetStdHandle(STD_OUTPUT_HANDLE)
         : fd == 2 ? GetStdHandle(STD_ERROR_HANDLE)
                   : INVALID_HANDLE_VALUE;
}

DWORD savedMode = 0;
UINT savedCodePage = 0;

void RestoreConsole() {
  SetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), savedMode);
  SetConsoleOutputCP(savedCodePage);
}

// True when standard output is a console that takes escape sequences now.
bool MakeSmartConsole() {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (out == INVALID_HANDLE_VALUE || !GetConsoleMode(out, &mode)) return false;
  if (!SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING | ENABLE_PROCESSED_OUTPUT)) {
    return false;
  }
  savedMode = mode;
  savedCodePage = GetConsoleOutputCP();
  SetConsoleOutputCP(CP_UTF8);
  std::atexit(RestoreConsole);
  return true;
}

BOOL WINAPI NoteInterrupt(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT: RequestInterrupt(2); return TRUE;         // as SIGINT
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT: RequestInterrupt(15); return TRUE;    // as SIGTERM
    default: return FALSE;
  }
}

}  // namespace

void InstallInterruptHandlers() { SetConsoleCtrlHandler(NoteInterrupt, TRUE); }

void HostWrite(int fd, const std::string& bytes) {
  const HANDLE out = Output(fd);
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD n = 0;
    if (!WriteFile(out, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &n, nullptr) ||
        n == 0) {
      throw RuntimeError{29, "Console.Write", "standard output", "write",
                         "error " + std::to_string(GetLastError())};
    }
    done += n;
  }
}

void HostSleep(int milliseconds) {
  // In slices, so that Ctrl-C cuts a pause short.
  for (int slept = 0; slept < milliseconds && PendingInterrupt() == 0; slept += 10) {
    Sleep(static_cast<DWORD>(milliseconds - slept < 10 ? milliseconds - slept : 10));
  }
  TakeInterrupt();
}

long long HostMilliseconds() { return static_cast<long long>(GetTickCount64()); }

std::unique_ptr<Terminal> MakeHostTerminal(bool instantPauses) {
  if (MakeSmartConsole()) return MakeSmartTerminal(1, instantPauses);
  return MakePlainTerminal(1, instantPauses);
}

}  // namespace wendlo
