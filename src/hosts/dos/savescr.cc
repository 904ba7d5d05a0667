// SAVESCR.COM: saves the text screen as the last program left it, for the DOSBox test:
// SCREEN.BIN holds the 4000 bytes of video memory, then the cursor's column and row
// (both from 1). Built as WENDLO.COM is, from the same start-up.
#include <cstdint>

#include "hosts/dos/dos_machine.h"

namespace {

using wendlo::dos::NearAddress;
using wendlo::dos::Registers;

uint8_t screen[4002];

[[noreturn]] void Exit(int code) {
  Registers r;
  r.eax = 0x4C00u | static_cast<uint8_t>(code);
  DosInterrupt(0x21, &r);
  for (;;) {
  }
}

}  // namespace

extern "C" [[noreturn]] void WendloDosMain() {
  Registers mode;
  mode.eax = 0x0F00;
  DosInterrupt(0x10, &mode);
  const uint16_t segment = mode.al() == 7 ? 0xB000 : 0xB800;
  CopyFar(CodeSegment(), NearAddress(screen), segment, 0, 4000);
  Registers cursor;
  cursor.eax = 0x0300;
  cursor.ebx = 0;
  DosInterrupt(0x10, &cursor);
  screen[4000] = static_cast<uint8_t>((cursor.dx() & 0xFF) + 1);
  screen[4001] = static_cast<uint8_t>((cursor.dx() >> 8) + 1);
  static const char name[] = "SCREEN.BIN";
  Registers create;
  create.eax = 0x3C00;
  create.ecx = 0;
  create.edx = NearAddress(name);
  DosInterrupt(0x21, &create);
  if ((create.flags & 1) != 0) Exit(2);
  Registers write;
  write.eax = 0x4000;
  write.ebx = create.ax();
  write.ecx = sizeof screen;
  write.edx = NearAddress(screen);
  DosInterrupt(0x21, &write);
  Registers close;
  close.eax = 0x3E00;
  close.ebx = create.ax();
  DosInterrupt(0x21, &close);
  Exit((write.flags & 1) != 0 || write.ax() != sizeof screen ? 3 : 0);
}
