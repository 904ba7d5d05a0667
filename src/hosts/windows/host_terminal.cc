// Interrupt handlers and the presenter for standard output, on Windows. A console is
// drawn through its own cells (WriteConsoleOutputW), as every Windows console from XP on
// takes them, and wine's and Windows Terminal's too: no escape sequences, no code page
// or mode switched. Anything else gets the plain screens with CR LF line ends.
#include "platform/host_terminal.h"
#include "platform/dos.h"

#include "hosts/windows/console_events.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hosts/common/cell_presenter.h"
#include "hosts/common/host_io.h"
#include "hosts/common/presenters.h"
#include "platform/console.h"
#include "platform/interrupt.h"

namespace wendlo {
namespace {

// The console the run draws on: its program's screen is the 25 rows from the window's
// top row when the run started.
class WindowsConsole : public CellConsole {
 public:
  WindowsConsole(HANDLE out, SHORT origin) : out_(out), origin_(origin) {}

  bool WriteCells(int top, int left, int bottom, int right, const ConsoleCell* cells) override {
    const int width = right - left + 1, height = bottom - top + 1;
    info_.resize(static_cast<size_t>(width * height));
    for (size_t i = 0; i < info_.size(); ++i) {
      info_[i].Char.UnicodeChar = static_cast<WCHAR>(cells[i].character);
      info_[i].Attributes = cells[i].attribute;
    }
    SMALL_RECT region{static_cast<SHORT>(left), static_cast<SHORT>(origin_ + top),
                      static_cast<SHORT>(right), static_cast<SHORT>(origin_ + bottom)};
    return WriteConsoleOutputW(out_, info_.data(), COORD{static_cast<SHORT>(width), static_cast<SHORT>(height)},
                               COORD{0, 0}, &region) != 0;
  }

  bool SetCursor(int row, int column) override {
    return SetConsoleCursorPosition(out_, COORD{static_cast<SHORT>(column), static_cast<SHORT>(origin_ + row)}) != 0;
  }

  bool Bell() override {
    DWORD written = 0;
    return WriteConsoleW(out_, L"\a", 1, &written, nullptr) != 0;
  }

 private:
  HANDLE out_;
  SHORT origin_;
  std::vector<CHAR_INFO> info_;
};

WindowsConsole* console = nullptr;
HANDLE consoleOut = INVALID_HANDLE_VALUE;
WORD savedAttributes = 7;
CONSOLE_CURSOR_INFO savedCursor{};

// The console's own colours and cursor come back; the program's last screen stays, as
// on DOS, with the cursor where the program left it.
void RestoreConsole() {
  SetConsoleTextAttribute(consoleOut, savedAttributes);
  SetConsoleCursorInfo(consoleOut, &savedCursor);
}

// The console on standard output, made ready for an 80 x 25 screen, or null.
std::unique_ptr<Terminal> MakeConsoleTerminal(bool instantPauses) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (out == nullptr || out == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(out, &info)) return nullptr;
  const SHORT origin = info.srWindow.Top;
  // A buffer narrower or shorter than the screen grows for it (and stays so: a narrower
  // one would cut the last screen).
  const COORD needed{std::max<SHORT>(info.dwSize.X, kScreenColumns),
                     std::max<SHORT>(info.dwSize.Y, static_cast<SHORT>(origin + kScreenRows))};
  if (needed.X != info.dwSize.X || needed.Y != info.dwSize.Y) SetConsoleScreenBufferSize(out, needed);
  // The window stays at the top of the program's screen.
  SMALL_RECT window = info.srWindow;
  const SHORT height = static_cast<SHORT>(window.Bottom - window.Top);
  window.Top = origin;
  window.Bottom = static_cast<SHORT>(origin + height);
  SetConsoleWindowInfo(out, TRUE, &window);
  consoleOut = out;
  savedAttributes = info.wAttributes;
  GetConsoleCursorInfo(out, &savedCursor);
  std::atexit(RestoreConsole);
  console = new WindowsConsole(out, origin);  // lives as long as the process
  return MakeCellTerminal(*console, static_cast<uint8_t>(info.wAttributes & 0xFF), instantPauses, ColourWanted());
}

// Set by the run's end: the handler of a closed console window waits for it.
std::atomic<bool> runEnded{false};

}  // namespace

BOOL WINAPI HandleConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT: RequestInterrupt(InterruptCause::kInterrupt); return TRUE;
    // Ctrl-Break is an interrupt, as on DOS: 130.
    case CTRL_BREAK_EVENT: RequestInterrupt(InterruptCause::kInterrupt); return TRUE;
    case CTRL_CLOSE_EVENT:
      // Windows ends the process when this returns, and at the latest after 5 s: the
      // run is given up to 3 s to take the interrupt and write its ending.
      RequestInterrupt(InterruptCause::kHangup);
      for (int waited = 0; waited < 3000 && !runEnded.load(); waited += 10) Sleep(10);
      return TRUE;
    default: return FALSE;
  }
}

