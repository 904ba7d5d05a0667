// The "% Complete" box the pass shows while it walks the user file: drawn on the first
// call, one mark further on a later call at most.
#pragma once

#include <cstdint>

namespace wendlo {

struct Console;

struct ProgressGauge {
  uint8_t GaugePercent = 0;  // what the marks on the scale stand for; always even
};

// `Position` is the record position after the latest read (1 after the first record),
// `Count` the file's records now. Leaves the text colour at 0; the caller sets its own
// colour and cursor before it writes again.
void ShowProgress(Console& console, ProgressGauge& gauge, uint8_t Row, uint32_t Position,
                  uint32_t Count);

}  // namespace wendlo
