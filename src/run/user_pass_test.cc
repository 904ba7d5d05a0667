#include "run/user_block.h"
#include "run/user_pass.h"

#include <gtest/gtest.h>

#include <functional>

#include <algorithm>

#include "board/user_file.h"
#include "board/version.h"
#include "testing/test_run.h"
#include "toolkit/write_ahead.h"

namespace wendlo {
namespace {

constexpr PackedDate kBorn1975 = 0x966F;  // 15 March 1975

struct PassTest : ::testing::Test {
  TestRun t;
  void SetUp() override {
    t.dos.dates = {{2024, 3, 15}};
  }
  // Counts the records written back.
  size_t Writes() const {
    size_t n = 0;
    for (const auto& entry : t.faults.journal) n += entry.rfind("bits USER.LST", 0) == 0;
    return n;
  }
};

TEST_F(PassTest, GrantsExactlyTheMissingBitToUsersOfAge) {
  const std::vector<UserRecord> records = {
      MakeUser("SYSOP", "Sys Op", PackDate(1950, 1, 1), "", 0xA5),            // record 0
      MakeUser("JANE ROE", "Jane Roe", kBorn1975, "B", 0x5A),                 // 49: given
      MakeUser("KID", "Young One", PackDate(2010, 1, 1), "", 0x33),           // 14: too young
      MakeUser("OLD HAND", "Old Hand", PackDate(1960, 6, 1), "AC", 0x11),     // has it
      MakeUser("TURNS TODAY", "Today", PackDate(2006, 3, 15), "", 0x77),      // 18 today: given
      MakeUser("TOMORROW", "Tomorrow", PackDate(2006, 3, 16), "", 0x66),      // 17
  };
  const auto before = Board(records);
  t.dos.Bytes("USER.LST") = before;
  ASSERT_EQ(t.Run("A 18"), 0);
  const auto after = t.dos.Bytes("USER.LST");
  ASSERT_EQ(after.size(), before.size());
  std::vector<size_t> changed;
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] != after[i]) {
      changed.push_back(i);
      EXPECT_EQ(before[i] ^ after[i], 0x02) << i;
    }
  }
  EXPECT_EQ(changed, (std::vector<size_t>{585 * 1 + 509, 585 * 4 + 509}));
  EXPECT_EQ(Writes(), 2u);
  EXPECT_EQ(t.dos.openHandles(), 0u);

  // A second run finds everything done.
  TestRun second;
  second.dos.dates = t.dos.dates;
  second.dos.Bytes("USER.LST") = after;
  ASSERT_EQ(second.Run("A 18"), 0);
  EXPECT_EQ(second.dos.Bytes("USER.LST"), after);
  for (const auto& entry : second.faults.journal) {
    EXPECT_NE(entry.rfind("write USER.LST", 0), 0u) << entry;
    EXPECT_NE(entry.rfind("bits USER.LST", 0), 0u) << entry;
  }
}

TEST_F(PassTest, RecordZeroIsNeverExamined) {
  // Record 0 qualifies and lacks the flag, and its name would fill the screen.
  t.dos.Bytes("USER.LST") = Board({MakeUser("ZERO", "Zero", PackDate(1950, 1, 1))});
  ASSERT_EQ(t.Run("A 18"), 0);
  EXPECT_EQ(t.dos.Bytes("USER.LST"), Board({MakeUser("ZERO", "Zero", PackDate(1950, 1, 1))}));
  EXPECT_EQ(t.Row(10), "");
  EXPECT_EQ(Writes(), 0u);
}

TEST_F(PassTest, ShortFilesEndWithErrorHundredAfterEveryWholeRecord) {
  // An empty file has no record 0.
  t.dos.Bytes("USER.LST") = {};
  EXPECT_EQ(t.Run("A 18"), 100);
  EXPECT_EQ(t.ending.failure.location, "UserFilePass.Read");

  // A trailing fragment: the whole records before it are processed, grants included.
  TestRun f;
  f.dos.dates = t.dos.dates;
  auto bytes = Board({MakeUser("SYSOP", "", 0), MakeUser("JANE ROE", "Jane Roe", kBorn1975)});
  bytes.resize(bytes.size() + 100, 0xEE);
  f.dos.Bytes("USER.LST") = bytes;
  EXPECT_EQ(f.Run("A 18"), 100);
  EXPECT_TRUE(HasArFlag(RecordAt(f.dos.Bytes("USER.LST"), 1), 'A'));
  EXPECT_EQ(f.dos.Bytes("USER.LST").size(), bytes.size());
  EXPECT_EQ(f.Row(10), "User Name: JANE ROE #1");
  EXPECT_NE(ScreenText(f.console).find("Runtime error 100 at UserFilePass.Read."),
            std::string::npos);
}

