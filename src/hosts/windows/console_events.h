// The Windows host's handler of console events: Ctrl-C and Ctrl-Break become interrupt
// requests; a closed console window becomes a hangup, and the handler returns (and
// Windows ends the process) only once the run has ended, or after 3 s.
#pragma once

#include <windows.h>

namespace wendlo {

BOOL WINAPI HandleConsoleEvent(DWORD event);

}  // namespace wendlo
