// The pass's read-back: before the run may say it is done, the records this run gave a
// flag are read back, as the run's own grant lines in the log name them, and each must
// hold the flag and the user it was given to.
//
// WENDLO.COM reads nothing back: its open mode keeps other programs' writes out of the
// user file, and its segment has no room for it. Its twin, grant_read_back_dos.cc, keeps
// no tally and does nothing.
#pragma once

#include <cstdint>

#include "board/user_record.h"
#include "platform/record_file.h"
#include "run/run_state.h"

namespace wendlo {

#if defined(WENDLO_SMALL_MEMORY)
struct GrantTally {};
#else
// What the pass tells the read-back: the records that held another user than the one
// judged when the flag was to go in, and the grant lines written: the read-back must find
// as many in the log.
struct GrantTally {
  RecordList changed;
  uint64_t logged = 0;
};
#endif

// The grants of `tally` read back into `window` (kReadRecords records), and the run
// stopped with runtime error 100 when one did not stay or the log no longer tells of it.
void VerifyGrants(RunState& run, const GrantTally& tally, UserRecord* window);

}  // namespace wendlo
