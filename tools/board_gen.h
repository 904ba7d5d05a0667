// Sample boards: a USER.LST of record 0 and chosen or generated users, the same bytes
// for the same seed and day. Generated birth dates are counted back from the day, so
// the users' ages stay what they were meant to be whatever the date.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wendlo::board {

struct Day {
  int year = 0, month = 0, day = 0;
};

struct ChosenUser {
  std::string userName;
  std::string realName;
  uint16_t birthWord = 0;
  std::string flags;  // letters held
};

struct BoardPlan {
  uint64_t seed = 1;
  Day today;
  int generatedUsers = 0;
  std::vector<ChosenUser> chosen;  // records 1.. before the generated ones
  int fragmentBytes = 0;           // bytes of a partial record after the last one
};

Day Today();
// The birth-date word of someone who is `age` today, with a birthday `daysAgo` days past.
uint16_t BirthWordForAge(const Day& today, int age, int daysAgo);
// A whole number from `low` to `high` (decimal, or hexadecimal after 0x), nothing else.
std::optional<unsigned long> WholeNumber(const std::string& text, unsigned long low,
                                        unsigned long high);
// The years a record's birth date can hold: the year less 1900 in seven bits.
constexpr int kFirstBirthYear = 1900, kLastBirthYear = 2027;
// "NAME|Real Name|BIRTH|FLAGS" with BIRTH as YYYY-MM-DD, age=N or word=0xHHHH. A date
// or an age whose year the word cannot hold is refused, with the reason in `why`.
std::optional<ChosenUser> ParseChosenUser(const std::string& text, const Day& today,
                                          std::string* why = nullptr);
std::optional<Day> ParseDay(const std::string& text);
std::vector<uint8_t> MakeBoard(const BoardPlan& plan);

}  // namespace wendlo::board
