#include "run/run_sequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>

#include "run/banner.h"
#include "board/version.h"
#include "testing/test_run.h"

namespace wendlo {
namespace {

std::vector<uint8_t> SmallBoard() {
  return Board({MakeUser("SYSOP", "Sys Op", PackDate(1970, 1, 1), "A"),
                MakeUser("JANE ROE", "Jane Roe", PackDate(1975, 3, 15))});
}

std::string Rule() {
  std::string rule;
  for (int i = 0; i < 79; ++i) rule += "─";
  return rule;
}

// The lines of the first screen, as it stood before the pass cleared it or at the end.
std::vector<std::string> Lines(const std::string& screen) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = screen.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(screen.substr(start, end - start));
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

TEST(RunSequence, StartUpScreenBeforeThePass) {
  TestRun t;
  t.dos.Bytes("USER.LST") = SmallBoard();
  ASSERT_EQ(t.Run("A 18"), 0);
  ASSERT_EQ(t.terminal.screens.size(), 2u);  // the start-up screen, the pass's screen
  const std::vector<std::string> expected = {
      "■ ■ ■ Ostrivane - Version " WENDLO_VERSION " - by Dravelin",
      Rule(),
      "",
      "Initializing...",
      "",
      "■ Share Detected!",
      "■ Creating Log File",
      "■ Opening Log File",
      "■ Initializing Operation Paramaters",
      "■ USER.LST Found",
  };
  EXPECT_EQ(Lines(t.terminal.screens[0]), expected);
  // The pauses of a complete run: the banner's, the pass's two, the credit screen's.
  EXPECT_EQ(t.terminal.pauses, (std::vector<int>{500, 500, 500, 1000}));
}

TEST(RunSequence, BannerColours) {
  TestRun t;
  ShowBanner(t.console);
  EXPECT_EQ(CellAttr(t.console, 1, 1), 11);
  EXPECT_EQ(CellAttr(t.console, 7, 1), 15);
  EXPECT_EQ(CellChar(t.console, 79, 2), 0xC4);
  EXPECT_EQ(CellAttr(t.console, 79, 2), 13);
  EXPECT_EQ(CellChar(t.console, 80, 2), ' ');
  EXPECT_EQ(t.console.row, 4);
  EXPECT_EQ(t.console.foreground, 13);
}

TEST(RunSequence, CommandLineChecksInOrder) {
  const std::string usage = "usage", flag = "flag", age = "age", ok = "";
  const struct {
    const char* tail;
    const std::string& alert;
    char grantFlag;
    int minimumAge;
  } cases[] = {
      {"", usage, 0, 0},          {"A", usage, 0, 0},           {"A 18 x", usage, 0, 0},
      {"1 0", flag, 0, 0},        {"# 18", flag, 0, 0},         {"\x8A 18", flag, 0, 0},
      {"a 18", ok, 'A', 18},      {"abc 18", ok, 'A', 18},      {"A5 18", ok, 'A', 18},
      {"z 1", ok, 'Z', 1},        {"Q 255", ok, 'Q', 255},      {" \tA \t 018\t ", ok, 'A', 18},
      {"A +18", ok, 'A', 18},     {"A $12", ok, 'A', 18},       {"A $ff", ok, 'A', 255},
      {"A 0", age, 0, 0},         {"A 256", age, 0, 0},         {"A 300", age, 0, 0},
      {"A -5", age, 0, 0},        {"A abc", age, 0, 0},         {"A 18x", age, 0, 0},
      {"A +", age, 0, 0},
  };
  for (const auto& c : cases) {
    TestRun t;
    t.dos.Bytes("USER.LST") = SmallBoard();
    const int code = t.Run(c.tail);
    const std::string screen = t.terminal.screens.empty() ? ScreenText(t.console)
                                                          : t.terminal.screens[0];
    // The arguments are taken only when both words are valid.
    EXPECT_EQ(t.run.arguments.GrantFlag, c.grantFlag) << c.tail;
    EXPECT_EQ(t.run.arguments.MinimumAge, c.minimumAge) << c.tail;
    if (c.alert.empty()) {
      EXPECT_EQ(code, 0) << c.tail;
      continue;
    }
    EXPECT_EQ(code, 1) << c.tail;
    EXPECT_EQ(t.terminal.bells, 2) << c.tail;
    EXPECT_NE(screen.find("■ Invalid Command Line Options\n"), std::string::npos) << c.tail;
    EXPECT_EQ(screen.find("Usage: WENDLO @ ###") != std::string::npos, c.alert == usage) << c.tail;
    EXPECT_EQ(screen.find("■ Invalid AR Flag!  Valid Range: 'A' -> 'Z'\n") != std::string::npos,
              c.alert == flag) << c.tail;
    EXPECT_EQ(screen.find("■ Invalid Age!  Valid Range: 1-255\n") != std::string::npos,
              c.alert == age) << c.tail;
    // USER.LST never looked at: only the handle that keeps other runs out was opened,
    // its byte locked, and closed at the end.
    std::vector<std::string> userOps;
    for (const auto& op : t.faults.journal) {
      if (op.find("USER.LST") != std::string::npos) userOps.push_back(op);
    }
    EXPECT_EQ(userOps, (std::vector<std::string>{"open USER.LST 66", ExclusionLockEntry(), "close USER.LST"}))
        << c.tail;
  }
}

TEST(RunSequence, UsageAlertText) {
  TestRun t;
  EXPECT_EQ(t.Run("A"), 1);
  const auto lines = Lines(ScreenText(t.console));
  const std::vector<std::string> alert(lines.begin() + 8, lines.end());
  const std::vector<std::string> expected = {
      "■ Invalid Command Line Options",
      "",
      "",
      "Usage: WENDLO @ ###",
      "",
      "Where: @   is the AR Flag to give the User",
      "       ### is the Minimum Age of the User",
      "",
      "Example: WENDLO A 18 would give any user 18 or over the 'A' AR Flag",
  };
  EXPECT_EQ(alert, expected);
  // The bells come first, before the alert's bullet; everything is left in light grey.
  EXPECT_EQ(t.terminal.events, (std::vector<std::string>{"pause 500", "bell", "bell", "finish"}));
  EXPECT_EQ(CellAttr(t.console, 1, 9), 12);
  EXPECT_EQ(CellAttr(t.console, 3, 9), 7);
  EXPECT_EQ(t.console.foreground, 7);
  EXPECT_EQ(t.console.row, 19);  // after the last empty line
}

TEST(RunSequence, MissingOrReadOnlyUserFileStops) {
  for (const bool present : {false, true}) {
    TestRun t;
    if (present) {
      t.dos.Bytes("USER.LST") = SmallBoard();
      t.dos.files["USER.LST"].readOnly = true;
    }
    EXPECT_EQ(t.Run("A 18"), 1);
    const auto lines = Lines(ScreenText(t.console));
    const std::vector<std::string> tail(lines.end() - 4, lines.end());
    const std::vector<std::string> expected = {
        "■ Initializing Operation Paramaters",
        "■ USER.LST Not Found!",
        "",
        "This program MUST have access to USER.LST to operate",
    };
    EXPECT_EQ(tail, expected);
    EXPECT_EQ(t.terminal.bells, 2);
    EXPECT_EQ(t.dos.openHandles(), 0u);
    if (present) {
      EXPECT_EQ(t.dos.Bytes("USER.LST"), SmallBoard());
    }
  }
}

// The user file's byte that keeps other runs out: locked through a handle of its own
// before the log is looked at, and let go by that handle's close, the run's last file
// operation. Held by another (a run, an undo, a program holding the whole file), the run
// stops with 32 having touched nothing; a file that cannot be opened for writing is left
// to the existence test, a file system that cannot lock is worked on without locks.
TEST(RunSequence, TheUserFileIsHeldBeforeTheLogIsTouchedAndLetGoLast) {
  const TestDos::Range byte{"USER.LST", kExclusionByte, 1};
  const TestDos::Range whole{"USER.LST", 0, uint64_t{1} << 63};
  const std::string lock = ExclusionLockEntry();
  const struct {
    const char* what;
    std::vector<TestDos::Range> lockedElsewhere;
    bool cannotLock, missing, readOnly;
    int code;
    std::vector<std::string> start;  // the journal's first entries
  } cases[] = {
      {"free", {}, false, false, false, 0, {"open USER.LST 66", lock, "open WENDLO.LOG 66"}},
      {"another run holds the byte", {byte}, false, false, false, 32, {"open USER.LST 66", lock, "close USER.LST"}},
      {"a program holds the whole file", {whole}, false, false, false, 32,
       {"open USER.LST 66", lock, "close USER.LST"}},
      {"no locks at all", {}, true, false, false, 0,
       {"open USER.LST 66", lock, "close USER.LST", "open WENDLO.LOG 66"}},
      {"no user file", {}, false, true, false, 1, {"open USER.LST 66", "open WENDLO.LOG 66"}},
      {"a read-only user file", {}, false, false, true, 1, {"open USER.LST 66", "open WENDLO.LOG 66"}},
  };
  for (const auto& c : cases) {
    TestRun t;
    if (!c.missing) {
      t.dos.Bytes("USER.LST") = SmallBoard();
      t.dos.files["USER.LST"].readOnly = c.readOnly;
    }
    t.dos.lockedElsewhere = c.lockedElsewhere;
    t.dos.cannotLock = c.cannotLock;
    EXPECT_EQ(t.Run("A 18"), c.code) << c.what;
    const auto& journal = t.faults.journal;
    ASSERT_GE(journal.size(), c.start.size()) << c.what;
    EXPECT_EQ(std::vector<std::string>(journal.begin(), journal.begin() + static_cast<long>(c.start.size())),
              c.start)
        << c.what;
    EXPECT_EQ(t.dos.locksHeld(), 0u) << c.what;
    EXPECT_EQ(t.dos.openHandles(), 0u) << c.what;
    if (c.code == 32) {
      // Nothing touched: no log made, no byte of the user file read.
      EXPECT_EQ(journal.size(), 3u) << c.what;
      EXPECT_FALSE(t.dos.Exists("WENDLO.LOG")) << c.what;
      EXPECT_EQ(t.ending.failure.location, "UserFile.Hold") << c.what;
      EXPECT_NE(ScreenText(t.console).find("Runtime error 32 at UserFile.Hold."), std::string::npos) << c.what;
      EXPECT_EQ(RuntimeErrorDiagnostic("wendlo", t.ending.failure),
                "wendlo: runtime error 32 at UserFile.Hold: USER.LST: lock: in use by another run, an undo, "
                "or a program holding the whole file")
          << c.what;
      continue;
    }
    if (c.code == 1) {
      EXPECT_NE(ScreenText(t.console).find("USER.LST Not Found!"), std::string::npos) << c.what;
      EXPECT_EQ(std::count(journal.begin(), journal.end(), lock), 0) << c.what;
      continue;
    }
    // A run that went on holds the byte to its end, the hold's close last; without locks
    // the hold was closed at once.
    EXPECT_EQ(journal.back() == "close USER.LST", !c.cannotLock) << c.what;
    EXPECT_EQ(t.dos.LocksUnavailable(), c.cannotLock) << c.what;
    EXPECT_TRUE(HasArFlag(RecordAt(t.dos.Bytes("USER.LST"), 1), 'A')) << c.what;
  }
}

TEST(RunSequence, FileExistsOpensInTheCurrentModeAndCloses) {
  TestRun t;
  t.dos.Bytes("USER.LST") = SmallBoard();
  EXPECT_TRUE(FileExists(t.faults, 0x42, "USER.LST"));
  EXPECT_FALSE(FileExists(t.faults, 0x42, "NONE.LST"));
  EXPECT_EQ(t.faults.journal,
            (std::vector<std::string>{"open USER.LST 66", "close USER.LST", "open NONE.LST 66"}));
  // A failing close counts as absent too, and the reason is told.
  t.faults.failure = {t.faults.operations + 2, kGeneralFailure, false};
  std::string refusal;
  EXPECT_FALSE(FileExists(t.faults, 0x42, "USER.LST", &refusal));
  EXPECT_EQ(refusal, "USER.LST: opened, but cannot be closed: injected failure");
  EXPECT_EQ(t.dos.openHandles(), 0u);
}

TEST(RunSequence, ABrokenTerminalEndsTheRunWithWriteFault) {
  // The terminal fails at every point of a run in turn; the report itself cannot be
  // shown then, and the run still ends with the write fault, its files consistent.
  for (long at = 1; at < 400; at += 7) {
    TestRun t;
    t.dos.Bytes("USER.LST") = SmallBoard();
    t.terminal.failAtChange = at;
    const int code = t.Run("A 18");
    ASSERT_TRUE(code == 29 || code == 0) << at;
    if (code == 29) {
      EXPECT_EQ(t.ending.failure.location, "Console.Write") << at;
    }
    const auto user = RecordAt(t.dos.Bytes("USER.LST"), 1);
    const std::string log(t.dos.Bytes("WENDLO.LOG").begin(), t.dos.Bytes("WENDLO.LOG").end());
    EXPECT_EQ(HasArFlag(user, 'A'), log.find("JANE ROE #1 - Age: 49") != std::string::npos) << at;
  }
}

TEST(RunSequence, RuntimeErrorIsReportedOnTheScreen) {
  TestRun t;
  t.dos.Bytes("USER.LST") = SmallBoard();
  t.faults.failure = {OperationNumber(SmallBoard(), "open USER.LST", 3), 30, false};
  EXPECT_EQ(t.Run("A 18"), 30);
  EXPECT_EQ(t.ending.failure.location, "UserFilePass.Open");
  const auto lines = Lines(ScreenText(t.console));
  EXPECT_EQ(lines.back(), "Runtime error 30 at UserFilePass.Open.");
  EXPECT_EQ(RuntimeErrorDiagnostic("wendlo", t.ending.failure),
            "wendlo: runtime error 30 at UserFilePass.Open: USER.LST: open: injected failure");
}

// A run that fails with a DOS error keeps its code when the terminal then fails too:
// from the failure on (the report cannot be shown), or at the last screen alone.
TEST(RunSequence, TheFirstFailureIsTheOneAFailingTerminalLeaves) {
  const long failing = OperationNumber(SmallBoard(), "open USER.LST", 3);
  for (const bool fromTheFailure : {true, false}) {
    SCOPED_TRACE(fromTheFailure ? "broken from the failure on" : "broken at the last screen");
    TestRun t;
    t.dos.Bytes("USER.LST") = SmallBoard();
    t.faults.failure = {failing, 30, false};
    // The log is the last file the run closes before its last screen.
    t.faults.beforeOperation = [&](long n, const std::string& entry) {
      if (n >= failing && (fromTheFailure || entry == "close WENDLO.LOG")) t.terminal.broken = true;
    };
    EXPECT_EQ(t.Run("A 18"), 30);
    EXPECT_TRUE(t.terminal.broken);
    EXPECT_EQ(t.ending.failure.location, "UserFilePass.Open");
  }
}

}  // namespace
}  // namespace wendlo

