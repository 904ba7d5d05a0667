/*
 * Holds the one pending interrupt request and turns it into a stop at the program's interrupt
 * points. Handlers only store a cause; TakeInterrupt, run at each point, polls the host, counts
 * the point, lets a scripted request fall due, and then passes a pending cause to StopInterrupted.
 * A later request replaces an earlier one, and acting on a request does not clear it.
 */
#include "platform/interrupt.h"

#include <atomic>
#include <cstddef>
#include <iterator>

#include "platform/stop.h"

namespace wendlo {
namespace {

// Written by signal handlers (or DOS's break handlers): lock-free, so safe there.
std::atomic<InterruptCause> pending{InterruptCause::kNone};
static_assert(std::atomic<InterruptCause>::is_always_lock_free);

void (*hostPoll)(InterruptPoint) = nullptr;
long pointsPassed = 0;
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
};
// Checks the number of rows only. Causes index the table by value, so a new cause needs its row at
// the same position.
static_assert(std::size(kCauseEndings) == static_cast<size_t>(InterruptCause::kProfiling) + 1,
              "every interrupt cause has its ending");

}  // namespace

int InterruptExitCode(InterruptCause cause) {
  return kCauseEndings[static_cast<int>(cause)].exitCode;
}

const char* InterruptReason(InterruptCause cause) {
  return kCauseEndings[static_cast<int>(cause)].reason;
}

InterruptCause PendingInterrupt() { return pending.load(std::memory_order_relaxed); }

void TakeInterrupt(InterruptPoint point) {
  // Polling comes first, so a request the poll notes is acted on at this same point.
  if (hostPoll != nullptr) hostPoll(point);
  ++pointsPassed;
  if (pointsPassed == scriptedPoint) RequestInterrupt(scriptedCause);
  const InterruptCause cause = PendingInterrupt();
  if (cause != InterruptCause::kNone) StopInterrupted(cause);
}

void SetInterruptPoll(void (*poll)(InterruptPoint)) { hostPoll = poll; }

void RequestInterrupt(InterruptCause cause) { pending.store(cause, std::memory_order_relaxed); }

// The host's poll stays installed; only the request, the count and the script are reset.
void ClearInterrupt() {
  pending.store(InterruptCause::kNone, std::memory_order_relaxed);
  pointsPassed = 0;
  scriptedPoint = 0;
  scriptedCause = InterruptCause::kNone;
}

void RequestInterruptAtPoint(long k, InterruptCause cause) {
  // The count goes up before it is compared: with 5 points passed, k = 1 matches at the 6th, while
  // k = 0 names a point already behind and does not fire.
  scriptedPoint = pointsPassed + k;
  scriptedCause = cause;
}

long InterruptPointsPassed() { return pointsPassed; }

}  // namespace wendlo
