// The image decoder on arbitrary bytes and lengths: the first two bytes are the length
// it is given (never more than the bytes there are), the rest the image. The sanitizers
// see any read past the image or write past the screen.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "toolkit/crunched_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t asked = data[0] | data[1] << 8;
  const std::vector<uint8_t> image(data + 2, data + size);  // exactly this long on the heap
  const auto length = static_cast<uint16_t>(asked < image.size() ? asked : image.size());
  auto screen = std::make_unique<std::array<uint8_t, 4000>>();
  wendlo::DecodeCrunchedImage(image.data(), *screen, length);
  return 0;
}
