// What the terminal presenters need of the host (hosts/<host>/host_io.cc): output, sleep,
// a clock.
#pragma once

#include <string>

namespace wendlo {

// Writes everything to `fd` (1 is standard output), or raises the console's runtime
// error (29).
void HostWrite(int fd, const std::string& bytes);
// Sleeps; a pending interrupt request cuts the sleep short.
void HostSleep(int milliseconds);
// A monotonic clock in milliseconds, cheap enough to read after every console write.
long long HostMilliseconds();

}  // namespace wendlo
