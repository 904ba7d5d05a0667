// The DOS host's own services beside the platform's: the break check, the interrupt
// vectors it sets and gives back, the BIOS tick count.
#pragma once

#include <cstdint>

#include "hosts/dos/dos_machine.h"

namespace wendlo::dos {

// Raises an INT 21h service; true when it succeeded (no carry). A failure leaves its
// DOS error number in AX: a call a critical error failed (83) is given the extended
// error of the call (59h) instead.
bool Call21(Registers& r);
// The same for a call that takes AX, BX, CX and DX alone: AX and DX as DOS left them.
// (Inline: the file calls' way, one a read, a write or a move.)
uint16_t FailedCall21(uint16_t error);
inline bool Call21(uint16_t& ax, uint16_t bx, uint16_t cx, uint16_t& dx) {
  const uint32_t result = DosCall21(ax, bx, cx, dx, &dx);
  ax = static_cast<uint16_t>(result);
  if ((result & 0x10000u) == 0) return true;
  ax = FailedCall21(ax);
  return false;
}
// Raises an INT 21h service that cannot fail.
void DosInterrupt21(Registers& r);

// The BIOS tick count (0040:006Ch), and the ticks from `since` to it across midnight.
inline uint32_t Ticks() { return BiosTicks(); }
uint32_t TicksSince(uint32_t since);
// Milliseconds as whole ticks, rounded up.
uint32_t TicksFor(int milliseconds);

// Gives the rest of this time slice to the other programs while the program waits:
// INT 2Fh AX 1680h (Windows, OS/2, DPMI hosts, DOSEMU), and INT 15h AX 1000h under
// DESQview, once the multitasker check has found it (NoteDesqview).
void GiveTimeSlice();
void NoteDesqview(bool present);

// Asks DOS to look for Ctrl-C (input status, 0Bh: no key is read), and turns a Ctrl-C or
// Ctrl-Break noted since into an interrupt request.
void PollBreak();

// The Ctrl-C, Ctrl-Break and critical-error vectors: set at the start, the program's
// own, and the saved ones put back before the program exits.
void SetVectors();
void RestoreVectors();

}  // namespace wendlo::dos
