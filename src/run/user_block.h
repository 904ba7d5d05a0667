// A user's block: the rows at 10, 12, 14 and 16 the pass shows for a user at or above
// the age.
#pragma once

#include <cstdint>

#include "platform/console.h"
#include "board/user_record.h"

namespace wendlo {

constexpr int kUserBlockRow = 10;

// Paints the block now. Its rows are cleared to their right by blanks in the item's
// colour, enough to cover the longest item a shorter one replaces; a row longer than
// the screen wraps.
void ShowUserBlock(Console& console, char grantFlag, const UserRecord& record,
                   uint32_t recordNumber, int16_t age, bool alreadyHad);

// The block as the pass shows it: painted now when a frame would show it, otherwise put
// off, and left unpainted when the next block covers it. What any frame shows is what
// painting every block at once gives.
void UserBlock(Console& console, char grantFlag, const UserRecord& record, uint32_t recordNumber,
               int16_t age, bool alreadyHad);
// The same for a user of age who has the flag already: the pass's every block on a board
// up to date. Whether a frame would show is looked at once a read (LookForFrame), not at
// every block: one that comes due meanwhile shows at the gauge's next move or the read's
// end (the pass tells the terminal of the cursor then), or at a grant.
void HadFlagBlock(Console& console, char grantFlag, const UserRecord& record,
                  uint32_t recordNumber, int16_t age);
// After each read of the pass, before its blocks.
void LookForFrame(const Console& console);
// The record of a block put off stays in the pass's memory until this is called: before
// the pass reads other records over it.
void KeepDeferredBlock(const Console& console);

}  // namespace wendlo
