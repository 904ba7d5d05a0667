// wendlo-undo against the real run, on real files: a run and its undo leave USER.LST as
// it was, whatever else changed in between, and an undo beside a run touches nothing.
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <set>
#include <string>

#include "board_gen.h"
#include "e2e_support.h"

namespace {

using namespace wendlo::e2e;
using namespace wendlo::board;

constexpr size_t kRecord = 585;
constexpr size_t kFlags = 509;  // flag A is bit 1 of this byte

// An address-space limit binds the program itself only without the sanitizers' shadow
// memory and outside an emulator (the ARM builds' tests run under qemu-user).
#define SKIP_WITHOUT_ADDRESS_LIMIT()                                                              \
  do {                                                                                            \
    if (kSanitized) GTEST_SKIP() << "the sanitizers' shadow memory needs no address-space limit"; \
    if (std::getenv("WENDLO_EMULATOR") != nullptr) GTEST_SKIP() << "the limit binds the emulator"; \
  } while (false)
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

struct UndoRun : BoardTest {
  void SetUp() override {
    BoardTest::SetUp();
    setenv("U", WENDLO_UNDO, 1);
  }
  // wendlo-undo in the board's directory; its output in `out` and `err`.
  int Undo(const std::string& args) {
    const int code = Bash("\"$U\" " + args + " > undo.out 2> undo.err");
    out = ReadText(dir / "undo.out");
    err = ReadText(dir / "undo.err");
    return code;
  }
  std::string out, err;

  // A run of `wendlo A 18` caught in the middle: record 5 held by another program for
  // `holdMs`, the run started and let give the flag to records 1 and 2 (logged) before
  // it waits.
  void StartCaughtAtRecord5(int holdMs, pid_t& run, pid_t& holder) {
    holder = HoldRecord(UserFile(), 5, holdMs, 0, {});
    ASSERT_GT(holder, 0);
    run = Start({"A", "18"});
    ASSERT_TRUE(WaitForLog(" #2 - Age: "));
    WaitMs(300);
  }

  // Six users of age without the flag, one too young, one who has it.
  static std::vector<uint8_t> Board() {
    BoardPlan plan{7, Today(), 0, {}, 0};
    for (const char* user :
         {"ANN|Ann|age=30|", "BOB|Bob|age=40|", "CY|Cy|age=12|", "DEE|Dee|age=50|A",
          "EVE|Eve|age=18|", "FAY|Fay|age=60|", "GUS|Gus|age=70|", "HAL|Hal|age=33|"}) {
      plan.chosen.push_back(*ParseChosenUser(user, plan.today));
    }
    return MakeBoard(plan);
  }
};

TEST_F(UndoRun, ARunTakenBackLeavesTheFileAsItWasWhateverChangedBetween) {
  struct Case {
    const char* what;
    // Done between the run and the undo, to the file as the run left it; returns what
    // the file must be after the undo, given the file before the run.
    std::function<std::vector<uint8_t>(std::vector<uint8_t>& file,
                                       const std::vector<uint8_t>& before, const fs::path& dir)>
        between;
    const char* told;  // in the undo's report
  };
  const Case cases[] = {
      {"nothing", [](auto&, const auto& before, const auto&) { return before; }, "6 taken back"},
      {"another field of a granted record changed by a peer",
       [](auto& file, const auto& before, const auto&) {
         file[1 * kRecord + 550] ^= 0x5A;
         auto expected = before;
         expected[1 * kRecord + 550] ^= 0x5A;
         return expected;
       },
       "6 taken back"},
      {"a granted record renamed",
       [](auto& file, const auto& before, const auto&) {
         file[2 * kRecord + 1] = 'R';
         auto expected = before;
         expected[2 * kRecord + 1] = 'R';
         expected[2 * kRecord + kFlags] |= 0x02;  // someone else's now: left as it is
         return expected;
       },
       "1 record changed"},
      {"a flag cleared by hand",
       [](auto& file, const auto& before, const auto&) {
         file[5 * kRecord + kFlags] &= ~0x02;
         return before;
       },
       "1 already without the flag"},
      {"records appended",
       [](auto& file, const auto& before, const auto&) {
         std::vector<uint8_t> more(file.begin() + kRecord, file.begin() + 3 * kRecord);
         file.insert(file.end(), more.begin(), more.end());
         auto expected = before;
         expected.insert(expected.end(), more.begin(), more.end());
         return expected;
       },
       "6 taken back"},
      {"a hand-edited line in the log",
       [](auto&, const auto& before, const auto& folder) {
         std::string log = ReadText(folder / "WENDLO.LOG");
         const std::string age = "Age Req'd: 18\r\n";
         log.insert(log.find(age) + age.size(), "a line typed in by hand\r\n");
         WriteBytes(folder / "WENDLO.LOG", {log.begin(), log.end()});
         return before;
       },
       "6 taken back"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir / "WENDLO.LOG");
    const auto before = Board();
    WriteBytes(UserFile(), before);
    ASSERT_EQ(Run({"A", "18"}).exitCode, 0);
    auto file = ReadBytes(UserFile());
    ASSERT_NE(file, before);
    const auto expected = c.between(file, before, dir);
    WriteBytes(UserFile(), file);
    ASSERT_EQ(Undo("last --apply"), 0) << err;
    EXPECT_EQ(ReadBytes(UserFile()), expected);
    EXPECT_NE(out.find(c.told), std::string::npos) << out;
    // Twice in a row: the second changes nothing in the file. A run with a grant left
    // (its record changed) is taken back in part, and may be tried again: the grant is
    // left again; otherwise the second is refused, and the log stays as it is.
    const bool left = std::string(c.told).find("changed") != std::string::npos;
    const std::string log = Log();
    ASSERT_EQ(Undo("1 --apply"), 0) << err;
    EXPECT_NE(out.find(left ? "0 taken back" : "taken back already"), std::string::npos) << out;
    EXPECT_EQ(ReadBytes(UserFile()), expected);
    if (!left) {
      EXPECT_EQ(Log(), log);
    }
    EXPECT_EQ(Undo(""), 0);
    EXPECT_NE(out.find(left ? "Finished!, taken back in part (1 left)" : "Finished!, taken back"), std::string::npos)
        << out;
    if (std::string(c.what).find("hand-edited") != std::string::npos) {
      EXPECT_NE(out.find("1 line of the log could not be read"), std::string::npos) << out;
    }
  }
}

// The log moved away, saved over by an editor's copy, cut by a rotation or rewritten in
// place while a 2,000-user run is at 10 % and at 60 % (it waits there for a record another
// program holds): the run ends with 0, and wendlo-undo finds the run with all its grants
// in the file the log's name leads to (after a cut, those since the cut: the earlier
// ones are in the rotation's copy).
TEST_F(UndoRun, TheRunsLogMovedSavedOverOrCutStillHoldsTheRunForTheUndo) {
  constexpr int kUsers = 2000;
  const struct {
    const char* what;
    const char* atTenth;  // done while the run waits at record 200
    const char* atSixty;  // and at record 1,200
    bool wholeRunInLog;   // every grant of the run in WENDLO.LOG
  } cases[] = {
      {"an editor's copy taken at 10 % and saved at 60 %", "cp WENDLO.LOG .copy", "mv .copy WENDLO.LOG", true},
      {"an edited copy", "cp WENDLO.LOG .copy", "printf 'edited\\r\\n' >> .copy && mv .copy WENDLO.LOG", true},
      {"the log moved away at 10 %", "mv WENDLO.LOG WENDLO.LOG.1", "true", true},
      {"copy and truncate at 60 %", "true", "cp WENDLO.LOG WENDLO.LOG.1 && truncate -s 0 WENDLO.LOG", false},
      {"saved in place at 60 %, a line before the rest",
       "true", "cp WENDLO.LOG .t && { printf 'edited\\r\\n'; cat .t; } > WENDLO.LOG", true},
  };
  const auto board = AgedBoard(kUsers);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"WENDLO.LOG", "WENDLO.LOG.1", ".copy", ".t"}) fs::remove(dir / name);
    WriteBytes(UserFile(), board);
    // Each holder keeps its record until it is killed, once the step is done.
    const pid_t first = HoldRecord(UserFile(), 200, 9000, 0, {});
    ASSERT_GT(first, 0);
    const pid_t run = Start({"A", "18"});
    ASSERT_TRUE(WaitForLog(" #199 - Age: "));
    ASSERT_EQ(Bash(c.atTenth), 0);
    const pid_t second = HoldRecord(UserFile(), 1200, 9000, 0, {});
    ASSERT_GT(second, 0);
    kill(first, SIGKILL);
    Reap(first);
    ASSERT_TRUE(WaitForLog(" #1199 - Age: "));
    ASSERT_EQ(Bash(c.atSixty), 0);
    kill(second, SIGKILL);
    Reap(second);
    // A cut leaves grant lines only in the copy, whose records the run cannot read back:
    // 100, not done.
    ASSERT_EQ(ExitStatus(run), c.wholeRunInLog ? 0 : 100);
    const std::string log = Log(), copy = ReadText(dir / "WENDLO.LOG.1");
    const bool edited = log.find("edited\r\n") != std::string::npos;
    if (!edited) ExpectWellFormedLog(log);
    EXPECT_EQ(Count(log, "Finished!"), c.wholeRunInLog ? 1u : 0u);
    // Every grant of the run is where a name leads.
    for (int n = 1; n <= kUsers; ++n) {
      const std::string line = " #" + std::to_string(n) + " - Age: 30 * Given 'A' AR Flag\r\n";
      ASSERT_NE((c.wholeRunInLog ? log : copy + log).find(line), std::string::npos) << "user " << n;
    }
    // The undo finds the run whole: in the log, and after a cut in the log and the
    // rotation's copy together, the run's history.
    ASSERT_EQ(Undo("last --csv"), 0) << err;
    const size_t rows = Count(out, ",would take back");
    EXPECT_EQ(rows, static_cast<size_t>(kUsers)) << out.substr(0, 300);
    if (!c.wholeRunInLog) {
      const std::vector<size_t> grants = GrantLines(log);
      EXPECT_LT(std::set<size_t>(grants.begin(), grants.end()).size(), static_cast<size_t>(kUsers));
    }
    // The listing: the operator's line is the one line it cannot read. (After a cut,
    // the lines the run wrote between the cut and its next look stand bare before the
    // run's opening lines again: those are not read either.)
    EXPECT_EQ(Undo(""), 0);
    if (c.wholeRunInLog) {
      EXPECT_EQ(out.find(edited ? "1 line of the log could not be read" : "could not be read") != std::string::npos,
                edited)
          << out;
    }
  }
}

