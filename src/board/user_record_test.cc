/*
 * Checks the date fields, the flag bits, the age arithmetic and the two name fields on records and
 * dates built in memory. Some rows hold dates no calendar has, because the code takes stored
 * fields as they stand.
 */
#include "board/user_record.h"

#include <gtest/gtest.h>

namespace wendlo {
namespace {

// 0xFFFF sets all the bits: 1900 + 127 is 2027, with month 15 and day 31 passed through unchanged.
TEST(UnpackDate, TakesTheFieldsAsStored) {
  const struct {
    PackedDate word;
    uint16_t year, month, day;
  } cases[] = {
      {0x0000, 1900, 0, 0},
      {0xFFFF, 2027, 15, 31},
      {0x966F, 1975, 3, 15},
  };
  for (const auto& c : cases) {
    const DosDate d = UnpackDate(c.word);
    EXPECT_EQ(d.month, c.month) << std::hex << c.word;
    EXPECT_EQ(d.day, c.day) << std::hex << c.word;
    EXPECT_EQ(d.year, c.year) << std::hex << c.word;
  }
  EXPECT_EQ(PackDate(1975, 3, 15), 0x966F);
}

// 'G' and 'H' lie on either side of a byte boundary: 71 % 8 is 7, the top bit of byte 0, and 72 %
// 8 is 0, the lowest bit of byte 1.
TEST(ArFlags, EachLetterOwnsOneBit) {
  const struct {
    char letter;
    int byte;
    uint8_t mask;
  } cases[] = {{'A', 0, 0x02}, {'G', 0, 0x80}, {'H', 1, 0x01}, {'M', 1, 0x20},
               {'P', 2, 0x01}, {'X', 3, 0x01}, {'Z', 3, 0x04}};
  for (const auto& c : cases) {
    UserRecord r{};
    EXPECT_FALSE(HasArFlag(r, c.letter));
    GrantArFlag(r, c.letter);
    // Comparing whole records also catches a bit set anywhere else.
    UserRecord expected{};
    expected[kArFlagsOffset + c.byte] = c.mask;
    EXPECT_EQ(r, expected) << c.letter;
    EXPECT_TRUE(HasArFlag(r, c.letter));
  }
}

TEST(ArFlags, GrantKeepsEveryOtherBit) {
  UserRecord r;
  // Mixed bits throughout, so that a cleared bit would show as well as an added one.
  for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<uint8_t>(i * 7 + 3);
  r[kArFlagsOffset] = 0x01;      // a bit no letter owns
  r[kArFlagsOffset + 1] = 0x00;
  r[kArFlagsOffset + 3] = 0xF8;  // more of them
  UserRecord granted = r;
  GrantArFlag(granted, 'M');
  int differentBits = 0;
  // The XOR leaves a 1 for each changed bit, so the sum counts changes across the record.
  for (size_t i = 0; i < r.size(); ++i) differentBits += __builtin_popcount(r[i] ^ granted[i]);
  EXPECT_EQ(differentBits, 1);
  EXPECT_EQ(granted[kArFlagsOffset + 1], 0x20);
  // A second grant must change nothing, which holds because the bit is ORed in, not toggled.
  UserRecord again = granted;
  GrantArFlag(again, 'M');
  EXPECT_EQ(again, granted);
}

// The age is the difference in years, less one if the birthday is still ahead: from 2027-12-31 to
// 1980-01-01 is -47, then -48. Month 0 counts as already past, so 1900-0-0 gives the full 124 on 1
// January.
TEST(ComputeAge, CountsWholeYearsInSixteenBits) {
  const struct {
    DosDate today, birth;
    int16_t age;
  } cases[] = {
      {{2024, 3, 14}, {1975, 3, 15}, 48},
      {{2024, 3, 15}, {1975, 3, 15}, 49},
      {{2024, 3, 16}, {1975, 3, 15}, 49},
      {{2024, 2, 28}, {1975, 3, 15}, 48},
      {{2024, 4, 1}, {1975, 3, 15}, 49},
      {{2023, 2, 28}, {2004, 2, 29}, 18},  // no 29th this year: rises on 1 March
      {{2023, 3, 1}, {2004, 2, 29}, 19},
      {{2024, 1, 1}, {1900, 0, 0}, 124},   // birth word 0
      {{2024, 12, 31}, {1975, 13, 1}, 48}, // month 13 is never reached
      {{2024, 6, 1}, {2027, 1, 1}, -3},    // born in the future
      {{1980, 1, 1}, {2027, 12, 31}, -48},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ComputeAge(c.today, c.birth), c.age)
        << c.today.year << '-' << c.today.month << '-' << c.today.day << " born "
        << c.birth.year << '-' << c.birth.month << '-' << c.birth.day;
  }
}

// The X and Z characters lie beyond the counted lengths and must not appear in the names.
TEST(UserRecordFields, NamesAreTakenByTheirLengthBytes) {
  UserRecord r{};
  r[0] = 4;
  std::copy_n("JANEXXXX", 8, r.begin() + 1);
  r[kRealNameOffset] = 3;
  std::copy_n("RoeZZ", 5, r.begin() + kRealNameOffset + 1);
  EXPECT_EQ(UserName(r), "JANE");
  EXPECT_EQ(RealName(r), "Roe");
  r[0] = 200;  // beyond the field: its 36 characters
  EXPECT_EQ(UserName(r).size(), 36u);
  // Even 255 characters from offset 38 end at offset 292, still inside the record.
  r[kRealNameOffset] = 255;
  EXPECT_EQ(RealName(r).size(), 255u);
}

}  // namespace
}  // namespace wendlo
