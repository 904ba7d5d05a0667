// A change of bits made on condition of held bytes (Dos::ChangeBits), as the POSIX and
// Windows hosts make it: through a mapping of the file, or where there is none by reads
// and one-byte writes.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/dos.h"

namespace wendlo {

// The lowest and highest file offsets a change touches, its held bytes included.
inline void ChangeExtent(const BitChange& change, uint64_t& low, uint64_t& high) {
  low = high = change.offset;
  for (const HeldBytes& held : change.held) {
    if (held.size == 0) continue;
    low = std::min(low, held.offset);
    high = std::max(high, held.offset + held.size - 1);
  }
}

// Whether the file, mapped at `base` from offset `start`, holds the held bytes.
inline bool HoldsInMapping(const uint8_t* base, uint64_t start, const BitChange& change) {
  for (const HeldBytes& held : change.held) {
    const uint8_t* at = base + (held.offset - start);
    for (uint32_t i = 0; i < held.size; ++i) {
      if (at[i] != held.bytes[i]) return false;
    }
  }
  return true;
}

// The change in a mapping that covers every byte it touches: the held bytes compared, an
// atomic read-modify-write of the byte as the file holds it now (a byte another program
// changed since it was read keeps its other bits; the old value tells whether this change
// made it), and the held bytes compared again, the bits put back at once when another
// user is there now.
inline BitChanged ChangeHeldInMapping(uint8_t* base, uint64_t start, const BitChange& change) {
  uint8_t* const byte = base + (change.offset - start);
  // Every page the change touches is taken for writing first, by a change of nothing: a
  // page of a shared mapping read first is faulted in twice, once to read and again to
  // write (on a board of 200,000 users a third of whom get the flag, a quarter of the
  // whole run's time).
  __atomic_fetch_or(byte, 0, __ATOMIC_RELAXED);
  for (const HeldBytes& held : change.held) {
    if (held.size == 0) continue;
    __atomic_fetch_or(base + (held.offset - start), 0, __ATOMIC_RELAXED);
    __atomic_fetch_or(base + (held.offset + held.size - 1 - start), 0, __ATOMIC_RELAXED);
  }
  if (!HoldsInMapping(base, start, change)) return BitChanged::kNotHeld;
  const uint8_t old = change.set ? __atomic_fetch_or(byte, change.mask, __ATOMIC_SEQ_CST)
                                 : __atomic_fetch_and(byte, static_cast<uint8_t>(~change.mask), __ATOMIC_SEQ_CST);
  const auto made = static_cast<uint8_t>((change.set ? ~old : old) & change.mask);
  if (made == 0) return BitChanged::kAlready;
  if (HoldsInMapping(base, start, change)) return BitChanged::kMade;
  if (change.set) {
    __atomic_fetch_and(byte, static_cast<uint8_t>(~made), __ATOMIC_SEQ_CST);
  } else {
    __atomic_fetch_or(byte, made, __ATOMIC_SEQ_CST);
  }
  return BitChanged::kUndone;
}

// The change by reads and one-byte writes, where the file is not mapped: the held bytes
// and the byte read just before the write, the byte written with only the change's bits
// changed, the held bytes read again after it (and the byte put back as it was, read
// once more, when another user is there now). `read(offset, buffer, size)` gives error
// 100 when the file ends before `size` bytes; `write(offset, byte)` writes one byte.
template <class Read, class Write>
DosStatus ChangeByBytes(const BitChange& change, BitChanged& outcome, Read read, Write write) {
  const auto holds = [&](bool& same) {
    same = true;
    for (const HeldBytes& held : change.held) {
      uint8_t now[64];
      for (uint32_t done = 0; done < held.size;) {
        const uint32_t n = std::min<uint32_t>(held.size - done, sizeof now);
        const DosStatus status = read(held.offset + done, now, n);
        if (!status.ok()) return status;
        same = same && std::equal(now, now + n, held.bytes + done);
        done += n;
      }
    }
    return DosStatus{};
  };
  bool same = false;
  DosStatus status = holds(same);
  if (!status.ok()) return status;
  if (!same) {
    outcome = BitChanged::kNotHeld;
    return {};
  }
  uint8_t byte = 0;
  status = read(change.offset, &byte, 1);
  if (!status.ok()) return status;
  const auto made = static_cast<uint8_t>((change.set ? ~byte : byte) & change.mask);
  if (made == 0) {
    outcome = BitChanged::kAlready;
    return {};
  }
  status = write(change.offset, static_cast<uint8_t>(byte ^ made));
  if (!status.ok()) return status;
  status = holds(same);
  if (!status.ok()) return status;
  if (same) {
    outcome = BitChanged::kMade;
    return {};
  }
  outcome = BitChanged::kUndone;
  status = read(change.offset, &byte, 1);
  if (status.ok()) status = write(change.offset, static_cast<uint8_t>(change.set ? byte & ~made : byte | made));
  return status;
}

}  // namespace wendlo