TEST_F(PassTest, RepaintAndBlockScreen) {
  t.dos.Bytes("USER.LST") = Board({MakeUser("SYSOP", "", 0),
                                   MakeUser("KID", "Kid", PackDate(2015, 1, 1)),
                                   MakeUser("JANE ROE", "Jane Roe", kBorn1975, "A")});
  ASSERT_EQ(t.Run("A 18"), 0);
  EXPECT_EQ(t.Row(1), "");
  EXPECT_EQ(t.Row(2), "\xFE \xFE \xFE Ostrivane - Version " WENDLO_VERSION " - by Dravelin");
  EXPECT_EQ(t.Row(3), std::string(79, '\xC4'));
  EXPECT_EQ(t.Row(5), "AR Flag  : A");
  EXPECT_EQ(t.Row(6), "Age Req'd: 18");
  EXPECT_EQ(t.Row(10), "User Name: JANE ROE #2");
  EXPECT_EQ(t.Row(11), "");
  EXPECT_EQ(t.Row(12), "Real Name: Jane Roe");
  EXPECT_EQ(t.Row(14), "Age: 49");
  EXPECT_EQ(t.Row(16), "Status: Already has 'A' AR Flag");
  // Colours: labels white, items light cyan, trailing blanks in the item's colour, the
  // already-has status light red.
  EXPECT_EQ(CellAttr(t.Pass(), 1, 2), 11);
  EXPECT_EQ(CellAttr(t.Pass(), 7, 2), 15);
  EXPECT_EQ(CellAttr(t.Pass(), 1, 3), 13);
  EXPECT_EQ(CellAttr(t.Pass(), 1, 5), 15);
  EXPECT_EQ(CellAttr(t.Pass(), 12, 5), 12);
  EXPECT_EQ(CellAttr(t.Pass(), 12, 6), 12);
  EXPECT_EQ(CellAttr(t.Pass(), 1, 10), 15);
  EXPECT_EQ(CellAttr(t.Pass(), 12, 10), 11);
  const int nameEnd = static_cast<int>(std::string("User Name: JANE ROE #2").size());
  EXPECT_EQ(CellAttr(t.Pass(), nameEnd + 27, 10), 11);
  EXPECT_EQ(CellAttr(t.Pass(), nameEnd + 28, 10), 0x07);  // never written
  EXPECT_EQ(CellAttr(t.Pass(), 9, 16), 12);
  EXPECT_EQ(CellAttr(t.Pass(), 31 + 14, 16), 12);
  EXPECT_EQ(CellAttr(t.Pass(), 1, 11), 0x07);
  EXPECT_EQ(t.Pass().row, 17);
  EXPECT_EQ(t.Pass().column, 1);
}

TEST_F(PassTest, BlocksOverwriteTheirRowsAndLongNamesWrap) {
  const std::string longName(36, 'N');
  const std::string longReal(40, 'r');
  t.dos.Bytes("USER.LST") = Board({MakeUser("SYSOP", "", 0),
                                   MakeUser(longName, longReal, kBorn1975),
                                   MakeUser("AL", "Al", kBorn1975)});
  ASSERT_EQ(t.Run("A 18"), 0);
  // The short block covers only its own columns: the tails of the long rows stay.
  EXPECT_EQ(t.Row(10), "User Name: AL #2" + std::string(27, ' ') + "NNNN #1");
  EXPECT_EQ(t.Row(12), "Real Name: Al" + std::string(34, ' ') + "rrrr");
  EXPECT_EQ(t.Row(14), "Age: 49");
  EXPECT_EQ(t.Row(16), "Status: Given 'A' AR Flag");
  // The long real name wrapped, so the long block's later rows stood one row lower.
  EXPECT_EQ(t.Row(15), "Age: 49");
  EXPECT_EQ(t.Row(17), "Status: Given 'A' AR Flag");
}

