// How the run opens its record files: shared read/write when SHARE is loaded; without it
// a warning, or under a multitasker an orderly stop.
#pragma once

#include <cstdint>

#include "platform/dos.h"

namespace wendlo {

struct Console;

// What the policy decided for every later open of a record file.
struct FileSharing {
  uint8_t FileOpenMode = kOpenReadWrite;  // the DOS open-mode byte
  bool LockRecords = false;  // shared with other programs: records are locked while in use
};

bool ShareInstalled(Dos& dos);
// Without a multitasker: SHARE is welcome, its absence only warned about.
FileSharing ShareOptional(Console& console, Dos& dos);
// Under a multitasker: returns only when SHARE is installed; otherwise stops the run.
FileSharing ShareRequired(Console& console, Dos& dos);

}  // namespace wendlo
