// make_board: writes a sample user file.
//
//   make_board --out FILE [--force] [--users N] [--seed S] [--today YYYY-MM-DD]
//              [--user "NAME|Real|BIRTH|FLAGS"]... [--fragment BYTES]
//
// BIRTH is YYYY-MM-DD, age=N (N years old since yesterday) or word=0xHHHH (the raw
// packed date); a date's year, or an age's, is 1900 to 2027, what the word holds. Chosen users come first, as records 1, 2, ...; generated ones follow.
// A file that is there already (a board's real USER.LST) is replaced only with --force.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "board_gen.h"

namespace {

constexpr const char* kUsage =
    "Usage: make_board --out FILE [--force] [--users N] [--seed S] [--today YYYY-MM-DD]\n"
    "                  [--user \"NAME|Real|BIRTH|FLAGS\"]... [--fragment BYTES]\n"
    "Writes a sample user file of 585-byte records to FILE: record 0, the chosen users\n"
    "(--user, as records 1, 2, ...), then N generated ones (--users, 0 to 10000000).\n"
    "  --force            replace FILE when it is there already (never without)\n"
    "  --seed S           the generated users' seed\n"
    "  --today DATE       the day the ages are worked out for (default: today)\n"
    "  --user ...         BIRTH is YYYY-MM-DD (1900 to 2027), age=N or word=0xHHHH;\n"
    "                     FLAGS letters A-Z\n"
    "  --fragment BYTES   0 to 584 bytes of a record more at the end\n";

// Month is checked before it indexes the table, so month 0 or 13 returns early. February gains a
// day in leap years: 2000 divides by 400 and allows 29, while 1900 divides by 100 only and stops
// at 28.
bool IsCalendarDay(const wendlo::board::Day& d) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (d.year < 1900 || d.year > 2107 || d.month < 1 || d.month > 12 || d.day < 1) return false;
  const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
  return d.day <= days[d.month - 1] + (d.month == 2 && leap ? 1 : 0);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace wendlo::board;
  BoardPlan plan;
  plan.today = Today();
  std::string out;
  bool force = false;
  std::vector<std::string> users;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--force") {
      force = true;
      continue;
    }
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (value == nullptr) {
      std::fprintf(stderr, "make_board: %s needs a value\n", arg.c_str());
      return 2;
    }
    ++i;
    if (arg == "--users") {
      const auto count = WholeNumber(value, 0, 10'000'000);
      if (!count) {
        std::fprintf(stderr, "make_board: --users wants a whole number from 0 to 10000000\n");
        return 2;
      }
      plan.generatedUsers = static_cast<int>(*count);
    } else if (arg == "--seed") {
      plan.seed = std::strtoull(value, nullptr, 0);
    } else if (arg == "--today") {
      const auto day = ParseDay(value);
      if (!day || !IsCalendarDay(*day)) {
        std::fprintf(stderr, "make_board: --today wants a date of the calendar, YYYY-MM-DD\n");
        return 2;
      }
      plan.today = *day;
    } else if (arg == "--user") {
      users.push_back(value);
    } else if (arg == "--fragment") {
      const auto bytes = WholeNumber(value, 0, 584);
      if (!bytes) {
        std::fprintf(stderr, "make_board: --fragment wants a whole number from 0 to 584\n");
        return 2;
      }
      plan.fragmentBytes = static_cast<int>(*bytes);
    } else if (arg == "--out") {
      out = value;
    } else {
      std::fprintf(stderr, "make_board: unknown option %s\n", arg.c_str());
      return 2;
    }
  }
  for (const auto& text : users) {
    std::string why;
    const auto user = ParseChosenUser(text, plan.today, &why);
    if (!user) {
      std::fprintf(stderr, "make_board: bad --user \"%s\"%s%s\n", text.c_str(), why.empty() ? "" : ": ",
                   why.c_str());
      return 2;
    }
    plan.chosen.push_back(*user);
  }
  if (out.empty()) {
    std::fprintf(stderr, "make_board: --out FILE names the file to write\n%s", kUsage);
    return 2;
  }
  struct stat there;
  if (!force && lstat(out.c_str(), &there) == 0) {
    std::fprintf(stderr, "make_board: %s is there already: give --force to replace it\n", out.c_str());
    return 2;
  }
  const auto bytes = MakeBoard(plan);
  std::FILE* f = std::fopen(out.c_str(), "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
      std::fclose(f) != 0) {
    std::fprintf(stderr, "make_board: cannot write %s: %s\n", out.c_str(), std::strerror(errno));
    return 1;
  }
  return 0;
}
