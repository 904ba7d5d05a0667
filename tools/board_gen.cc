/*
 * Builds the bytes of a synthetic user file from a plan: an operator record, then the chosen
 * users, then generated ones, then an optional tail of noise. MakeBoard drives the work, drawing
 * from one seeded generator, so the same plan gives the same bytes and an added, dropped or moved
 * draw changes what follows it. Each record starts as noise, and PutUser overwrites just the
 * fields it knows. The parsing functions turn text into users and dates beforehand; both routes
 * end in the same packed 16-bit birth word.
 */
#include "board_gen.h"

#include <cerrno>
#include <cstdlib>

#include <ctime>
#include <sstream>

namespace wendlo::board {
namespace {

constexpr size_t kRecord = 585;

// A SplitMix64 generator: the state advances by a fixed step and the output is a mix of it, with
// unsigned overflow wrapping by design.
struct Random {
  uint64_t state;
  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1; n must be above zero, since it is the divisor.
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
};

const char* const kFirst[] = {"Jane", "John", "Ada", "Alan", "Grace", "Linus", "Marta", "Olek",
                              "Priya", "Ravi", "Sven", "Tove", "Uma", "Vera", "Wim", "Yuki",
                              "Zoe", "Bram", "Chiara", "Dmitri"};
const char* const kLast[] = {"Roe", "Doe", "Lovelace", "Turing", "Hopper", "Kowalski", "Berg",
                             "Nakamura", "Okafor", "Silva", "Novak", "Haddad", "Jensen",
                             "Moreau", "Ivanova", "Schmidt"};
// The last handle has 37 characters, one more than the user name field takes, so PutName cuts it.
const char* const kHandles[] = {"NIGHT OWL", "THE SYSOP'S CAT", "ZMODEM KID", "BAUD RATE BANDIT",
                                "DOOR GAMER", "ANSI ARTIST OF THE NORTHERN PROVINCES"};

std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return s;
}

// Days since 1970-01-01 of a civil date, and back.
long DaysFromCivil(int y, int m, int d) {
  // Counting years from March puts the leap day last, so month lengths need no leap case.
  // 1970-01-01 becomes year 1969, day 306, and the result is 0.
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Inverts DaysFromCivil, so day arithmetic can cross month and year ends.
Day CivilFromDays(long z) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return Day{static_cast<int>(yoe + era * 400 + (m <= 2)), m, d};
}

// Year less 1900 in the top seven bits, month in four, day in five: 1985-03-14 gives 85 * 512 + 3
// * 32 + 14 = 43630.
uint16_t Pack(const Day& d) {
  return static_cast<uint16_t>(((d.year - 1900) & 0x7F) << 9 | (d.month & 0x0F) << 5 | (d.day & 0x1F));
}

// Writes a length byte, then at most `capacity` characters. Bytes past the name keep what they
// held.
void PutName(std::vector<uint8_t>& r, size_t offset, const std::string& name, size_t capacity) {
  const size_t n = name.size() < capacity ? name.size() : capacity;
  r[offset] = static_cast<uint8_t>(n);
  for (size_t i = 0; i < n; ++i) r[offset + 1 + i] = static_cast<uint8_t>(name[i]);
}

void PutUser(std::vector<uint8_t>& r, const ChosenUser& u) {
  PutName(r, 0, u.userName, 36);
  PutName(r, 37, u.realName, 255);
  // The birth word is stored low byte first.
  r[492] = static_cast<uint8_t>(u.birthWord & 0xFF);
  r[493] = static_cast<uint8_t>(u.birthWord >> 8);
  for (char c : u.flags) {
    // The character code picks byte and bit: 'A' (65) is bit 1 of byte 509, 'Z' (90) bit 2 of byte
    // 512. Bits are only set here, so the caller must clear old ones first.
    if (c >= 'A' && c <= 'Z') r[509 + c / 8 - 8] |= static_cast<uint8_t>(1u << (c % 8));
  }
}

}  // namespace

Day Today() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return Day{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday};
}

namespace {

// The birthday `daysAgo` days before today, `age` years back; 29 February falls back
// to the 28th in a year without it.
Day BirthDayForAge(const Day& today, int age, int daysAgo) {
  // Days are subtracted before years, so the age is reached exactly `daysAgo` days ago.
  const Day birthday = CivilFromDays(DaysFromCivil(today.year, today.month, today.day) - daysAgo);
  Day birth{birthday.year - age, birthday.month, birthday.day};
  if (birth.month == 2 && birth.day == 29) {
    const int y = birth.year;
    if (!(y % 4 == 0 && (y % 100 != 0 || y % 400 == 0))) birth.day = 28;
  }
  return birth;
}

}  // namespace

uint16_t BirthWordForAge(const Day& today, int age, int daysAgo) {
  return Pack(BirthDayForAge(today, age, daysAgo));
}

std::optional<Day> ParseDay(const std::string& text) {
  Day d;
  char dash1 = 0, dash2 = 0;
  std::istringstream in(text);
  // Each dash is read as a character before the number after it, so the month in 1985-03-14 is 3,
  // not -3.
  if (!(in >> d.year >> dash1 >> d.month >> dash2 >> d.day) || dash1 != '-' || dash2 != '-') {
    return std::nullopt;
  }
  return d;
}

