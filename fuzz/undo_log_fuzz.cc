// wendlo-undo over arbitrary WENDLO.LOG bytes, beside a board whose users all hold every
// flag: listing, showing and applying `last` end with a known code, and the apply clears
// flag bits alone, never another byte of the user file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "testing/test_run.h"
#include "undo/undo.h"

namespace {

std::vector<uint8_t> AllFlagged() {
  using namespace wendlo;
  std::vector<UserRecord> users;
  for (int i = 0; i < 8; ++i) {
    users.push_back(MakeUser("USER " + std::to_string(i), "Real", PackDate(1970, 1, 1), "ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
  }
  return Board(users);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace wendlo;
  if (size > 64 * 1024) return 0;
  static const std::vector<uint8_t> board = AllFlagged();
  static std::FILE* const sink = std::fopen("/dev/null", "w");
  TestRun t;
  t.dos.Bytes("USER.LST") = board;
  t.dos.Bytes("WENDLO.LOG").assign(data, data + size);
  for (const std::vector<std::string_view>& args :
       {std::vector<std::string_view>{}, {"--csv"}, {"last"}, {"1"}, {"last", "--apply"}}) {
    UndoOptions options;
    std::string error;
    if (!ParseUndoOptions(args, options, error)) std::abort();
    Console console;
    InitConsole(console, t.terminal);
    RunEnding ending;
    ClearInterrupt();
    const int code = RunUndo(t.faults, console, options, sink, sink, ending);
    if (code != 0 && code != 1 && code != 100) std::abort();
  }
  const auto& after = t.dos.Bytes("USER.LST");
  if (after.size() != board.size()) std::abort();
  for (size_t i = 0; i < board.size(); ++i) {
    const size_t inRecord = i % kUserRecordSize;
    const bool flagByte = inRecord >= kArFlagsOffset && inRecord < kArFlagsOffset + 4;
    if (after[i] == board[i]) continue;
    // Only bits cleared, only in the flag bitmap, never in record 0.
    if (!flagByte || i < kUserRecordSize || (after[i] & ~board[i]) != 0) std::abort();
  }
  return 0;
}
