// make_board: writes a sample USER.LST.
//
//   make_board [--users N] [--seed S] [--today YYYY-MM-DD] [--user "NAME|Real|BIRTH|FLAGS"]...
//              [--fragment BYTES] [--out FILE]
//
// BIRTH is YYYY-MM-DD, age=N (N years old since yesterday) or word=0xHHHH (the raw
// packed date). Chosen users come first, as records 1, 2, ...; generated ones follow.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board_gen.h"

int main(int argc, char** argv) {
  using namespace wendlo::board;
  BoardPlan plan;
  plan.today = Today();
  std::string out = "USER.LST";
  std::vector<std::string> users;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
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
      if (!day) {
        std::fprintf(stderr, "make_board: --today wants YYYY-MM-DD\n");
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
    const auto user = ParseChosenUser(text, plan.today);
    if (!user) {
      std::fprintf(stderr, "make_board: bad --user \"%s\"\n", text.c_str());
      return 2;
    }
    plan.chosen.push_back(*user);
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
