// The command tail: split into words, the age read, and the whole run's checks on it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "testing/test_run.h"
#include "board/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace wendlo;
  const std::string tail(reinterpret_cast<const char*>(data), size);
  for (std::string_view word : CommandWords(tail)) {
    if (word.empty() || static_cast<uint8_t>(word.front()) <= 32) std::abort();
    const int32_t n = TextToNumber(word);
    // A plain decimal word of a few digits reads as itself.
    if (word.size() <= 9 && word.find_first_not_of("0123456789") == std::string_view::npos &&
        n != std::atoi(std::string(word).c_str())) {
      std::abort();
    }
  }
  TestRun t;
  t.dos.Bytes("USER.LST") = Board({MakeUser("SYSOP", "", 0), MakeUser("JANE", "", PackDate(1975, 3, 15))});
  const int code = t.Run(tail);
  if (code != 0 && code != 1) std::abort();
  if (code == 0 && (t.run.arguments.GrantFlag < 'A' || t.run.arguments.GrantFlag > 'Z' || t.run.arguments.MinimumAge < 1)) std::abort();
  return 0;
}
