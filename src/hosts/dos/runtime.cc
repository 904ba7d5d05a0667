// The small runtime WENDLO.COM needs under the C++ library's headers: the heap, the
// memory and string routines, 64-bit division, and the hooks the library and the
// compiler call. No exceptions: what would have thrown ends the run as its error.
#include <cstddef>
#include <cstdint>
#include <new>

#include "platform/dos.h"
#include "platform/stop.h"

namespace {

// The heap: first fit over one static arena, freed blocks merged with free neighbours
// and used again. A run takes under 0.5 KB of it at most (the names, a runtime error's
// texts), as measured in DOSBox on a grant board, a board up to date, a missing file and
// a trailing fragment.
constexpr size_t kHeapBytes = 4 * 1024;
alignas(8) uint8_t heap[kHeapBytes];

struct Block {
  uint16_t size;  // of the whole block, header included
  uint16_t used;
};
constexpr size_t kHeader = sizeof(Block);

Block* At(size_t offset) { return reinterpret_cast<Block*>(heap + offset); }

bool started = false;

void Start() {
  At(0)->size = static_cast<uint16_t>(kHeapBytes);
  At(0)->used = 0;
  started = true;
}

[[noreturn]] void OutOfMemory() {
  wendlo::StopWithError(wendlo::RuntimeError{wendlo::kNotEnoughMemory, "Memory", "", "allocate",
                                             "the heap is full"});
}

// A library check that failed (an index or a length out of range): a fault of the
// program, not of memory, told as the general failure it is, with its own words.
[[noreturn]] void LibraryCheck(const char* what) {
  wendlo::StopWithError(wendlo::RuntimeError{wendlo::kGeneralFailure, "Library", "", "check",
                                             what != nullptr ? what : "a library check failed"});
}

}  // namespace

void* operator new(size_t size) {
  if (!started) Start();
  const size_t need = (size + kHeader + 3) & ~size_t{3};
  for (size_t offset = 0; offset < kHeapBytes; offset += At(offset)->size) {
    Block* block = At(offset);
    if (block->used != 0 || block->size < need) continue;
    if (block->size - need >= kHeader + 4) {
      Block* rest = At(offset + need);
      rest->size = static_cast<uint16_t>(block->size - need);
      rest->used = 0;
      block->size = static_cast<uint16_t>(need);
    }
    block->used = 1;
    return heap + offset + kHeader;
  }
  OutOfMemory();
}

void* operator new[](size_t size) { return operator new(size); }

void operator delete(void* pointer) noexcept {
  if (pointer == nullptr) return;
  Block* block = reinterpret_cast<Block*>(static_cast<uint8_t*>(pointer) - kHeader);
  block->used = 0;
  // Merge every free run of blocks, so that a large request finds room again.
  for (size_t offset = 0; offset < kHeapBytes;) {
    Block* here = At(offset);
    if (here->used == 0) {
      while (offset + here->size < kHeapBytes && At(offset + here->size)->used == 0) {
        here->size = static_cast<uint16_t>(here->size + At(offset + here->size)->size);
      }
    }
    offset += here->size;
  }
}

void operator delete(void* pointer, size_t) noexcept { operator delete(pointer); }
void operator delete[](void* pointer) noexcept { operator delete(pointer); }
void operator delete[](void* pointer, size_t) noexcept { operator delete(pointer); }

extern "C" {

// The copies and fills are the 386's string instructions, four bytes a step where it is
// simple (ES = DS in the tiny model; the direction flag is clear but where memmove sets
// it for a moment).
void* memcpy(void* to, const void* from, size_t count) {
  void* d = to;
  size_t words = count >> 2;
  count &= 3;
  asm volatile("rep movsl\n\tmov %3, %%ecx\n\trep movsb"
               : "+D"(d), "+S"(from), "+c"(words)
               : "r"(count)
               : "memory");
  return to;
}

void* memmove(void* to, const void* from, size_t count) {
  if (to <= from || count == 0) return memcpy(to, from, count);
  void* d = static_cast<uint8_t*>(to) + count - 1;
  const void* s = static_cast<const uint8_t*>(from) + count - 1;
  asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(count) : : "memory");
  return to;
}

