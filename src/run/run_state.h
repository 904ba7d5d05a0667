// What one run knows: its identity strings, the validated arguments, the open mode of
// its record files, and the machine it runs on. One instance per run.
#pragma once

#include <cstdint>
#include <string>

#include "env/multitasker.h"
#include "platform/dos.h"
#include "platform/record_file.h"
#include "toolkit/activity_log.h"
#include "toolkit/progress_gauge.h"

namespace wendlo {

struct Console;

struct Identity {
  std::string ShortName;
  std::string LogTag;
  std::string Title;
  std::string Version;
};

struct RunState {
  RunState(Console& c, Dos& d) : console(c), dos(d) {}

  Console& console;
  Dos& dos;
  Identity identity;
  MultitaskerProbes multitasker;
  LogFile logFile;
  ProgressGauge gauge;
  uint8_t FileOpenMode = kOpenReadWrite;
  char GrantFlag = 0;
  uint8_t MinimumAge = 0;
  RecordFile userFile;
  std::string grantText;  // a grant's log text, kept to be reused
};

}  // namespace wendlo
