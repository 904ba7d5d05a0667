// Terminal stops on POSIX: Ctrl-Z (SIGTSTP), and a background run's use of its terminal
// (SIGTTIN, SIGTTOU). The handler only takes note; the run suspends itself where it holds
// no record locked, so that a stopped job never keeps another program waiting.
#pragma once

namespace wendlo {

// When a terminal stop was asked for: the terminal is left as at the end of a run (for
// Ctrl-Z), the process stops as the signal asks, and when it is continued the whole
// screen is shown anew. True when the run was suspended. Never to be called while a
// record is locked.
bool SuspendIfStopRequested();

}  // namespace wendlo
