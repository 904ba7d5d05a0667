/*
 * Plays a DOS machine in memory. DosInterrupt and DosCall21 pass registers to the one
 * ScriptedMachine, whose Interrupt picks a service by interrupt number and AH and answers from
 * scripted fields, in-memory files and the handle table. Buffers and names travel as 16-bit
 * addresses that NearAddress gives out and Object turns back into pointers. Time moves through
 * Advance, which both reading BiosTicks and giving up a slice call. ResetMachine renews the
 * machine together with the tables kept beside it.
 */
#include "testing/scripted_machine.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace wendlo::dos {
namespace {

constexpr uint16_t kProgramSegment = 0x1234;

std::unique_ptr<ScriptedMachine> machine;
// Near addresses: the program's objects by the 16-bit offsets handed out for them.
std::vector<const void*> objects(1, nullptr);

// An address is an index, not a byte offset: address + 1 is the next object, not the next byte.
// Slot 0 is null, and at() throws for an address not in the table.
void* Object(uint16_t address) { return const_cast<void*>(objects.at(address)); }

struct OpenFile {
  std::string name;
  uint32_t position = 0;
};
std::map<uint16_t, OpenFile> handles;
// DOS keeps handles 0 to 4 for the standard devices. Closing does not lower the count, so a stale
// handle meets error 6 instead of another file.
uint16_t nextHandle = 5;
long reads = 0;

// Bit 0 of the flags is carry, the DOS sign of failure, with the error code in AX.
void Fail(Registers& r, uint16_t error) {
  r.eax = error;
  r.flags |= 1;
}

// Pads to two digits only: 7 gives "07", 0x5C00 gives "5C00" and 0x123 gives "123".
std::string Hex(unsigned value) {
  static const char* digits = "0123456789ABCDEF";
  std::string text;
  do {
    text.insert(text.begin(), digits[value % 16]);
    value /= 16;
  } while (value != 0);
  if (text.size() == 1) text.insert(text.begin(), '0');
  return text;
}

}  // namespace

ScriptedMachine& Machine() {
  if (!machine) ResetMachine();
  return *machine;
}

// References from Machine(), handles and near addresses obtained earlier are no longer valid after
// this.
void ResetMachine() {
  machine = std::make_unique<ScriptedMachine>();
  objects.assign(1, nullptr);
  handles.clear();
  nextHandle = 5;
  reads = 0;
}

// An object already listed keeps its address, and null gives 0. When the table is full it is cut
// back to slot 0, so addresses should be used soon after they are given out.
uint16_t NearAddress(const void* object) {
  const auto found = std::find(objects.begin(), objects.end(), object);
  if (found != objects.end()) return static_cast<uint16_t>(found - objects.begin());
  if (objects.size() >= 0xFFFF) objects.resize(1);
  objects.push_back(object);
  return static_cast<uint16_t>(objects.size() - 1);
}

// ticks wraps at midnight while elapsed runs on, so durations are measured with elapsed. Three
// ticks before midnight, a step of 5 leaves ticks at 2. One step may cross at most one midnight.
void ScriptedMachine::Advance(uint32_t by) {
  ticks += by;
  elapsed += by;
  if (ticks >= kTicksPerDay) {
    ticks -= kTicksPerDay;
    ++midnights;
    midnightAt = elapsed;
  }
}

