// The host's side of the run's start and end (hosts/<host>/host_terminal.cc): its
// interrupt handlers and the presenter for its standard output.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "platform/terminal.h"

namespace wendlo {

// The run's command tail, as DOS would hand it over to CommandWords: on Windows the
// command line's own text after the program's name, quotes and all, so that
// `wendlo A "18"` meets the alert it meets on DOS (hosts/windows/command_tail.cc); on
// POSIX, where the shell has taken the quotes away, the arguments joined by blanks.
std::string HostCommandTail(int argc, const char* const* argv);
// Opens the null device on every standard handle (0, 1, 2) that is not open, and says
// which were not: bit n for handle n. The run goes on without them; a companion takes a
// closed standard output for the write failure it is.
int SecureStandardHandles();
// Whether standard output (1) or standard error (2) is the file `name` leads to, told by
// the file's identity (device and inode, volume serial and file index), whatever the
// name's spelling: a name without a directory is found as the file services find it,
// the exact name or one of the current directory that differs only in case. No when
// the handle is no file or the name leads nowhere.
bool StandardHandleIsFile(int handle, const char* name);
// Standard output or error that is one of the files `first` and `second` (the run's own
// user file and log, redirected into by mistake) gets the null device instead, as a
// closed handle does: the screen's text must not land in them. Decided once, before the
// first write.
void DetachStandardHandlesFrom(const char* first, const char* second);
// Ctrl-C, hangups, quit and termination requests become interrupt requests
// (platform/interrupt.h); a request ignored when the program started stays ignored.
void InstallInterruptHandlers();
// The terminal and console that a terminal stop (Ctrl-Z, where the host has one) leaves
// as at the end of a run and shows anew when the run goes on.
void WatchTerminalStops(Terminal& terminal, Console& console);
// The host's terminal on standard output: a smart terminal when standard output is a
// terminal and TERM names one, plain text otherwise. Pauses are skipped when
// `instantPauses` is set, and always for plain text: they hold a screen for a reader.
std::unique_ptr<Terminal> MakeHostTerminal(bool instantPauses);
// Standard output takes the program's bytes as they are: no line-end translation (a
// text-mode stream on Windows); nothing to do elsewhere.
void SetBinaryOutput();
// Standard output for a companion's report (wendlo-preview, wendlo-undo): a broken pipe
// is a failed write, not a signal that ends the program; a full non-blocking pipe is
// waited for; a write that fails is remembered, however much is written after it.
std::FILE* CompanionOutput();
// After the last flush: whether every write to CompanionOutput reached its place.
bool CompanionOutputWritten();
// The run has ended, its files closed: a host waiting for it (a closed Windows console
// window) may let the process go.
void NoteRunEnded();
// Ends the process with runtime error 8's line on standard error, allocating nothing:
// memory ran out before the run could keep room for its ending.
[[noreturn]] void NoMemoryAtAll();
// Writes the program's last words, a line, to standard error; when the screen was given
// up (a stopped terminal), only if that takes no wait.
void WriteDiagnostic(const std::string& line);

}  // namespace wendlo