namespace {

// A missing standard handle gets the null device, as on POSIX: true when it was missing.
bool NullHandle(DWORD which, int fd, const char* mode) {
  const HANDLE h = GetStdHandle(which);
  if (h != nullptr && h != INVALID_HANDLE_VALUE) {
    // A handle that names nothing (a POSIX descriptor closed under wine) is missing too:
    // a write of nothing fails on it.
    SetLastError(NO_ERROR);
    const bool unknown = GetFileType(h) == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR;
    DWORD none = 0;
    const bool writable = which == STD_INPUT_HANDLE || WriteFile(h, "", 0, &none, nullptr) != 0;
    if (!unknown && writable) return false;
  }
  const HANDLE null = CreateFileA("NUL", which == STD_INPUT_HANDLE ? GENERIC_READ : GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (null == INVALID_HANDLE_VALUE) return true;
  SetStdHandle(which, null);
  // The C library's streams too, for the last words on standard error.
  FILE* stream = fd == 0 ? stdin : fd == 1 ? stdout : stderr;
  (void)!std::freopen("NUL", mode, stream);
  return true;
}

}  // namespace

int SecureStandardHandles() {
  int closed = 0;
  if (NullHandle(STD_INPUT_HANDLE, 0, "r")) closed |= 1;
  if (NullHandle(STD_OUTPUT_HANDLE, 1, "w")) closed |= 2;
  if (NullHandle(STD_ERROR_HANDLE, 2, "w")) closed |= 4;
  return closed;
}

void NoteRunEnded() { runEnded.store(true); }

namespace {

// What wine tells of a handle it made from a POSIX descriptor (a standard handle the
// shell redirected), which it knows no volume for: GetFileInformationByHandle fails on
// it, but the file's index (GetFileInformationByHandleEx, Windows 8 and later, looked up
// so that the program still starts on XP), length and times are there.
struct IndexAndState {
  FILE_ID_INFO id{};
  FILETIME created{}, written{};
  LARGE_INTEGER length{};
};

bool IndexAndStateOf(HANDLE h, IndexAndState& state) {
  using Query = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
  static const auto query = reinterpret_cast<Query>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetFileInformationByHandleEx")));
  return query != nullptr && query(h, FileIdInfo, &state.id, sizeof state.id) &&
         GetFileTime(h, &state.created, nullptr, &state.written) && GetFileSizeEx(h, &state.length);
}

// Whether two handles are of one file: the same volume serial number and file index.
// Where the volume cannot be told (wine's handle above), the same file index, length and
// times.
bool SameFile(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION x{}, y{};
  if (GetFileInformationByHandle(a, &x) && GetFileInformationByHandle(b, &y)) {
    return x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
           x.nFileIndexLow == y.nFileIndexLow;
  }
  IndexAndState p, q;
  if (!IndexAndStateOf(a, p) || !IndexAndStateOf(b, q)) return false;
  const bool volumes = p.id.VolumeSerialNumber == 0 || q.id.VolumeSerialNumber == 0 ||
                       p.id.VolumeSerialNumber == q.id.VolumeSerialNumber;
  return volumes && std::memcmp(&p.id.FileId, &q.id.FileId, sizeof p.id.FileId) == 0 &&
         CompareFileTime(&p.created, &q.created) == 0 && CompareFileTime(&p.written, &q.written) == 0 &&
         p.length.QuadPart == q.length.QuadPart;
}

}  // namespace

// The file system finds a name whatever its case.
bool StandardHandleIsFile(int handle, const char* name) {
  const HANDLE out = GetStdHandle(handle == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE || GetFileType(out) != FILE_TYPE_DISK) return false;
  const HANDLE f = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  const bool same = SameFile(out, f);
  CloseHandle(f);
  return same;
}

void DetachStandardHandlesFrom(const char* first, const char* second) {
  for (const int handle : {1, 2}) {
    if (!StandardHandleIsFile(handle, first) && !StandardHandleIsFile(handle, second)) continue;
    const DWORD which = handle == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
    const HANDLE null = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (null != INVALID_HANDLE_VALUE) SetStdHandle(which, null);
    if (handle == 2) (void)!std::freopen("NUL", "w", stderr);
  }
}

void InstallInterruptHandlers() { SetConsoleCtrlHandler(HandleConsoleEvent, TRUE); }

// A Windows console has no terminal stop.
void WatchTerminalStops(Terminal&, Console&) {}

void SetBinaryOutput() { _setmode(_fileno(stdout), _O_BINARY); }

void NoMemoryAtAll() {
  std::fputs("wendlo: runtime error 8 at Memory: out of memory; exit 8: out of memory\n", stderr);
  std::_Exit(kNotEnoughMemory);
}

void WriteDiagnostic(const std::string& line) {
  // After the screen was given up, a console is not written to (it cannot be asked
  // whether a write would wait); a file or a pipe, where a scheduler keeps the line, is.
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (HostOutputLost() && (err == nullptr || err == INVALID_HANDLE_VALUE || GetFileType(err) == FILE_TYPE_CHAR)) {
    return;
  }
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

std::unique_ptr<Terminal> MakeHostTerminal(bool instantPauses) {
  if (auto cells = MakeConsoleTerminal(instantPauses)) return cells;
  // Redirected: nobody looks at the screen while it stands, so it does not wait.
  return MakePlainTerminal(1, true, true);
}

std::FILE* CompanionOutput() { return stdout; }

bool CompanionOutputWritten() { return std::fflush(stdout) == 0 && std::ferror(stdout) == 0; }

}  // namespace wendlo