TEST_F(PassTest, UserNameRowWrapsAtFortyCharactersOfNameAndNumber) {
  const auto r = MakeUser(std::string(36, 'N'), "Real", kBorn1975);
  GotoXY(t.console, 1, 10);
  ShowUserBlock(t.console, 'A', r, 999, 49, false);  // 39 characters: no wrap
  EXPECT_EQ(t.Row(12), "Real Name: Real");
  ClearScreen(t.console);
  GotoXY(t.console, 1, 10);
  ShowUserBlock(t.console, 'A', r, 1000, 49, false);  // 40: the row fills all 80 columns
  EXPECT_EQ(RowBytes(t.console, 10), "User Name: " + std::string(36, 'N') + " #1000" +
                                         std::string(27, ' '));
  EXPECT_EQ(t.Row(12), "");
  EXPECT_EQ(t.Row(13), "Real Name: Real");
  EXPECT_EQ(t.Row(17), "Status: Given 'A' AR Flag");
}

TEST_F(PassTest, OversizedNameLengthShowsTheFieldOnly) {
  auto r = MakeUser("BIGLEN", "Real", kBorn1975);
  r[0] = 250;
  for (int i = 1; i <= 36; ++i) r[i] = 'X';
  t.dos.Bytes("USER.LST") = Board({MakeUser("SYSOP", "", 0), r});
  ASSERT_EQ(t.Run("A 18"), 0);
  EXPECT_EQ(t.Row(10), "User Name: " + std::string(36, 'X') + " #1");
}

// Past 2038 (where a 32-bit time_t ends) and up to the last year a packed date holds: the
// ages, the grants and the log's stamps as on any other day.
TEST_F(PassTest, DatesPastTwentyThirtyEight) {
  for (const uint16_t year : {uint16_t{2039}, uint16_t{2050}, uint16_t{2107}}) {
    // Born in 2000 (a packed date's years end with 2027): of the age asked for that day,
    // and a day short of it.
    const int age = year - 2000;
    TestRun run;
    run.dos.dates = {{year, 6, 1}};
    run.dos.Bytes("USER.LST") = Board({MakeUser("SYSOP", "", 0),
                                       MakeUser("OLD ENOUGH", "", PackDate(2000, 6, 1)),
                                       MakeUser("A DAY SHORT", "", PackDate(2000, 6, 2))});
    ASSERT_EQ(run.Run("A " + std::to_string(age)), 0) << year;
    const auto after = run.dos.Bytes("USER.LST");
    EXPECT_TRUE(HasArFlag(RecordAt(after, 1), 'A')) << year;
    EXPECT_FALSE(HasArFlag(RecordAt(after, 2), 'A')) << year;
    const std::string log(run.dos.Bytes("WENDLO.LOG").begin(), run.dos.Bytes("WENDLO.LOG").end());
    EXPECT_NE(log.find("06/01/" + std::to_string(year) + " - "), std::string::npos) << year;
    EXPECT_NE(log.find("OLD ENOUGH #1 - Age: " + std::to_string(age) + " * Given 'A' AR Flag"),
              std::string::npos)
        << year;
  }
}

TEST_F(PassTest, TodayIsReadForEveryRecord) {
  // The pass runs over midnight into the day the three turn 18, after it has judged two
  // of them (the dates asked for while the pass has the file open, beside the log and
  // the handle that keeps other runs out).
  int asked = 0;
  t.dos.dateSource = [this, &asked] {
    if (t.dos.openHandles() >= 3) ++asked;
    return asked <= 2 ? DosDate{2024, 3, 14} : DosDate{2024, 3, 15};
  };
  t.dos.Bytes("USER.LST") = Board({MakeUser("SYSOP", "", 0),
                                   MakeUser("JANE", "", PackDate(2006, 3, 15)),
                                   MakeUser("JOHN", "", PackDate(2006, 3, 15)),
                                   MakeUser("JILL", "", PackDate(2006, 3, 15))});
  ASSERT_EQ(t.Run("A 18"), 0);
  const auto after = t.dos.Bytes("USER.LST");
  EXPECT_FALSE(HasArFlag(RecordAt(after, 1), 'A'));
  EXPECT_FALSE(HasArFlag(RecordAt(after, 2), 'A'));
  EXPECT_TRUE(HasArFlag(RecordAt(after, 3), 'A'));
}

