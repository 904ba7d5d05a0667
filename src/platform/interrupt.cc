#include "platform/interrupt.h"

#include <atomic>

#include "platform/stop.h"

namespace wendlo {
namespace {

// Written by signal handlers (or DOS's break handlers): lock-free, so safe there.
std::atomic<int> pending{0};
static_assert(std::atomic<int>::is_always_lock_free);

void (*hostPoll)() = nullptr;
long pointsPassed = 0;
long scriptedPoint = 0;
int scriptedSignal = 0;

}  // namespace

int PendingInterrupt() { return pending.load(std::memory_order_relaxed); }

void TakeInterrupt(InterruptPoint) {
  if (hostPoll != nullptr) hostPoll();
  ++pointsPassed;
  if (pointsPassed == scriptedPoint) RequestInterrupt(scriptedSignal);
  const int signal = PendingInterrupt();
  if (signal != 0) StopInterrupted(signal);
}

void SetInterruptPoll(void (*poll)()) { hostPoll = poll; }

void RequestInterrupt(int signal) { pending.store(signal, std::memory_order_relaxed); }

void ClearInterrupt() {
  pending.store(0, std::memory_order_relaxed);
  pointsPassed = 0;
  scriptedPoint = 0;
  scriptedSignal = 0;
}

void RequestInterruptAtPoint(long k, int signal) {
  scriptedPoint = pointsPassed + k;
  scriptedSignal = signal;
}

long InterruptPointsPassed() { return pointsPassed; }

}  // namespace wendlo
