// The run's command tail on Windows: the command line as the process was given it, not
// the C runtime's argv, which takes double quotes away (`wendlo A "18"` would run with
// age 18, where DOS, which has no quoting, shows the age's alert). What follows the
// program's name goes to CommandWords as it was typed, as DOS hands its tail over.
#include <windows.h>

#include "board/command_line.h"
#include "platform/host_terminal.h"

namespace wendlo {

std::string HostCommandTail(int /*argc*/, const char* const* /*argv*/) {
  const wchar_t* line = GetCommandLineW();
  const int length = line == nullptr ? 0 : lstrlenW(line);
  if (length == 0) return std::string();
  // UTF-8: every character outside ASCII becomes bytes above 127, which are never a
  // blank, a letter or a digit, so no other character can pass for a flag or an age.
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, line, length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string();
  std::string text(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line, length, text.data(), bytes, nullptr, nullptr);
  return std::string(TailAfterProgramName(text));
}

}  // namespace wendlo
