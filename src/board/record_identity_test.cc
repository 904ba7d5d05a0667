#include "board/record_identity.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "testing/test_run.h"

namespace wendlo {
namespace {

TEST(RecordIdentity, TheDayBeforeAcrossMonthsYearsAndLeapDays) {
  const struct {
    DosDate day, before;
  } cases[] = {
      {{2027, 1, 3}, {2027, 1, 2}},   {{2027, 1, 1}, {2026, 12, 31}}, {{2024, 3, 1}, {2024, 2, 29}},
      {{2023, 3, 1}, {2023, 2, 28}},  {{1900, 3, 1}, {1900, 2, 28}},  {{2000, 3, 1}, {2000, 2, 29}},
      {{2027, 5, 1}, {2027, 4, 30}},
  };
  for (const auto& c : cases) {
    const DosDate got = DayBefore(c.day);
    EXPECT_EQ(got, c.before) << c.day.year << "-" << c.day.month << "-" << c.day.day;
  }
}

// The user a log line names: the name as the log writes it (a control byte as '?'), and
// a birth date that gives the logged age on the line's day or on the day before it (a
// line stamped just after midnight, for a user judged just before).
TEST(RecordIdentity, TheLoggedUserByNameAndAgeOnTheStampsDayOrTheDayBefore) {
  const UserRecord jane = MakeUser("JANE\tROE", "", PackDate(2009, 1, 3));  // 18 on 01/03/2027
  const struct {
    const char* name;
    int age;
    const char* stamp;
    bool holds;
  } cases[] = {
      {"JANE?ROE", 18, "01/03/2027 - 00:00:01", true},
      {"JANE?ROE", 17, "01/03/2027 - 00:00:01", true},   // judged on 01/02, before the birthday
      {"JANE?ROE", 17, "01/04/2027 - 00:00:01", false},  // two days on
      {"JANE?ROE", 19, "01/03/2027 - 00:00:01", false},
      {"JANE\tROE", 18, "01/03/2027 - 00:00:01", false},  // the log never writes the tab
      {"JANE?RO", 18, "01/03/2027 - 00:00:01", false},
      {"JANE?ROE", 18, "1/3/2027 - 00:00:01", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HoldsLoggedUser(jane, c.name, c.age, c.stamp), c.holds) << c.name << " " << c.age << " " << c.stamp;
  }
  // The user judged, as a store holds the record to it: the name byte for byte and the
  // birth word; any other byte is free.
  HeldBytes held[2];
  HeldIdentity(jane, 0, held);
  const auto holdsJane = [&](const UserRecord& record) {
    for (const HeldBytes& h : held) {
      if (!std::equal(h.bytes, h.bytes + h.size, record.begin() + static_cast<long>(h.offset))) return false;
    }
    return true;
  };
  UserRecord same = jane, renamed = jane, reborn = jane;
  same[200] ^= 0xFF;
  renamed[3] = 'X';
  SetBirthDateWord(reborn, PackDate(2009, 1, 4));
  EXPECT_TRUE(holdsJane(same));
  EXPECT_FALSE(holdsJane(renamed));
  EXPECT_FALSE(holdsJane(reborn));
}

}  // namespace
}  // namespace wendlo
