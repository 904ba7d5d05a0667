// Interrupt requests: Ctrl-C, Ctrl-Break, hangups, quit and termination requests. The
// host's handlers only take note; the program acts on a request at its interrupt points,
// where its files are consistent:
//
//   kBetweenRecords  in the pass, before the next window of records is looked at (no
//                    record locked, every grant so far written back and logged);
//   kPause           at the end of every pause of the screen, which a request cuts short;
//   kLockWait        at the end of a wait for a record another program holds locked
//                    (the wait is cut short by a request), before the record is read;
//   kTerminalWrite   when output to the operator's terminal cannot go on (blocked by a
//                    stopped terminal, or failing) and a request is pending; never while
//                    a record is locked, as no terminal output happens then.
//
// Nowhere else: in particular never between a record's write-back and its log line.
#pragma once

#include <string>

namespace wendlo {

// What asked the run to stop, whichever host it came from: each host maps its own events
// (POSIX signals, Windows console events, DOS's Ctrl-C and Ctrl-Break) onto these. A
// terminal stop (Ctrl-Z) is none of them: it suspends the run and has no exit code.
// Its low byte is the kind; a real-time signal's cause carries its number too (see
// RealTimeSignal).
enum class InterruptCause : unsigned {
  kNone,
  kHangup,       // the terminal went away
  kInterrupt,    // Ctrl-C, Ctrl-Break
  kQuit,         // Ctrl-\ (a quit request)
  kTermination,  // a request to terminate (kill, shutdown)
  // POSIX signals whose default would end the run unannounced: taken as termination
  // requests, each with its own exit code and reason.
  kCpuLimit,      // a soft CPU-time limit reached (SIGXCPU)
  kUserSignal1,   // SIGUSR1
  kUserSignal2,   // SIGUSR2
  kAlarm,         // a real-time timer (SIGALRM)
  kVirtualAlarm,  // a virtual timer (SIGVTALRM)
  kProfiling,     // a profiling timer (SIGPROF)
  // The same; WENDLO.COM, which never meets them, has no ending for these.
  kStackFault,    // SIGSTKFLT, which Linux itself never raises
  kPollable,      // an event on a file set to signal it (SIGIO, also named SIGPOLL)
  kPowerFailure,  // a power failure, as a UPS daemon announces it (SIGPWR)
  kRealTime,      // a real-time signal: made by RealTimeSignal
};

// The cause of real-time signal `number`, SIGRTMIN + `n`. The C library decides where
// SIGRTMIN lies (34 with glibc, 35 with musl), so the cause carries both: the number for
// the exit code, `n` for the signal's name. Both below 256.
constexpr InterruptCause RealTimeSignal(int number, int n) {
  return static_cast<InterruptCause>(static_cast<unsigned>(InterruptCause::kRealTime) |
                                     static_cast<unsigned>(number) << 8 |
                                     static_cast<unsigned>(n) << 16);
}

// The exit code of a run the cause ended (128 plus the POSIX signal's number, the
// shell's convention) and the reason line the log gets for it.
int InterruptExitCode(InterruptCause cause);
std::string InterruptReason(InterruptCause cause);

enum class InterruptPoint : unsigned char {
  kBetweenRecords,
  kPause,
  kLockWait,
  kTerminalWrite,
};

// The cause of a pending request, kNone when there is none.
InterruptCause PendingInterrupt();
inline bool InterruptPending() { return PendingInterrupt() != InterruptCause::kNone; }
// An interrupt point: raises the interrupt stop when a request is pending.
void TakeInterrupt(InterruptPoint point);
// Notes a request; the host's handlers call it.
void RequestInterrupt(InterruptCause cause);
// A host whose requests must be looked for (DOS notices Ctrl-C only inside its own calls),
// or that suspends the run at a terminal stop, gives the look here; it is made at every
// interrupt point, with the point.
void SetInterruptPoll(void (*poll)(InterruptPoint point));
// Forgets any request, and any request scripted below.
void ClearInterrupt();

// For tests: the `k`-th interrupt point from now on (1 for the next) finds `cause`
// requested. Points passed are counted from the last ClearInterrupt.
void RequestInterruptAtPoint(long k, InterruptCause cause);
long InterruptPointsPassed();

}  // namespace wendlo
