// Ctrl-C and termination requests. The handlers only take note; the program acts on a
// request at points where its files are consistent.
#pragma once

namespace wendlo {

// Installed by the host's terminal code.
void InstallInterruptHandlers();
// The signal number of a pending request, or 0.
int PendingInterrupt();
// Raises Interrupted when a request is pending.
void TakeInterrupt();
// Notes a request; the handlers call it, and tests.
void RequestInterrupt(int signal);
void ClearInterrupt();

}  // namespace wendlo
