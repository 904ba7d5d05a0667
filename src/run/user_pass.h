// The pass over USER.LST: repaint, then read, test, grant and write back each user.
#pragma once

#include <cstdint>

#include "run/run_state.h"
#include "board/identity.h"
#include "board/user_record.h"
#include "toolkit/one_file.h"

namespace wendlo {

// The top row of the pass's "% Complete" gauge (three rows).
constexpr uint8_t kGaugeRow = 20;

void UserFilePass(RunState& run);

// The log's name found leading to the user file during the pass: the refusal of
// toolkit/one_file.h, with this run's console, notice and log.
[[noreturn]] inline void RefuseJoinedLog(RunState& run) {
  RefuseJoinedLog(run.console, run.notice, run.dos, run.logFile, kUserFileName);
}

}  // namespace wendlo
