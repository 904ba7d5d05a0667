/*
 * Turns the stored codes into character and attribute pairs in one pass over the image. Colour
 * codes write nothing: they change the current attribute, which is stored with the cells that
 * follow and carries over new lines. The start of the current line is kept apart from the write
 * position, so a new line does not depend on how far the line ran.
 */
#include "toolkit/crunched_image.h"

#include <cstddef>

namespace wendlo {

void DecodeCrunchedImage(const uint8_t* Source, std::array<uint8_t, 4000>& Destination,
                         uint16_t Length) {
  constexpr size_t kRow = 160;
  uint8_t attribute = 0;
  size_t write = 0, lineStart = 0;
  size_t next = 0;
  const auto put = [&](uint8_t ch) {
    if (write + 1 < Destination.size()) {
      Destination[write] = ch;
      Destination[write + 1] = attribute;
    }
    write += 2;
  };
  while (next < Length) {
    const uint8_t code = Source[next++];
    if (code <= 15) {
      attribute = static_cast<uint8_t>((attribute & 0xF0) | code);
    } else if (code <= 23) {
      // Code 23 gives 7 << 4 = 0x70, so bit 7 stays clear.
      attribute = static_cast<uint8_t>((attribute & 0x0F) | (code - 16) << 4);
    } else if (code == kImageNewLine) {
      lineStart += kRow;
      write = lineStart;
    } else if (code == kImageBlankRun) {
      // next is at most Length here, so the unsigned difference does not wrap.
      if (Length - next < 1) return;
      const int count = Source[next++] + 1;
      for (int i = 0; i < count; ++i) put(' ');
    } else if (code == kImageCharRun) {
      if (Length - next < 2) return;
      const int count = Source[next++] + 1;
      const uint8_t ch = Source[next++];
      for (int i = 0; i < count; ++i) put(ch);
    } else {
      put(code);
    }
    // Nothing lies past the screen: the rest of the image could only be dropped.
    if (write >= Destination.size() && lineStart >= Destination.size()) return;
  }
}

}  // namespace wendlo