TEST_F(PassTest, RecordZeroOnlyFinishesNormally) {
  t.dos.Bytes("USER.LST") = Board({MakeUser("SYSOP", "", 0)});
  EXPECT_EQ(t.Run("A 18"), 0);
  EXPECT_EQ(t.dos.openHandles(), 0u);
}

// The write-back is the flag's bit alone, set in the byte as the file holds it at that
// moment: a failed one changes nothing at all, and another program's change to any other
// bit of that byte, or to any other byte, between the read and the write-back stays.
TEST_F(PassTest, TheWriteBackIsTheFlagsBitAlone) {
  const auto board = Board({MakeUser("SYSOP", "", 0), MakeUser("JANE ROE", "Jane Roe", kBorn1975)});
  t.dos.Bytes("USER.LST") = board;
  t.faults.failure = {OperationNumber(board, "bits USER.LST"), kWriteFault, false};
  EXPECT_EQ(t.Run("A 18"), kWriteFault);
  EXPECT_EQ(t.ending.failure.location, "UserFilePass.Write");
  EXPECT_EQ(t.dos.Bytes("USER.LST"), board);
  const std::string log(t.dos.Bytes("WENDLO.LOG").begin(), t.dos.Bytes("WENDLO.LOG").end());
  EXPECT_EQ(log.find("JANE ROE #1"), std::string::npos);

  TestRun clean;
  clean.dos.dates = {{2024, 3, 15}};
  clean.dos.Bytes("USER.LST") = board;
  // Between the pass's read and its write-back another program gives JANE flag C (the
  // same byte as A) and changes her real name.
  const uint32_t flags = kUserRecordSize + ArFlagByteOffset('A');
  clean.faults.beforeOperation = [&](long, const std::string& entry) {
    if (entry.rfind("bits USER.LST", 0) != 0) return;
    clean.dos.Bytes("USER.LST")[flags] |= ArFlagMask('C');
    clean.dos.Bytes("USER.LST")[kUserRecordSize + kRealNameOffset + 1] = 'X';
  };
  ASSERT_EQ(clean.Run("A 18"), 0);
  std::vector<std::string> writes;
  for (const auto& entry : clean.faults.journal) {
    if (entry.find(" USER.LST") != std::string::npos &&
        (entry.rfind("write", 0) == 0 || entry.rfind("bits", 0) == 0 || entry.rfind("truncate", 0) == 0)) {
      writes.push_back(entry);
    }
  }
  EXPECT_EQ(writes, (std::vector<std::string>{"bits USER.LST " + std::to_string(flags)}));
  auto expected = board;
  expected[flags] |= ArFlagMask('A') | ArFlagMask('C');
  expected[kUserRecordSize + kRealNameOffset + 1] = 'X';
  EXPECT_EQ(clean.dos.Bytes("USER.LST"), expected);
}