void ScriptedMachine::Interrupt(int number, Registers& r) {
  ++services[number];
  r.flags = 0;
  const uint8_t ah = r.ah();
  if (number == 0x21 && beforeDosCall) beforeDosCall(*this, r);
  if (number == 0x15) {
    journal.push_back("15 " + Hex(r.ax()));
    return;
  }
  if (number == 0x2F) {
    journal.push_back("2F " + Hex(r.ax()));
    if (r.ax() == 0x1680) {
      // A program that waits by giving up slices sees time pass, so its timeouts can run out.
      Advance(ticksPerSlice);
      r.eax &= 0xFF00;  // AL 0: the slice was given up
      return;
    }
    if (r.ax() == 0x1000) r.eax = (r.eax & 0xFF00) | shareAl;
    return;
  }
  if (number == 0x10) {
    if (ah == 0x0F) r.eax = (r.eax & 0xFF00) | videoMode;
    if (ah == 0x08) r.eax = static_cast<uint32_t>(attributeUnderCursor << 8 | ' ');
    if (ah == 0x02) {
      // The BIOS counts rows and columns from 0; the machine keeps them from 1.
      cursorRow = (r.dx() >> 8) + 1;
      cursorColumn = (r.dx() & 0xFF) + 1;
    }
    if (ah == 0x0E && r.al() == 7) ++bells;
    return;
  }
  if (number != 0x21) return;
  switch (ah) {
    case 0x0B:
      if (++inputChecks == ctrlCAtCheck) WendloBreakFlag = 1;  // DOS calls INT 23h
      r.eax = 0x0B00;
      return;
    case 0x25:
      journal.push_back("25 " + Hex(r.al()));
      vectors[r.al()] = {r.ds != 0 ? r.ds : kProgramSegment, r.dx()};
      return;
    case 0x35: {
      const auto it = vectors.find(r.al());
      r.es = it == vectors.end() ? 0xF000 : it->second.first;
      // A vector not yet set gets an address of its own: 21h gives F000:1021.
      r.ebx = it == vectors.end() ? 0x1000u + r.al() : it->second.second;
      return;
    }
    case 0x2A: {
      ++dateCalls;
      // Date and time calls share clockCalls, so midnight can fall between them. With
      // midnightAfterClockCalls 1, a date call gives day, the time call after it 00:00:00, and the
      // next date call day + 1. The month does not roll over.
      const bool after = midnightAfterClockCalls > 0 && ++clockCalls > midnightAfterClockCalls;
      r.ecx = year;
      r.edx = static_cast<uint32_t>(month << 8 | (after ? day + 1 : day));
      return;
    }
    case 0x2C:
      if (midnightAfterClockCalls > 0) {
        const bool after = ++clockCalls > midnightAfterClockCalls;
        r.ecx = after ? 0u : (23u << 8 | 59u);
        r.edx = after ? 0u : 59u << 8;
        return;
      }
      r.ecx = 12u << 8 | 0;
      r.edx = 0;
      return;
    case 0x30:
      // AL is the major version and AH the minor: 3.30 gives 1E03h.
      r.eax = static_cast<uint32_t>(versionMinor << 8 | versionMajor);
      return;
    case 0x2B:
      if (r.ax() == 0x2B01 && r.cx() == 0x4445 && r.dx() == 0x5153) {
        r.eax = (r.eax & 0xFF00) | desqviewAl;
        r.ebx = desqviewBx;
      }
      return;
    case 0x3C:
    case 0x5B:
    case 0x3D: {
      const std::string name = static_cast<const char*>(Object(r.dx()));
      journal.push_back(Hex(ah) + (ah == 0x3D ? " " + Hex(r.al()) : "") + " " + name);
      // Taken before files[name], which would itself create the entry. 3Dh needs the file to
      // exist, 5Bh needs it absent, and 3Ch empties whatever is there.
      const bool exists = files.count(name) != 0;
      if (ah == 0x3D && !exists) return Fail(r, 2);
      if (ah == 0x5B && exists) return Fail(r, 80);
      if (ah != 0x3D) files[name].bytes.clear();
      handles[nextHandle] = OpenFile{name, 0};
      r.eax = nextHandle++;
      return;
    }
    case 0x45: {
      journal.push_back("45");
      const auto it = handles.find(static_cast<uint16_t>(r.bx()));
      if (it == handles.end()) return Fail(r, 6);
      // The copy is an entry of its own, so closing it leaves the first handle open.
      handles[nextHandle] = it->second;
      r.eax = nextHandle++;
      return;
    }
    case 0x3E:
      journal.push_back("3E");
      if (handles.erase(static_cast<uint16_t>(r.bx())) == 0) return Fail(r, 6);
      return;
    case 0x3F:
    case 0x40: {
      const auto it = handles.find(static_cast<uint16_t>(r.bx()));
      if (it == handles.end()) return Fail(r, 6);
      auto& bytes = files[it->second.name].bytes;
      uint32_t& at = it->second.position;
      if (ah == 0x3F) {
        // Reads are numbered across all handles since the reset. The failing one moves no data and
        // leaves the position alone, so a retry can succeed.
        if (++reads == failReadNumber) return Fail(r, 83);
        // At position 90 of 100 bytes, a request for 58 gives 10. The test for the end comes first
        // because the unsigned subtraction would wrap.
        const uint32_t n = at >= bytes.size() ? 0 : std::min<uint32_t>(r.cx(), static_cast<uint32_t>(bytes.size() - at));
        if (n > 0) std::memcpy(Object(r.dx()), bytes.data() + at, n);
        at += n;
        r.eax = n;
        return;
      }
      journal.push_back("40 " + std::to_string(r.cx()) + " " + it->second.name);
      // A write of no bytes sets the file's length to the current position, as DOS does, cutting
      // or extending it.
      if (r.cx() == 0) {
        bytes.resize(at);
        return;
      }
      // A full disk shows as a short count without carry. With room for 20, a write of 58 stores
      // 20 and later writes store 0, unless fullDiskOnce lifts the limit after the first short
      // one.
      if (it->second.name == fullDiskFile) {
        // The disk takes what room it has left, and no more.
        const uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(r.cx(), fullDiskRoom));
        fullDiskRoom -= n;
        if (n < r.cx() && fullDiskOnce) fullDiskFile.clear();
        if (bytes.size() < at + n) bytes.resize(at + n);
        std::memcpy(bytes.data() + at, Object(r.dx()), n);
        at += n;
        r.eax = n;
        return;
      }
      if (bytes.size() < at + r.cx()) bytes.resize(at + r.cx());
      std::memcpy(bytes.data() + at, Object(r.dx()), r.cx());
      at += r.cx();
      r.eax = r.cx();
      return;
    }
    case 0x42: {
      const auto it = handles.find(static_cast<uint16_t>(r.bx()));
      if (it == handles.end()) return Fail(r, 6);
      // Negative moves work by unsigned wrap: FFFF:FFF6 from the end of 100 bytes gives 90.
      const uint32_t offset = static_cast<uint32_t>(r.cx()) << 16 | r.dx();
      uint32_t& at = it->second.position;
      if (r.al() == 0) at = offset;
      if (r.al() == 1) at += offset;
      if (r.al() == 2) at = static_cast<uint32_t>(files[it->second.name].bytes.size()) + offset;
      r.eax = at & 0xFFFF;
      r.edx = at >> 16;
      return;
    }
    case 0x5C: {
      const auto it = handles.find(static_cast<uint16_t>(r.bx()));
      if (it == handles.end()) return Fail(r, 6);
      const uint32_t offset = static_cast<uint32_t>(r.cx()) << 16 | r.dx();
      const uint32_t length = static_cast<uint32_t>(r.esi & 0xFFFF) << 16 | (r.edi & 0xFFFF);
      journal.push_back(Hex(r.ax()) + " " + std::to_string(offset) + " " + std::to_string(length));
      if (shareAl != 0xFF || noLockFunction) return Fail(r, 1);  // no such function
      // Only locking is checked, and only against the scripted held ranges; the program's own
      // locks are not recorded.
      if (r.al() == 0) {
        for (Held& h : held) {
          // Ranges that merely touch do not clash: with 100 to 109 held, a lock at 110 passes and
          // one at 109 fails.
          if (h.name != it->second.name || h.offset >= offset + length || offset >= h.offset + h.length) continue;
          if (!h.attempted) {
            h.attempted = true;
            h.firstAttempt = elapsed;
          }
          // The hold is timed from the first clashing attempt, not from the start. With
          // lockedForTicks 18, attempts fail until 18 ticks after that one; 0 holds for good.
          if (h.lockedForTicks == 0 || elapsed - h.firstAttempt < h.lockedForTicks) return Fail(r, 33);
        }
      }
      return;
    }
    case 0x59:
      r.eax = extendedError;
      return;
    case 0x68:
      journal.push_back("68");
      return;
    default:
      return;
  }
}

}  // namespace wendlo::dos

