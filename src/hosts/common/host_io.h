// What the terminal presenters need of the host (hosts/<host>/host_io.cc): output, sleep,
// a clock.
#pragma once

#include <string>

namespace wendlo {

// Writes everything to `fd` (1 is standard output), or raises the console's runtime
// error (29). A write that is blocked (a stopped terminal) or failing when an interrupt
// is requested gives the output up and is taken as that interrupt
// (InterruptPoint::kTerminalWrite). Once output is given up or has failed, writes are
// only made when the terminal takes them at once, and never fail.
void HostWrite(int fd, const std::string& bytes);
bool HostOutputLost();
// Sleeps; a pending interrupt request cuts the sleep short.
void HostSleep(int milliseconds);
// A monotonic clock in milliseconds, cheap enough to read after every console write.
long long HostMilliseconds();

}  // namespace wendlo
