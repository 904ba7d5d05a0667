// Who a run gives the flag to: the one rule the run's pass, its check of the grants and
// the preview share.
#pragma once

#include <cstdint>

#include "board/user_record.h"
#include "platform/dos.h"

namespace wendlo {

enum class Standing : uint8_t {
  kBoardsOwn,  // record 0 is the board's own, never a user's: never examined
  kUnderAge,   // younger than the age asked for, on the day judged by
  kHasFlag,    // of age and holding the flag already
  kGetsFlag,   // of age and without it: the run gives it
};

struct Judged {
  Standing standing;
  int16_t age;  // on the day judged by (0 for record 0)
};

inline Judged JudgeUser(const UserRecord& record, uint32_t recordNumber, const DosDate& today,
                        char flag, uint8_t minimumAge) {
  if (recordNumber == 0) return Judged{Standing::kBoardsOwn, 0};
  const int16_t age = ComputeAge(today, UnpackDate(BirthDateWord(record)));
  if (age < minimumAge) return Judged{Standing::kUnderAge, age};
  return Judged{HasArFlag(record, flag) ? Standing::kHasFlag : Standing::kGetsFlag, age};
}

}  // namespace wendlo