std::optional<unsigned long> WholeNumber(const std::string& text, unsigned long low,
                                        unsigned long high) {
  // strtoul accepts a minus sign and wraps the value, so signs are refused first.
  if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return std::nullopt;
  char* end = nullptr;
  errno = 0;
  // Base 0 takes prefixes: 0x10 is 16 and 010 is 8. errno is cleared beforehand because strtoul
  // sets it on overflow but never resets it.
  const unsigned long value = std::strtoul(text.c_str(), &end, 0);
  if (errno != 0 || end == text.c_str() || *end != '\0' || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

// Takes userName|realName|birth, with optional |flags; birth is age=N, word=N or a year-month-day
// date. `why` is filled only for a year out of range.
std::optional<ChosenUser> ParseChosenUser(const std::string& text, const Day& today, std::string* why) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, '|')) parts.push_back(part);
  if (parts.size() < 3 || parts.size() > 4) return std::nullopt;
  ChosenUser u{parts[0], parts[1], 0, parts.size() == 4 ? parts[3] : ""};
  const std::string& birth = parts[2];
  Day day;
  if (birth.rfind("age=", 0) == 0) {
    const auto age = WholeNumber(birth.substr(4), 0, 127);
    if (!age) return std::nullopt;
    // One day ago, so the user turned N yesterday.
    day = BirthDayForAge(today, static_cast<int>(*age), 1);
  } else if (birth.rfind("word=", 0) == 0) {
    const auto word = WholeNumber(birth.substr(5), 0, 0xFFFF);
    if (!word) return std::nullopt;
    u.birthWord = static_cast<uint16_t>(*word);
    // A raw word is already packed and bounded to 16 bits, so it skips the year check.
    return u;
  } else if (auto d = ParseDay(birth)) {
    day = *d;
  } else {
    return std::nullopt;
  }
  // The word holds the year less 1900 in seven bits: any other year would wrap.
  if (day.year < kFirstBirthYear || day.year > kLastBirthYear) {
    if (why != nullptr) {
      *why = "the birth year " + std::to_string(day.year) + " is outside " + std::to_string(kFirstBirthYear) +
             " to " + std::to_string(kLastBirthYear) + ", the years the record's birth date holds";
    }
    return std::nullopt;
  }
  u.birthWord = Pack(day);
  return u;
}

std::vector<uint8_t> MakeBoard(const BoardPlan& plan) {
  Random rng{plan.seed};
  const size_t users = plan.chosen.size() + static_cast<size_t>(plan.generatedUsers);
  std::vector<uint8_t> bytes;
  // One extra record for the operator: 5 users and a 10-byte tail make 6 * 585 + 10 = 3520 bytes.
  bytes.reserve((users + 1) * kRecord + static_cast<size_t>(plan.fragmentBytes));
  std::vector<uint8_t> r(kRecord);
  for (size_t n = 0; n <= users; ++n) {
    // Every byte the program must not touch is noise, so a stray change shows.
    for (auto& b : r) b = static_cast<uint8_t>(rng.Next());
    if (n == 0) {
      PutUser(r, ChosenUser{"SYSOP", "Board Operator", BirthWordForAge(plan.today, 40, 10), ""});
    } else if (n <= plan.chosen.size()) {
      // PutUser only adds flag bits, so the noise must go first for the user to hold exactly the
      // chosen letters.
      r[509] = r[510] = r[511] = r[512] = 0;
      PutUser(r, plan.chosen[n - 1]);
      r[509] |= static_cast<uint8_t>(rng.Next() & 0x01);  // the bits no letter owns
      r[512] |= static_cast<uint8_t>(rng.Next() & 0xF8);
    } else {
      ChosenUser u;
      // The bounds 20, 16 and 6 here and below must match the lengths of the name tables.
      const std::string first = kFirst[rng.Below(20)], last = kLast[rng.Below(16)];
      u.realName = first + " " + last;
      u.userName = rng.Below(10) == 0 ? kHandles[rng.Below(6)] : Upper(u.realName);
      // Drawn in this order on every machine (a call's arguments are evaluated in any
      // order: the same seed must give the same board everywhere).
      const int daysAgo = rng.Below(365);
      const int age = 8 + rng.Below(70);
      u.birthWord = BirthWordForAge(plan.today, age, daysAgo);
      r[509] &= 0x01;  // letters held: about one in four, noise bits kept
      r[510] = r[511] = 0;
      r[512] &= 0xF8;
      for (char c = 'A'; c <= 'Z'; ++c) {
        if (rng.Below(4) == 0) u.flags += c;
      }
      PutUser(r, u);
    }
    bytes.insert(bytes.end(), r.begin(), r.end());
  }
  for (int i = 0; i < plan.fragmentBytes; ++i) bytes.push_back(static_cast<uint8_t>(rng.Next()));
  return bytes;
}

}  // namespace wendlo::board