// A run stopped midway (here by SIGTERM while it waits for a record another program
// holds): exactly its logged grants are taken back.
TEST_F(UndoRun, AHaltedRunHasExactlyItsLoggedGrantsTakenBack) {
  const auto before = Board();
  WriteBytes(UserFile(), before);
  pid_t run = 0, holder = 0;
  ASSERT_NO_FATAL_FAILURE(StartCaughtAtRecord5(6000, run, holder));
  kill(run, SIGTERM);
  EXPECT_EQ(ExitStatus(run), 143);
  kill(holder, SIGTERM);
  Reap(holder);
  const std::string log = Log();
  ASSERT_NE(log.find("Halted!"), std::string::npos);
  ASSERT_EQ(log.find(" #5 - Age: "), std::string::npos);
  ASSERT_NE(ReadBytes(UserFile()), before);
  ASSERT_EQ(Undo("last --apply"), 0) << err;
  EXPECT_EQ(ReadBytes(UserFile()), before);
  EXPECT_NE(out.find("2 taken back"), std::string::npos) << out;
}

// SIGPWR and a real-time signal while the apply waits for a record another program
// holds: the undo ends as a run does, the reason naming the signal and Halted! in the
// log, exit 128 plus the signal's number, and the bits it cleared are exactly its lines.
TEST_F(UndoRun, PowerFailureAndRealTimeSignalsEndTheApplyInOrder) {
  const struct {
    int signal;
    const char* reason;
  } cases[] = {
      {SIGPWR, "Interrupted by a power failure (SIGPWR)"},
      {SIGRTMIN + 1, "Interrupted by a real-time signal (SIGRTMIN+1)"},
  };
  for (const auto& c : cases) {
    fs::remove(dir / "WENDLO.LOG");
    WriteBytes(UserFile(), Board());
    ASSERT_EQ(Run({"A", "18"}).exitCode, 0);
    const auto granted = ReadBytes(UserFile());
    const pid_t holder = HoldRecord(UserFile(), 5, 4000, 0, {});
    ASSERT_GT(holder, 0);
    const pid_t undo = StartBash("exec \"$U\" last --apply > undo.out 2> undo.err");
    ASSERT_TRUE(WaitForLog("BOB #2 * Taken back")) << c.reason;
    WaitMs(200);
    kill(undo, c.signal);
    EXPECT_EQ(ExitStatus(undo), 128 + c.signal) << c.reason;
    kill(holder, SIGTERM);
    Reap(holder);
    // The reason, then Halted! as the last line.
    const std::string log = Log();
    const std::string reason = std::string(" - ") + c.reason + "\r\n";
    const size_t at = log.rfind(reason);
    ASSERT_NE(at, std::string::npos) << log;
    static const std::regex halted(
        R"([0-9/]{10} - [0-9:]{8} - Wendlo Undo - Version [0-9.]+ - Halted!\r\n)");
    EXPECT_TRUE(std::regex_match(log.substr(at + reason.size()), halted)) << log;
    // The records taken back are those of its lines, 1 and 2; the rest keep the flag.
    const auto after = ReadBytes(UserFile());
    std::vector<size_t> cleared, lines;
    for (size_t n = 1; n * kRecord < after.size(); ++n) {
      if (after[n * kRecord + kFlags] != granted[n * kRecord + kFlags]) cleared.push_back(n);
    }
    static const std::regex takenBack(R"( #(\d+) \* Taken back 'A' AR Flag\r\n)");
    for (std::sregex_iterator it(log.begin(), log.end(), takenBack), end; it != end; ++it) {
      lines.push_back(std::stoul((*it)[1]));
    }
    EXPECT_EQ(cleared, lines) << log;
    EXPECT_EQ(cleared, (std::vector<size_t>{1, 2})) << c.reason;
    EXPECT_NE(ReadText(dir / "undo.err").find("wendlo-undo: i" + std::string(c.reason).substr(1)),
              std::string::npos)
        << ReadText(dir / "undo.err");
  }
}

// An undo and a run in one directory exclude each other: the undo beside a running
// wendlo ends with 32 and touches neither file. The list, what an undo would do and the
// preview only read, take no lock, and go on beside it.
TEST_F(UndoRun, AnUndoBesideARunningRunEndsWith32AndTouchesNothing) {
  WriteBytes(UserFile(), Board());
  ASSERT_EQ(Run({"A", "18"}).exitCode, 0);
  WaitMs(1100);  // the next run starts in another second
  auto file = ReadBytes(UserFile());
  for (size_t r = 1; r * kRecord < file.size(); ++r) file[r * kRecord + kFlags] &= ~0x02;
  WriteBytes(UserFile(), file);
  pid_t run = 0, holder = 0;
  ASSERT_NO_FATAL_FAILURE(StartCaughtAtRecord5(4000, run, holder));
  const auto users = ReadBytes(UserFile());
  const std::string log = Log();
  EXPECT_EQ(Undo("1 --apply"), 32) << err;
  EXPECT_NE(err.find("wendlo-undo: runtime error 32 at Undo.Hold: USER.LST: lock: in use by another run, "
                     "an undo, or a program holding the whole file"),
            std::string::npos)
      << err;
  EXPECT_EQ(ReadBytes(UserFile()), users);
  EXPECT_EQ(Log(), log);
  EXPECT_EQ(Undo(""), 0) << err;
  EXPECT_NE(out.find("Finished!"), std::string::npos) << out;
  EXPECT_EQ(Undo("1"), 0) << err;
  setenv("P", WENDLO_PREVIEW, 1);
  EXPECT_EQ(Bash("\"$P\" A 18 > preview.out 2> preview.err"), 0) << ReadText(dir / "preview.err");
  EXPECT_EQ(ReadBytes(UserFile()), users);
  EXPECT_EQ(ExitStatus(run), 0);
  EXPECT_EQ(Reap(holder), 0);
}