namespace wendlo {
namespace {

#if !defined(__cpp_exceptions)
// Built without exceptions, a stop raised where no run set up a landing is a fault of
// the program: a trap, never a jump through no buffer. (With exceptions it is a throw
// that nobody catches.)
TEST(RunSequenceDeathTest, AStopOutsideARunTraps) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(StopOrderly(1), "");
}
#endif

}  // namespace
}  // namespace wendlo

namespace wendlo {
namespace {

#if defined(__cpp_exceptions)
// Memory running out in the middle of the pass is runtime error 8, with its report on
// the screen and in the log, and Halted!: no end without a word.
TEST(RunSequence, OutOfMemoryIsRuntimeError8) {
  TestRun t;
  t.dos.Bytes("USER.LST") = Board({MakeUser("SYSOP", "", 0), MakeUser("JANE", "", PackDate(1975, 3, 15)),
                                   MakeUser("JOHN", "", PackDate(1976, 3, 15))});
  t.dos.dateSource = [&] {
    if (t.dos.openHandles() >= 3) throw std::bad_alloc();  // the pass's, the log's, the hold's
    return DosDate{2024, 3, 15};
  };
  EXPECT_EQ(t.Run("A 18"), 8);
  EXPECT_EQ(t.ending.failure.location, "Memory");
  EXPECT_NE(ScreenText(t.console).find("Runtime error 8 at Memory."), std::string::npos);
  const std::string log(t.dos.Bytes("WENDLO.LOG").begin(), t.dos.Bytes("WENDLO.LOG").end());
  EXPECT_NE(log.find("Age Req'd: 18\r\n"), std::string::npos);
  EXPECT_NE(log.find("Runtime error 8 at Memory.\r\n"), std::string::npos);
  EXPECT_TRUE(log.ends_with(" - Halted!\r\n"));
  EXPECT_EQ(t.dos.openHandles(), 0u);
}
#endif

}  // namespace
}  // namespace wendlo
