// What the terminal presenters need of the host: output, sleep, a clock.
#pragma once

#include <string>

namespace wendlo {

// Writes everything to `fd` (1 is standard output), or raises the console's runtime
// error.
void HostWrite(int fd, const std::string& bytes);
// Sleeps, cut short by an interrupt request, which is then taken.
void HostSleep(int milliseconds);
// A monotonic clock in milliseconds, cheap enough to read after every console write.
long long HostMilliseconds();

}  // namespace wendlo
