// What WENDLO.COM's speed and size ask of the compiler, in the few places measured to
// need it (doc/performance.md): the pass runs on slow machines in one 64 KB segment, and
// with -ffreestanding a copy is a call to the runtime's loop. SPEED_INLINE keeps a
// function in its caller's loop, SPEED_OUT_OF_LINE keeps a rare one from being copied
// into each caller, and CopyFew copies a few bytes of known count in place.
#pragma once

#include <cstddef>

#define SPEED_INLINE [[gnu::always_inline]] inline
#define SPEED_OUT_OF_LINE [[gnu::noinline]]

namespace wendlo {

SPEED_INLINE void CopyFew(void* to, const void* from, size_t n) { __builtin_memcpy(to, from, n); }

}  // namespace wendlo
