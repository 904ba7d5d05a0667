// The stored screen-image format: colour codes, new lines, runs and literal cells,
// decoded straight into the 4000 bytes of text video memory.
//
//   0..15      foreground colour (bits 0-3), the rest of the attribute kept
//   16..23     background colour (bits 4-6), blink cleared, foreground kept
//   24         new line: to the start of the row after the one the line began on
//   25 n       n + 1 blanks
//   26 n c     n + 1 cells of character c
//   27..255    one cell of that character
#pragma once

#include <array>
#include <cstdint>

namespace wendlo {

constexpr uint8_t kImageNewLine = 24, kImageBlankRun = 25, kImageCharRun = 26;

// Decodes `Length` bytes of `Source` into `Destination`, starting black on black at the
// first cell. A run whose operands lie past `Length` ends the decoding; cells that would
// fall past the end of the screen are dropped.
void DecodeCrunchedImage(const uint8_t* Source, std::array<uint8_t, 4000>& Destination,
                         uint16_t Length);

}  // namespace wendlo