extern "C" {

volatile uint8_t WendloBreakFlag = 0;
// A scripted Ctrl-C sets WendloBreakFlag in service 0Bh directly, without running this handler.
void WendloBreakHandler() {}
void WendloCriticalHandler() {}

void DosInterrupt(int number, wendlo::dos::Registers* registers) {
  wendlo::dos::Machine().Interrupt(number, *registers);
}

uint32_t DosCall21(uint32_t ax, uint32_t bx, uint32_t cx, uint32_t dx, uint16_t* dxOut) {
  wendlo::dos::Registers r;
  r.eax = ax & 0xFFFF;
  r.ebx = bx & 0xFFFF;
  r.ecx = cx & 0xFFFF;
  r.edx = dx & 0xFFFF;
  wendlo::dos::Machine().Interrupt(0x21, r);
  *dxOut = r.dx();
  // Carry goes in bit 16, above AX: error 2 comes back as 10002h.
  return r.ax() | (r.carry() ? 0x10000u : 0u);
}

uint16_t CodeSegment() { return wendlo::dos::kProgramSegment; }

uint32_t BiosTicks() {
  // The program reads the tick count; time moves on.
  wendlo::dos::ScriptedMachine& m = wendlo::dos::Machine();
  // Time advances before the answer, so a loop that polls the clock moves it along.
  m.Advance(m.ticksPerRead);
  return m.ticks;
}

void CopyFar(uint16_t toSegment, uint16_t toOffset, uint16_t /*fromSegment*/, uint16_t fromOffset,
             uint16_t count) {
  using namespace wendlo::dos;
  ScriptedMachine& m = Machine();
  if (toSegment == 0xB800 || toSegment == 0xB000) {
    auto& video = toSegment == 0xB800 ? m.colourText : m.monochromeText;
    // The copy is cut at the end of the text page; toOffset must lie within the page for the
    // subtraction to hold. Other target segments are ignored.
    std::memcpy(video.data() + toOffset, Object(fromOffset), std::min<size_t>(count, video.size() - toOffset));
  }
}

}  // extern "C"
