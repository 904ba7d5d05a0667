// The pass over USER.LST: repaint, then read, test, grant and write back each user.
#pragma once

#include <cstdint>

#include "run/run_state.h"
#include "board/user_record.h"

namespace wendlo {

// The top row of the pass's "% Complete" gauge (three rows).
constexpr uint8_t kGaugeRow = 20;

void UserFilePass(RunState& run);

}  // namespace wendlo
