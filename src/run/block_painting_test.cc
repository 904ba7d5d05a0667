// The pass puts off painting a user's block while no frame would show it, and leaves it
// undone when the next block covers it. Whatever the terminal is shown must be exactly
// what painting every block as it comes gives: the same boards are run both ways, on
// the same schedule of frames, and every frame and the end compared, cursor included.
#include <gtest/gtest.h>

#include <random>

#include "run/user_block.h"
#include "run/user_pass.h"
#include "testing/test_run.h"

namespace wendlo {
namespace {

struct Frame {
  std::array<uint8_t, kVideoBytes> video;
  int column, row;
  bool operator==(const Frame&) const = default;
};

// Frames are due at the first change after every `every`-th file operation (the clock
// of a real terminal, made exact), and with `gaugeClock` also once the gauge's cells
// changed since the last frame (a clock that moves between file operations, at the same
// records either way). The eager terminal would show every change, so the
// pass paints every block as it comes; it records only the frames the schedule gives.
class FrameTerminal : public TestTerminal {
 public:
  FrameTerminal(const long& operations, long every, bool eager, bool gaugeClock)
      : operations_(operations), every_(every), eager_(eager), gaugeClock_(gaugeClock) {}
  std::vector<Frame> frames;
  long changes = 0;  // changes told to the terminal

  bool WouldShow(const Console& c) const override { return eager_ || (!held && Due(c)); }
  void Changed(const Console& c) override {
    ++changes;
    TestTerminal::Changed(c);
    if (!held && Due(c)) Show(c);
  }
  void Flush(const Console& c) override {
    TestTerminal::Flush(c);
    Show(c);
  }
  void Pause(const Console& c, int ms) override {
    TestTerminal::Pause(c, ms);
    Show(c);
  }
  void BeforeClear(const Console& c) override {
    TestTerminal::BeforeClear(c);
    Show(c);
  }
  void Finish(const Console& c) override {
    TestTerminal::Finish(c);
    Show(c);
  }

