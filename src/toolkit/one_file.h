// The log and the user file found to be one file (a link of either kind joins them): the
// alert that the run shows and the notice it leaves for standard error. DOS has no links
// and cannot tell: on DOS nothing calls them, and the linker leaves them out.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos.h"
#include "toolkit/activity_log.h"

namespace wendlo {

struct Console;

// The alert, the notice for standard error, an orderly stop. Nothing is written to the log.
[[noreturn]] void RefuseOneFile(Console& console, std::string& notice, std::string_view logName,
                                std::string_view userName);
// The log's name found leading to the user file during the run (a link made since the
// start, not followed): the same alert and notice, the reason and "Halted!" in the log the
// run holds, an orderly stop.
[[noreturn]] void RefuseJoinedLog(Console& console, std::string& notice, Dos& dos, LogFile& log,
                                  std::string_view userName);

}  // namespace wendlo