// A store reported done that never reached the file (past an end cut within its last
// page), or a grant another program's stale copy of the record undid: the read-back
// before the end finds the user of age without the flag, and the run ends with 100 at
// UserFilePass.Verify, never 0. The next run gives it again. The read-back reads the
// records in blocks of kReadRecords: a grant lost in a later block only is found too.
TEST_F(PassTest, AGrantLostAfterItsStoreIsNeverASuccess) {
  std::vector<UserRecord> users = {MakeUser("SYSOP", "", 0)};
  for (uint32_t i = 1; i <= kReadRecords + 100; ++i) {
    users.push_back(MakeUser("USER " + std::to_string(i), "", kBorn1975));
  }
  const auto board = Board(users);
  const struct {
    const char* what;
    std::function<void(TestRun&)> arrange;
    std::string lacking;
  } cases[] = {
      {"the 3rd store lost",
       [&](TestRun& r) { r.faults.failure = {OperationNumber(board, "bits USER.LST", 3), 0, true}; },
       "record 3 lacks the flag this run gave"},
      {"a store lost in the read-back's second block",
       [&](TestRun& r) {
         r.faults.failure = {OperationNumber(board, "bits USER.LST", kReadRecords + 50), 0, true};
       },
       "record " + std::to_string(kReadRecords + 50) + " lacks the flag this run gave"},
      {"a same-length backup copied over after 150 grants",
       [&](TestRun& r) {
         long stores = 0;
         r.faults.beforeOperation = [&r, &board, stores](long, const std::string& entry) mutable {
           if (entry.rfind("bits USER.LST", 0) == 0 && ++stores == 151) {
             std::copy(board.begin(), board.end(), r.dos.Bytes("USER.LST").begin());
           }
         };
       },
       "records 1, 2, 3, 4, 5, 6, 7, 8, 9, ... lack the flag this run gave (150 records)"},
  };
  for (const auto& c : cases) {
    TestRun r;
    r.dos.Bytes("USER.LST") = board;
    c.arrange(r);
    EXPECT_EQ(r.Run("A 18"), 100) << c.what;
    EXPECT_EQ(r.ending.failure.location, "UserFilePass.Verify") << c.what;
    EXPECT_NE(r.ending.failure.reason.find("USER.LST changed under the run: " + c.lacking),
              std::string::npos)
        << c.what << ": " << r.ending.failure.reason;
    const std::string log(r.dos.Bytes("WENDLO.LOG").begin(), r.dos.Bytes("WENDLO.LOG").end());
    EXPECT_EQ(log.find("Finished!"), std::string::npos) << c.what;
    EXPECT_NE(log.find("Runtime error 100 at UserFilePass.Verify.\r\n"), std::string::npos) << c.what;
    // The next run completes the job.
    TestRun next;
    next.dos.Bytes("USER.LST") = r.dos.Bytes("USER.LST");
    EXPECT_EQ(next.Run("A 18"), 0) << c.what;
    for (size_t n = 1; n < users.size(); ++n) {
      EXPECT_TRUE(HasArFlag(RecordAt(next.dos.Bytes("USER.LST"), n), 'A')) << c.what << " " << n;
    }
  }
}

// USER.LST is committed before the Finished! line, then the log after it: one each.
TEST_F(PassTest, BothFilesAreCommittedBeforeSuccess) {
  t.dos.Bytes("USER.LST") = Board({MakeUser("SYSOP", "", 0), MakeUser("JANE ROE", "Jane Roe", kBorn1975)});
  ASSERT_EQ(t.Run("A 18"), 0);
  const auto& journal = t.faults.journal;
  const auto at = [&](const std::string& entry) {
    return std::find(journal.begin(), journal.end(), entry) - journal.begin();
  };
  const long userCommit = at("commit USER.LST"), logAhead = at("commit WENDLO.LOG");
  const long logCommit =
      static_cast<long>(journal.rend() - std::find(journal.rbegin(), journal.rend(), "commit WENDLO.LOG")) - 1;
  ASSERT_LT(userCommit, static_cast<long>(journal.size()));
  ASSERT_LT(logCommit, static_cast<long>(journal.size()));
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "commit USER.LST"), 1);
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "commit WENDLO.LOG"), 2);
  // The log's grant line is committed ahead of the user file; the last write of the log
  // (Finished!) stands between the user file's commit and the log's last, and the
  // closes follow.
  EXPECT_LT(logAhead, userCommit);
  long lastLogWrite = -1;
  for (size_t i = 0; i < journal.size(); ++i) {
    if (journal[i].rfind("write WENDLO.LOG", 0) == 0) lastLogWrite = static_cast<long>(i);
  }
  EXPECT_LT(userCommit, lastLogWrite);
  EXPECT_LT(lastLogWrite, logCommit);
  EXPECT_EQ(journal[static_cast<size_t>(logCommit) + 1], "close WENDLO.LOG");
}

