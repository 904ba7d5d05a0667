/*
 * Holds a requested stop in one atomic until the run reaches a point where it can act on it.
 * RequestInterrupt only stores the cause; TakeInterrupt, called at the interrupt points, reads it
 * back and passes it to StopInterrupted. A second request before that replaces the first.
 * InterruptExitCode and InterruptReason then turn the cause into an ending by looking up its low
 * byte in one table.
 */
#include "platform/interrupt.h"

#include <atomic>
#include <cstddef>
#include <iterator>

#include "platform/number_text.h"
#include "platform/stop.h"

namespace wendlo {
namespace {

// Written by signal handlers (or DOS's break handlers): lock-free, so safe there.
std::atomic<InterruptCause> pending{InterruptCause::kNone};
static_assert(std::atomic<InterruptCause>::is_always_lock_free);

void (*hostPoll)(InterruptPoint) = nullptr;
long pointsPassed = 0;
// Zero means no script: the count is raised before it is compared, so it is at least 1 by then.
long scriptedPoint = 0;
InterruptCause scriptedCause = InterruptCause::kNone;

struct CauseEnding {
  int exitCode;
  const char* reason;
};

// Each cause's exit code and log reason, in the order of InterruptCause.
constexpr CauseEnding kCauseEndings[] = {
    {0, ""},
    {129, "Interrupted by a hangup"},
    {130, "Interrupted by Ctrl-C"},
    {131, "Interrupted by a quit request"},
    {143, "Interrupted by a termination request"},
    {152, "Interrupted by a CPU time limit"},
    {138, "Interrupted by a user signal (SIGUSR1)"},
    {140, "Interrupted by a user signal (SIGUSR2)"},
    {142, "Interrupted by an alarm (SIGALRM)"},
    {154, "Interrupted by a virtual timer (SIGVTALRM)"},
    {155, "Interrupted by a profiling timer (SIGPROF)"},
#if !defined(WENDLO_SMALL_MEMORY)
    // Signals no DOS machine sends: left out of WENDLO.COM's one segment.
    {144, "Interrupted by a stack fault signal (SIGSTKFLT)"},
    {157, "Interrupted by a pollable event (SIGIO)"},
    {158, "Interrupted by a power failure (SIGPWR)"},
    // 128 plus the number the cause carries; the name follows.
    {128, "Interrupted by a real-time signal (SIGRTMIN"},
#endif
};
#if defined(WENDLO_SMALL_MEMORY)
constexpr InterruptCause kLastEnding = InterruptCause::kProfiling;
#else
constexpr InterruptCause kLastEnding = InterruptCause::kRealTime;
#endif
// Catches a missing or extra row, but not rows out of order, which would pair causes with the
// wrong endings.
static_assert(std::size(kCauseEndings) == static_cast<size_t>(kLastEnding) + 1,
              "every interrupt cause has its ending");

// The mask keeps a real-time cause's upper bytes out of the table index.
unsigned Kind(InterruptCause cause) { return static_cast<unsigned>(cause) & 0xFF; }

#if !defined(WENDLO_SMALL_MEMORY)
// A real-time signal's number and n, in the bytes above its kind (RealTimeSignal).
bool IsRealTime(InterruptCause cause) {
  return Kind(cause) == static_cast<unsigned>(InterruptCause::kRealTime);
}
// RealTimeSignal(36, 2) is 0x02240E: this takes 0x24, or 36, for exit code 128 + 36 = 164, and
// RealTimeN takes 2, for "SIGRTMIN+2)".
int RealTimeNumber(InterruptCause cause) {
  return static_cast<int>(static_cast<unsigned>(cause) >> 8 & 0xFF);
}
int RealTimeN(InterruptCause cause) {
  return static_cast<int>(static_cast<unsigned>(cause) >> 16 & 0xFF);
}
#endif

}  // namespace

int InterruptExitCode(InterruptCause cause) {
  const int code = kCauseEndings[Kind(cause)].exitCode;
#if !defined(WENDLO_SMALL_MEMORY)
  if (IsRealTime(cause)) return code + RealTimeNumber(cause);
#endif
  return code;
}

std::string InterruptReason(InterruptCause cause) {
  std::string reason = kCauseEndings[Kind(cause)].reason;
#if !defined(WENDLO_SMALL_MEMORY)
  if (IsRealTime(cause)) {
    // SIGRTMIN, SIGRTMIN+1, ...: the names kill takes.
    if (RealTimeN(cause) != 0) {
      reason += '+';
      AppendNumber(reason, RealTimeN(cause));
    }
    reason += ')';
  }
#endif
  return reason;
}

// Relaxed order is enough, as no other data is handed over with the cause.
InterruptCause PendingInterrupt() { return pending.load(std::memory_order_relaxed); }

void TakeInterrupt(InterruptPoint point) {
  // Polled before the load below, so that a request the poll notes is taken at this same point.
  if (hostPoll != nullptr) hostPoll(point);
  ++pointsPassed;
  if (pointsPassed == scriptedPoint) RequestInterrupt(scriptedCause);
  const InterruptCause cause = PendingInterrupt();
  // The request stays pending until ClearInterrupt.
  if (cause != InterruptCause::kNone) StopInterrupted(cause);
}

void SetInterruptPoll(void (*poll)(InterruptPoint)) { hostPoll = poll; }

void RequestInterrupt(InterruptCause cause) { pending.store(cause, std::memory_order_relaxed); }

void ClearInterrupt() {
  pending.store(InterruptCause::kNone, std::memory_order_relaxed);
  pointsPassed = 0;
  scriptedPoint = 0;
  scriptedCause = InterruptCause::kNone;
}

void RequestInterruptAtPoint(long k, InterruptCause cause) {
  // With 5 points passed and `k` 1 this is 6, which the next TakeInterrupt counts up to and
  // matches.
  scriptedPoint = pointsPassed + k;
  scriptedCause = cause;
}

long InterruptPointsPassed() { return pointsPassed; }

}  // namespace wendlo