void* memset(void* to, int value, size_t count) {
  void* d = to;
  asm volatile("rep stosb" : "+D"(d), "+c"(count) : "a"(value) : "memory");
  return to;
}

int memcmp(const void* a, const void* b, size_t count) {
  const auto* x = static_cast<const uint8_t*>(a);
  const auto* y = static_cast<const uint8_t*>(b);
  for (; count > 0; --count, ++x, ++y) {
    if (*x != *y) return *x < *y ? -1 : 1;
  }
  return 0;
}

void* memchr(const void* from, int value, size_t count) {
  const auto* s = static_cast<const uint8_t*>(from);
  for (; count > 0; --count, ++s) {
    if (*s == static_cast<uint8_t>(value)) return const_cast<uint8_t*>(s);
  }
  return nullptr;
}

size_t strlen(const char* text) {
  const char* end = text;
  size_t count = 0xFFFF;  // the search stops at the segment's end at the latest
  asm volatile("repne scasb" : "+D"(end), "+c"(count) : "a"(0) : "memory");
  return static_cast<size_t>(end - text) - 1;
}

// 64-bit division (the compiler asks for these by name). A divisor that fits in 32 bits,
// which is every divisor the program has, takes two of the 386's divisions: the high
// half, then the remainder and the low half, whose quotient fits since the remainder
// is below the divisor. Any other by shifts and subtractions.
uint64_t __udivmoddi4(uint64_t n, uint64_t d, uint64_t* remainder) {
  if (d != 0 && d >> 32 == 0) {
    const auto d32 = static_cast<uint32_t>(d);
    const auto high = static_cast<uint32_t>(n >> 32);
    uint32_t low = static_cast<uint32_t>(n), rest = high % d32;
    __asm__("divl %2" : "+a"(low), "+d"(rest) : "rm"(d32));
    if (remainder != nullptr) *remainder = rest;
    return uint64_t{high / d32} << 32 | low;
  }
  uint64_t q = 0, r = 0;
  for (int bit = 63; bit >= 0; --bit) {
    r = r << 1 | ((n >> bit) & 1);
    if (r >= d) {
      r -= d;
      q |= uint64_t{1} << bit;
    }
  }
  if (remainder != nullptr) *remainder = r;
  return q;
}

uint64_t __udivdi3(uint64_t n, uint64_t d) { return __udivmoddi4(n, d, nullptr); }

uint64_t __umoddi3(uint64_t n, uint64_t d) {
  uint64_t r;
  __udivmoddi4(n, d, &r);
  return r;
}

int64_t __divdi3(int64_t n, int64_t d) {
  const bool negative = (n < 0) != (d < 0);
  const uint64_t q = __udivdi3(n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n),
                               d < 0 ? 0 - static_cast<uint64_t>(d) : static_cast<uint64_t>(d));
  return negative ? -static_cast<int64_t>(q) : static_cast<int64_t>(q);
}

int64_t __moddi3(int64_t n, int64_t d) { return n - __divdi3(n, d) * d; }

// Global objects are never destroyed: the program ends through DOS.
int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }
void* __dso_handle = nullptr;

[[noreturn]] void __cxa_pure_virtual() {
  wendlo::StopWithError(wendlo::RuntimeError{wendlo::kGeneralFailure, "Runtime", "", "call",
                                             "a pure virtual function was called"});
}

}  // extern "C"

// What the library would throw.
namespace std {
void __throw_bad_alloc() { OutOfMemory(); }
void __throw_bad_array_new_length() { OutOfMemory(); }
void __throw_length_error(const char* what) { LibraryCheck(what); }
void __throw_logic_error(const char* what) { LibraryCheck(what); }
void __throw_out_of_range(const char* what) { LibraryCheck(what); }
void __throw_out_of_range_fmt(const char* what, ...) { LibraryCheck(what); }
void __throw_invalid_argument(const char* what) { LibraryCheck(what); }
}  // namespace std