 private:
  static std::string Gauge(const Console& c) {
    std::string rows;
    for (int row = kGaugeRow; row < kGaugeRow + 3; ++row) rows += RowBytes(c, row);
    return rows;
  }
  bool Due(const Console& c) const {
    return operations_ / every_ != shownAt_ || (gaugeClock_ && Gauge(c) != shownGauge_);
  }
  void Show(const Console& c) {
    frames.push_back(Frame{c.video, c.column, c.row});
    shownAt_ = operations_ / every_;
    shownGauge_ = Gauge(c);
  }
  const long& operations_;
  long every_;
  bool eager_;
  bool gaugeClock_;
  long shownAt_ = -1;
  std::string shownGauge_;
};

struct Painted {
  int exitCode;
  std::vector<Frame> frames;
  Frame end;
  long changes;
  std::vector<uint8_t> users;
};

Painted RunWith(const std::vector<uint8_t>& board, long every, bool eager, bool share,
                long failAt = 0, bool gaugeClock = false) {
  TestRun t;
  FrameTerminal terminal(t.faults.operations, every, eager, gaugeClock);
  InitConsole(t.console, terminal);
  t.dos.dates = {{2024, 3, 15}};
  t.dos.Bytes("USER.LST") = board;
  t.faults.failure = InjectedFailure{failAt, 29, false};
  // Without SHARE no window is locked, and nothing holds the terminal's output back.
  t.dos.shareAl = share ? 0xFF : 0x00;
  const int code = t.Run("A 18");
  return Painted{code, terminal.frames, Frame{t.console.video, t.console.column, t.console.row},
                 terminal.changes, t.dos.Bytes("USER.LST")};
}

std::string Text(size_t length, char c) { return std::string(length, c); }

// Long and short names, user-name rows that wrap (a 36-byte name from record 1000 on),
// a 255-byte real name after a wrapping user-name row, wrapping rows in a run of blocks, "Already has" and "Given" mixed,
// users too young between them, record numbers crossing 10, 100 and 1000, and blocks put
// off that only their real-name row or their age row keeps.
std::vector<uint8_t> MixedBoard() {
  std::mt19937 random(7);
  std::vector<UserRecord> records;
  for (uint32_t n = 0; n < 1100; ++n) {
    const size_t nameLength = 1 + random() % 36;
    const size_t realLength = random() % 8 == 0 ? 255 : random() % 40;
    const bool young = random() % 4 == 0;
    const bool flagged = random() % 3 != 0;
    records.push_back(MakeUser(Text(nameLength, static_cast<char>('A' + n % 26)),
                               Text(realLength, static_cast<char>('a' + n % 26)),
                               young ? PackDate(2010, 1, 1) : PackDate(1970 + n % 30, 6, 1),
                               flagged ? "A" : ""));
  }
  // Around the digit crossings: a long name, then short ones.
  for (uint32_t n : {9u, 99u, 999u}) {
    records[n] = MakeUser(Text(30, 'L'), "Long", PackDate(1960, 1, 1), "A");
    records[n + 1] = MakeUser("S", "S", PackDate(1960, 1, 1), "A");
    records[n + 2] = MakeUser("T", "T", PackDate(1960, 1, 1), "");
  }
  // A wrapping user-name row, then a 255-byte real name on a user of age.
  records[1050] = MakeUser(Text(36, 'W'), Text(20, 'w'), PackDate(1960, 1, 1), "A");
  records[1051] = MakeUser(Text(36, 'X'), Text(255, 'x'), PackDate(1960, 1, 1), "");
  records[1052] = MakeUser("Y", "y", PackDate(1960, 1, 1), "A");
  // Wrapping blocks among short ones, all of users who have the flag, in one read.
  records[1060] = MakeUser(Text(36, 'P'), "p", PackDate(1960, 1, 1), "A");
  records[1061] = MakeUser("Q", "q", PackDate(1960, 1, 1), "A");
  records[1062] = MakeUser(Text(36, 'R'), "r", PackDate(1960, 1, 1), "A");
  records[1063] = MakeUser("S", Text(255, 's'), PackDate(1960, 1, 1), "A");
  records[1064] = MakeUser("T", "t", PackDate(1960, 1, 1), "A");
  // Put off together: a block that reaches no further than the one after it but in its
  // real-name row (blanking what a wrapped real name left there), and one that reaches
  // further in its age row alone (age 104, where a 255-byte real name wrapped on). Nobody
  // of age after them in their reads.
  records[1080] = MakeUser("Z", Text(37, 'z'), PackDate(1960, 1, 1), "A");
  records[1081] = MakeUser("X", Text(34, 'x'), PackDate(1960, 1, 1), "A");
  records[1082] = MakeUser("Y", "", PackDate(1960, 1, 1), "A");
  records[1090] = MakeUser("S", Text(255, 's'), PackDate(1960, 1, 1), "A");
  records[1091] = MakeUser("O", "o", PackDate(1920, 1, 1), "A");
  records[1092] = MakeUser("N", "n", PackDate(1960, 1, 1), "A");
  for (uint32_t n : {1083u, 1084u, 1085u, 1086u, 1087u, 1088u, 1093u, 1094u, 1095u, 1096u, 1097u, 1098u, 1099u}) {
    records[n] = MakeUser("Young", "y", PackDate(2010, 1, 1), "");
  }
  // A wrapping real name, then three blocks put off together: the second one's age
  // (104) reaches a cell further than the third's, over the real name's text.
  records.push_back(MakeUser("S", Text(255, 's'), PackDate(1960, 1, 1), "A"));
  records.push_back(MakeUser("Q", "q", PackDate(1960, 1, 1), "A"));
  records.push_back(MakeUser("O", "o", PackDate(1920, 1, 1), "A"));
  records.push_back(MakeUser("N", "n", PackDate(1960, 1, 1), "A"));
  // At the end, in one read: a grant, a user with the flag, and one whose real name wraps
  // (the read's last block). The wrapping block's status row stands three rows lower:
  // the one before it must be painted, for its own status row.
  records.push_back(MakeUser("G", "g", PackDate(1960, 1, 1), ""));
  records.push_back(MakeUser("H", "h", PackDate(1960, 1, 1), "A"));
  records.push_back(MakeUser("W", Text(255, 'w'), PackDate(1960, 1, 1), "A"));
  return Board(records);
}

TEST(BlockPainting, EveryFrameAndTheEndAreWhatPaintingEveryBlockGives) {
  const std::vector<uint8_t> board = MixedBoard();
  for (const bool gaugeClock : {false, true})
    for (const bool share : {true, false})
      for (const long every : {1L, 2L, 3L, 7L, 40L, 1000000L}) {
        SCOPED_TRACE("a frame after every " + std::to_string(every) + " file operations" +
                     (share ? ", windows locked" : "") + (gaugeClock ? ", and where the gauge moved" : ""));
        const Painted eager = RunWith(board, every, true, share, 0, gaugeClock);
        const Painted lazy = RunWith(board, every, false, share, 0, gaugeClock);
        ASSERT_EQ(eager.exitCode, 0);
        ASSERT_EQ(lazy.exitCode, 0);
        EXPECT_EQ(lazy.users, eager.users);
        ASSERT_EQ(lazy.frames.size(), eager.frames.size());
        for (size_t i = 0; i < eager.frames.size(); ++i) {
          ASSERT_TRUE(lazy.frames[i] == eager.frames[i]) << "frame " << i;
        }
        EXPECT_TRUE(lazy.end == eager.end);
        // And painting was put off: far fewer changes reached the terminal, half or less;
        // two thirds or less where a frame is due after nearly every file operation, and so
        // after every grant (whose block is painted as it comes either way). (With the
        // windows locked, the terminal is told nothing while a window is worked on either
        // way.)
        if (!share && !gaugeClock) {
          const long most = every < 3 ? 4 : 3;  // sixths of the eager changes
          EXPECT_LT(lazy.changes * 6, eager.changes * most) << lazy.changes << " of " << eager.changes;
        }
      }
}

// Blocks one after another as the pass gives them, with no frame due, then painted: what
// painting each as it comes gives, cell for cell and the cursor, over a screen whose
// block rows hold text already. Names of every length (the user-name row wrapping from
// 36 bytes on 1000 and more), real names that wrap, ages of one to three digits and
// below zero, "Already has" and "Given" mixed, numbers crossing powers of ten.
TEST(BlockPainting, BlocksPutOffThenPaintedAreWhatPaintingEachGives) {
  std::mt19937 random(11);
  for (int trial = 0; trial < 5000; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    TestTerminal quiet, shown;
    quiet.frameDue = [] { return false; };
    Console lazy, eager;
    InitConsole(lazy, quiet);
    InitConsole(eager, shown);
    LookForFrame(lazy);  // as after a read: none due
    for (int i = 0; i < kVideoBytes; i += 2) {
      lazy.video[i] = eager.video[i] = static_cast<uint8_t>('!' + random() % 90);
      lazy.video[i + 1] = eager.video[i + 1] = static_cast<uint8_t>(random() % 256);
    }
    std::vector<UserRecord> records(1 + random() % 12);
    uint32_t number = std::vector<uint32_t>{1, 7, 95, 996, 9990, 99995}[random() % 6];
    for (UserRecord& record : records) {
      const bool longName = random() % 3 == 0, longReal = random() % 10 == 0;
      record = MakeUser(Text(longName ? 30 + random() % 7 : random() % 37, 'N'),
                        Text(longReal ? 35 + random() % 221 : random() % 35, 'r'), 0);
      const int16_t age = std::vector<int16_t>{18, 45, 99, 104, 5, 7, -3, 1000}[random() % 8];
      const bool had = random() % 4 != 0;
      number += 1 + random() % 3;
      SetCursor(lazy, 1, kUserBlockRow);
      SetColor(lazy, kBlack);
      if (had) {
        HadFlagBlock(lazy, 'A', record, number, age);
      } else {
        UserBlock(lazy, 'A', record, number, age, false);
      }
      GotoXY(eager, 1, kUserBlockRow);
      SetColor(eager, kBlack);
      ShowUserBlock(eager, 'A', record, number, age, had);
    }
    SettleDeferred(lazy);
    ASSERT_TRUE(lazy.video == eager.video);
    EXPECT_EQ(lazy.column, eager.column);
    EXPECT_EQ(lazy.row, eager.row);
  }
}

// A run that fails in the middle of the pass shows its report under the last block,
// which must be there, painted, as eager painting leaves it.
TEST(BlockPainting, AReportAfterAFailureComesUnderTheLastBlock) {
  const std::vector<uint8_t> board = MixedBoard();
  const long failAt = OperationNumber(board, "bits USER.LST", 40);
  ASSERT_GT(failAt, 0);
  for (const long every : {3L, 1000000L}) {
    const Painted eager = RunWith(board, every, true, false, failAt);
    const Painted lazy = RunWith(board, every, false, false, failAt);
    EXPECT_EQ(eager.exitCode, 29);
    EXPECT_EQ(lazy.exitCode, 29);
    EXPECT_TRUE(lazy.frames == eager.frames);
    EXPECT_TRUE(lazy.end == eager.end);
  }
}

}  // namespace
}  // namespace wendlo
