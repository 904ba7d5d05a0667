// LOOP.COM: the least WENDLO.COM's pass has to do on DOS, built from the same start-up
// with the same compiler and flags, for bench/dos/pass_rate.sh to hold the pass against.
// USER.LST is read as many records a call as the pass reads on DOS (kReadRecords), each
// user's age is worked out from the birth date and the system date, and for each user of
// 18 or more without flag A the flag's byte is written back, one byte; then the file is
// committed. The file it leaves is the one `WENDLO A 18` leaves. It paints nothing and
// logs nothing.
#include <cstdint>

#include "hosts/dos/dos_machine.h"
#include "board/user_file.h"
#include "board/user_record.h"

namespace {

using wendlo::dos::NearAddress;
using wendlo::dos::Registers;

constexpr uint16_t kWindow = wendlo::kReadRecords;
uint8_t window[kWindow * wendlo::kUserRecordSize];

[[noreturn]] void Exit(int code) {
  Registers r;
  r.eax = 0x4C00u | static_cast<uint8_t>(code);
  DosInterrupt(0x21, &r);
  for (;;) {
  }
}

Registers Call(uint32_t eax, uint32_t ebx = 0, uint32_t ecx = 0, uint32_t edx = 0) {
  Registers r;
  r.eax = eax;
  r.ebx = ebx;
  r.ecx = ecx;
  r.edx = edx;
  DosInterrupt(0x21, &r);
  if (r.carry()) Exit(2);
  return r;
}

void Seek(uint16_t handle, uint32_t at) { Call(0x4200, handle, at >> 16, at & 0xFFFF); }

}  // namespace

extern "C" [[noreturn]] void WendloDosMain() {
  static const char name[] = "USER.LST";
  const Registers date = Call(0x2A00);
  const wendlo::DosDate today{date.cx(), static_cast<uint16_t>(date.dx() >> 8),
                              static_cast<uint16_t>(date.dx() & 0xFF)};
  const uint16_t handle = Call(0x3D02, 0, 0, NearAddress(name)).ax();
  const uint32_t flagByte = wendlo::ArFlagByteOffset('A');
  uint32_t at = 0;
  for (;;) {
    const uint16_t got = Call(0x3F00, handle, sizeof window, NearAddress(window)).ax();
    bool wrote = false;
    for (uint16_t offset = 0; offset + wendlo::kUserRecordSize <= got; offset += wendlo::kUserRecordSize) {
      const uint32_t position = at + offset;
      if (position == 0) continue;  // record 0 is no user
      wendlo::UserRecord& record = *reinterpret_cast<wendlo::UserRecord*>(window + offset);
      if (wendlo::ComputeAge(today, wendlo::UnpackDate(wendlo::BirthDateWord(record))) < 18 ||
          wendlo::HasArFlag(record, 'A')) {
        continue;
      }
      wendlo::GrantArFlag(record, 'A');
      Seek(handle, position + flagByte);
      Call(0x4000, handle, 1, NearAddress(&record[flagByte]));
      wrote = true;
    }
    if (got < sizeof window) break;
    at += got;
    if (wrote) Seek(handle, at);
  }
  Call(0x6800, handle);
  Call(0x3E00, handle);
  Exit(0);
}
