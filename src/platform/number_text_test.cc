#include "platform/number_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace wendlo {
namespace {

TEST(NumberText, DecimalAtNaturalWidthAcrossThe32BitEdgeAndTheExtremes) {
  const struct {
    long long number;
    const char* text;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {-1, "-1"},
      {10, "10"},
      {4294967295LL, "4294967295"},
      {4294967296LL, "4294967296"},
      {10000000000LL, "10000000000"},
      {-4294967296LL, "-4294967296"},
      {LLONG_MAX, "9223372036854775807"},
      {LLONG_MIN, "-9223372036854775808"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NumberText(c.number), c.text);
    std::string text = "#";
    AppendNumber(text, c.number);
    EXPECT_EQ(text, std::string("#") + c.text);
  }
  // Digits are made two at a time: every count of them, odd and even, each side of each
  // power of ten, in 32 bits and beyond.
  long long power = 1;
  for (int exponent = 0; exponent <= 18; ++exponent) {
    for (const long long n : {power - 1, power, power + 1, 2 * power + 37, -power, 9 * power + 99}) {
      ASSERT_EQ(NumberText(n), std::to_string(n));
    }
    if (exponent < 18) power *= 10;  // 10^18 is the last within 64 bits
  }
  for (long long n = 0; n < 100000; ++n) ASSERT_EQ(NumberText(n), std::to_string(n));
}

TEST(NumberText, DecimalLengthIsTheLengthWritten) {
  for (const uint32_t n : {0u, 1u, 9u, 10u, 99u, 100u, 1023u, 1024u, 99999u, 100000u, 999999999u,
                           1000000000u, 4294967295u}) {
    EXPECT_EQ(DecimalLength(n), static_cast<int>(NumberText(n).size())) << n;
  }
  for (uint32_t n = 0; n < 100000; ++n)
    ASSERT_EQ(DecimalLength(n), static_cast<int>(NumberText(n).size())) << n;
}

}  // namespace
}  // namespace wendlo
