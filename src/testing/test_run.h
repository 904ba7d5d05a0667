// A run on the test platform: files in memory, a scripted clock, the screen readable.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/interrupt.h"
#include "run/run_sequence.h"
#include "board/user_record.h"
#include "testing/faulty_dos.h"
#include "testing/test_platform.h"

namespace wendlo {

// The run's files are the fake's (`dos`); the run reaches them through `faults`, which
// counts and journals every file operation and fails the one asked for.
struct TestRun {
  TestDos dos;
  FaultyDos faults{dos};
  TestTerminal terminal;
  Console console;
  RunState run{console, faults};
  RunEnding ending;

  TestRun() {
    dos.clock = &faults.operations;
    InitConsole(console, terminal);
    ClearInterrupt();
  }

  int exitCode = -1;

  int Run(std::string_view tail) { return exitCode = RunProgram(run, tail, ending); }

  // The pass's screen: as the credit screen found it after a complete run, else as the
  // run left it.
  const Console& Pass() const {
    return exitCode == 0 && !terminal.cleared.empty() ? terminal.cleared.back() : console;
  }

  // The character bytes of a row of the pass's screen, trailing blanks cut.
  std::string Row(int row) const {
    std::string bytes = RowBytes(Pass(), row);
    bytes.erase(bytes.find_last_not_of(' ') + 1);
    return bytes;
  }
};

// The journal's entry of the lock on the byte that keeps other runs out (kExclusionByte).
inline std::string ExclusionLockEntry(const std::string& name = "USER.LST") {
  return "lock " + name + " " + std::to_string(kExclusionByte) + " 1";
}

// The number of the `nth` file operation that starts with `prefix` in a complete run
// with `board` as USER.LST and no log: the operation to make fail.
inline long OperationNumber(const std::vector<uint8_t>& board, const std::string& prefix,
                            int nth = 1, std::string_view tail = "A 18") {
  TestRun dry;
  dry.dos.Bytes("USER.LST") = board;
  dry.Run(tail);
  for (size_t i = 0; i < dry.faults.journal.size(); ++i) {
    if (dry.faults.journal[i].rfind(prefix, 0) == 0 && --nth == 0) return static_cast<long>(i + 1);
  }
  return 0;
}

inline UserRecord MakeUser(const std::string& name, const std::string& realName,
                           PackedDate birth, const std::string& flags = "", uint8_t fill = 0) {
  UserRecord r;
  r.fill(fill);
  r[0] = static_cast<uint8_t>(name.size());
  std::copy(name.begin(), name.end(), r.begin() + 1);
  r[kRealNameOffset] = static_cast<uint8_t>(realName.size());
  std::copy(realName.begin(), realName.end(), r.begin() + kRealNameOffset + 1);
  SetBirthDateWord(r, birth);
  for (int i = 0; i < 4; ++i) r[kArFlagsOffset + i] = 0;
  for (char c : flags) GrantArFlag(r, c);
  return r;
}

inline std::vector<uint8_t> Board(const std::vector<UserRecord>& records) {
  std::vector<uint8_t> bytes;
  for (const auto& r : records) bytes.insert(bytes.end(), r.begin(), r.end());
  return bytes;
}

inline UserRecord RecordAt(const std::vector<uint8_t>& bytes, size_t n) {
  UserRecord r;
  std::copy(bytes.begin() + static_cast<long>(n * kUserRecordSize),
            bytes.begin() + static_cast<long>((n + 1) * kUserRecordSize), r.begin());
  return r;
}

// `before` with the flag's bit set for every grant line of `log` and cleared for every
// taken-back line, in the log's order: what the user file holds when every change that
// reached it was logged, and nothing else changed it.
inline std::vector<uint8_t> AsLogged(std::vector<uint8_t> before, std::string_view log) {
  constexpr std::string_view kGiven = " * Given '", kTaken = " * Taken back '";
  for (size_t start = 0, end; (end = log.find("\r\n", start)) != std::string_view::npos; start = end + 2) {
    const std::string_view line = log.substr(start, end - start);
    size_t verb = line.find(kGiven);
    const bool set = verb != std::string_view::npos;
    if (!set) verb = line.find(kTaken);
    if (verb == std::string_view::npos) continue;
    const char flag = line[verb + (set ? kGiven : kTaken).size()];
    const size_t number = line.rfind(" #", verb) + 2;
    const size_t record = std::stoul(std::string(line.substr(number, line.find_first_of(" ", number) - number)));
    uint8_t& byte = before.at(record * kUserRecordSize + ArFlagByteOffset(flag));
    byte = set ? static_cast<uint8_t>(byte | ArFlagMask(flag)) : static_cast<uint8_t>(byte & ~ArFlagMask(flag));
  }
  return before;
}

}  // namespace wendlo