// Through the same host as the run: a USER.LST with no write permission is refused for
// writing to every account, root included, and stays as it is.
TEST_F(UndoRun, AReadOnlyUserFileIsRefusedEvenToRoot) {
  WriteBytes(UserFile(), Board());
  ASSERT_EQ(Run({"A", "18"}).exitCode, 0);
  const auto granted = ReadBytes(UserFile());
  fs::permissions(UserFile(),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(Undo("last --apply"), 5) << err;
  EXPECT_NE(err.find("Undo.Open"), std::string::npos) << err;
  EXPECT_EQ(ReadBytes(UserFile()), granted);
  const std::string log = Log();
  EXPECT_NE(log.rfind("Wendlo Undo - Version "), std::string::npos);
  EXPECT_EQ(log.substr(log.size() - 9), "Halted!\r\n");
}

TEST_F(UndoRun, BadCommandLinesAndMissingLogsGetOneLineAndExit1) {
  WriteBytes(UserFile(), Board());
  EXPECT_EQ(Undo(""), 1);  // no log: the undo never makes one
  EXPECT_FALSE(fs::exists(dir / "WENDLO.LOG"));
  EXPECT_NE(err.find("WENDLO.LOG"), std::string::npos) << err;
  ASSERT_EQ(Run({"A", "18"}).exitCode, 0);
  for (const char* args :
       {"--apply", "1 2", "--frobnicate", "7", "last --apply --bogus", "yesterday"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(Undo(args), 1);
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(out, "");
  }
}

// WENDLO.LOG and USER.LST one file: a symbolic link either way, or a hard link. The run
// and the undo refuse before they write anything (no Started!, no Halted!), say so on
// the screen and standard error, exit 1, and both names give the bytes they had.
TEST_F(UndoRun, TheLogAndTheUserFileAsOneFileAreRefused) {
  const auto board = AgedBoard(20);
  const struct {
    const char* what;
    const char* link;
  } cases[] = {
      {"WENDLO.LOG a symbolic link to USER.LST", "ln -s USER.LST WENDLO.LOG"},
      {"USER.LST a symbolic link to WENDLO.LOG", "mv USER.LST WENDLO.LOG && ln -s WENDLO.LOG USER.LST"},
      {"a hard link", "ln USER.LST WENDLO.LOG"},
  };
  for (const auto& c : cases) {
    fs::remove(dir / "WENDLO.LOG");
    fs::remove(UserFile());
    WriteBytes(UserFile(), board);
    ASSERT_EQ(Bash(c.link), 0) << c.what;
    EXPECT_EQ(Bash("\"$W\" A 18 > .out 2> .err"), 1) << c.what;
    EXPECT_NE(ReadText(dir / ".out").find("WENDLO.LOG and USER.LST are the same file!"), std::string::npos)
        << c.what << ReadText(dir / ".out");
    EXPECT_NE(ReadText(dir / ".err").find("wendlo: WENDLO.LOG and USER.LST are one file"), std::string::npos)
        << c.what << ReadText(dir / ".err");
    EXPECT_EQ(ReadBytes(UserFile()), board) << c.what;
    EXPECT_EQ(ReadBytes(dir / "WENDLO.LOG"), board) << c.what;
    for (const char* args : {"", "last", "last --apply"}) {
      EXPECT_EQ(Undo(args), 1) << c.what << " " << args;
      EXPECT_NE(err.find("are one file"), std::string::npos) << c.what << " " << args << err;
      EXPECT_EQ(ReadBytes(UserFile()), board) << c.what << " " << args;
    }
  }
}

// Users who named themselves after the log's own lines, or after a whole grant line: the
// undo takes back every one of their flags, byte for byte, and says "taken back" only then.
TEST_F(UndoRun, NamesThatLookLikeTheLogsLinesAreTakenBackAll) {
  BoardPlan plan{7, Today(), 0, {}, 0};
  for (const char* user :
       {"ALICE|Alice|age=30|", "Wendlo - Version 1 - Started!|W|age=30|", "BOB|Bob|age=31|",
        "Wendlo - Version 2 - Hi|H|age=32|", "Wendlo Undo - Version 9 - Started!|U|age=33|",
        "X #5 - Age: 30 * Given 'A' AR Flag|X|age=34|", "Wendlo - Version 1 - Finished!|F|age=35|",
        "CAROL|Carol|age=36|"}) {
    plan.chosen.push_back(*ParseChosenUser(user, plan.today));
  }
  const auto before = MakeBoard(plan);
  WriteBytes(UserFile(), before);
  ASSERT_EQ(Run({"A", "18"}).exitCode, 0);
  ASSERT_EQ(Undo(""), 0);
  EXPECT_NE(out.find("      8  Finished!  <- last"), std::string::npos) << out;
  EXPECT_EQ(out.find("could not be read"), std::string::npos) << out;
  ASSERT_EQ(Undo("last --apply"), 0) << err;
  EXPECT_NE(out.find("8 taken back"), std::string::npos) << out;
  EXPECT_EQ(ReadBytes(UserFile()), before);
  ASSERT_EQ(Undo(""), 0);
  EXPECT_NE(out.find("Finished!, taken back"), std::string::npos) << out;
  EXPECT_NE(out.find("undo of "), std::string::npos) << out;
  EXPECT_NE(out.find(": 8 taken back, Finished!"), std::string::npos) << out;
}

// The README's recipe after a mistyped run: `wendlo B 18` by mistake, `wendlo` alone to
// see the usage, then `wendlo-undo last --apply`: the file as it was before the mistake.
// A flag a later run gave again is kept. No placeholder reaches a message.
TEST_F(UndoRun, LastIsTheMistakeAndALaterGrantIsKept) {
  const auto before = Board();
  WriteBytes(UserFile(), before);
  ASSERT_EQ(Run({"B", "18"}).exitCode, 0);
  ASSERT_EQ(Run({}).exitCode, 1);
  ASSERT_EQ(Undo("last --apply"), 0) << err;
  EXPECT_EQ(ReadBytes(UserFile()), before);
  EXPECT_EQ(out.find("-1"), std::string::npos) << out;
  ASSERT_EQ(Undo("2"), 0) << err;  // the usage run
  EXPECT_NE(out.find("without its flag and age lines"), std::string::npos) << out;
  // Run 4 gives BOB (record 2) A; the operator clears it; run 5 gives it again.
  ASSERT_EQ(Run({"A", "18"}).exitCode, 0);
  auto file = ReadBytes(UserFile());
  file[2 * kRecord + kFlags] &= static_cast<uint8_t>(~0x02);
  WriteBytes(UserFile(), file);
  WaitMs(1100);  // a second apart, as two nights are
  ASSERT_EQ(Run({"A", "18"}).exitCode, 0);
  ASSERT_EQ(Undo("4 --csv"), 0) << err;
  EXPECT_NE(out.find("2,BOB,given again by a later run\r\n"), std::string::npos) << out;
  ASSERT_EQ(Undo("4 --apply"), 0) << err;
  EXPECT_NE(out.find("BOB                                   given again by a later run"), std::string::npos) << out;
  EXPECT_NE(ReadBytes(UserFile())[2 * kRecord + kFlags] & 0x02, 0) << "BOB keeps the flag run 5 gave";
  ASSERT_EQ(Undo("last --apply"), 0) << err;  // run 5: BOB's flag taken back by its own run
  EXPECT_EQ(ReadBytes(UserFile()), before);
}

// Whoever can write the log cannot reach root's terminal through it: escape bytes in an
// undo's note and in a reason are shown as glyphs in the list, the CSV and the errors.
TEST_F(UndoRun, EscapeBytesFromTheLogAreShownNeutralised) {
  WriteBytes(UserFile(), Board());
  const std::string log =
      " \r\n"
      "01/01/2026 - 01:00:00 - Wendlo - Version 1.10 - Started!\r\n"
      "01/01/2026 - 01:00:00 - AR Flag  : A\r\n"
      "01/01/2026 - 01:00:00 - Age Req'd: 18\r\n"
      "01/01/2026 - 01:00:00 - \x1b[2J\x1b]0;owned\x07\x9b" "31m\r\n"
      "01/01/2026 - 01:00:00 - Wendlo - Version 1.10 - Halted!\r\n"
      " \r\n"
      "01/02/2026 - 01:00:00 - Wendlo Undo - Version 1.10 - Started! (run of \x1b]0;title\x07\x1b[2J)\r\n"
      "01/02/2026 - 01:00:00 - Wendlo Undo - Version 1.10 - Finished!\r\n";
  WriteBytes(dir / "WENDLO.LOG", {log.begin(), log.end()});
  const auto clean = [](const std::string& text) {
    return text.find('\x1b') == std::string::npos && text.find('\x07') == std::string::npos &&
           text.find('\x9b') == std::string::npos;
  };
  for (const char* args : {"", "--csv", "2", "2 --apply"}) {
    Undo(args);
    EXPECT_TRUE(clean(out)) << args << ": " << out;
    EXPECT_TRUE(clean(err)) << args << ": " << err;
  }
  Undo("");
  EXPECT_NE(out.find("owned"), std::string::npos) << out;  // shown, as text
  Undo("2");
  EXPECT_NE(err.find("is an undo (of "), std::string::npos) << err;
}

// After a rotation the run is in WENDLO.LOG.1: --log takes it back from there, and writes
// the undo's lines into the current log, made anew when the rotation left none; the
// rotated log's list tells of the run as taken back.
TEST_F(UndoRun, ARunInARotatedLogIsTakenBackWithLog) {
  const auto before = Board();
  WriteBytes(UserFile(), before);
  ASSERT_EQ(Run({"A", "18"}).exitCode, 0);
  fs::rename(dir / "WENDLO.LOG", dir / "WENDLO.LOG.1");
  EXPECT_EQ(Undo("last"), 1);  // no log under the name
  ASSERT_EQ(Undo("--log WENDLO.LOG.1 last --apply"), 0) << err;
  EXPECT_EQ(ReadBytes(UserFile()), before);
  EXPECT_EQ(ReadText(dir / "WENDLO.LOG.1").find("Wendlo Undo - Version"), std::string::npos);
  EXPECT_NE(ReadText(dir / "WENDLO.LOG").find("Wendlo Undo - Version"), std::string::npos);
  // The log the undo made is the board's, with the header a run writes: every line read.
  EXPECT_EQ(ReadText(dir / "WENDLO.LOG").rfind(" \r\n\xFE\xFE\xFE Wendlo - Version " WENDLO_VERSION " - Log File\r\n", 0),
            0u);
  ASSERT_EQ(Undo(""), 0) << err;
  EXPECT_EQ(out.find("could not be read"), std::string::npos) << out;
  ASSERT_EQ(Undo("--log WENDLO.LOG.1"), 0) << err;
  EXPECT_NE(out.find("Finished!, taken back"), std::string::npos) << out;
  // A log that is the user file is refused under its --log name as well, and so is a
  // current log that is, which an undo of a rotated log would write to.
  EXPECT_EQ(Undo("--log USER.LST last --apply"), 1);
  EXPECT_NE(err.find("are one file"), std::string::npos) << err;
  EXPECT_EQ(ReadBytes(UserFile()), before);
  fs::rename(dir / "WENDLO.LOG", dir / "WENDLO.LOG.2");
  fs::create_symlink("USER.LST", dir / "WENDLO.LOG");
  EXPECT_EQ(Undo("--log WENDLO.LOG.1 1 --apply"), 1) << err;
  EXPECT_NE(err.find("WENDLO.LOG and USER.LST are one file"), std::string::npos) << err;
  EXPECT_EQ(ReadBytes(UserFile()), before);
  fs::remove(dir / "WENDLO.LOG");
  fs::rename(dir / "WENDLO.LOG.2", dir / "WENDLO.LOG");
}

// Output that cannot be written is error 29 for both companions: a pipe closed early, a
// full disk at the first write or midway; an apply whose output fails still finishes.
TEST_F(UndoRun, OutputThatCannotBeWrittenIs29) {
  WriteBytes(UserFile(), AgedBoard(3000));
  setenv("P", WENDLO_PREVIEW, 1);
  EXPECT_EQ(Bash("\"$P\" A 18 | head -1 > /dev/null; exit ${PIPESTATUS[0]}"), 29);
  EXPECT_EQ(Bash("\"$P\" A 18 > /dev/full"), 29);
  if (Have("strace")) {
    EXPECT_EQ(Bash("strace -f -o /dev/null -e inject=write:error=ENOSPC:when=3 \"$P\" A 18 --csv > p.out"), 29);
  }
  // A non-blocking pipe that fills up is waited for: every row arrives, and 0.
  {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    ASSERT_EQ(fcntl(pipeEnds[1], F_SETFL, fcntl(pipeEnds[1], F_GETFL) | O_NONBLOCK), 0);
    const pid_t preview = fork();
    if (preview == 0) {
      dup2(pipeEnds[1], STDOUT_FILENO);
      close(pipeEnds[0]);
      close(pipeEnds[1]);
      if (chdir(dir.c_str()) != 0) _exit(126);
      execl(WENDLO_PREVIEW, WENDLO_PREVIEW, "A", "18", "--csv", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(pipeEnds[1]);
    WaitMs(300);  // the pipe is full by now, and the preview waits
    std::string rows;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) rows.append(buffer, static_cast<size_t>(n));
    close(pipeEnds[0]);
    EXPECT_EQ(ExitStatus(preview), 0);
    EXPECT_EQ(Count(rows, "\r\n"), 3001u);  // the header and every user
  }
  ASSERT_EQ(Run({"A", "18"}).exitCode, 0);
  EXPECT_EQ(Bash("\"$U\" > /dev/full"), 29);
  EXPECT_EQ(Bash("\"$U\" last --apply > /dev/full"), 29);
  EXPECT_NE(Log().find("Wendlo Undo - Version " WENDLO_VERSION " - Finished!"), std::string::npos);
  const auto after = ReadBytes(UserFile());
  for (size_t n = 1; n <= 3000; ++n) ASSERT_EQ(after[n * kRecord + kFlags] & 0x02, 0) << n;
}

// The log cut by a copy-and-truncate rotation during an apply (held here at its open of
// the user file): the run's grants were read before the first flag was cleared, so the
// undo takes the run back whole, its story written again in the cut log; the rotated copy
// lists the run as taken back by it.
TEST_F(UndoRun, TheLogCutDuringAnApplyLeavesItWhole) {
  if (!Have("strace")) GTEST_SKIP() << "strace is not installed";
  const auto before = Board();
  WriteBytes(UserFile(), before);
  ASSERT_EQ(Run({"A", "18"}).exitCode, 0);
  const pid_t undo = StartBash("strace -f -o /dev/null -P USER.LST -e inject=openat:delay_enter=2s:when=2 "
                               "\"$U\" last --apply > undo.out 2> undo.err");
  ASSERT_TRUE(WaitForLog("Wendlo Undo - Version"));
  ASSERT_EQ(Bash("cp WENDLO.LOG WENDLO.LOG.1 && truncate -s 0 WENDLO.LOG"), 0);
  EXPECT_EQ(ExitStatus(undo), 0) << ReadText(dir / "undo.err");
  EXPECT_EQ(ReadBytes(UserFile()), before);
  EXPECT_NE(Log().find("Continued! (the log file was cut during the run)"), std::string::npos) << Log();
  EXPECT_NE(Log().find("Wendlo Undo - Version 1.10 - Finished!"), std::string::npos) << Log();
  ASSERT_EQ(Undo("--log WENDLO.LOG.1"), 0);
  EXPECT_NE(out.find("6  Finished!, taken back  <- last"), std::string::npos) << out;
}

// WENDLO.LOG made a link to USER.LST, symbolic or hard, during an undo's --apply: while
// it waits for a record another program holds, or while its commit of USER.LST is held
// up (found at its last look at the log, after it closed USER.LST). The log it has open
// is kept by a second name, HELD.LOG. The log's name is not followed: USER.LST keeps every
// byte but the flags the held log tells were taken back; the undo ends with the start's
// refusal on standard error, exit 1, and the reason and "Halted!" in the log it holds.
TEST_F(UndoRun, TheLogsNameLinkedToTheUserFileDuringAnApplyIsRefused) {
  auto board = AgedBoard(400);
  board[board.size() - 3] = 26;  // an end-of-file mark where an open of USER.LST as the log would cut it
  const struct {
    const char* what;
    const char* link;
    bool atTheEnd;  // while the commit of USER.LST is held up, else while record 300 is held
  } cases[] = {
      {"a symbolic link", "ln -sf USER.LST WENDLO.LOG", false},
      {"a hard link", "ln -f USER.LST WENDLO.LOG", false},
      {"a symbolic link at the end", "ln -sf USER.LST WENDLO.LOG", true},
      {"a hard link at the end", "ln -f USER.LST WENDLO.LOG", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.atTheEnd && !Have("strace")) continue;
    for (const char* name : {"WENDLO.LOG", "HELD.LOG"}) fs::remove(dir / name);
    WriteBytes(UserFile(), board);
    ASSERT_EQ(Run({"A", "18"}).exitCode, 0);
    const auto granted = ReadBytes(UserFile());
    pid_t holder = 0, undo = 0;
    if (c.atTheEnd) {
      undo = StartBash("strace -f -o /dev/null -P USER.LST -e trace=fdatasync -e inject=fdatasync:delay_exit=2s:when=1 "
                       "\"$U\" last --apply > undo.out 2> undo.err");
      ASSERT_TRUE(WaitForLog(" #400 * Taken back 'A'"));
      WaitMs(300);
    } else {
      holder = HoldRecord(UserFile(), 300, 9000, 0, {});
      ASSERT_GT(holder, 0);
      undo = StartBash("\"$U\" last --apply > undo.out 2> undo.err");
      ASSERT_TRUE(WaitForLog(" #299 * Taken back 'A'"));
    }
    ASSERT_EQ(Bash(std::string("ln WENDLO.LOG HELD.LOG && ") + c.link), 0);
    if (holder != 0) {
      kill(holder, SIGKILL);
      Reap(holder);
    }
    EXPECT_EQ(ExitStatus(undo), 1);
    const std::string held = ReadText(dir / "HELD.LOG");
    const auto after = ReadBytes(UserFile());
    // Byte for byte the run's file, but the flags the undo logged as taken back.
    ASSERT_EQ(after.size(), granted.size());
    size_t taken = 0;
    for (size_t n = 1; n * kRecord < granted.size(); ++n) {
      const bool logged = held.find(" #" + std::to_string(n) + " * Taken back 'A' AR Flag\r\n") != std::string::npos;
      taken += logged;
      for (size_t i = 0; i < kRecord; ++i) {
        const size_t at = n * kRecord + i;
        ASSERT_EQ(after[at], i == kFlags && logged ? (granted[at] & ~0x02) : granted[at]) << "record " << n;
      }
    }
    if (c.atTheEnd) {
      EXPECT_EQ(taken, 400u);
    } else {
      EXPECT_GE(taken, 300u);
      EXPECT_LT(taken, 400u);
    }
    ExpectWellFormedLog(held);
    const std::string end = "S - WENDLO.LOG and USER.LST are the same file!\r\nS - Wendlo Undo - Version " WENDLO_VERSION
                            " - Halted!\r\n";
    const std::string unstamped = Unstamped(held);
    ASSERT_GE(unstamped.size(), end.size());
    EXPECT_EQ(unstamped.substr(unstamped.size() - end.size()), end);
    EXPECT_NE(ReadText(dir / "undo.err").find("wendlo-undo: WENDLO.LOG and USER.LST are one file"), std::string::npos)
        << ReadText(dir / "undo.err");
  }
}

// Another program appends a note to WENDLO.LOG while a 3,000-grant run waits for record
// 1,500 (held by another board program): the run's lines go on after the note. One run
// in the log, no "Continued!", and the undo takes back every grant.
TEST_F(UndoRun, ANoteAppendedMidRunLeavesOneRunThatIsTakenBackWhole) {
  constexpr int kUsers = 3000;
  const struct {
    const char* what;
    const char* append;
    const char* note;  // as it stands in the log
  } cases[] = {
      {"a CR LF line", "printf 'a note\\r\\n' >> WENDLO.LOG", "a note\r\n"},
      {"a line of echo's", "echo 'a note' >> WENDLO.LOG", "a note\n"},
      // The run's next line then stands after it on the same line: still the run's.
      {"a note without its line end", "printf 'a note' >> WENDLO.LOG", "a note"},
  };
  const auto before = AgedBoard(kUsers);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir / "WENDLO.LOG");
    WriteBytes(UserFile(), before);
    const pid_t holder = HoldRecord(UserFile(), 1500, 60000, 0, {});
    ASSERT_GT(holder, 0);
    const pid_t run = Start({"A", "18"});
    ASSERT_TRUE(WaitForLog(" #1499 - Age: "));
    ASSERT_EQ(Bash(c.append), 0);
    kill(holder, SIGKILL);
    Reap(holder);
    ASSERT_EQ(ExitStatus(run), 0) << ReadText(dir / ".err");
    std::string log = Log();
    EXPECT_EQ(log.find("Continued!"), std::string::npos);
    EXPECT_EQ(Count(log, "Started!"), 1u);
    EXPECT_EQ(Count(log, "Finished!"), 1u);
    // The note where it was appended, between the run's lines; without it the log is the
    // run's alone.
    const size_t note = log.find(c.note);
    ASSERT_NE(note, std::string::npos);
    EXPECT_NE(log.find(" #1499 - Age: 30 * Given 'A' AR Flag\r\n"), std::string::npos);
    EXPECT_LT(log.find(" #1499 - Age: "), note);
    EXPECT_GT(log.find(" #1500 - Age: "), note);
    log.erase(note, std::string(c.note).size());
    ExpectWellFormedLog(log);
    EXPECT_EQ(GrantLines(log).size(), static_cast<size_t>(kUsers));
    // One run to the undo, taken back whole.
    ASSERT_EQ(Undo(""), 0) << err;
    static const std::regex onlyRun(R"(  #  Started[^\n]*\n  1  [0-9/]{10} - [0-9:]{8}  A      18   3000  )"
                                    R"(Finished!  <- last\n(1 line of the log could not be read[^\n]*\n)?)");
    EXPECT_TRUE(std::regex_match(out, onlyRun)) << out;
    ASSERT_EQ(Undo("last --apply"), 0) << err;
    EXPECT_NE(out.find("3000 taken back"), std::string::npos) << out;
    EXPECT_EQ(ReadBytes(UserFile()), before);
  }
}

// A control byte in a name is logged as '?': record 1's ANN\x07LEE, 30, given the flag by
// the run, is "ANN?LEE" in the log, as ANN?LEE is, 45, who has it from the operator. The
// undo clears the bit only where the record holds the logged user (the name as the log
// writes it, and a birth date that gives the logged age on the line's day): ANN?LEE keeps
// hers wherever she stands, and a record whose user changed after the run is left and
// told. A grant the run took back itself at once (its taken-back line right after) is
// never taken back again.
TEST_F(UndoRun, NamesTheLogWritesAlikeAreToldApartByAge) {
  BoardPlan plan{7, Today(), 0, {}, 0};
  for (const char* user : {"ANN\x07LEE|Ann|age=30|", "ANN?LEE|Ann|age=45|A", "CY|Cy|age=12|"}) {
    plan.chosen.push_back(*ParseChosenUser(user, plan.today));
  }
  const auto before = MakeBoard(plan);
  using File = std::vector<uint8_t>;
  const auto record = [](File& file, size_t n) { return file.begin() + static_cast<long>(n * kRecord); };
  const struct {
    const char* what;
    // Done after the run to the file as the run left it (and to its log); returns what
    // the file must be after the undo.
    std::function<File(File& file, const fs::path& dir)> between;
    const char* told;
  } cases[] = {
      {"nothing", [&](File&, const fs::path&) { return before; }, "1 taken back"},
      {"the two swapped, as a re-sort of the file leaves them",
       [&](File& file, const fs::path&) {
         std::swap_ranges(record(file, 1), record(file, 2), record(file, 2));
         return file;  // ANN?LEE at record 1 keeps her flag; ANN\x07LEE's is not looked for
       },
       "record changed"},
      {"record 1's birth date made a year earlier",
       [&](File& file, const fs::path&) {
         const size_t birth = 1 * kRecord + 492;  // the birth word: day, month, years since 1900
         const uint16_t word = static_cast<uint16_t>(file[birth] | file[birth + 1] << 8);
         const uint16_t earlier = static_cast<uint16_t>(word - (1 << 9));
         file[birth] = static_cast<uint8_t>(earlier);
         file[birth + 1] = static_cast<uint8_t>(earlier >> 8);
         return file;
       },
       "record changed"},
      {"the run's grant to ANN?LEE taken back by the run at once",
       [&](File&, const fs::path& folder) {
         // As the run writes it when another user came into the record in the instant of
         // its store; ANN?LEE had the flag from the operator since.
         std::string log = ReadText(folder / "WENDLO.LOG");
         const size_t line = log.find("ANN?LEE #1 - Age: 30");
         const std::string stamp = log.substr(line - 24, 24);
         const size_t end = log.find("\r\n", line) + 2;
         log.insert(end, stamp + "ANN?LEE #2 - Age: 45 * Given 'A' AR Flag\r\n" + stamp +
                             "ANN?LEE #2 * Taken back 'A' AR Flag\r\n");
         WriteBytes(folder / "WENDLO.LOG", {log.begin(), log.end()});
         return before;
       },
       "1 taken back"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir / "WENDLO.LOG");
    WriteBytes(UserFile(), before);
    ASSERT_EQ(Run({"A", "18"}).exitCode, 0);
    const std::string log = Log();
    ASSERT_NE(log.find(" - ANN?LEE #1 - Age: 30 * Given 'A' AR Flag\r\n"), std::string::npos) << log;
    ASSERT_EQ(log.find("#2 - Age: "), std::string::npos) << log;
    auto file = ReadBytes(UserFile());
    ASSERT_NE(file[1 * kRecord + kFlagA] & 0x02, 0);
    const File expected = c.between(file, dir);
    WriteBytes(UserFile(), file);
    ASSERT_EQ(Undo("last --apply"), 0) << err;
    EXPECT_NE(out.find(c.told), std::string::npos) << out;
    EXPECT_EQ(ReadBytes(UserFile()), expected);
    EXPECT_EQ(out.find("      2  ANN"), std::string::npos) << out;
  }
}

}  // namespace

