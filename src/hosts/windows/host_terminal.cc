// Interrupt handlers and the presenter for standard output, on Windows. A real console
// is put in virtual-terminal mode with UTF-8 output, as the smart presenter needs, and
// given back as it was at exit; anything else gets the plain screens.
#include "hosts/common/presenters.h"
#include "platform/host_terminal.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "hosts/common/host_io.h"
#include "platform/interrupt.h"

namespace wendlo {
namespace {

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
    case CTRL_C_EVENT: RequestInterrupt(InterruptCause::kInterrupt); return TRUE;
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT: RequestInterrupt(InterruptCause::kTermination); return TRUE;
    default: return FALSE;
  }
}

}  // namespace

// A missing standard handle on Windows is a null one that no file takes the place of:
// writes to it fail as console write faults.
void SecureStandardHandles() {}

// The same file is the same volume serial number and file index.
void DetachStandardHandlesFrom(const char* first, const char* second) {
  const struct {
    DWORD which;
    FILE* stream;
  } handles[] = {{STD_OUTPUT_HANDLE, stdout}, {STD_ERROR_HANDLE, stderr}};
  for (const auto& h : handles) {
    const HANDLE out = GetStdHandle(h.which);
    BY_HANDLE_FILE_INFORMATION outInfo{};
    if (out == nullptr || out == INVALID_HANDLE_VALUE || GetFileType(out) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(out, &outInfo)) {
      continue;
    }
    bool same = false;
    for (const char* name : {first, second}) {
      const HANDLE f = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (f == INVALID_HANDLE_VALUE) continue;
      BY_HANDLE_FILE_INFORMATION info{};
      if (GetFileInformationByHandle(f, &info) &&
          info.dwVolumeSerialNumber == outInfo.dwVolumeSerialNumber &&
          info.nFileIndexHigh == outInfo.nFileIndexHigh && info.nFileIndexLow == outInfo.nFileIndexLow) {
        same = true;
      }
      CloseHandle(f);
    }
    if (!same) continue;
    const HANDLE null = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (null != INVALID_HANDLE_VALUE) SetStdHandle(h.which, null);
    if (h.stream == stderr) (void)!std::freopen("NUL", "w", stderr);
  }
}

void InstallInterruptHandlers() { SetConsoleCtrlHandler(NoteInterrupt, TRUE); }

// A Windows console has no terminal stop.
void WatchTerminalStops(Terminal&, const Console&) {}

void SetBinaryOutput() { _setmode(_fileno(stdout), _O_BINARY); }

void WriteDiagnostic(const std::string& line) {
  if (HostOutputLost()) return;
  std::fprintf(stderr, "%s\n", line.c_str());
}

std::unique_ptr<Terminal> MakeHostTerminal(bool instantPauses) {
  if (MakeSmartConsole()) return MakeSmartTerminal(1, instantPauses);
  return MakePlainTerminal(1, instantPauses);
}

}  // namespace wendlo
