// The closing credit panel of a complete run.
#pragma once

#include <cstdint>

namespace wendlo {

struct Console;

// The panel in the stored image format, made from credit_panel.txt by crunch_image.
extern const uint8_t CreditImage[];
extern const uint16_t CreditImageLength;

// Clears the screen to light grey on black, paints the panel straight into video
// memory, puts the cursor under it at column 1 of row 23 and waits a second.
void ShowCreditScreen(Console& console);

}  // namespace wendlo
