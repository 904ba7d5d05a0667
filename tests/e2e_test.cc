// The real binary, run in a temporary directory against real files.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "board_gen.h"
#include "e2e_support.h"

namespace {

using namespace wendlo::e2e;
using Board = BoardTest;
using wendlo::board::BoardPlan;
using wendlo::board::MakeBoard;
using wendlo::board::ParseChosenUser;
using wendlo::board::Today;

// Unpacks a packed date: day in the low 5 bits, month in the next 4, years since 1900 in the top
// 7. For day 15, month 6, 1990 the word is 90*512 + 6*32 + 15 = 46287; on day 14 of month 6 in
// 2024 that gives 34 - 1 = 33, and a day later 34. Being in this file's own namespace, it hides
// the function of the same name from e2e_support.h, so a change there does not reach the calls
// here.
int Age(uint16_t word, const wendlo::board::Day& today) {
  const int day = word & 0x1F, month = (word >> 5) & 0x0F, year = 1900 + (word >> 9);
  const bool beforeBirthday = today.month < month || (today.month == month && today.day < day);
  return today.year - year - (beforeBirthday ? 1 : 0);
}

// Works out from the original bytes what each record must become and compares the whole file, so a
// stray write fails as surely as a missed grant. The fixed seed keeps the choice of users
// repeatable, and one value of today serves both the board and the expected ages.
TEST_F(Board, GrantsExactlyTheRightBitsOnAGeneratedBoard) {
  BoardPlan plan;
  plan.seed = 42;
  plan.today = Today();
  plan.generatedUsers = 3000;
  const auto before = MakeBoard(plan);
  WriteBytes(UserFile(), before);

  const Result r = Run({"M", "21"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const auto after = ReadBytes(UserFile());
  ASSERT_EQ(after.size(), before.size());

  // M is bit 5 of the flags' second byte, at offset 510.
  size_t granted = 0, qualifying = 0;
  // Starts at record 0 although it holds no user: it too has to come back byte for byte.
  for (size_t n = 0; n * 585 < before.size(); ++n) {
    const size_t at = n * 585;
    // The birth date is stored low byte first, at offsets 492 and 493 of the record.
    const uint16_t birth = static_cast<uint16_t>(before[at + 492] | before[at + 493] << 8);
    const bool had = (before[at + 510] & 0x20) != 0;
    const bool qualifies = n > 0 && Age(birth, plan.today) >= 21;
    qualifying += qualifies;
    for (size_t i = 0; i < 585; ++i) {
      uint8_t expected = before[at + i];
      // OR leaves the other seven flags in the byte alone and changes nothing for a user who
      // already had the bit.
      if (i == 510 && qualifies) expected |= 0x20;
      ASSERT_EQ(after[at + i], expected) << "record " << n << " byte " << i;
    }
    // Counts only bits that were newly set, while qualifying also counts users who held the flag
    // before the run.
    granted += qualifies && !had;
  }
  // Guards against an empty success: the board must hold many users to grant, and the next check
  // needs at least one qualifying user who already had the flag.
  EXPECT_GT(granted, 1000u);
  EXPECT_LT(granted, qualifying);

  // A second run changes nothing.
  const Result again = Run({"m", "21"});
  ASSERT_EQ(again.exitCode, 0);
  // The flag is given in lower case this time. Had it selected another bit, or had the pass
  // written anything but the bits already set, the files would differ.
  EXPECT_EQ(ReadBytes(UserFile()), after);
}

TEST_F(Board, RedirectedOutputIsPlainScreensOfTwentyFiveLines) {
  BoardPlan plan;
  plan.today = Today();
  // Two hostile names, one with an escape sequence and one with a bell. The hex escapes end at '['
  // and at the space, neither being a hex digit, so the strings hold exactly the bytes meant.
  plan.chosen = {*ParseChosenUser("JANE ROE|Jane Roe|age=34|", plan.today),
                 *ParseChosenUser("ESC\x1b[2J|Bell\x07 name|age=40|", plan.today)};
  WriteBytes(UserFile(), MakeBoard(plan));
  const Result r = Run({"A", "18"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Neither control byte may reach the output raw; the checks on the two names below expect a
  // visible glyph in place of each.
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(r.out.find('\x07'), std::string::npos);
  size_t lines = 0;
  for (char c : r.out) lines += c == '\n';
  EXPECT_EQ(lines, 75u);  // the start-up screen, the pass's screen, the credit panel
  EXPECT_NE(r.out.substr(r.out.rfind("% Complete")).find("Ostrivane - Version 1.10"),
            std::string::npos);
  // Searching backwards from position 0 can match only there, so this asks whether the output
  // starts with the banner.
  EXPECT_EQ(r.out.rfind("■ ■ ■ Ostrivane - Version 1.10 - by Dravelin\n", 0), 0u);
  EXPECT_NE(r.out.find("\n■ USER.LST Found\n"), std::string::npos);
  EXPECT_NE(r.out.find("\nAR Flag  : A\nAge Req'd: 18\n"), std::string::npos);
  EXPECT_NE(r.out.find("User Name: ESC←[2J #2"), std::string::npos);
  EXPECT_NE(r.out.find("Real Name: Bell• name"), std::string::npos);
  EXPECT_NE(r.out.find("Status: Given 'A' AR Flag\n"), std::string::npos);
  // The gauge of three records: drawn, finished at the second, 100 % at the third.
  EXPECT_NE(r.out.find("\n" + std::string(12, ' ') +
                       "┌─────────────────── % Complete ────────────────────┐\n" +
                       std::string(12, ' ') +
                       "│■·───│────│────│────│────│────│────│────│────│────││\n" +
                       std::string(12, ' ') +
                       "└───────────────────────────────────────────────────┘\n"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(r.err.empty()) << r.err;
}

TEST_F(Board, BadCommandLinesStopWithCodeOne) {
  WriteBytes(UserFile(), MakeBoard(BoardPlan{1, Today(), 5, {}, 0}));
  const auto before = ReadBytes(UserFile());
  // The cases cover too few and too many arguments, a flag that is no letter, and ages just
  // outside both ends of 1-255. The last passes flag and age as one argument; getting the age
  // message for it shows that the two were still told apart.
  const struct {
    std::vector<std::string> args;
    const char* shown;
  } cases[] = {
      {{}, "Usage: WENDLO @ ###"},
      {{"A", "18", "x"}, "Usage: WENDLO @ ###"},
      {{"1", "18"}, "■ Invalid AR Flag!  Valid Range: 'A' -> 'Z'"},
      {{"A", "0"}, "■ Invalid Age!  Valid Range: 1-255"},
      {{"A 256"}, "■ Invalid Age!  Valid Range: 1-255"},
  };
  for (const auto& c : cases) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("■ Invalid Command Line Options\n"), std::string::npos);
    EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
  }
  // Checked once after all five runs, since none of them may have touched the board.
  EXPECT_EQ(ReadBytes(UserFile()), before);
}

TEST_F(Board, UnusableUserFileGivesTheMissingFileAlert) {
  const auto board = MakeBoard(BoardPlan{1, Today(), 5, {}, 0});
  // Shared by all four situations: each must end with the same alert and code 1, whatever makes
  // the file unusable.
  const auto expectAlert = [&](const Result& r) {
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("■ USER.LST Not Found!\n\nThis program MUST have access to USER.LST to "
                         "operate\n"),
              std::string::npos)
        << r.out;
  };
  expectAlert(Run({"A", "18"}));  // absent

  fs::create_directory(UserFile());  // a directory of that name
  expectAlert(Run({"A", "18"}));
  fs::remove(UserFile());

  // A plain open of a FIFO blocks until the other end is opened, and Run waits for the program
  // without a time limit, so a hang there would hang the whole test.
  ASSERT_EQ(mkfifo(UserFile().c_str(), 0666), 0);  // a FIFO: must not hang
  expectAlert(Run({"A", "18"}));
  fs::remove(UserFile());

  // The earlier runs may have left a log that the unprivileged user cannot write, and the run
  // would then stop on the log instead of reaching the user file.
  fs::remove(dir / "WENDLO.LOG");  // the unprivileged run makes its own
  WriteBytes(UserFile(), board);  // read-only, for a user the modes bind
  // Root is not bound by mode bits, which is why the run below asks for the unprivileged user.
  fs::permissions(UserFile(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  expectAlert(Run({"A", "18"}, true));
  EXPECT_EQ(ReadBytes(UserFile()), board);
}

TEST_F(Board, LowerCaseUserFileIsFound) {
  BoardPlan plan{3, Today(), 0, {}, 0};
  plan.chosen = {*ParseChosenUser("JANE|Jane|age=30|", plan.today)};
  WriteBytes(dir / "user.lst", MakeBoard(plan));
  const Result r = Run({"A", "18"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(ReadBytes(dir / "user.lst")[509] & 0x02, 0);
  // The file must be used under the name it has, without an upper-case one being created beside
  // it.
  EXPECT_FALSE(fs::exists(UserFile()));
}

// The board is record 0, one user and 100 stray bytes, 1270 in all. The user is handled before the
// read of the third record comes up short.
TEST_F(Board, TrailingFragmentEndsWithErrorHundredAfterTheWholeRecords) {
  BoardPlan plan{5, Today(), 0, {}, 100};
  plan.chosen = {*ParseChosenUser("JANE|Jane|age=30|", plan.today)};
  WriteBytes(UserFile(), MakeBoard(plan));
  const auto before = ReadBytes(UserFile());
  const Result r = Run({"A", "18"});
  // This 100 is the error number, not the fragment's length; the empty file at the end gives the
  // same code with no fragment at all.
  EXPECT_EQ(r.exitCode, 100);
  EXPECT_NE(r.out.find("\nRuntime error 100 at UserFilePass.Read.\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("USER.LST: read: short read: 100 of 585 bytes"), std::string::npos) << r.err;
  const auto after = ReadBytes(UserFile());
  ASSERT_EQ(after.size(), before.size());
  // The grant made before the error stays in the file.
  EXPECT_EQ(after[585 + 509], before[585 + 509] | 0x02);

  WriteBytes(UserFile(), {});  // empty: no record 0
  EXPECT_EQ(Run({"A", "18"}).exitCode, 100);
}

// The log with every stamp replaced by "S - ", after checking its form.
std::string Unstamped(const std::string& log) {
  // The newline is captured and put back by $1, so lines stay apart. A stamp of any other form is
  // not replaced and makes the comparison with the expected log fail.
  static const std::regex stamp(R"((^|\n)\d\d/\d\d/\d{4} - \d\d:\d\d:\d\d - )");
  return std::regex_replace(log, stamp, "$1S - ");
}

// Three runs append to one log. Of the three users only the second earns a line: the first is too
// young and the third already has flag A, given after the last bar of its description.
TEST_F(Board, LogAfterAGrantRunAnAlertAndAMissingFile) {
  BoardPlan plan{9, Today(), 0, {}, 0};
  plan.chosen = {*ParseChosenUser("KID|Kid|age=12|", plan.today),
                 *ParseChosenUser("JANE ROE|Jane Roe|age=34|", plan.today),
                 *ParseChosenUser("OLD HAND|Old Hand|age=60|A", plan.today)};
  WriteBytes(UserFile(), MakeBoard(plan));
  ASSERT_EQ(Run({"A", "18"}).exitCode, 0);
  ASSERT_EQ(Run({"A"}).exitCode, 1);
  fs::remove(UserFile());
  ASSERT_EQ(Run({"A", "18"}).exitCode, 1);
  const std::string log = ReadText(dir / "WENDLO.LOG");
  // Comparing the whole text also proves what is absent: no second file header, and no line for a
  // user who was passed over.
  EXPECT_EQ(Unstamped(log),
            " \r\n"
            "\xFE\xFE\xFE Wendlo - Version 1.10 - Log File\r\n"
            " \r\n"
            "S - Wendlo - Version 1.10 - Started!\r\n"
            "S - AR Flag  : A\r\n"
            "S - Age Req'd: 18\r\n"
            "S - JANE ROE #2 - Age: 34 * Given 'A' AR Flag\r\n"
            "S - Wendlo - Version 1.10 - Finished!\r\n"
            " \r\n"
            "S - Wendlo - Version 1.10 - Started!\r\n"
            "S - Invalid Command Line Options\r\n"
            "S - Wendlo - Version 1.10 - Halted!\r\n"
            " \r\n"
            "S - Wendlo - Version 1.10 - Started!\r\n"
            "S - USER.LST Not Found!\r\n"
            "S - Wendlo - Version 1.10 - Halted!\r\n");
  // The stamps are today's.
  char today[16];
  std::snprintf(today, sizeof today, "%02d/%02d/%04d", plan.today.month, plan.today.day,
                plan.today.year);
  // The log opens with a 3-byte blank line, so a search from 5 finds the end of the header line.
  // Adding 5 skips that line end (2) and the next blank line (3), landing on the first stamp,
  // whose date takes 10 characters.
  EXPECT_EQ(log.substr(log.find("\r\n", 5) + 5, 10), today);
}

TEST_F(Board, ALogThatCannotBeWrittenIsLeftAsItWas) {
  WriteBytes(UserFile(), MakeBoard(BoardPlan{1, Today(), 5, {}, 0}));
  const std::vector<uint8_t> history = {'o', 'l', 'd', '\r', '\n'};
  WriteBytes(dir / "WENDLO.LOG", history);
  fs::permissions(dir / "WENDLO.LOG", fs::perms::owner_read | fs::perms::group_read |
                                          fs::perms::others_read);
  const auto board = ReadBytes(UserFile());
  const Result r = Run({"A", "18"}, true);
  // The run must stop at the log, before the pass: both the old log and the board are compared
  // below and may not have changed.
  EXPECT_EQ(r.exitCode, 5) << r.out;
  EXPECT_NE(r.out.find("Runtime error 5 at OpenLog.Open."), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("WENDLO.LOG: open: read-only"), std::string::npos) << r.err;
  EXPECT_EQ(ReadBytes(dir / "WENDLO.LOG"), history);
  EXPECT_EQ(ReadBytes(UserFile()), board);
}

TEST_F(Board, ALockedRecordIsWaitedForAndTheOtherChangeSurvives) {
  BoardPlan plan{11, Today(), 0, {}, 0};
  for (int i = 0; i < 5; ++i) plan.chosen.push_back(*ParseChosenUser("USER|U|age=30|", plan.today));
  WriteBytes(UserFile(), MakeBoard(plan));
  // The other program changes a byte this program does not interpret, in record 3.
  const off_t theirByte = 3 * 585 + 550;
  // Returns only once the lock is held, so the program cannot get to record 3 first. The byte is
  // written just before the unlock; a pass that wrote back a copy read earlier would wipe it out.
  const pid_t holder = HoldRecord(UserFile(), 3, 3000, theirByte, {0x5A});
  ASSERT_GT(holder, 0);
  Result r;
  const double seconds = SecondsOf([&] { r = Run({"A", "18"}); });
  EXPECT_EQ(Reap(holder), 0);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  // Slightly under the 3 seconds of the hold, because the holder's clock starts before the timing
  // does.
  EXPECT_GE(seconds, 2.9);  // held up until the lock was let go
  const auto after = ReadBytes(UserFile());
  EXPECT_EQ(after[theirByte], 0x5A);
  for (int n = 1; n <= 5; ++n) EXPECT_NE(after[n * 585 + 509] & 0x02, 0) << n;
}

// The board has records 0 to 3 and four more arrive as 4 to 7. A pass that fixed the record count
// at its start would leave those without the flag.
TEST_F(Board, RecordsAppendedDuringThePassAreProcessed) {
  BoardPlan plan{12, Today(), 0, {}, 0};
  for (int i = 0; i < 3; ++i) plan.chosen.push_back(*ParseChosenUser("USER|U|age=30|", plan.today));
  WriteBytes(UserFile(), MakeBoard(plan));
  BoardPlan more{13, plan.today, 0, {}, 0};
  for (int i = 0; i < 4; ++i) more.chosen.push_back(*ParseChosenUser("NEWCOMER|N|age=40|", plan.today));
  auto appended = MakeBoard(more);
  // Only the user records are appended; a second record 0 in the middle of the file would be taken
  // for a user.
  appended.erase(appended.begin(), appended.begin() + 585);  // their record 0
  // Held on the last record while the pass reaches it; appended before it is let go.
  const pid_t holder = HoldRecord(UserFile(), 3, 2500, 0, {}, appended);
  ASSERT_GT(holder, 0);
  const Result r = Run({"A", "18"});
  EXPECT_EQ(Reap(holder), 0);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const auto after = ReadBytes(UserFile());
  ASSERT_EQ(after.size(), 8u * 585);
  for (int n = 1; n < 8; ++n) EXPECT_NE(after[n * 585 + 509] & 0x02, 0) << n;
  EXPECT_NE(ReadText(dir / "WENDLO.LOG").find("NEWCOMER #7 - Age: 40 * Given 'A' AR Flag"),
            std::string::npos);
}

TEST_F(Board, ARecordLockedForMoreThanTenSecondsEndsTheRun) {
  BoardPlan plan{14, Today(), 0, {}, 0};
  plan.chosen = {*ParseChosenUser("USER|U|age=30|", plan.today),
                 *ParseChosenUser("USER|U|age=30|", plan.today)};
  WriteBytes(UserFile(), MakeBoard(plan));
  // Held for 14 seconds, longer than the program is willing to wait, so the lock is still in place
  // when it gives up.
  const pid_t holder = HoldRecord(UserFile(), 2, 14000, 0, {});
  ASSERT_GT(holder, 0);
  Result r;
  const double seconds = SecondsOf([&] { r = Run({"A", "18"}); });
  // Ends the holder early to save the rest of its sleep. It dies by a signal, so the result of
  // Reap says nothing here and is ignored; the call still collects the child.
  kill(holder, SIGKILL);
  Reap(holder);
  EXPECT_EQ(r.exitCode, 33);
  EXPECT_GE(seconds, 10.0);
  // Below the 14 seconds of the hold, which shows that the program gave up by itself and was not
  // released by the unlock.
  EXPECT_LT(seconds, 13.5);
  EXPECT_NE(r.out.find("Runtime error 33 at UserFilePass.Lock."), std::string::npos) << r.out;
  const auto after = ReadBytes(UserFile());
  // Record 1 was finished before the wait and keeps its grant, while the locked record 2 stays
  // without one.
  EXPECT_NE(after[585 + 509] & 0x02, 0);
  EXPECT_EQ(after[2 * 585 + 509] & 0x02, 0);
}

TEST_F(Board, StartUpScreenShowsShareDetected) {
  WriteBytes(UserFile(), MakeBoard(BoardPlan{1, Today(), 2, {}, 0}));
  const Result r = Run({"A", "18"});
  // Matched as one unbroken string, so the order of the lines counts too. The directory has no log
  // yet, hence both the creating and the opening line. The spelling has to match the program's
  // screen text letter for letter.
  EXPECT_NE(r.out.find("\nInitializing...\n\n■ Share Detected!\n■ Creating Log File\n"
                       "■ Opening Log File\n■ Initializing Operation Paramaters\n"
                       "■ USER.LST Found\n"),
            std::string::npos)
      << r.out;
}

}  // namespace
