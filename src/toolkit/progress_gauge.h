// The "% Complete" box the pass shows while it walks the user file: drawn on the first
// call, one mark further on a later call at most.
#pragma once

#include <cstdint>

#include "platform/console.h"

namespace wendlo {

struct ProgressGauge {
  uint8_t GaugePercent = 0;  // what the marks on the scale stand for; always even
  // The first position at which the next mark (or the finishing one) is due, for marks at
  // `dueFrom` per cent and a count of `dueCount` records: the pass calls for every record,
  // and between marks a call only compares.
  uint8_t dueFrom = 0xFF;
  uint32_t dueCount = 0;
  uint32_t dueAt = 0;
};

// The gauge's work when a call may change it (see ShowProgress).
void MoveProgress(Console& console, ProgressGauge& gauge, uint8_t Row, uint32_t Position,
                  uint32_t Count);

// `Position` is the record position after the latest read (1 after the first record),
// `Count` the file's records now. Leaves the text colour at 0; the caller sets its own
// colour and cursor before it writes again. The pass calls for every record: between
// marks a call only compares with the position the next one is due at.
inline void ShowProgress(Console& console, ProgressGauge& gauge, uint8_t Row, uint32_t Position,
                         uint32_t Count) {
  if (Position < gauge.dueAt && gauge.dueCount == Count && gauge.dueFrom == gauge.GaugePercent &&
      Position != 1) {
    SetColor(console, kBlack);
    return;
  }
  MoveProgress(console, gauge, Row, Position, Count);
}

}  // namespace wendlo
