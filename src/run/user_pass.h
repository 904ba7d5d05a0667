// The pass over USER.LST: repaint, then read, test, grant and write back each user.
#pragma once

#include <cstdint>

#include "run/run_state.h"
#include "board/user_record.h"

namespace wendlo {

void UserFilePass(RunState& run);

}  // namespace wendlo
