// The machine's C++ side on DOS itself (start.S holds the rest).
#include "hosts/dos/dos_machine.h"

#include <cstdint>

namespace wendlo::dos {

// In the tiny model a pointer is an offset into the one segment.
uint16_t NearAddress(const void* object) {
  return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(object));
}

}  // namespace wendlo::dos
