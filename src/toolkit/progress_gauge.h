// The "% Complete" box the pass shows while it walks the user file: drawn on the first
// call, one mark further on a later call at most.
#pragma once

#include <cstdint>

#include "platform/console.h"

namespace wendlo {

struct ProgressGauge {
  uint8_t GaugePercent = 0;  // what the marks on the scale stand for; always even
  uint32_t count = 0;        // the file's records, as last counted (CountProgress)
  // The first position at which the next mark (or the finishing one) is due, for marks at
  // GaugePercent and `count` records, as the last call that worked the gauge out left it:
  // between marks a call only compares. 0, so that every call works it out, until one
  // has and whenever the count changes.
  uint32_t dueAt = 0;
};

// The gauge's work when a call may change it (see ShowProgress), for a count of `Count`
// records (which the gauge keeps).
void MoveProgress(Console& console, ProgressGauge& gauge, uint8_t Row, uint32_t Position,
                  uint32_t Count);

// The file's records now, `Count`: before the first ShowProgress and whenever the count
// may have changed (the pass counts once a window).
inline void CountProgress(ProgressGauge& gauge, uint32_t Count) {
  if (Count != gauge.count) {
    gauge.count = Count;
    gauge.dueAt = 0;
  }
}

// `Position` is the record position after the latest read (1 after the first record,
// where the first call, on a new gauge or a new count, draws it), of the count
// CountProgress was last given. Leaves the text colour at 0; the caller sets
// its own colour and cursor before it writes again. The pass calls for every record:
// between marks a call only compares with the position the next one is due at.
inline void ShowProgress(Console& console, ProgressGauge& gauge, uint8_t Row, uint32_t Position) {
  if (Position < gauge.dueAt) {
    SetColor(console, kBlack);
    return;
  }
  MoveProgress(console, gauge, Row, Position, gauge.count);
}

}  // namespace wendlo