namespace {

// The board of `users` named `name` and their number, aged `age`, holding flag A when
// `flagged`.
std::vector<uint8_t> NamedBoard(int users, const std::string& name, int age, bool flagged) {
  BoardPlan plan{21, Today(), 0, {}, 0};
  for (int i = 0; i < users; ++i) {
    plan.chosen.push_back(*ParseChosenUser(
        name + " " + std::to_string(i + 1) + "|Real|age=" + std::to_string(age) + "|" + (flagged ? "A" : ""), plan.today));
  }
  return MakeBoard(plan);
}

// A same-length backup copied over USER.LST while the undo is held after reading its
// first window: the users now at the granted places hold flag A as their own, and the
// undo clears none of it; it ends with 100 naming the records. Then, copied at a random
// moment of many applies (each stopped for it and continued): whatever the moment, no
// flag of the backup's users is cleared, and 0 only when nothing changed under it.
TEST_F(UndoRun, ABackupCopiedInUnderTheApplyKeepsItsUsersFlags) {
  if (!Have("strace")) GTEST_SKIP() << "strace is not installed";
  const auto granted = NamedBoard(3000, "ADULT", 30, false);
  const auto theirs = NamedBoard(3000, "OTHER", 40, true);
  WriteBytes(dir / "THEIRS.LST", theirs);
  const auto fresh = [&] {
    WriteBytes(UserFile(), granted);
    fs::remove(dir / "WENDLO.LOG");
    ASSERT_EQ(Run({"A", "18"}).exitCode, 0);
  };
  fresh();
  const pid_t held = StartBash(
      "strace -f -o /dev/null -e trace=fstatfs -e inject=fstatfs:delay_exit=2s:when=1 "
      "\"$U\" last --apply > undo.out 2> undo.err");
  ASSERT_TRUE(WaitForLog("Wendlo Undo"));
  WaitMs(900);
  ASSERT_EQ(Bash("cp THEIRS.LST USER.LST"), 0);
  EXPECT_EQ(ExitStatus(held), 100);
  EXPECT_EQ(ReadBytes(UserFile()), theirs);
  EXPECT_NE(ReadText(dir / "undo.err").find("held other users when their flags were to be taken back"),
            std::string::npos)
      << ReadText(dir / "undo.err");
  int hundreds = 0;
  for (int i = 0; i < 16; ++i) {
    const std::string what = "apply " + std::to_string(i);
    fresh();
    const pid_t apply = StartBash("exec \"$U\" last --apply > undo.out 2> undo.err");
    WaitMs(1 + 2 * i);
    kill(apply, SIGSTOP);
    ASSERT_EQ(Bash("cp THEIRS.LST USER.LST"), 0);
    kill(apply, SIGCONT);
    const int code = ExitStatus(apply);
    EXPECT_TRUE(code == 0 || code == 100) << what << ": " << code;
    hundreds += code == 100;
    const auto after = ReadBytes(UserFile());
    ASSERT_EQ(after.size(), theirs.size()) << what;
    for (size_t n = 1; (n + 1) * kRecord <= after.size(); ++n) {
      // The copy landed before the undo ended: every record is the copy's, flag and all.
      EXPECT_EQ(after[n * kRecord + kFlags], theirs[n * kRecord + kFlags]) << what << " record " << n;
    }
  }
  RecordProperty("ended_with_100", hundreds);
}


// The log named another way (relative, absolute, through the parent directory, by a
// symbolic or a hard link) is one file, and a copy of it is its history beside the
// current log: run 1 is earlier than run 2 in either, never a later run that gave run 2's
// grants again.
TEST_F(UndoRun, TheLogByAnyNameOrACopyTakesBackExactlyTheRunNamed) {
  const auto before = Board();
  WriteBytes(UserFile(), before);
  ASSERT_EQ(Run({"A", "18"}).exitCode, 0);
  WriteBytes(UserFile(), before);  // the flags cleared by hand, and given again
  ASSERT_EQ(Run({"A", "18"}).exitCode, 0);
  const auto granted = ReadBytes(UserFile());
  const auto log = ReadBytes(dir / "WENDLO.LOG");
  const std::string board = dir.filename().string();
  for (const std::string& spelling : {std::string("./WENDLO.LOG"), (dir / "WENDLO.LOG").string(),
                                     "../" + board + "/WENDLO.LOG", std::string("wendlo.log"),
                                     std::string("HARD.LOG"), std::string("COPY.LOG")}) {
    SCOPED_TRACE(spelling);
    for (const char* name : {"wendlo.log", "HARD.LOG", "COPY.LOG"}) fs::remove(dir / name);
    WriteBytes(UserFile(), granted);
    WriteBytes(dir / "WENDLO.LOG", log);
    fs::create_symlink("WENDLO.LOG", dir / "wendlo.log");
    fs::create_hard_link(dir / "WENDLO.LOG", dir / "HARD.LOG");
    fs::copy_file(dir / "WENDLO.LOG", dir / "COPY.LOG");
    ASSERT_EQ(Undo("--log " + spelling + " 2"), 0) << err;
    EXPECT_NE(out.find(": 6 would be taken back, "), std::string::npos) << out;
    EXPECT_NE(out.find(", 0 given again by a later run."), std::string::npos) << out;
    ASSERT_EQ(Undo("--log " + spelling + " 2 --apply"), 0) << err;
    EXPECT_EQ(ReadBytes(UserFile()), before);
    // The undo's lines in the board's log: run 2 taken back, run 1 not.
    ASSERT_EQ(Undo(""), 0) << err;
    EXPECT_EQ(Count(out, ", taken back"), 1u) << out;
    EXPECT_NE(out.find("Finished!, taken back  <- last"), std::string::npos) << out;
    ASSERT_EQ(Undo("2 --apply"), 0) << err;
    EXPECT_NE(out.find("was taken back already"), std::string::npos) << out;
  }
}

// An undo's --apply and a run on one board keep each other out whatever log each names:
// the undo of a rotated log started while tonight's run waits at a record gets 32 and
// touches nothing; once the run is done, the run's grants are its own, given again.
TEST_F(UndoRun, AnUndoOfARotatedLogAndARunExcludeEachOther) {
  const auto before = Board();
  WriteBytes(UserFile(), before);
  ASSERT_EQ(Run({"A", "18"}).exitCode, 0);
  fs::rename(dir / "WENDLO.LOG", dir / "WENDLO.LOG.1");
  WriteBytes(UserFile(), before);
  // Tonight's run starts in a later second: a run of the same second, flag and age in
  // another file of the history is taken for the run itself.
  for (const time_t started = time(nullptr); time(nullptr) == started;) WaitMs(50);
  pid_t run = 0, holder = 0;
  StartCaughtAtRecord5(30000, run, holder);
  const auto during = ReadBytes(UserFile());
  const std::string rotated = ReadText(dir / "WENDLO.LOG.1");
  EXPECT_EQ(Undo("--log WENDLO.LOG.1 1 --apply"), 32) << err;
  EXPECT_EQ(ReadBytes(UserFile()), during);
  EXPECT_EQ(ReadText(dir / "WENDLO.LOG.1"), rotated);
  EXPECT_EQ(Log().find("Wendlo Undo"), std::string::npos) << Log();
  // The list and the dry run take no lock.
  EXPECT_EQ(Undo("--log WENDLO.LOG.1"), 0) << err;
  EXPECT_EQ(Undo("--log WENDLO.LOG.1 1"), 0) << err;
  kill(holder, SIGKILL);
  Reap(holder);
  ASSERT_EQ(ExitStatus(run), 0);
  const auto granted = ReadBytes(UserFile());
  ASSERT_EQ(Undo("--log WENDLO.LOG.1 1 --apply"), 0) << err;
  EXPECT_NE(out.find(": 0 taken back, 0 already without the flag, 0 records changed, 0 records missing, "
                     "6 given again by a later run."),
            std::string::npos)
      << out;
  EXPECT_EQ(ReadBytes(UserFile()), granted);
}

// A grant whose record holds another user at the undo is left, with its line; the run is
// taken back in part, and once the right record is back a second undo takes back the rest.
TEST_F(UndoRun, AnUndoInPartIsFinishedOnceTheRecordIsBack) {
  const auto before = Board();
  WriteBytes(UserFile(), before);
  ASSERT_EQ(Run({"A", "18"}).exitCode, 0);
  auto granted = ReadBytes(UserFile());
  granted[2 * kRecord + 1] = 'R';  // BOB renamed ROB
  WriteBytes(UserFile(), granted);
  ASSERT_EQ(Undo("last --apply"), 0) << err;
  EXPECT_NE(out.find(": 5 taken back"), std::string::npos) << out;
  EXPECT_NE(Log().find(" - BOB #2 * Left 'A' AR Flag (record changed)\r\n"), std::string::npos) << Log();
  ASSERT_EQ(Undo(""), 0) << err;
  EXPECT_NE(out.find("Finished!, taken back in part (1 left)  <- last"), std::string::npos) << out;
  EXPECT_NE(out.find(": 5 taken back, 1 left, Finished!"), std::string::npos) << out;
  auto back = ReadBytes(UserFile());
  back[2 * kRecord + 1] = 'B';
  WriteBytes(UserFile(), back);
  ASSERT_EQ(Undo("1 --apply"), 0) << err;
  EXPECT_NE(out.find(": 1 taken back, 5 already without the flag"), std::string::npos) << out;
  EXPECT_EQ(ReadBytes(UserFile()), before);
  ASSERT_EQ(Undo(""), 0) << err;
  EXPECT_NE(out.find("Finished!, taken back  <- last"), std::string::npos) << out;
  ASSERT_EQ(Undo("1 --apply"), 0) << err;
  EXPECT_NE(out.find("was taken back already"), std::string::npos) << out;
}

// The list holds one run at a time: a million runs listed under a limit of address space
// that a list held whole would pass many times over.
TEST_F(UndoRun, AMillionRunLogIsListedInBoundedMemory) {
  SKIP_WITHOUT_ADDRESS_LIMIT();
  constexpr int kRuns = 1000000;
  {
    std::ofstream log(dir / "WENDLO.LOG", std::ios::binary);
    char stamp[32];
    for (int i = 0; i < kRuns; ++i) {
      std::snprintf(stamp, sizeof stamp, "01/%02d/2026 - %02d:%02d:%02d", 1 + i / 86400, i / 3600 % 24, i / 60 % 60,
                    i % 60);
      log << " \r\n" << stamp << " - Wendlo - Version 1.10 - Started!\r\n" << stamp << " - AR Flag  : A\r\n"
          << stamp << " - Age Req'd: 18\r\n" << stamp << " - Wendlo - Version 1.10 - Finished!\r\n";
    }
  }
  ASSERT_EQ(Bash("ulimit -v 150000 && \"$U\" > undo.out 2> undo.err"), 0) << ReadText(dir / "undo.err");
  EXPECT_EQ(Bash("test \"$(wc -l < undo.out)\" -eq " + std::to_string(kRuns + 1)), 0);
  EXPECT_EQ(Bash("tail -n 1 undo.out | grep -q '^1000000  01/12/2026 - 13:46:39  A      18      0  Finished!$'"), 0)
      << Bash("tail -n 1 undo.out >&2");
  fs::remove(dir / "undo.out");
  fs::remove(dir / "WENDLO.LOG");
}


// What an undo holds is the named run's grants: more of them than memory takes is runtime
// error 8 with its report, as in the run, never an abort; the list of the same log is
// still made in that memory.
TEST_F(UndoRun, OutOfMemoryIsRuntimeError8) {
  SKIP_WITHOUT_ADDRESS_LIMIT();
  {
    std::ofstream log(dir / "WENDLO.LOG", std::ios::binary);
    const std::string stamp = "01/01/2026 - 01:00:00 - ";
    log << " \r\n" << stamp << "Wendlo - Version 1.10 - Started!\r\n" << stamp << "AR Flag  : A\r\n"
        << stamp << "Age Req'd: 18\r\n";
    for (int i = 1; i <= 300000; ++i) {
      log << stamp << "A USER NAME OF SOME LENGTH " << i << " #" << i << " - Age: 30 * Given 'A' AR Flag\r\n";
    }
    log << stamp << "Wendlo - Version 1.10 - Finished!\r\n";
  }
  WriteBytes(UserFile(), Board());
  EXPECT_EQ(Bash("ulimit -v 30000 && \"$U\" > undo.out 2> undo.err"), 0) << ReadText(dir / "undo.err");
  EXPECT_EQ(Bash("ulimit -v 30000 && \"$U\" 1 > undo.out 2> undo.err"), 8);
  EXPECT_EQ(ReadText(dir / "undo.err"), "wendlo-undo: runtime error 8 at Memory: out of memory\n");
}

}  // namespace

