#include "board/record_window.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testing/faulty_dos.h"
#include "testing/test_platform.h"
#include "testing/test_run.h"

namespace wendlo {
namespace {

constexpr WindowPlaces kPlaces{"Test.Lock", "Test.Read", "Test.Unlock"};

// A board of `records` records, USER.LST open on a journal of its operations.
struct WindowFixture {
  TestDos dos;
  FaultyDos faults{dos};
  RecordFile users;
  explicit WindowFixture(std::vector<UserRecord> records) {
    dos.Bytes("USER.LST") = Board(records);
    BindRecordFile(users, "USER.LST", kUserRecordSize);
    OpenRecordFile(faults, users, kOpenReadWriteDenyNone, "Test.Open");
    faults.journal.clear();
  }
};

// Writes down what the protocol asks of it, and the names of the records it is given.
struct NotingWorker {
  std::vector<std::string> calls;
  bool writes = false;
  std::function<void()> onWait;
  void Hold() { calls.push_back("hold"); }
  void Release() { calls.push_back("release"); }
  void Wait() {
    calls.push_back("wait");
    if (onWait) onWait();
  }
  void BeforeRead() { calls.push_back("before"); }
  void AfterRead() { calls.push_back("after"); }
  bool Records(UserRecord* records, uint32_t first, uint32_t n) {
    std::string call = "records " + std::to_string(first) + ":";
    for (uint32_t i = 0; i < n; ++i) call += " " + std::string(UserName(records[i]));
    calls.push_back(call);
    return writes;
  }
  bool Record(UserRecord& record, uint32_t number) {
    calls.push_back("record " + std::to_string(number) + ": " + std::string(UserName(record)));
    return writes;
  }
};

std::vector<UserRecord> FourUsers() {
  return {MakeUser("SYSOP", "", PackDate(1970, 1, 1)), MakeUser("ANN", "", PackDate(2000, 1, 1)),
          MakeUser("BOB", "", PackDate(2000, 1, 1)), MakeUser("CY", "", PackDate(2000, 1, 1))};
}

// A window nobody else holds is locked whole, read at once, worked on and unlocked; one
// part of which another program holds goes record by record, the wait for the held one
// announced first (here, the other program lets go then); without locking, no lock.
TEST(RecordWindow, LockedWholeRecordByRecordWhereHeldOrNotLocked) {
  const std::string ann = std::to_string(kUserRecordSize), bob = std::to_string(2 * kUserRecordSize),
                    cy = std::to_string(3 * kUserRecordSize), one = std::to_string(kUserRecordSize),
                    three = std::to_string(3 * kUserRecordSize);
  const struct {
    const char* what;
    bool lock, heldElsewhere;
    std::vector<std::string> journal, calls;
  } cases[] = {
      {"whole",
       true,
       false,
       {"lock USER.LST " + ann + " " + three, "seek USER.LST " + ann, "read USER.LST " + three,
        "unlock USER.LST " + ann + " " + three},
       {"hold", "before", "after", "records 1: ANN BOB CY", "release"}},
      {"record by record",
       true,
       true,
       {"lock USER.LST " + ann + " " + three, "lock USER.LST " + ann + " " + one, "seek USER.LST " + ann,
        "read USER.LST " + one, "unlock USER.LST " + ann + " " + one, "lock USER.LST " + bob + " " + one,
        "lock USER.LST " + bob + " " + one, "seek USER.LST " + bob, "read USER.LST " + one,
        "unlock USER.LST " + bob + " " + one, "lock USER.LST " + cy + " " + one, "seek USER.LST " + cy,
        "read USER.LST " + one, "unlock USER.LST " + cy + " " + one},
       {"hold", "before", "after", "record 1: ANN", "release", "wait", "hold", "before", "after", "record 2: BOB",
        "release", "hold", "before", "after", "record 3: CY", "release"}},
      {"not locked",
       false,
       false,
       {"seek USER.LST " + ann, "read USER.LST " + three},
       {"before", "after", "records 1: ANN BOB CY"}},
  };
  for (const auto& c : cases) {
    WindowFixture f(FourUsers());
    if (c.heldElsewhere) f.dos.lockedElsewhere.push_back({"USER.LST", 2 * kUserRecordSize, kUserRecordSize});
    NotingWorker worker;
    worker.onWait = [&] { f.dos.lockedElsewhere.clear(); };
    UserRecord window[3];
    EXPECT_FALSE(WorkWindow(f.faults, f.users, 1, 3, c.lock, false, window, kPlaces, worker)) << c.what;
    EXPECT_EQ(f.faults.journal, c.journal) << c.what;
    EXPECT_EQ(worker.calls, c.calls) << c.what;
    EXPECT_EQ(f.dos.recordLocksHeld(), 0u) << c.what;
  }
}

// A window longer than one read is read kReadRecords at a time: on from the position
// while nothing was written, from a seek after a write (which may have moved it).
TEST(RecordWindow, ALongWindowReadsOnInPlaceUntilAWrite) {
  for (const bool writes : {false, true}) {
    WindowFixture f(std::vector<UserRecord>(kReadRecords + 3, MakeUser("ANN", "", PackDate(2000, 1, 1))));
    SeekRecord(f.faults, f.users, 1, "Test.Seek");
    f.faults.journal.clear();
    NotingWorker worker;
    worker.writes = writes;
    std::vector<UserRecord> window(kReadRecords);
    EXPECT_EQ(WorkWindow(f.faults, f.users, 1, kReadRecords + 2, false, true, window.data(), kPlaces, worker), writes);
    std::vector<std::string> journal{"read USER.LST " + std::to_string(size_t{kReadRecords} * kUserRecordSize)};
    if (writes) journal.push_back("seek USER.LST " + std::to_string(size_t{kReadRecords + 1} * kUserRecordSize));
    journal.push_back("read USER.LST " + std::to_string(2 * kUserRecordSize));
    EXPECT_EQ(f.faults.journal, journal) << writes;
  }
}

// The bit changed only while the record holds the user judged; a change made has its
// line, and one whose line fails is taken back (the failure of that told too).
TEST(RecordWindow, TheJudgedBitItsLineAndItsTakingBack) {
  enum Meddle { kNone, kRenamed, kFlagAlready, kRenamedInTheInstant };
  const struct {
    const char* what;
    Meddle meddle;
    bool lineWhenUndone, lineWritten, reversalFails;
    BitChanged outcome;
    const char* calls;  // l: the line asked for; k: the loss told, ok; f: the loss told, failed
    bool flagAfter;
  } cases[] = {
      {"made", kNone, false, true, false, BitChanged::kMade, "l", true},
      {"another user", kRenamed, false, true, false, BitChanged::kNotHeld, "", false},
      {"already", kFlagAlready, false, true, false, BitChanged::kAlready, "", true},
      {"line lost", kNone, false, false, false, BitChanged::kMade, "lk", false},
      {"line lost, no way back", kNone, false, false, true, BitChanged::kMade, "lf", true},
      {"undone, no line", kRenamedInTheInstant, false, true, false, BitChanged::kUndone, "", false},
      {"undone, its line", kRenamedInTheInstant, true, true, false, BitChanged::kUndone, "l", false},
  };
  for (const auto& c : cases) {
    std::vector<UserRecord> users = FourUsers();
    const UserRecord judged = users[2];
    if (c.meddle == kRenamed) users[2][1] = 'R';
    if (c.meddle == kFlagAlready) GrantArFlag(users[2], 'K');
    WindowFixture f(users);
    if (c.meddle == kRenamedInTheInstant) {
      f.dos.afterChange = [&](const std::string&) { f.dos.Bytes("USER.LST")[2 * kUserRecordSize + 1] = 'R'; };
    }
    int bits = 0;
    f.faults.beforeOperation = [&](long operation, const std::string& entry) {
      if (entry.rfind("bits ", 0) == 0 && ++bits == 2 && c.reversalFails) f.faults.failure = {operation, 5, false};
    };
    std::string calls;
    const RecordBit bit{2, ArFlagByteOffset('K'), ArFlagMask('K'), true};
    const BitChanged outcome = ChangeJudgedBit(
        f.faults, f.users, judged, bit, "Test.Length", "Test.Write", c.lineWhenUndone,
        [&](BitChanged) {
          calls += 'l';
          return c.lineWritten;
        },
        [&](const DosStatus& back) { calls += back.ok() ? 'k' : 'f'; });
    EXPECT_EQ(outcome, c.outcome) << c.what;
    EXPECT_EQ(calls, c.calls) << c.what;
    EXPECT_EQ(HasArFlag(RecordAt(f.dos.Bytes("USER.LST"), 2), 'K'), c.flagAfter) << c.what;
  }
}

// A grant line as the read-back takes it.
struct Logged {
  uint32_t record;
  int age;
  std::string name, stamp;
  std::string_view Name() const { return name; }
  std::string_view Stamp() const { return stamp; }
};

// Read back, each record is the user its line names (else "others") with the flag as
// the change left it (else "unchanged"), set or cleared alike.
TEST(RecordWindow, TheReadBackSortsOthersFromRecordsTheChangeLeft) {
  std::vector<UserRecord> users = FourUsers();
  GrantArFlag(users[1], 'K');
  const std::string stamp = "03/15/2024 - 12:00:00";
  for (const bool set : {true, false}) {
    WindowFixture f(users);
    std::vector<Logged> block{{1, 24, "ANN", stamp}, {2, 24, "BOBBY", stamp}, {3, 24, "CY", stamp}};
    UserRecord window[3];
    ReadBack readBack;
    readBack.Check(f.faults, f.users, block, window, 'K', set, "Test.Verify");
    EXPECT_TRUE(block.empty());
    EXPECT_EQ(readBack.others.numbers, "2") << set;
    EXPECT_EQ(readBack.unchanged.numbers, set ? "3" : "1") << set;
  }
  // A block ends before a record not past its last, or a span past its first.
  const std::vector<Logged> block{{5, 0, "", ""}, {9, 0, "", ""}};
  EXPECT_FALSE(EndsBlock(std::vector<Logged>{}, 5, 8));
  EXPECT_FALSE(EndsBlock(block, 12, 8));
  EXPECT_TRUE(EndsBlock(block, 13, 8));
  EXPECT_TRUE(EndsBlock(block, 9, 8));
  EXPECT_TRUE(EndsBlock(block, 7, 8));
}

}  // namespace
}  // namespace wendlo
