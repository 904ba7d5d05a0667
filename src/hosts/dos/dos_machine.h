// The machine under the DOS host: one register-level call for every DOS and BIOS service,
// and the few things the tiny model cannot reach from C++ (memory in other segments).
// start.S gives them on DOS; the hosted tests give a scripted machine instead, so the
// host's code runs in both unchanged.
#pragma once

#include <cstdint>

namespace wendlo::dos {

// The registers an interrupt is raised with and returns with. The layout is start.S's.
struct Registers {
  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0;
  uint16_t ds = 0, es = 0;
  uint16_t flags = 0;  // as the interrupt left them

  uint8_t al() const { return static_cast<uint8_t>(eax); }
  uint8_t ah() const { return static_cast<uint8_t>(eax >> 8); }
  uint16_t ax() const { return static_cast<uint16_t>(eax); }
  uint16_t bx() const { return static_cast<uint16_t>(ebx); }
  uint16_t cx() const { return static_cast<uint16_t>(ecx); }
  uint16_t dx() const { return static_cast<uint16_t>(edx); }
  bool carry() const { return (flags & 1) != 0; }
};

constexpr uint16_t kBiosDataSegment = 0x0040;
constexpr uint16_t kBiosTicksOffset = 0x006C;  // a 32-bit count, 18.2 a second
constexpr uint32_t kTicksPerDay = 0x1800B0;
constexpr uint32_t kTicksPerSecond = 18;  // whole ticks in a second

}  // namespace wendlo::dos

// start.S takes its arguments on the stack, whatever the compiler's own convention.
#if defined(__i386__)
#define WENDLO_STACK_ARGUMENTS __attribute__((regparm(0)))
#else
#define WENDLO_STACK_ARGUMENTS
#endif

extern "C" {
WENDLO_STACK_ARGUMENTS void DosInterrupt(int number, wendlo::dos::Registers* registers);
// INT 21h with AX, BX, CX and DX alone, the rest the program's: AX as DOS leaves it in
// the low 16 bits, bit 16 set when the call failed (carry); DX into *dxOut.
WENDLO_STACK_ARGUMENTS uint32_t DosCall21(uint32_t ax, uint32_t bx, uint32_t cx, uint32_t dx, uint16_t* dxOut);
WENDLO_STACK_ARGUMENTS void CopyFar(uint16_t toSegment, uint16_t toOffset, uint16_t fromSegment,
                                    uint16_t fromOffset, uint16_t count);
WENDLO_STACK_ARGUMENTS uint16_t CodeSegment();
// The BIOS tick count (kBiosTicksOffset in the BIOS data segment). On DOS itself one
// read through FS, which nothing else in the program uses: no call, where the pass reads
// the count at every record.
#if defined(WENDLO_REAL_MODE)
inline uint32_t BiosTicks() {
  uint32_t ticks;
  asm volatile("movw %w1, %%fs\n\tmovl %%fs:%c2, %0"
               : "=r"(ticks)
               : "r"(wendlo::dos::kBiosDataSegment), "i"(wendlo::dos::kBiosTicksOffset));
  return ticks;
}
#else
WENDLO_STACK_ARGUMENTS uint32_t BiosTicks();
#endif
// Set by the Ctrl-C and Ctrl-Break handlers; cleared by the host when it takes note.
extern volatile uint8_t WendloBreakFlag;
void WendloBreakHandler();
void WendloCriticalHandler();
}

namespace wendlo::dos {

// The offset of an object of the program's own segment, as DOS takes it in DX, SI, DI.
// In the tiny model a pointer is that offset; the scripted machine numbers the objects.
#if defined(WENDLO_REAL_MODE)
inline uint16_t NearAddress(const void* object) {
  return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(object));
}
#else
uint16_t NearAddress(const void* object);
#endif

}  // namespace wendlo::dos