// USER.LST replaced under the pass (another file now has its name): error 2 before
// Finished!, the reason in the log.
TEST_F(PassTest, AUserFileNoLongerNamedIsAnError) {
  const auto board = Board({MakeUser("SYSOP", "", 0), MakeUser("JANE ROE", "Jane Roe", kBorn1975)});
  t.dos.Bytes("USER.LST") = board;
  bool replaced = false;
  t.dos.dateSource = [&] {
    // Once the pass has the file open (and the log, and the handle that keeps other runs
    // out), another program puts a copy in its place; the pass goes on with the file it
    // opened.
    if (t.dos.openHandles() >= 3 && !replaced) {
      t.dos.Replace("USER.LST", board);
      replaced = true;
    }
    return DosDate{2024, 3, 15};
  };
  EXPECT_EQ(t.Run("A 18"), 2);
  EXPECT_EQ(t.ending.failure.location, "UserFilePass.Check");
  const std::string log(t.dos.Bytes("WENDLO.LOG").begin(), t.dos.Bytes("WENDLO.LOG").end());
  EXPECT_EQ(log.find("Finished!"), std::string::npos);
  EXPECT_NE(log.find("Runtime error 2 at UserFilePass.Check.\r\n"), std::string::npos);
}

}  // namespace
}  // namespace wendlo

namespace wendlo {
namespace {

// Another program cuts USER.LST (a smaller backup copied over it, a truncate) at one
// moment of the pass: no write-back grows the file, nothing is cut by the run, and the
// run ends with 100 at UserFilePass.Length, never as a success.
TEST(CutUnderThePass, NeverGrownBackNeverASuccess) {
  std::vector<UserRecord> users = {MakeUser("SYSOP", "", 0)};
  for (int i = 1; i <= 100; ++i) users.push_back(MakeUser("USER " + std::to_string(i), "", kBorn1975));
  const auto board = Board(users);
  const struct {
    const char* what;
    std::string at;  // the operation the cut comes before
    size_t records;  // what the cut leaves
  } cases[] = {
      {"before the first write-back, to records of the first window", "bits USER.LST", 10},
      {"before the first write-back, to nothing", "bits USER.LST", 0},
      // More records than the pass has read, fewer than it saw: the file was replaced.
      {"before the first write-back, to more records than were read", "bits USER.LST", 90},
      {"between the windows", "unlock USER.LST 585 37440", 30},
      {"at the end", "samefile USER.LST", 90},
  };
  for (const auto& c : cases) {
    TestRun t;
    t.dos.Bytes("USER.LST") = board;
    bool cut = false;
    t.faults.beforeOperation = [&](long, const std::string& entry) {
      if (cut || entry.rfind(c.at, 0) != 0) return;
      t.dos.Bytes("USER.LST").resize(c.records * kUserRecordSize);
      cut = true;
    };
    EXPECT_EQ(t.Run("A 18"), 100) << c.what;
    EXPECT_EQ(t.ending.failure.location, "UserFilePass.Length") << c.what;
    const auto& after = t.dos.Bytes("USER.LST");
    ASSERT_EQ(after.size(), c.records * kUserRecordSize) << c.what;
    const std::string log(t.dos.Bytes("WENDLO.LOG").begin(), t.dos.Bytes("WENDLO.LOG").end());
    for (size_t n = 1; n < c.records; ++n) {
      const UserRecord now = RecordAt(after, n);
      if (now == users[n]) continue;
      UserRecord granted = users[n];
      GrantArFlag(granted, 'A');
      EXPECT_EQ(now, granted) << c.what << " record " << n;
      EXPECT_NE(log.find("USER " + std::to_string(n) + " #" + std::to_string(n) + " - Age"),
                std::string::npos)
          << c.what << " record " << n;
    }
    EXPECT_EQ(log.find("Finished!"), std::string::npos) << c.what;
    EXPECT_NE(log.find("Runtime error 100 at UserFilePass.Length.\r\n"), std::string::npos) << c.what;
  }
}

}  // namespace
}  // namespace wendlo

