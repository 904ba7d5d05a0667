#include "hosts/dos/dos_services.h"

#include "platform/interrupt.h"

namespace wendlo::dos {
namespace {

constexpr uint16_t kFailedByCriticalError = 83;

struct Vector {
  uint8_t number;
  void (*handler)();
  uint16_t savedSegment = 0, savedOffset = 0;
  bool set = false;
};

Vector vectors[] = {{0x1B, WendloBreakHandler}, {0x23, WendloBreakHandler}, {0x24, WendloCriticalHandler}};

// The error of a call a critical error failed: the extended error (59h).
uint16_t ExtendedError() {
  Registers extended;
  extended.eax = 0x5900;
  extended.ebx = 0;
  DosInterrupt(0x21, &extended);
  return extended.ax();
}

}  // namespace

bool Call21(Registers& r) {
  DosInterrupt(0x21, &r);
  if (!r.carry()) return true;
  if (r.ax() == kFailedByCriticalError) r.eax = (r.eax & 0xFFFF0000u) | ExtendedError();
  return false;
}

uint16_t FailedCall21(uint16_t error) {
  return error == kFailedByCriticalError ? ExtendedError() : error;
}

void DosInterrupt21(Registers& r) { DosInterrupt(0x21, &r); }

uint32_t TicksSince(uint32_t since) {
  const uint32_t now = Ticks();
  return now >= since ? now - since : now + kTicksPerDay - since;
}

uint32_t TicksFor(int milliseconds) {
  // 18.2065 ticks a second: 10000 / 182065 ticks a millisecond.
  return static_cast<uint32_t>((static_cast<uint64_t>(milliseconds) * 182065 + 9999999) / 10000000);
}

namespace {
bool desqview = false;
}  // namespace

void NoteDesqview(bool present) { desqview = present; }

void GiveTimeSlice() {
  Registers r;
  r.eax = 0x1680;
  DosInterrupt(0x2F, &r);
  if (desqview) {
    Registers pause;
    pause.eax = 0x1000;
    DosInterrupt(0x15, &pause);
  }
}

void PollBreak() {
  // DOS looks for Ctrl-C in the keyboard's buffer at the call: once a tick is soon
  // enough for a key, and a call is slow on period hardware. Ctrl-Break needs no call.
  static uint32_t polledAt = 0xFFFFFFFF;
  const uint32_t ticks = Ticks();
  if (ticks != polledAt) {
    polledAt = ticks;
    Registers r;
    r.eax = 0x0B00;
    DosInterrupt(0x21, &r);
  }
  if (WendloBreakFlag != 0) {
    WendloBreakFlag = 0;
    RequestInterrupt(InterruptCause::kInterrupt);
  }
}

void SetVectors() {
  for (Vector& v : vectors) {
    Registers get;
    get.eax = 0x3500u | v.number;
    DosInterrupt(0x21, &get);
    v.savedSegment = get.es;
    v.savedOffset = get.bx();
    Registers set;
    set.eax = 0x2500u | v.number;
    set.edx = NearAddress(reinterpret_cast<const void*>(v.handler));
    DosInterrupt(0x21, &set);  // DS:DX, and DS is the program's segment
    v.set = true;
  }
}

void RestoreVectors() {
  for (Vector& v : vectors) {
    if (!v.set) continue;
    Registers set;
    set.eax = 0x2500u | v.number;
    set.ds = v.savedSegment;
    set.edx = v.savedOffset;
    DosInterrupt(0x21, &set);
    v.set = false;
  }
}

}  // namespace wendlo::dos
