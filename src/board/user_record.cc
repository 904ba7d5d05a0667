/*
 * Reads and changes the birth date and the flag bits in place within a raw user record, and works
 * out an age from two dates. The date word is stored low byte first. The flag functions share one
 * byte and mask calculation, so testing, granting and removing agree on the bit; it does not check
 * the letter, so callers must pass 'A' to 'Z'.
 */
#include "board/user_record.h"

#include <algorithm>

namespace wendlo {
namespace {

// 'M' is 77: 77 / 8 - 8 is byte 1 of the bitmap, and 77 % 8 is bit 5, mask 0x20.
int FlagByte(char letter) { return kArFlagsOffset + static_cast<uint8_t>(letter) / 8 - 8; }
uint8_t FlagMask(char letter) { return static_cast<uint8_t>(1u << (static_cast<uint8_t>(letter) % 8)); }

}  // namespace

DosDate UnpackDate(PackedDate word) {
  return DosDate{static_cast<uint16_t>(1900 + ((word >> 9) & 0x7F)),
                 static_cast<uint16_t>((word >> 5) & 0x0F), static_cast<uint16_t>(word & 0x1F)};
}

PackedDate PackDate(uint16_t year, uint16_t month, uint16_t day) {
  // Seven bits hold the year, so 1900 to 2027 survive and 2028 wraps to 1900.
  return static_cast<PackedDate>(((year - 1900) & 0x7F) << 9 | (month & 0x0F) << 5 | (day & 0x1F));
}

PackedDate BirthDateWord(const UserRecord& record) {
  return static_cast<PackedDate>(record[kBirthDateOffset] | record[kBirthDateOffset + 1] << 8);
}

void SetBirthDateWord(UserRecord& record, PackedDate word) {
  record[kBirthDateOffset] = static_cast<uint8_t>(word & 0xFF);
  record[kBirthDateOffset + 1] = static_cast<uint8_t>(word >> 8);
}

uint32_t ArFlagByteOffset(char letter) { return static_cast<uint32_t>(FlagByte(letter)); }
uint8_t ArFlagMask(char letter) { return static_cast<uint8_t>(FlagMask(letter)); }

bool HasArFlag(const UserRecord& record, char letter) {
  return (record[FlagByte(letter)] & FlagMask(letter)) != 0;
}

void GrantArFlag(UserRecord& record, char letter) { record[FlagByte(letter)] |= FlagMask(letter); }
void RemoveArFlag(UserRecord& record, char letter) {
  record[FlagByte(letter)] &= static_cast<uint8_t>(~FlagMask(letter));
}

int16_t ComputeAge(const DosDate& today, const DosDate& birth) {
  auto age = static_cast<uint16_t>(today.year - birth.year);
  if (today.month < birth.month || (today.month == birth.month && today.day < birth.day)) --age;
  return static_cast<int16_t>(age);
}

}  // namespace wendlo