namespace wendlo {
namespace {

// A backup copied over the file while the run holds a window: the flag goes only to the
// users it was judged for, never to the minors now at their places, and the run ends
// with 100 naming the records; every flag in the file has its line.
TEST(IdentityAtTheStore, AFlagReachesOnlyTheUserItWasJudgedFor) {
  std::vector<UserRecord> adults = {MakeUser("SYSOP", "", 0)}, minors = adults;
  for (int i = 1; i <= 6; ++i) {
    adults.push_back(MakeUser("ADULT " + std::to_string(i), "", kBorn1975));
    minors.push_back(MakeUser("MINOR " + std::to_string(i), "", PackDate(2015, 1, 1)));
  }
  const auto board = Board(adults), backup = Board(minors);
  const struct {
    const char* what;
    bool after;  // copied in just after the store rather than just before it
    const char* reason;
    size_t flagged, takenBack;
  } cases[] = {
      {"before the 3rd store", false,
       "records 3, 4, 5, 6 held other users when their flags were to be given (4 records); records 1, 2 hold "
       "other users than those given the flag (2 records)",
       2, 0},
      {"right after the 3rd store", true,
       "records 3, 4, 5, 6 held other users when their flags were to be given (4 records); records 1, 2 hold "
       "other users than those given the flag (2 records)",
       2, 1},
  };
  for (const auto& c : cases) {
    TestRun r;
    r.dos.Bytes("USER.LST") = board;
    int stores = 0;
    const auto copy = [&](const std::string& name) {
      if (name == "USER.LST" && ++stores == 3) r.dos.Bytes("USER.LST") = backup;
    };
    (c.after ? r.dos.afterChange : r.dos.beforeChange) = copy;
    EXPECT_EQ(r.Run("A 18"), 100) << c.what;
    EXPECT_EQ(r.ending.failure.location, "UserFilePass.Verify") << c.what;
    EXPECT_EQ(r.ending.failure.reason, std::string("USER.LST changed under the run: ") + c.reason) << c.what;
    const auto& after = r.dos.Bytes("USER.LST");
    const std::string log(r.dos.Bytes("WENDLO.LOG").begin(), r.dos.Bytes("WENDLO.LOG").end());
    for (size_t n = 1; n < minors.size(); ++n) {
      EXPECT_EQ(RecordAt(after, n), RecordAt(backup, n)) << c.what << ": no minor holds the flag, " << n;
    }
    size_t given = 0;
    for (size_t at = log.find("* Given 'A'"); at != std::string::npos; at = log.find("* Given 'A'", at + 1)) ++given;
    EXPECT_EQ(given, c.flagged + c.takenBack) << c.what << "\n" << log;
    if (c.takenBack != 0) {
      EXPECT_NE(log.find("ADULT 3 #3 - Age: 49 * Given 'A' AR Flag\r\n03/15/2024 - 12:00:00 - ADULT 3 #3 * Taken back 'A' AR Flag\r\n"),
                std::string::npos)
          << log;
    }
    EXPECT_EQ(log.find("MINOR"), std::string::npos) << c.what;
    EXPECT_EQ(log.find("Finished!"), std::string::npos) << c.what;
  }
}

}  // namespace
}  // namespace wendlo

namespace wendlo {
namespace {

// The user file's changed pages are pushed out during the pass only behind the log: at
// each push every line written so far is committed, and the pushes follow each other
// through the file. A board already up to date pushes nothing.
TEST(WriteAhead, TheUserFileIsPushedOnlyBehindItsCommittedLog) {
  std::vector<UserRecord> users = {MakeUser("SYSOP", "", 0)};
  for (int i = 1; i <= 40000; ++i) users.push_back(MakeUser("U" + std::to_string(i), "", kBorn1975));
  TestRun t;
  t.dos.Bytes("USER.LST") = Board(users);
  ASSERT_EQ(t.Run("A 18"), 0);
  const auto& pushes = t.dos.writebacks;
  ASSERT_GE(pushes.size(), 2u);
  uint64_t reached = 0;
  for (const auto& w : pushes) {
    EXPECT_EQ(w.name, "USER.LST");
    EXPECT_EQ(w.offset, reached);
    EXPECT_GE(w.length, kPushBytes);
    reached = w.offset + w.length;
    const auto [length, committed] = w.others.at("WENDLO.LOG");
    EXPECT_EQ(committed, length) << "a push at " << w.offset;
  }
  TestRun again;
  again.dos.Bytes("USER.LST") = t.dos.Bytes("USER.LST");
  ASSERT_EQ(again.Run("A 18"), 0);
  EXPECT_TRUE(again.dos.writebacks.empty());
}

}  // namespace
}  // namespace wendlo