namespace {

// Run 1 of `wendlo A 18` in old/WENDLO.LOG.1, rotated there; run 1 of `wendlo B 18` in
// the current WENDLO.LOG.
struct RotatedUndo : UndoRun {
  std::vector<uint8_t> users;
  std::string rotated, current;

  void SetUp() override {
    UndoRun::SetUp();
    WriteBytes(UserFile(), AgedBoard(30));
    ASSERT_EQ(Run({"A", "18"}).exitCode, 0);
    fs::create_directories(dir / "old");
    fs::rename(dir / "WENDLO.LOG", dir / "old" / "WENDLO.LOG.1");
    ASSERT_EQ(Run({"B", "18"}).exitCode, 0);
    ASSERT_EQ(Bash("ln WENDLO.LOG HARD.LOG"), 0);
    Keep();
  }
  void Keep() {
    users = ReadBytes(UserFile());
    rotated = ReadText(dir / "old" / "WENDLO.LOG.1");
    current = Log();
  }
  void ExpectUntouched() const {
    EXPECT_EQ(ReadBytes(UserFile()), users);
    EXPECT_EQ(ReadText(dir / "old" / "WENDLO.LOG.1"), rotated);
    EXPECT_EQ(Log(), current);
  }
};

// An empty run word, a closed standard output, and a report redirected into the user
// file or a log the undo reads or writes (named through a directory, by its full path, a
// hard link; the current log beside a rotated one): refused, nothing done, every byte of
// the three files as it was.
TEST_F(RotatedUndo, AnEmptyRunWordAClosedOutputOrAReportIntoTheBoardIsRefused) {
  const struct {
    const char* command;  // after "$U"; standard error to undo.err unless it says otherwise
    int code;
    const char* told;  // in undo.err, when it is written there
  } cases[] = {
      {"\"$RUN\" --apply", 1, "wendlo-undo: an empty word names no run"},
      {"\"\"", 1, "wendlo-undo: an empty word names no run"},
      {"--log old/WENDLO.LOG.1 \"$RUN\" --apply", 1, "wendlo-undo: an empty word names no run"},
      {"1 >&-", 29, "wendlo-undo: standard output: write failed (it is closed); nothing was done"},
      {"--log old/WENDLO.LOG.1 1 --apply >&-", 29, "write failed (it is closed)"},
      {"--log old/WENDLO.LOG.1 1 --apply >> old/WENDLO.LOG.1", 1,
       "wendlo-undo: standard output is old/WENDLO.LOG.1, the log: refused, nothing was done"},
      {"--log old/WENDLO.LOG.1 1 --apply >> old/../old/WENDLO.LOG.1", 1, "standard output is old/WENDLO.LOG.1"},
      {"--log old/WENDLO.LOG.1 --csv >> \"$PWD/old/WENDLO.LOG.1\"", 1, "standard output is old/WENDLO.LOG.1"},
      {"--log ./old/WENDLO.LOG.1 1 --apply > undo.out 2>> old/WENDLO.LOG.1", 1, nullptr},
      {"--log old/WENDLO.LOG.1 1 --apply >> WENDLO.LOG", 1, "standard output is WENDLO.LOG, the current log"},
      {"--log old/WENDLO.LOG.1 1 --apply >> HARD.LOG", 1, "standard output is WENDLO.LOG, the current log"},
      {"1 --apply >> HARD.LOG", 1, "standard output is WENDLO.LOG, the log"},
      {">> WENDLO.LOG", 1, "standard output is WENDLO.LOG, the log"},
      {"last >> USER.LST", 1, "standard output is USER.LST, the user file"},
  };
  setenv("RUN", "", 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    fs::remove(dir / "undo.err");
    const std::string command = std::string("\"$U\" ") + c.command;
    EXPECT_EQ(Bash(command.find("2>") != std::string::npos ? command : command + " 2> undo.err"), c.code);
    ExpectUntouched();
    if (c.told != nullptr) {
      EXPECT_NE(ReadText(dir / "undo.err").find(c.told), std::string::npos) << ReadText(dir / "undo.err");
    }
  }
  // Into a file of its own, the same apply goes on.
  ASSERT_EQ(Bash("\"$U\" --log old/WENDLO.LOG.1 1 --apply >> old/report 2> undo.err"), 0) << ReadText(dir / "undo.err");
  EXPECT_NE(ReadText(dir / "old" / "report").find("30 taken back"), std::string::npos);
}

// A run taken back already, asked for as CSV: the header and no row on standard output,
// the sentence on standard error, exit 0.
TEST_F(RotatedUndo, ARunTakenBackAlreadyIsAHeaderAloneAsCsv) {
  ASSERT_EQ(Undo("--log old/WENDLO.LOG.1 1 --apply"), 0) << err;
  for (const char* args : {"--log old/WENDLO.LOG.1 1 --csv", "--log old/WENDLO.LOG.1 1 --csv --apply"}) {
    SCOPED_TRACE(args);
    ASSERT_EQ(Undo(args), 0) << err;
    EXPECT_EQ(out, "record,user_name,action\r\n");
    EXPECT_NE(err.find("wendlo-undo: run 1 ("), std::string::npos) << err;
    EXPECT_NE(err.find(") was taken back already: nothing to do.\n"), std::string::npos) << err;
  }
}

// A log that cannot be read: 1 when it does not exist, else the DOS error number of the
// open (3 a path that cannot lead to a file, 5 access denied or no regular file), with
// the name and the reason in one line on standard error and nothing on standard output.
TEST_F(RotatedUndo, ALogThatCannotBeReadIsOneWhenMissingElseItsDosError) {
  fs::permissions(dir / "old" / "WENDLO.LOG.1", fs::perms::owner_read | fs::perms::owner_write);
  const struct {
    std::string log;
    bool unprivileged;
    int code;
    const char* reason;
  } cases[] = {
      {"NOWHERE.LOG", false, 1, "No such file or directory"},
      {"nodir/WENDLO.LOG", false, 1, "No such file or directory"},
      {"USER.LST/WENDLO.LOG", false, 3, "Not a directory"},
      {std::string(5000, 'L'), false, 3, "File name too long"},
      {"old", false, 5, "not a regular file"},
      {"old/WENDLO.LOG.1", true, 5, "Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log.substr(0, 40));
    const std::string args = "--log '" + c.log + "' last --apply";
    const int code = c.unprivileged ? Bash("setpriv --reuid=65534 --regid=65534 --clear-groups \"$U\" " + args +
                                           " > undo.out 2> undo.err")
                                    : Undo(args);
    out = ReadText(dir / "undo.out");
    err = ReadText(dir / "undo.err");
    EXPECT_EQ(code, c.code) << err;
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "wendlo-undo: " + c.log + ": cannot be read: " + c.reason + "\n");
    ExpectUntouched();
  }
}

// The start of a run as the list shows it names the run, " (2)" and all: two runs of one
// second, each taken back by its name.
TEST_F(UndoRun, ARunOfTheSameSecondIsNamedAsTheListShowsIt) {
  const auto before = AgedBoard(20);
  for (int attempt = 0; attempt < 5; ++attempt) {
    fs::remove(dir / "WENDLO.LOG");
    WriteBytes(UserFile(), before);
    ASSERT_EQ(Bash("\"$W\" A 18 > /dev/null && \"$W\" B 18 > /dev/null"), 0);
    if (Log().find(" - AR Flag  : B") == std::string::npos) continue;
    const std::string log = Log();
    const std::string first = log.substr(log.find(" - Wendlo - Version ") - 21, 21);
    const std::string second = log.substr(log.rfind(" - Wendlo - Version ") - 21, 21);
    if (first == second) {
      ASSERT_EQ(Undo(""), 0);
      ASSERT_NE(out.find(first + " (2)  B"), std::string::npos) << out;
      ASSERT_EQ(Undo("\"" + first + " (2)\" --apply"), 0) << err;
      EXPECT_NE(out.find("Run 2 (" + first + " (2), flag B, age 18): 20 taken back"), std::string::npos) << out;
      std::string stamp = first;
      stamp.erase(10, 2);  // "MM/DD/YYYY HH:MM:SS", as the usage shows it
      ASSERT_EQ(Undo("\"" + stamp + "\" --apply"), 0) << err;
      EXPECT_NE(out.find("Run 1 (" + first + ", flag A, age 18): 20 taken back"), std::string::npos) << out;
      EXPECT_EQ(ReadBytes(UserFile()), before);
      return;
    }
  }
  GTEST_SKIP() << "no two runs in one second";
}


// Three files of one rotation, the oldest compressed: run 1 in WENDLO.LOG.2.gz, run 2 in
// WENDLO.LOG.1 giving two of its flags again after they were cleared by hand, run 3 (flag
// B) in WENDLO.LOG. Undone from the compressed file, run 1 keeps the two given again,
// writes its lines into the current log, and its list, as that of the plain file, tells
// of it as taken back.
TEST_F(UndoRun, ARotationIsOneHistoryCompressedFilesIncluded) {
  if (!Have("gzip")) GTEST_SKIP() << "gzip is not installed";
  const auto before = Board();
  WriteBytes(UserFile(), before);
  const auto nextSecond = [] {
    for (const time_t started = time(nullptr); time(nullptr) == started;) WaitMs(50);
  };
  ASSERT_EQ(Run({"A", "18"}).exitCode, 0);
  fs::rename(dir / "WENDLO.LOG", dir / "WENDLO.LOG.1");
  auto cleared = ReadBytes(UserFile());
  for (const size_t record : {1, 2}) cleared[record * kRecord + kFlags] &= ~0x02;
  WriteBytes(UserFile(), cleared);
  nextSecond();
  ASSERT_EQ(Run({"A", "18"}).exitCode, 0);
  ASSERT_EQ(Bash("mv WENDLO.LOG.1 WENDLO.LOG.2 && gzip WENDLO.LOG.2 && mv WENDLO.LOG WENDLO.LOG.1"), 0);
  nextSecond();
  ASSERT_EQ(Run({"B", "18"}).exitCode, 0);
  const auto tonight = ReadBytes(UserFile());
  ASSERT_EQ(Bash("zcat WENDLO.LOG.2.gz > PLAIN.LOG"), 0);
  ASSERT_EQ(Undo("--log PLAIN.LOG"), 0) << err;
  const std::string plainList = out;
  ASSERT_EQ(Undo("--log WENDLO.LOG.2.gz"), 0) << err;
  EXPECT_EQ(out, plainList);
  EXPECT_NE(out.find("  1  "), std::string::npos) << out;
  ASSERT_EQ(Undo("--log WENDLO.LOG.2.gz 1"), 0) << err;
  EXPECT_NE(out.find(": 4 would be taken back, 0 already without the flag, 0 records changed, 0 records missing, "
                     "2 given again by a later run."),
            std::string::npos)
      << out;
  ASSERT_EQ(Undo("--log WENDLO.LOG.2.gz 1 --apply"), 0) << err;
  auto expected = tonight;
  for (const size_t record : {5, 6, 7, 8}) expected[record * kRecord + kFlags] &= ~0x02;
  EXPECT_EQ(ReadBytes(UserFile()), expected);
  EXPECT_NE(Log().find("Wendlo Undo - Version"), std::string::npos) << Log();
  EXPECT_EQ(Bash("zcat WENDLO.LOG.2.gz | grep -q 'Wendlo Undo'"), 1);
  ASSERT_EQ(Undo("--log WENDLO.LOG.2.gz"), 0) << err;
  EXPECT_NE(out.find("Finished!, taken back  <- last"), std::string::npos) << out;
  ASSERT_EQ(Undo("--log PLAIN.LOG"), 0) << err;
  EXPECT_NE(out.find("Finished!, taken back  <- last"), std::string::npos) << out;
  // Run 2, from the middle file: its two grants taken back, the current log's run 3 of
  // another flag no concern of it.
  ASSERT_EQ(Undo("--log WENDLO.LOG.1 1 --apply"), 0) << err;
  EXPECT_NE(out.find(": 2 taken back, "), std::string::npos) << out;
  for (const size_t record : {1, 2}) expected[record * kRecord + kFlags] &= ~0x02;
  EXPECT_EQ(ReadBytes(UserFile()), expected);
}

// The package's logrotate stanza (pointed at the board, rotated by our own account),
// forced while a run waits at record 5 for a record another program holds: the run
// follows the name, its story whole in the new WENDLO.LOG and cut off in WENDLO.LOG.1;
// the undo finds all its grants from either file and takes them back byte for byte. A
// second pass compresses WENDLO.LOG.1 into WENDLO.LOG.2.gz, where the undo reads the
// run, taken back.
TEST_F(UndoRun, TheExampleLogrotateStanzaDuringARunLeavesTheRunWholeForTheUndo) {
  if (!Have("logrotate")) GTEST_SKIP() << "logrotate is not installed";
  std::string stanza = ReadText(fs::path(WENDLO_SOURCE_DIR) / "packaging/examples/wendlo.logrotate");
  const std::string board = "/srv/bbs/WENDLO.LOG", owner = "bbs bbs";
  ASSERT_NE(stanza.find(board), std::string::npos);
  stanza.replace(stanza.find(board), board.size(), (dir / "WENDLO.LOG").string());
  const std::string us = std::string(getpwuid(geteuid())->pw_name) + " " + getgrgid(getegid())->gr_name;
  for (size_t at = stanza.find(owner); at != std::string::npos; at = stanza.find(owner, at)) {
    stanza.replace(at, owner.size(), us);
  }
  WriteBytes(dir / "rotate.conf", {stanza.begin(), stanza.end()});
  const std::string rotate = "logrotate -f -s rotate.state rotate.conf";

  const auto before = Board();
  WriteBytes(UserFile(), before);
  pid_t run = 0, holder = 0;
  ASSERT_NO_FATAL_FAILURE(StartCaughtAtRecord5(8000, run, holder));
  ASSERT_EQ(Bash(rotate), 0);
  ASSERT_TRUE(fs::exists(dir / "WENDLO.LOG.1"));
  EXPECT_EQ(fs::file_size(dir / "WENDLO.LOG"), 0u);  // made by create
  kill(holder, SIGTERM);
  Reap(holder);
  ASSERT_EQ(ExitStatus(run), 0);

  const std::vector<size_t> all = {1, 2, 5, 6, 7, 8};
  const std::string current = Log(), rotated = ReadText(dir / "WENDLO.LOG.1");
  ExpectWellFormedLog(current);
  EXPECT_EQ(Count(current, "Started!"), 1u) << current;
  EXPECT_NE(current.find("Finished!"), std::string::npos) << current;
  EXPECT_EQ(GrantLines(current), all) << current;
  EXPECT_EQ(rotated.find("Finished!"), std::string::npos) << rotated;
  const auto cut = GrantLines(rotated);
  ASSERT_GE(cut.size(), 2u) << rotated;
  EXPECT_EQ(std::vector<size_t>(cut.begin(), cut.begin() + 2), (std::vector<size_t>{1, 2})) << rotated;

  const std::string whole = ": 6 would be taken back, 0 already without the flag, 0 records changed";
  for (const char* args : {"--log WENDLO.LOG.1 last", "last"}) {
    SCOPED_TRACE(args);
    ASSERT_EQ(Undo(args), 0) << err;
    EXPECT_NE(out.find(whole), std::string::npos) << out;
    for (const char* user : {"ANN", "BOB", "EVE", "FAY", "GUS", "HAL"}) {
      EXPECT_NE(out.find(std::string(user) + " "), std::string::npos) << user << "\n" << out;
    }
  }
  ASSERT_EQ(Undo("last --apply"), 0) << err;
  EXPECT_NE(out.find(": 6 taken back, "), std::string::npos) << out;
  EXPECT_EQ(ReadBytes(UserFile()), before);

  ASSERT_EQ(Bash(rotate), 0);
  ASSERT_TRUE(fs::exists(dir / "WENDLO.LOG.2.gz"));
  EXPECT_FALSE(fs::exists(dir / "WENDLO.LOG.1.gz"));  // delaycompress
  EXPECT_EQ(ReadText(dir / "WENDLO.LOG.2.gz").substr(0, 2), "\x1F\x8B");
  ASSERT_EQ(Undo("--log WENDLO.LOG.2.gz"), 0) << err;
  EXPECT_NE(out.find("cut off, taken back  <- last"), std::string::npos) << out;
  ASSERT_EQ(Undo("--log WENDLO.LOG.2.gz last"), 0) << err;
  EXPECT_NE(out.find("was taken back already"), std::string::npos) << out;
  EXPECT_EQ(ReadBytes(UserFile()), before);
}

}  // namespace
