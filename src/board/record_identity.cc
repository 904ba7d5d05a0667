/*
 * Matches a record to a user by name and birth date, from either of two sources. A store has the
 * judged record itself, so it gets the exact bytes to compare. A log line has only a rewritten
 * name and an age, so the record's name is rewritten the same way and its age worked out again
 * from the stamp's date.
 */
#include "board/record_identity.h"

#include <cstring>

#include "platform/number_text.h"
#include "toolkit/log_format.h"

namespace wendlo {
namespace {

uint32_t NameBytes(const UserRecord& record) {
  return 1 + static_cast<uint32_t>(UserName(record).size());
}

}  // namespace

void HeldIdentity(const UserRecord& judged, uint64_t recordStart, HeldBytes (&held)[2]) {
  // The spans point into `judged`, which must outlive their use.
  held[0] = HeldBytes{recordStart + kUserNameOffset, judged.data() + kUserNameOffset, NameBytes(judged)};
  held[1] = HeldBytes{recordStart + kBirthDateOffset, judged.data() + kBirthDateOffset, 2};
}

bool StampDate(std::string_view stamp, DosDate& date) {
  // The length test comes first, keeping every index below in range.
  if (stamp.size() < 10 || stamp[2] != '/' || stamp[5] != '/') return false;
  return DecimalField(stamp, 0, 2, date.month) && DecimalField(stamp, 3, 2, date.day) &&
         DecimalField(stamp, 6, 4, date.year);
}

DosDate DayBefore(const DosDate& date) {
  if (date.day > 1) return DosDate{date.year, date.month, static_cast<uint16_t>(date.day - 1)};
  // Month 0 also ends here, so `month - 1` below cannot go under the table.
  if (date.month <= 1) return DosDate{static_cast<uint16_t>(date.year - 1), 12, 31};
  const uint16_t month = static_cast<uint16_t>(date.month - 1);
  static constexpr uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (date.year % 4 == 0 && date.year % 100 != 0) || date.year % 400 == 0;
  return DosDate{date.year, month, static_cast<uint16_t>(kDays[month - 1] + (month == 2 && leap ? 1 : 0))};
}

bool HoldsLoggedUser(const UserRecord& record, std::string_view loggedName, int loggedAge,
                     std::string_view stamp) {
  const std::string_view name = UserName(record);
  // Equal lengths keep the comparison below within both names.
  if (name.size() != loggedName.size()) return false;
  char logged[kUserNameCapacity];
  CopyLogged(logged, name.data(), name.size());
  if (std::memcmp(logged, loggedName.data(), name.size()) != 0) return false;
  DosDate on;
  if (!StampDate(stamp, on)) return false;
  const DosDate birth = UnpackDate(BirthDateWord(record));
  // Born 01/03/2009 and stamped 01/03/2027, both 18 and 17 match.
  return ComputeAge(on, birth) == loggedAge || ComputeAge(DayBefore(on), birth) == loggedAge;
}

}  // namespace wendlo
