// The run's command tail on POSIX: the shell has split the words and taken their quotes
// away already, so the arguments are joined by single blanks, as DOS hands them over.
#include "board/command_line.h"
#include "platform/host_terminal.h"

namespace wendlo {

std::string HostCommandTail(int argc, const char* const* argv) { return CommandTail(argc, argv); }

}  // namespace wendlo
