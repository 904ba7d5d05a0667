// What one run knows: the machine it runs on, the environment and sharing decisions, the
// validated arguments, its two files. One instance per run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "env/multitasker.h"
#include "env/sharing_policy.h"
#include "platform/dos.h"
#include "platform/record_file.h"
#include "board/identity.h"
#include "toolkit/activity_log.h"
#include "toolkit/log_format.h"
#include "toolkit/progress_gauge.h"

namespace wendlo {

struct Console;

// The validated command line.
struct Arguments {
  char GrantFlag = 0;      // 'A' to 'Z'
  uint8_t MinimumAge = 0;  // 1 to 255
};

struct RunState {
  RunState(Console& c, Dos& d) : console(c), dos(d) {}

  Console& console;
  Dos& dos;
  MultitaskerProbes multitasker;
  FileSharing sharing;
  LogFile logFile;
  Arguments arguments;
  RecordFile userFile;
#if !defined(WENDLO_SMALL_MEMORY)
  DosFile exclusion;      // the user file's handle that keeps other runs out (HoldExclusion)
#endif
  ProgressGauge gauge;
  std::string notice;     // what the operator should know beyond the screen, or empty
};

}  // namespace wendlo
