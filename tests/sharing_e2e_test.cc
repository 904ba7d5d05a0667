// The real binary beside other programs on the same files: records locked, updated and
// appended meanwhile, a second run at once, the user file replaced or cut under the pass,
// a file system that cannot lock.
#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <set>

#include "e2e_support.h"
#include "board/version.h"

namespace {

using namespace wendlo::e2e;

using SharingTest = BoardTest;


TEST_F(SharingTest, ALockedRecordIsWaitedForAndTheOtherChangeSurvives) {
  BoardPlan plan{11, Today(), 0, {}, 0};
  for (int i = 0; i < 5; ++i) plan.chosen.push_back(*ParseChosenUser("USER|U|age=30|", plan.today));
  WriteBytes(UserFile(), MakeBoard(plan));
  // The other program changes a byte this program does not interpret, in record 3.
  const off_t theirByte = 3 * 585 + 550;
  const pid_t holder = HoldRecord(UserFile(), 3, 3000, theirByte, {0x5A});
  ASSERT_GT(holder, 0);
  Result r;
  const double seconds = SecondsOf([&] { r = Run({"A", "18"}); });
  EXPECT_EQ(Reap(holder), 0);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_GE(seconds, 2.9);  // held up until the lock was let go
  const auto after = ReadBytes(UserFile());
  EXPECT_EQ(after[theirByte], 0x5A);
  for (int n = 1; n <= 5; ++n) EXPECT_NE(after[n * 585 + 509] & 0x02, 0) << n;
}

TEST_F(SharingTest, RecordsAppendedDuringThePassAreProcessed) {
  BoardPlan plan{12, Today(), 0, {}, 0};
  for (int i = 0; i < 3; ++i) plan.chosen.push_back(*ParseChosenUser("USER|U|age=30|", plan.today));
  WriteBytes(UserFile(), MakeBoard(plan));
  BoardPlan more{13, plan.today, 0, {}, 0};
  for (int i = 0; i < 4; ++i) more.chosen.push_back(*ParseChosenUser("NEWCOMER|N|age=40|", plan.today));
  auto appended = MakeBoard(more);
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

TEST_F(SharingTest, ARecordLockedForMoreThanTenSecondsEndsTheRun) {
  BoardPlan plan{14, Today(), 0, {}, 0};
  plan.chosen = {*ParseChosenUser("USER|U|age=30|", plan.today),
                 *ParseChosenUser("USER|U|age=30|", plan.today)};
  WriteBytes(UserFile(), MakeBoard(plan));
  const pid_t holder = HoldRecord(UserFile(), 2, 14000, 0, {});
  ASSERT_GT(holder, 0);
  Result r;
  const double seconds = SecondsOf([&] { r = Run({"A", "18"}); });
  kill(holder, SIGKILL);
  Reap(holder);
  EXPECT_EQ(r.exitCode, 33);
  EXPECT_GE(seconds, 10.0);
  EXPECT_LT(seconds, 13.5);
  EXPECT_NE(r.out.find("Runtime error 33 at UserFilePass.Lock."), std::string::npos) << r.out;
  const auto after = ReadBytes(UserFile());
  EXPECT_NE(after[585 + 509] & 0x02, 0);
  EXPECT_EQ(after[2 * 585 + 509] & 0x02, 0);
}

TEST_F(SharingTest, ProgramsUpdatingAndAppendingBesideThePassLoseNothing) {
  const size_t users = 20000;
  BoardPlan plan{31, Today(), static_cast<int>(users), {}, 0};
  const auto original = MakeBoard(plan);
  WriteBytes(UserFile(), original);
  BoardPlan newcomers{32, plan.today, 0, {}, 0};
  for (int i = 0; i < 40; ++i) newcomers.chosen.push_back(*ParseChosenUser("NEW|N|age=40|", plan.today));
  auto appended = MakeBoard(newcomers);
  appended.erase(appended.begin(), appended.begin() + kRecord);
  constexpr off_t kCounter = 570;  // a byte of each record this program does not interpret

  // One program updates other fields of random records for 3.5 s, each under its lock,
  // and reports how often it changed each record.
  int counts[2];
  ASSERT_EQ(pipe(counts), 0);
  const pid_t updater = fork();
  if (updater == 0) {
    close(counts[0]);
    const int fd = open(UserFile().c_str(), O_RDWR);
    std::vector<uint32_t> changes(users + 1);
    std::mt19937 random(7);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(3500);
    while (std::chrono::steady_clock::now() < until) {
      const size_t n = 1 + random() % (users - 1);  // never the last user
      const off_t at = static_cast<off_t>(n * kRecord);
      LockRange(fd, at, kRecord, F_WRLCK);
      uint8_t record[kRecord];
      if (pread(fd, record, kRecord, at) != kRecord) _exit(1);
      ++record[kCounter];
      if (pwrite(fd, record, kRecord, at) != kRecord) _exit(1);
      LockRange(fd, at, kRecord, F_UNLCK);
      ++changes[n];
    }
    const auto bytes = changes.size() * sizeof changes[0];
    _exit(write(counts[1], changes.data(), bytes) == static_cast<ssize_t>(bytes) ? 0 : 1);
  }
  close(counts[1]);
  // Another holds the last user until well into the pass, and appends whole records,
  // each under the lock of its own range, before it lets go.
  const pid_t appender = fork();
  if (appender == 0) {
    const int fd = open(UserFile().c_str(), O_RDWR);
    const off_t last = static_cast<off_t>(users * kRecord);
    LockRange(fd, last, kRecord, F_WRLCK);
    WaitMs(2300);
    for (size_t i = 0; i < appended.size(); i += kRecord) {
      const off_t end = static_cast<off_t>(original.size() + i);
      LockRange(fd, end, kRecord, F_WRLCK);
      if (pwrite(fd, appended.data() + i, kRecord, end) != kRecord) _exit(1);
      LockRange(fd, end, kRecord, F_UNLCK);
      WaitMs(1);
    }
    LockRange(fd, last, kRecord, F_UNLCK);
    _exit(0);
  }
  WaitMs(100);
  const Result r = Run({"A", "18"});
  std::vector<uint32_t> changes(users + 1);
  const auto bytes = changes.size() * sizeof changes[0];
  size_t got = 0;
  for (ssize_t n; got < bytes && (n = read(counts[0], reinterpret_cast<char*>(changes.data()) + got,
                                            bytes - got)) > 0;) {
    got += static_cast<size_t>(n);
  }
  ASSERT_EQ(got, bytes);
  EXPECT_EQ(Reap(updater), 0);
  EXPECT_EQ(Reap(appender), 0);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;

  const auto after = ReadBytes(UserFile());
  ASSERT_EQ(after.size(), original.size() + appended.size());
  uint64_t updates = 0;
  for (size_t n = 1; n <= users; ++n) {
    const size_t at = n * kRecord;
    updates += changes[n];
    ASSERT_EQ(after[at + kCounter], static_cast<uint8_t>(original[at + kCounter] + changes[n]))
        << "record " << n << ": an update was lost";
  }
  EXPECT_GT(updates, 1000u);
  const auto lines = GrantLines(ReadText(dir / "WENDLO.LOG"));
  for (size_t n = users + 1; n < after.size() / kRecord; ++n) {
    EXPECT_NE(after[n * kRecord + kFlagA] & 0x02, 0) << "appended record " << n;
    EXPECT_TRUE(std::find(lines.begin(), lines.end(), n) != lines.end()) << n;
  }
}

// While one run works, another started in the same board directory stops with error 32
// before it touches the log or USER.LST, at the byte of USER.LST the first holds;
// nothing of the first is lost. Both orders.
TEST_F(SharingTest, ASecondRunAtOnceStopsWithSharingViolation) {
  for (const auto& [first, second] : {std::pair{"A", "B"}, std::pair{"B", "A"}}) {
    const auto board = AgedBoard(20);
    WriteBytes(UserFile(), board);
    fs::remove(dir / "WENDLO.LOG");
    // The first run is held on record 3 for a while, its log open.
    const pid_t holder = HoldRecord(UserFile(), 3, 3500, 0, {});
    ASSERT_GT(holder, 0);
    const pid_t firstRun = StartShell(std::string(first) + " 18", "> first.out 2> first.err");
    ASSERT_TRUE(WaitForLog(" #2 - Age: 30"));  // now waiting for record 3
    const auto during = ReadBytes(UserFile());
    const int secondCode = ExitStatus(StartShell(std::string(second) + " 18", "> second.out 2> second.err"));
    EXPECT_EQ(secondCode, 32) << first << " then " << second;
    EXPECT_NE(ReadText(dir / "second.out").find("Runtime error 32 at UserFile.Hold."), std::string::npos);
    EXPECT_NE(ReadText(dir / "second.err")
                  .find("wendlo: runtime error 32 at UserFile.Hold: USER.LST: lock: in use by another run, "
                        "an undo, or a program holding the whole file"),
              std::string::npos)
        << ReadText(dir / "second.err");
    EXPECT_EQ(ReadBytes(UserFile()), during);  // untouched by the second run
    EXPECT_EQ(Reap(holder), 0);
    EXPECT_EQ(ExitStatus(firstRun), 0);
    std::string log = Log();
    ExpectWellFormedLog(log);
    EXPECT_EQ(Count(log, "Started!"), 1u);
    EXPECT_EQ(Count(log, std::string("* Given '") + first + "' AR Flag"), 20u);
    EXPECT_EQ(Count(log, "Finished!"), 1u);
    // Afterwards the second run does its job, and the log keeps both.
    EXPECT_EQ(ExitStatus(StartShell(std::string(second) + " 18", "> second.out 2> second.err")), 0);
    log = Log();
    ExpectWellFormedLog(log);
    EXPECT_EQ(Count(log, std::string("* Given '") + second + "' AR Flag"), 20u);
    EXPECT_EQ(Count(log, "Finished!"), 2u);
  }
}

// The log rotated under a run (renamed away: the next run would make a new one): a
// second run still stops with 32 before it touches anything, makes no log, and the first
// finishes, its whole story in the log its name now leads to.
TEST_F(SharingTest, ASecondRunAfterTheLogWasRotatedStopsWith32) {
  WriteBytes(UserFile(), AgedBoard(20));
  const pid_t holder = HoldRecord(UserFile(), 3, 3500, 0, {});
  ASSERT_GT(holder, 0);
  const pid_t firstRun = StartShell("A 18", "> first.out 2> first.err");
  ASSERT_TRUE(WaitForLog(" #2 - Age: 30"));  // now waiting for record 3
  ASSERT_EQ(Bash("mv WENDLO.LOG WENDLO.LOG.1"), 0);
  const auto during = ReadBytes(UserFile());
  EXPECT_EQ(ExitStatus(StartShell("B 18", "> second.out 2> second.err")), 32);
  EXPECT_NE(ReadText(dir / "second.out").find("Runtime error 32 at UserFile.Hold."), std::string::npos)
      << ReadText(dir / "second.out");
  EXPECT_NE(ReadText(dir / "second.err").find("USER.LST: lock: in use by another run, an undo, or a program"),
            std::string::npos)
      << ReadText(dir / "second.err");
  EXPECT_EQ(ReadBytes(UserFile()), during);
  EXPECT_FALSE(fs::exists(dir / "WENDLO.LOG"));  // the second run made none
  EXPECT_EQ(Reap(holder), 0);
  EXPECT_EQ(ExitStatus(firstRun), 0) << ReadText(dir / "first.err");
  const std::string log = Log();
  ExpectWellFormedLog(log);
  EXPECT_EQ(Count(log, "Started!"), 1u);
  EXPECT_EQ(Count(log, "* Given 'A' AR Flag"), 20u);
  EXPECT_EQ(Count(log, "* Given 'B' AR Flag"), 0u);
  EXPECT_EQ(Count(log, "Finished!"), 1u);
  EXPECT_EQ(Count(log, "Halted!"), 0u);
  const auto after = ReadBytes(UserFile());
  for (size_t n = 1; n * kRecord < after.size(); ++n) {
    EXPECT_EQ(after[n * kRecord + kFlagA], during[n * kRecord + kFlagA] | 0x02) << n;  // A alone
  }
}

// Another program holding the whole of USER.LST write-locked: the run stops with 32 at
// once, before the log is made, and says whom it may be. Once it lets go, a run works.
TEST_F(SharingTest, AProgramHoldingTheWholeUserFileGives32) {
  const auto board = AgedBoard(5);
  WriteBytes(UserFile(), board);
  const int fd = open(UserFile().c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(LockRange(fd, 0, 0, F_WRLCK, false));
  Result r;
  const double seconds = SecondsOf([&] { r = Run({"A", "18"}); });
  EXPECT_EQ(r.exitCode, 32) << r.out << r.err;
  EXPECT_LT(seconds, 5.0);  // not the 10 s a record is waited for
  EXPECT_NE(r.out.find("Runtime error 32 at UserFile.Hold."), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("in use by another run, an undo, or a program holding the whole file"), std::string::npos)
      << r.err;
  EXPECT_EQ(ReadBytes(UserFile()), board);
  EXPECT_FALSE(fs::exists(dir / "WENDLO.LOG"));
  ASSERT_TRUE(LockRange(fd, 0, 0, F_UNLCK, false));
  close(fd);
  EXPECT_EQ(Run({"A", "18"}).exitCode, 0);
  EXPECT_EQ(Count(Log(), "* Given 'A' AR Flag"), 5u);
}

TEST_F(SharingTest, AUserFileReplacedUnderThePassIsAnError) {
  const auto board = AgedBoard(6);
  WriteBytes(UserFile(), board);
  const pid_t holder = HoldRecord(UserFile(), 4, 3500, 0, {});
  ASSERT_GT(holder, 0);
  const pid_t run = StartShell("A 18", "> .out 2> .err");
  ASSERT_TRUE(WaitForLog(" #3 - Age: 30"));  // now waiting for record 4
  // Another program puts a copy in its place, as an editor or a restore would.
  fs::copy_file(UserFile(), dir / "USER.NEW");
  fs::rename(dir / "USER.NEW", UserFile());
  const auto replaced = ReadBytes(UserFile());
  EXPECT_EQ(Reap(holder), 0);
  EXPECT_EQ(ExitStatus(run), 2);
  EXPECT_NE(ReadText(dir / ".out").find("Runtime error 2 at UserFilePass.Check."), std::string::npos);
  EXPECT_NE(ReadText(dir / ".err").find("USER.LST: check: the name now leads to another file"),
            std::string::npos);
  const std::string log = Log();
  EXPECT_EQ(log.find("Finished!"), std::string::npos);
  EXPECT_NE(log.find("Runtime error 2 at UserFilePass.Check.\r\n"), std::string::npos);
  EXPECT_NE(log.find("Halted!"), std::string::npos);
  EXPECT_EQ(ReadBytes(UserFile()), replaced);
}

// A backup copied over USER.LST, or a truncate, while the first grant's store is held
// (the one fstatfs of a run comes just before the file is first mapped): the file is
// never grown or cut by the run, every byte of the backup stays as the backup has it
// but for flags given after the copy, each logged, and the run ends with 100, never 0.
// A backup longer than what the pass has read, shorter than the file it saw: the same.
TEST_F(SharingTest, ABackupRestoredUnderAHeldStoreKeepsEveryByteAndEndsWith100) {
  if (!Have("strace")) GTEST_SKIP() << "strace is not installed";
  const auto board = AgedBoard(2000);
  const struct {
    const char* what;
    size_t records;  // of the backup
  } cases[] = {{"a backup shorter than the first window", 40},
               {"a backup longer than what was read", 1501}};
  for (const auto& c : cases) {
    const std::vector<uint8_t> backup(board.begin(), board.begin() + static_cast<long>(c.records * kRecord));
    WriteBytes(UserFile(), board);
    WriteBytes(dir / "BACKUP.LST", backup);
    WriteBytes(dir / "WENDLO.LOG", {' ', '\r', '\n'});
    const pid_t run = StartBash(
        "strace -f -o /dev/null -e trace=fstatfs -e inject=fstatfs:delay_exit=2s:when=1 "
        "\"$W\" A 18 > .out 2> .err");
    ASSERT_TRUE(WaitForLog("Age Req'd: 18")) << c.what;
    std::this_thread::sleep_for(std::chrono::milliseconds(900));  // the pause, into the hold
    ASSERT_EQ(Bash("cp BACKUP.LST USER.LST"), 0);
    EXPECT_EQ(ExitStatus(run), 100) << c.what;
    const std::string log = Log();
    EXPECT_NE(ReadText(dir / ".out").find("Runtime error 100 at UserFilePass.Length."), std::string::npos)
        << c.what;
    EXPECT_NE(ReadText(dir / ".err").find("USER.LST is shorter than it was earlier in the run"),
              std::string::npos)
        << c.what;
    EXPECT_EQ(log.find("Finished!"), std::string::npos) << c.what;
    EXPECT_NE(log.rfind("Halted!\r\n"), std::string::npos) << c.what;
    ExpectWholeAndLogged(backup, ReadBytes(UserFile()), log, c.what);
  }
  // A truncate to nothing under the held store: nothing written, nothing grown.
  WriteBytes(UserFile(), board);
  const size_t runs = Count(Log(), "Age Req'd: 18");
  const pid_t again = StartBash(
      "strace -f -o /dev/null -e trace=fstatfs -e inject=fstatfs:delay_exit=2s:when=1 "
      "\"$W\" B 18 > .out 2> .err");
  for (int i = 0; i < 500 && Count(Log(), "Age Req'd: 18") == runs; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(Count(Log(), "Age Req'd: 18"), runs + 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  ASSERT_EQ(Bash("truncate -s 0 USER.LST"), 0);
  EXPECT_EQ(ExitStatus(again), 100);
  EXPECT_EQ(ReadBytes(UserFile()).size(), 0u);
}

// A backup being restored by a slow copy while the run grants (the run held before its
// first store, the copy going on for seconds after): the run never cuts or zeroes a
// byte it did not write. The copy's own bytes all stay, flags given into it apart.
TEST_F(SharingTest, ASlowRestoreUnderTheRunLosesNoByteOfTheBackup) {
  if (!Have("strace")) GTEST_SKIP() << "strace is not installed";
  const auto board = AgedBoard(4000);
  const auto backup = AgedBoard(3000, "BACKUP");
  WriteBytes(UserFile(), board);
  WriteBytes(dir / "BACKUP.LST", backup);
  WriteBytes(dir / "WENDLO.LOG", {' ', '\r', '\n'});
  const pid_t run = StartBash(
      "strace -f -o /dev/null -e trace=fstatfs -e inject=fstatfs:delay_exit=1s:when=1 "
      "\"$W\" A 18 > .out 2> .err");
  ASSERT_TRUE(WaitForLog("Age Req'd: 18"));
  // Over the same file, 100 records at a time, for about three seconds.
  ASSERT_EQ(Bash(": > USER.LST && for i in $(seq 0 30); do "
                 "dd if=BACKUP.LST of=USER.LST bs=58500 skip=$i seek=$i count=1 conv=notrunc status=none; "
                 "sleep 0.1; done"),
            0);
  const int code = ExitStatus(run);
  EXPECT_TRUE(code == 100 || code == 0) << code;
  const auto after = ReadBytes(UserFile());
  ASSERT_EQ(after.size(), backup.size());
  for (size_t i = 0; i < after.size(); ++i) {
    if (after[i] == backup[i]) continue;
    ASSERT_EQ(i % kRecord, kFlagA) << "byte " << i;
    ASSERT_EQ(after[i], backup[i] | 0x02) << "byte " << i;
  }
}

// A same-length backup copied over the file after some grants (held at about the 300th
// write of the run, a grant's log line): the grants made before the copy are gone with
// it, and the read-back before the end finds them: 100 at UserFilePass.Verify, never 0.
// The next run gives them again.
TEST_F(SharingTest, ASameLengthBackupAfterSomeGrantsIsFoundByTheReadBack) {
  if (!Have("strace")) GTEST_SKIP() << "strace is not installed";
  const auto board = AgedBoard(2000);
  WriteBytes(UserFile(), board);
  WriteBytes(dir / "BACKUP.LST", board);
  WriteBytes(dir / "WENDLO.LOG", {' ', '\r', '\n'});
  const pid_t run = StartBash(
      "strace -f -o /dev/null -e trace=write -e inject=write:delay_exit=3s:when=300 "
      "\"$W\" A 18 > .out 2> .err");
  // Held: the lines stop growing short of 300.
  size_t lines = 0;
  for (int i = 0; i < 200; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const size_t now = Count(Log(), "* Given 'A' AR Flag");
    if (now >= 250 && now == lines) break;
    lines = now;
  }
  ASSERT_GE(lines, 250u);
  ASSERT_LT(lines, 300u);
  ASSERT_EQ(Bash("cp BACKUP.LST USER.LST"), 0);
  EXPECT_EQ(ExitStatus(run), 100);
  const std::string log = Log();
  EXPECT_NE(log.find("Runtime error 100 at UserFilePass.Verify.\r\n"), std::string::npos) << log.substr(log.size() - 300);
  EXPECT_EQ(log.find("Finished!"), std::string::npos);
  EXPECT_NE(ReadText(dir / ".err").find("USER.LST changed under the run: records 1, 2, 3"), std::string::npos)
      << ReadText(dir / ".err");
  ExpectWholeAndLogged(board, ReadBytes(UserFile()), log, "after the copy");
  EXPECT_EQ(Bash("exec \"$W\" A 18 > .out 2> .err"), 0);
  const auto done = ReadBytes(UserFile());
  for (size_t n = 1; n * kRecord < done.size(); ++n) {
    ASSERT_EQ(done[n * kRecord + kFlagA] & 0x02, 0x02) << "record " << n;
  }
}

// A file system that cannot lock at all: the run works without locks, as without SHARE,
// and says so once on standard error; it is no other program's doing.
TEST_F(SharingTest, AFileSystemWithoutLocksIsNoConflict) {
  if (!Have("strace")) GTEST_SKIP() << "strace is not installed";
  WriteBytes(UserFile(), AgedBoard(70));  // more than one window
  EXPECT_EQ(Bash("strace -f -o /dev/null -e trace=fcntl -e inject=fcntl:error=ENOLCK "
                 "\"$W\" A 18 > .out 2> .err"),
            0);
  const std::string err = ReadText(dir / ".err");
  EXPECT_EQ(Count(err, "cannot lock files"), 1u) << err;
  EXPECT_EQ(Count(Log(), "* Given 'A' AR Flag"), 70u);
  EXPECT_NE(Log().find("Finished!"), std::string::npos);
}

}  // namespace

namespace {

// A board of `users` users aged `age`, named `name` and their number.
std::vector<uint8_t> NumberedBoard(int users, const std::string& name, int age) {
  using namespace wendlo::board;
  BoardPlan plan{21, Today(), 0, {}, 0};
  for (int i = 0; i < users; ++i) {
    plan.chosen.push_back(*ParseChosenUser(name + " " + std::to_string(i + 1) + "|Real|age=" + std::to_string(age) + "|",
                                           plan.today));
  }
  return MakeBoard(plan);
}

std::string NameAt(const std::vector<uint8_t>& bytes, size_t n) {
  const size_t at = n * kRecord;
  return std::string(reinterpret_cast<const char*>(bytes.data() + at + 1), std::min<size_t>(bytes[at], 36));
}

// No record that holds a minor has flag A, and every record that has it is named, with
// its number, by a grant line of the log.
void ExpectFlagsOnlyWhereJudged(const std::vector<uint8_t>& after, const std::string& log, const std::string& what) {
  for (size_t n = 1; (n + 1) * kRecord <= after.size(); ++n) {
    if ((after[n * kRecord + kFlagA] & 0x02) == 0) continue;
    const std::string name = NameAt(after, n);
    EXPECT_EQ(name.rfind("MINOR", 0), std::string::npos) << what << ": record " << n << " " << name;
    EXPECT_NE(log.find(name + " #" + std::to_string(n) + " - Age: "), std::string::npos)
        << what << ": record " << n << " " << name;
  }
}

}  // namespace

// A same-length backup whose places hold minors, copied over USER.LST while the run is
// held after a window's read: the run's stores find other users there and leave them,
// it ends with 100 naming them, and no minor holds the flag.
TEST_F(SharingTest, ABackupOfMinorsCopiedInUnderAHeldWindowGetsNoFlag) {
  if (!Have("strace")) GTEST_SKIP() << "strace is not installed";
  const auto adults = NumberedBoard(2000, "ADULT", 30), minors = NumberedBoard(2000, "MINOR", 10);
  ASSERT_EQ(adults.size(), minors.size());
  WriteBytes(UserFile(), adults);
  WriteBytes(dir / "BACKUP.LST", minors);
  WriteBytes(dir / "WENDLO.LOG", {' ', '\r', '\n'});
  // The first store's look at the file system held: the first window has been read.
  const pid_t run = StartBash(
      "strace -f -o /dev/null -e trace=fstatfs -e inject=fstatfs:delay_exit=2s:when=1 "
      "\"$W\" A 18 > .out 2> .err");
  ASSERT_TRUE(WaitForLog("Age Req'd: 18"));
  std::this_thread::sleep_for(std::chrono::milliseconds(900));  // the pause, into the hold
  ASSERT_EQ(Bash("cp BACKUP.LST USER.LST"), 0);
  EXPECT_EQ(ExitStatus(run), 100);
  const std::string err = ReadText(dir / ".err");
  EXPECT_NE(err.find("runtime error 100 at UserFilePass.Verify"), std::string::npos) << err;
  EXPECT_NE(err.find("held other users when their flags were to be given"), std::string::npos) << err;
  EXPECT_EQ(ReadBytes(UserFile()), minors);
  EXPECT_EQ(Log().find("MINOR"), std::string::npos);
  EXPECT_EQ(Log().find("Finished!"), std::string::npos);
}

// The same copy at a random moment of many runs, each stopped (SIGSTOP) for it and then
// continued: whatever the moment, no minor holds the flag, every flag has the line of the
// user who holds it, and a run that ends with 0 had no record changed under it.
TEST_F(SharingTest, ABackupOfMinorsCopiedInAtAnyMomentNeverGetsTheFlag) {
  const auto adults = NumberedBoard(20000, "ADULT", 30), minors = NumberedBoard(20000, "MINOR", 10);
  WriteBytes(dir / "BACKUP.LST", minors);
  int hundreds = 0;
  for (int i = 0; i < 24; ++i) {
    const std::string what = "run " + std::to_string(i);
    WriteBytes(UserFile(), adults);
    fs::remove(dir / "WENDLO.LOG");
    const pid_t run = StartBash("exec \"$W\" A 18 > .out 2> .err");
    std::this_thread::sleep_for(std::chrono::milliseconds(1 + 3 * i));
    kill(run, SIGSTOP);
    ASSERT_EQ(Bash("cp BACKUP.LST USER.LST"), 0);
    kill(run, SIGCONT);
    const int code = ExitStatus(run);
    EXPECT_TRUE(code == 0 || code == 100) << what << ": " << code;
    const auto after = ReadBytes(UserFile());
    const std::string log = Log();
    ExpectFlagsOnlyWhereJudged(after, log, what);
    if (code == 0) {
      // Done: every user of age in the file holds the flag by a line of this run's.
      for (size_t n = 1; (n + 1) * kRecord <= after.size(); ++n) {
        if (NameAt(after, n).rfind("ADULT", 0) == 0) {
          EXPECT_NE(after[n * kRecord + kFlagA] & 0x02, 0) << what << " " << n;
        }
      }
    } else {
      ++hundreds;
      EXPECT_NE(ReadText(dir / ".err").find("UserFilePass.Verify"), std::string::npos) << what;
    }
  }
  RecordProperty("ended_with_100", hundreds);
}

// Under an address-space limit too tight for the store's 2 MB span, a backup of the same
// users, every one holding flag B, copied over USER.LST while the run is held after its
// first window's read: the stores go through a page's mapping into the bytes as the
// file holds them, so every flag B stays, and the run ends with 0.
TEST_F(SharingTest, UnderATightAddressSpaceABackupCopiedInKeepsEveryOtherBit) {
  if (!Have("strace")) GTEST_SKIP() << "strace is not installed";
  if (std::getenv("WENDLO_EMULATOR") != nullptr) GTEST_SKIP() << "the limit would bind the emulator";
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' shadow memory needs no address-space limit";
#endif
  const auto board = NumberedBoard(2000, "ADULT", 30);
  auto backup = board;
  for (size_t n = 1; (n + 1) * kRecord <= backup.size(); ++n) backup[n * kRecord + kFlagA] |= 0x04;  // B
  // The limit at which the span's mapping is refused and the run still completes.
  std::string limit;
  for (int kib = 6000; kib <= 12000 && limit.empty(); kib += 200) {
    WriteBytes(UserFile(), board);
    fs::remove(dir / "WENDLO.LOG");
    const std::string ulimit = "ulimit -v " + std::to_string(kib) + "; ";
    if (Bash(ulimit + "exec strace -f -o probe -e trace=mmap \"$W\" A 18 > .out 2> .err") != 0) continue;
    std::ifstream probe(dir / "probe");
    for (std::string line; std::getline(probe, line);) {
      if (line.find(std::to_string(2 * 1024 * 1024 + 4096) + ", PROT_READ|PROT_WRITE, MAP_SHARED") != std::string::npos &&
          line.find("= -1 ENOMEM") != std::string::npos) {
        limit = ulimit;
      }
    }
  }
  if (limit.empty()) GTEST_SKIP() << "no address-space limit refuses the span and lets the run complete";
  WriteBytes(UserFile(), board);
  WriteBytes(dir / "BACKUP.LST", backup);
  WriteBytes(dir / "WENDLO.LOG", {' ', '\r', '\n'});
  const pid_t run = StartBash(
      limit + "exec strace -f -o /dev/null -e trace=fstatfs -e inject=fstatfs:delay_exit=2s:when=1 "
      "\"$W\" A 18 > .out 2> .err");
  ASSERT_TRUE(WaitForLog("Age Req'd: 18"));
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  ASSERT_EQ(Bash("cp BACKUP.LST USER.LST"), 0);
  EXPECT_EQ(ExitStatus(run), 0) << ReadText(dir / ".err");
  auto expected = backup;
  for (size_t n = 1; (n + 1) * kRecord <= expected.size(); ++n) expected[n * kRecord + kFlagA] |= 0x02;
  EXPECT_EQ(ReadBytes(UserFile()), expected);
}
