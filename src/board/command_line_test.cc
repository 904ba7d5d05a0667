/*
 * Checks the joining of arguments, the splitting into words and the number reader on fixed texts.
 */
#include "board/command_line.h"

#include <gtest/gtest.h>

namespace wendlo {
namespace {

// Limits come in pairs, the last value that reads and the first that does not: 2147483647 is kept,
// 2147483648 gives 0. A result of 0 is also the true reading of "0".
TEST(TextToNumber, ReadsWholeNumbersOrGivesZero) {
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {
      {"18", 18},          {"018", 18},         {"+18", 18},        {"$12", 18},
      {"$ff", 255},        {"$FF", 255},        {"0", 0},           {"256", 256},
      {"-5", -5},          {"  42", 42},        {"18x", 0},         {"1 8", 0},
      {"18 ", 0},          {"+", 0},            {"-", 0},           {"$", 0},
      {"-$", 0},           {"", 0},             {"abc", 0},         {"$fg", 0},
      {"2147483647", 2147483647},               {"2147483648", 0},
      {"-2147483648", INT32_MIN},               {"-2147483649", 0},
      {"$7FFFFFFF", INT32_MAX},                 {"$FFFFFFFF", -1},
      {"$80000000", INT32_MIN},                 {"-$FFFFFFFF", 1},
      {"$000000000012", 18},                    {"$100000000", 0},
      {"99999999999999999999999", 0},           {"+-1", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(TextToNumber(c.text), c.value) << '"' << c.text << '"';
}

// The quotes stay in the words, so the quoted x y comes apart into two, and the byte 0x01
// separates just as a blank does.
TEST(CommandWords, SplitsAtControlCharactersAndBlanksWithoutQuoting) {
  const auto words = CommandWords("  A\t\t18 \x01 \"x y\"  ");
  ASSERT_EQ(words.size(), 4u);
  EXPECT_EQ(words[0], "A");
  EXPECT_EQ(words[1], "18");
  EXPECT_EQ(words[2], "\"x");
  EXPECT_EQ(words[3], "y\"");
  EXPECT_TRUE(CommandWords(" \t ").empty());
}

// Once joined, "A 18" passed as one argument looks the same as two.
TEST(CommandTail, JoinsArgumentsWithSingleBlanks) {
  const char* argv[] = {"wendlo", "A 18", "x"};
  EXPECT_EQ(CommandTail(3, argv), "A 18 x");
  EXPECT_EQ(CommandTail(1, argv), "");
}

}  // namespace
}  // namespace wendlo
