// Interrupt handlers and the presenter for standard output, on POSIX.
#include "hosts/common/presenters.h"
#include "platform/host_terminal.h"
#include "platform/console.h"
#include "platform/dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include <atomic>
#include <string>

#include "hosts/posix/host_names.h"
#include "hosts/posix/system_calls.h"
#include "hosts/posix/terminal_stop.h"
#include "hosts/common/host_io.h"
#include "platform/interrupt.h"
#include "platform/stop.h"

namespace wendlo {
namespace {

// The exit codes of the interrupt table are 128 plus these numbers (a real-time signal's
// cause carries its own).
static_assert(SIGHUP == 1 && SIGINT == 2 && SIGQUIT == 3 && SIGTERM == 15 && SIGUSR1 == 10 &&
              SIGUSR2 == 12 && SIGALRM == 14 && SIGXCPU == 24 && SIGVTALRM == 26 && SIGPROF == 27 &&
              SIGSTKFLT == 16 && SIGIO == 29 && SIGPOLL == SIGIO && SIGPWR == 30);

// SIGRTMIN, which the C library works out at run time, as it was when the handlers were
// installed.
int firstRealTime = 0;

InterruptCause CauseOf(int signal) {
  if (firstRealTime != 0 && signal >= firstRealTime) {
    return RealTimeSignal(signal, signal - firstRealTime);
  }
  switch (signal) {
    case SIGHUP: return InterruptCause::kHangup;
    case SIGINT: return InterruptCause::kInterrupt;
    case SIGQUIT: return InterruptCause::kQuit;
    case SIGXCPU: return InterruptCause::kCpuLimit;
    case SIGUSR1: return InterruptCause::kUserSignal1;
    case SIGUSR2: return InterruptCause::kUserSignal2;
    case SIGALRM: return InterruptCause::kAlarm;
    case SIGVTALRM: return InterruptCause::kVirtualAlarm;
    case SIGPROF: return InterruptCause::kProfiling;
    case SIGSTKFLT: return InterruptCause::kStackFault;
    case SIGIO: return InterruptCause::kPollable;
    case SIGPWR: return InterruptCause::kPowerFailure;
    default: return InterruptCause::kTermination;
  }
}

extern "C" void NoteInterrupt(int signal) { RequestInterrupt(CauseOf(signal)); }

// The terminal stop asked for and not yet taken, or 0.
std::atomic<int> stopRequested{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void NoteStop(int signal) { stopRequested.store(signal, std::memory_order_relaxed); }

Terminal* watchedTerminal = nullptr;
Console* watchedConsole = nullptr;
bool suspended = false;

// Installs `handler` for `signal` unless the signal was ignored when the program
// started: what started it (nohup, a script's background job) decided so.
void Handle(int signal, void (*handler)(int)) {
  struct sigaction old {};
  if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a pause is cut short
  sigaction(signal, &action, nullptr);
}

// At every interrupt point but the end of a lock wait (the record may be locked by then).
void PollStops(InterruptPoint point) {
  if (point != InterruptPoint::kLockWait) SuspendIfStopRequested();
}

bool IsSmartTerminal() {
  if (isatty(1) == 0) return false;
  const char* term = std::getenv("TERM");
  return term != nullptr && term[0] != '\0' && std::strcmp(term, "dumb") != 0;
}

}  // namespace

int SecureStandardHandles() {
  SystemCalls& sys = HostSystemCalls();
  int closed = 0;
  for (int fd = 0; fd <= 2; ++fd) {
    if (sys.fileFlags(fd, F_GETFD, 0) != -1 || errno != EBADF) continue;
    closed |= 1 << fd;
    // The lowest free descriptor is this one.
    const int opened = sys.open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    if (opened >= 0 && opened != fd) sys.close(opened);
  }
  return closed;
}

// The name as the file services find it (HostName).
bool StandardHandleIsFile(int handle, const char* name) {
  SystemCalls& sys = HostSystemCalls();
  struct stat out;
  if (sys.fstat(handle, &out) != 0 || !S_ISREG(out.st_mode)) return false;
  struct stat st;
  if (sys.stat(HostName(name).c_str(), &st) != 0) return false;
  return st.st_dev == out.st_dev && st.st_ino == out.st_ino;
}

void DetachStandardHandlesFrom(const char* first, const char* second) {
  SystemCalls& sys = HostSystemCalls();
  for (int fd = 1; fd <= 2; ++fd) {
    if (!StandardHandleIsFile(fd, first) && !StandardHandleIsFile(fd, second)) continue;
    const int null = sys.open("/dev/null", O_WRONLY | O_CLOEXEC, 0);
    if (null >= 0) {
      sys.dup2(null, fd);
      sys.close(null);
    }
  }
}

void InstallInterruptHandlers() {
  // Every signal whose default would end the run at a moment of its own choosing: taken
  // at the next interrupt point, the grant in flight finished and logged. Not the
  // synchronous faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS), which the
  // sanitizers and the fuzzer rely on, nor SIGABRT, which is the program's own abort.
  for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGXCPU, SIGUSR1, SIGUSR2, SIGALRM,
                           SIGVTALRM, SIGPROF, SIGSTKFLT, SIGIO, SIGPWR}) {
    Handle(signal, NoteInterrupt);
  }
  // The real-time signals the C library leaves to programs (glibc keeps two below
  // SIGRTMIN for its threads). One that cannot be caught here (an emulator may keep some
  // for itself) stays as it was.
  firstRealTime = SIGRTMIN;
  for (int signal = firstRealTime; signal <= SIGRTMAX; ++signal) Handle(signal, NoteInterrupt);
  for (const int signal : {SIGTSTP, SIGTTIN, SIGTTOU}) Handle(signal, NoteStop);
  SetInterruptPoll(PollStops);
  std::signal(SIGPIPE, SIG_IGN);
  // A file-size limit makes the write that passes it fail, as a full disk does, instead
  // of killing the run between a grant and its log line.
  std::signal(SIGXFSZ, SIG_IGN);
}

