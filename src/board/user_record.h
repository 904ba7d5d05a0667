// The user file's fixed 585-byte record: the four fields this program interprets, the
// packed birth date, the AR flag bitmap, and the age arithmetic.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos.h"

namespace wendlo {

constexpr uint32_t kUserRecordSize = 585;
constexpr int kUserNameOffset = 0;
constexpr int kUserNameCapacity = 36;
constexpr int kRealNameOffset = 37;
constexpr int kBirthDateOffset = 492;
constexpr int kArFlagsOffset = 509;

// The whole record as read; every byte not interpreted goes back as it came.
using UserRecord = std::array<uint8_t, kUserRecordSize>;

// Day in bits 0-4, month in bits 5-8, year minus 1900 in bits 9-15.
using PackedDate = uint16_t;

// The fields as stored, whether or not they make a calendar date.
DosDate UnpackDate(PackedDate word);
PackedDate PackDate(uint16_t year, uint16_t month, uint16_t day);

// At most its 36 characters, whatever the length byte says.
inline std::string_view UserName(const UserRecord& record) {
  const int length = record[kUserNameOffset] < kUserNameCapacity ? record[kUserNameOffset] : kUserNameCapacity;
  return std::string_view(reinterpret_cast<const char*>(record.data() + kUserNameOffset + 1),
                          static_cast<size_t>(length));
}
// The length byte at offset 37 and the characters it counts.
inline std::string_view RealName(const UserRecord& record) {
  return std::string_view(reinterpret_cast<const char*>(record.data() + kRealNameOffset + 1),
                          record[kRealNameOffset]);
}
PackedDate BirthDateWord(const UserRecord& record);
void SetBirthDateWord(UserRecord& record, PackedDate word);

// Flag letter c ('A'..'Z') is bit c mod 8 of byte c div 8 - 8 of the bitmap at offset 509.
bool HasArFlag(const UserRecord& record, char letter);
// The offset within the record of the byte that holds flag `letter`.
uint32_t ArFlagByteOffset(char letter);
// The bit of that byte that is flag `letter`.
uint8_t ArFlagMask(char letter);
void GrantArFlag(UserRecord& record, char letter);
void RemoveArFlag(UserRecord& record, char letter);

// Whole years from the birth date to today, one less before the birthday; worked in
// 16-bit two's complement and read as signed.
int16_t ComputeAge(const DosDate& today, const DosDate& birth);

}  // namespace wendlo
