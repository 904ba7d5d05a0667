// The log ahead of the user file on the disk, as a journal is ahead of its data: the
// user file's changed pages are pushed out during a pass only after the log's lines for
// them were committed, so that a power cut leaves no flag on the disk whose line is not
// there too (but for what the system writes back on its own meanwhile).
//
// WENDLO.COM keeps its commits at the end of the run: its segment has no room for this.
// Its twin, write_ahead_dos.cc, does nothing.
#pragma once

#include <cstdint>

#include "platform/record_file.h"
#include "toolkit/activity_log.h"

namespace wendlo {

// How much of the user file a pass goes through between pushes of its changes. Chosen
// by measurement (doc/performance.md): a commit of the log every so many bytes costs a
// grant board little, and keeps the dirty pages the system holds for the run few.
inline constexpr uint64_t kPushBytes = uint64_t{8} << 20;

struct WriteAhead {
  uint64_t pushedTo = 0;      // the user file's bytes before this were pushed out
  uint64_t loggedAt = 0;      // the log's end at its last commit
  bool changedSince = false;  // a bit changed since the last push
};

// Between windows, nothing locked: when `reached` (a byte offset in the user file) is at
// least kPushBytes past the last push and bits changed since, the log is committed (when
// lines were written since its last commit) and then the user file's pages up to
// `reached` are started on their way out. A failed commit is the runtime error at
// `where`.
void PushBehindLog(Dos& dos, LogFile& log, RecordFile& users, WriteAhead& ahead, uint64_t reached,
                   const char* where);
// At the end, before the user file's own commit: the log committed when lines were
// written since its last commit.
void CommitLogAhead(Dos& dos, LogFile& log, WriteAhead& ahead, const char* where);

}  // namespace wendlo
