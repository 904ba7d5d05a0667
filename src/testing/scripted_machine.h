// A scripted machine for the DOS host's code in the hosted tests: a DOS with files in
// memory, answers chosen by the test (SHARE, DESQview, the version, a lock another
// program holds, a critical error, Ctrl-C), a BIOS tick count that the test can run
// across midnight, and video memory at B800h and B000h. Every call is journaled.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "hosts/dos/dos_machine.h"

namespace wendlo::dos {

struct ScriptedMachine {
  struct File {
    std::vector<uint8_t> bytes;
  };
  std::map<std::string, File> files;

  // Answers.
  uint8_t shareAl = 0x00;        // INT 2Fh AX 1000h
  uint8_t desqviewAl = 0xFF;     // INT 21h AX 2B01h
  uint16_t desqviewBx = 0;
  uint8_t versionMajor = 5, versionMinor = 0;
  uint8_t videoMode = 3;         // 7: a monochrome adapter
  uint8_t attributeUnderCursor = 0x07;  // INT 10h AH 08h: the screen's colours at the start
  uint16_t year = 2024, month = 3, day = 15;
  // When positive, midnight comes after that many calls for the date or the time (2Ah,
  // 2Ch): until then it is 23:59:59, after it the next day at 00:00:00.
  long midnightAfterClockCalls = 0;
  long clockCalls = 0;

  // The tick count: it moves on by `ticksPerRead` at every read, and wraps at midnight.
  uint32_t ticks = 0;
  uint32_t ticksPerRead = 1;
  uint32_t ticksPerSlice = 0;  // and by this at every time slice given up (2Fh AX 1680h)
  void Advance(uint32_t ticks);
  long midnights = 0;
  long dateCalls = 0;  // INT 21h 2Ah
  long inputChecks = 0;  // INT 21h 0Bh
  uint64_t midnightAt = 0;  // `elapsed` when the last midnight passed

  // A byte range another program holds locked until the tick count has moved on
  // `lockedForTicks` ticks from the first attempt (forever when 0).
  struct Held {
    std::string name;
    uint32_t offset, length;
    uint32_t lockedForTicks = 0;
    uint64_t firstAttempt = 0;
    bool attempted = false;
  };
  std::vector<Held> held;
  // A SHARE that answers its installation check but not function 5Ch (error 1).
  bool noLockFunction = false;

  // The `failReadNumber`-th read (3Fh) fails as a critical error failed it: carry, AX 83;
  // the extended error (59h) then answers `extendedError`.
  long failReadNumber = 0;
  uint16_t extendedError = 21;  // drive not ready
  // Writes to this file move no more than `fullDiskRoom` bytes in all, as on a full disk:
  // no carry, AX what went.
  std::string fullDiskFile;
  uint32_t fullDiskRoom = 0;  // the bytes it still takes
  bool fullDiskOnce = false;  // room again after the first write it cut short
  // At the `ctrlCAtCheck`-th input-status call (0Bh), DOS finds Ctrl-C and calls INT 23h.
  long ctrlCAtCheck = 0;

  // Called before every INT 21h the program makes, to play another program's part (a
  // file cut or grown at a chosen call).
  std::function<void(ScriptedMachine&, const Registers&)> beforeDosCall;

  // What happened.
  std::map<int, long> services;  // calls by interrupt number
  std::vector<std::string> journal;  // "3D 42 USER.LST", "5C00 585 585", "25 23", ...
  std::array<uint8_t, 4000> colourText{}, monochromeText{};
  int cursorColumn = 0, cursorRow = 0;  // from 1, as the console counts
  int bells = 0;
  std::map<uint8_t, std::pair<uint16_t, uint16_t>> vectors;  // segment, offset

  uint64_t elapsed = 0;  // ticks since the start, across midnights

  void Interrupt(int number, Registers& r);
};

// The machine the hosted build of the DOS host runs on.
ScriptedMachine& Machine();
void ResetMachine();

}  // namespace wendlo::dos
