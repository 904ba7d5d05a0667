// The pass over USER.LST: repaint, then read, test, grant and write back each user.
#pragma once

#include <cstdint>

#include "run/run_state.h"
#include "run/user_record.h"

namespace wendlo {

void UserFilePass(RunState& run);

// The block of rows 10 to 16 for a user at or above the age.
void ShowUserBlock(Console& console, char grantFlag, const UserRecord& record,
                   uint32_t recordNumber, int16_t age, bool alreadyHad);

}  // namespace wendlo