void WatchTerminalStops(Terminal& terminal, Console& console) {
  watchedTerminal = &terminal;
  watchedConsole = &console;
}

bool SuspendIfStopRequested() {
  if (suspended) return false;  // the terminal's own writes while leaving or coming back
  const int signal = stopRequested.exchange(0, std::memory_order_relaxed);
  if (signal == 0) return false;
  suspended = true;
  Stop ignored;
  // A background run that stopped for touching the terminal must not touch it again.
  if (signal == SIGTSTP && watchedTerminal != nullptr) {
    Guarded(ignored, [] {
      SettleDeferred(*watchedConsole);
      watchedTerminal->Suspend(*watchedConsole);
    });
  }
  // The stop itself is the signal's default action, so that the shell sees the job
  // stopped as it asked.
  struct sigaction stop {}, handler {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(signal, &stop, &handler);
  raise(signal);
  // Continued.
  sigaction(signal, &handler, nullptr);
  suspended = false;
  if (watchedTerminal != nullptr) {
    SettleDeferred(*watchedConsole);
    watchedTerminal->Resume(*watchedConsole);
  }
  return true;
}

void SetBinaryOutput() {}

namespace {

bool companionWriteFailed = false;

// Writes all of `size` bytes to standard output: waits while a non-blocking pipe is full,
// goes on after a signal; a failure is kept, and told to the stream as an error.
ssize_t WriteCompanionOutput(void*, const char* bytes, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = HostSystemCalls().write(STDOUT_FILENO, bytes + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd out{STDOUT_FILENO, POLLOUT, 0};
      (void)poll(&out, 1, -1);
      continue;
    }
    companionWriteFailed = true;
    return -1;
  }
  return static_cast<ssize_t>(size);
}

}  // namespace

std::FILE* CompanionOutput() {
  static std::FILE* const out = [] {
    std::signal(SIGPIPE, SIG_IGN);
    cookie_io_functions_t functions{};
    functions.write = WriteCompanionOutput;
    std::FILE* file = fopencookie(nullptr, "w", functions);
    if (file == nullptr) return stdout;
    std::setvbuf(file, nullptr, _IOFBF, 1 << 16);
    return file;
  }();
  return out;
}

bool CompanionOutputWritten() {
  std::FILE* const out = CompanionOutput();
  return std::fflush(out) == 0 && std::ferror(out) == 0 && !companionWriteFailed;
}

void NoteRunEnded() {}

void NoMemoryAtAll() {
  static const char kLine[] = "wendlo: runtime error 8 at Memory: out of memory; exit 8: out of memory\n";
  (void)!HostSystemCalls().write(2, kLine, sizeof kLine - 1);
  _exit(kNotEnoughMemory);
}

void WriteDiagnostic(const std::string& line) {
  const std::string text = line + "\n";
  if (HostOutputLost()) {
    pollfd p{2, POLLOUT, 0};
    if (poll(&p, 1, 0) != 1 || (p.revents & POLLOUT) == 0) return;
  }
  (void)!HostSystemCalls().write(2, text.data(), text.size());
}

// The pauses hold a screen for someone looking at it: output that is no terminal (a
// file, a pipe, cron, TERM=dumb) gets the same screens and files without them.
std::unique_ptr<Terminal> MakeHostTerminal(bool instantPauses) {
  if (IsSmartTerminal()) return MakeSmartTerminal(1, instantPauses, ColourWanted());
  return MakePlainTerminal(1, true);
}

}  // namespace wendlo
