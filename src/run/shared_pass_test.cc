// The pass beside other board programs: its windows locked from read to write-back,
// record by record where another program holds part of a window, a lock held too long,
// a file system without locks.
#include "run/user_pass.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "testing/test_run.h"

namespace wendlo {
namespace {

// The user file's locks, unlocks, reads, writes and bit changes, in order.
std::vector<std::string> RecordFileWork(const std::vector<std::string>& journal) {
  std::vector<std::string> ops;
  for (const auto& op : journal) {
    if (op.find("USER.LST") != std::string::npos &&
        (op.rfind("lock", 0) == 0 || op.rfind("unlock", 0) == 0 || op.rfind("read", 0) == 0 ||
         op.rfind("write", 0) == 0 || op.rfind("bits", 0) == 0)) {
      ops.push_back(op);
    }
  }
  return ops;
}

TEST(SharedPass, EachWindowIsLockedFromReadToWriteBackAndFallsBackRecordByRecord) {
  const auto board = Board({MakeUser("SYSOP", "", 0), MakeUser("JANE", "", PackDate(1975, 3, 15)),
                            MakeUser("KID", "", PackDate(2015, 3, 15)),
                            MakeUser("OLD", "", PackDate(1950, 3, 15), "A")});
  TestRun t;
  t.dos.Bytes("USER.LST") = board;
  t.terminal.dos = &t.dos;
  ASSERT_EQ(t.Run("A 18"), 0);
  // Nothing was written to the terminal while a record was locked.
  EXPECT_EQ(t.terminal.outputUnderLock, 0);
  std::vector<std::string> ops = RecordFileWork(t.faults.journal);
  // Records 1 to 3 make one window: locked before its one read, unlocked after the last
  // write-back; then the record given the flag read back, unlocked, before the run may
  // end as done. The byte that keeps other runs out is held from before all of it (and
  // let go by the close at the end).
  EXPECT_EQ(ops, (std::vector<std::string>{
                     ExclusionLockEntry(),
                     "read USER.LST 585",  // record 0: never written, not locked
                     "lock USER.LST 585 1755", "read USER.LST 1755", "bits USER.LST 1094",
                     "unlock USER.LST 585 1755", "read USER.LST 585"}));
  EXPECT_EQ(t.dos.locksHeld(), 0u);

  // Another program holds record 2: the window is worked through record by record, and
  // record 2 is waited for alone.
  TestRun held;
  held.dos.Bytes("USER.LST") = board;
  held.dos.lockedElsewhere.push_back({"USER.LST", 2 * kUserRecordSize, kUserRecordSize});
  held.terminal.dos = &held.dos;
  ASSERT_EQ(held.Run("A 18"), 33);
  EXPECT_EQ(held.terminal.outputUnderLock, 0);
  ops = RecordFileWork(held.faults.journal);
  EXPECT_EQ(ops, (std::vector<std::string>{
                     ExclusionLockEntry(), "read USER.LST 585", "lock USER.LST 585 1755",  // refused
                     "lock USER.LST 585 585", "read USER.LST 585", "bits USER.LST 1094",
                     "unlock USER.LST 585 585",
                     "lock USER.LST 1170 585",    // refused: then waited for, up to 10 s
                     "lock USER.LST 1170 585"}));
  EXPECT_EQ(held.dos.locksHeld(), 0u);

  // Without SHARE nothing is locked.
  TestRun plain;
  plain.dos.shareAl = 0;
  plain.dos.Bytes("USER.LST") = board;
  ASSERT_EQ(plain.Run("A 18"), 0);
  for (const auto& op : plain.faults.journal) EXPECT_EQ(op.find("lock"), std::string::npos) << op;
}

TEST(SharedPass, ARecordLockedTooLongEndsTheRunWithError33) {
  TestRun t;
  t.dos.Bytes("USER.LST") = Board({MakeUser("SYSOP", "", 0),
                                   MakeUser("JANE", "", PackDate(1975, 3, 15)),
                                   MakeUser("JOHN", "", PackDate(1975, 3, 15))});
  t.dos.lockedElsewhere = {{"USER.LST", 2 * 585 + 500, 1}};
  EXPECT_EQ(t.Run("A 18"), kLockViolation);
  EXPECT_EQ(t.ending.failure.location, "UserFilePass.Lock");
  EXPECT_TRUE(HasArFlag(RecordAt(t.dos.Bytes("USER.LST"), 1), 'A'));
  EXPECT_FALSE(HasArFlag(RecordAt(t.dos.Bytes("USER.LST"), 2), 'A'));
}

// A file system that cannot lock at all (every lock answers error 1): nobody can hold a
// record there, so the pass goes on without locks, as without SHARE, and says so.
TEST(SharedPass, AFileSystemWithoutLocksIsWorkedOnWithoutThem) {
  std::vector<UserRecord> users = {MakeUser("SYSOP", "", 0)};
  for (int i = 1; i <= 70; ++i) users.push_back(MakeUser("U", "", PackDate(1975, 3, 15)));
  TestRun t;
  t.dos.Bytes("USER.LST") = Board(users);
  t.dos.cannotLock = true;
  t.terminal.dos = &t.dos;
  EXPECT_EQ(t.Run("A 18"), 0);
  EXPECT_TRUE(t.dos.LocksUnavailable());
  EXPECT_EQ(std::count(t.faults.journal.begin(), t.faults.journal.end(), "lock USER.LST 585 37440"), 1);
  EXPECT_EQ(std::count_if(t.faults.journal.begin(), t.faults.journal.end(),
                          [](const std::string& e) { return e.rfind("unlock", 0) == 0; }),
            0);
  const std::string log(t.dos.Bytes("WENDLO.LOG").begin(), t.dos.Bytes("WENDLO.LOG").end());
  EXPECT_NE(log.find("U #70 - Age: 49"), std::string::npos);
  EXPECT_NE(log.find("Finished!"), std::string::npos);
}

}  // namespace
}  // namespace wendlo
