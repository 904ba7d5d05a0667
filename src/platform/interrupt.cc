#include "platform/interrupt.h"

#include <csignal>

#include "platform/halt.h"

namespace wendlo {
namespace {

volatile std::sig_atomic_t pending = 0;

}  // namespace

int PendingInterrupt() { return pending; }

void TakeInterrupt() {
  if (pending != 0) throw Interrupted{pending};
}

void RequestInterrupt(int signal) { pending = signal; }

void ClearInterrupt() { pending = 0; }

}  // namespace wendlo
