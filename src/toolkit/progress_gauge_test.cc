/*
 * Drives the gauge on a console backed by a test terminal and checks it by the cells each call
 * leaves different. The fixture keeps one gauge and one screen for a whole test, so each call
 * builds on the marks already there, and position 1 under a new count starts the scale again. Two
 * tests run the whole program over a small user file instead and read the row the pass leaves. The
 * last one runs a second gauge, stripped of its due position before every call, beside the normal
 * one and compares both.
 */
#include "toolkit/progress_gauge.h"

#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/cp437.h"
#include "testing/test_platform.h"
#include "testing/test_run.h"

namespace wendlo {
namespace {

struct Written {
  int column, row;
  uint8_t ch, attr;
  bool operator==(const Written&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Written& w) {
  return os << "(" << w.column << "," << w.row << " '" << int(w.ch) << "' " << int(w.attr) << ")";
}

struct GaugeTest : ::testing::Test {
  TestTerminal terminal;
  Console con;
  ProgressGauge gauge;
  void SetUp() override {
    InitConsole(con, terminal);
    // Cells the gauge never writes are poisoned, so a stray write shows.
    for (int i = 0; i < kVideoBytes; i += 2) con.video[i] = 'x';
  }

  // The cells a call changes.
  std::vector<Written> Call(uint32_t position, uint32_t count) {
    // The screen is copied first and compared afterwards, so a cell rewritten with the same
    // character and colour does not count as changed.
    const auto before = con.video;
    // A colour other than 0, so the check below shows that the call itself set it to 0, even when
    // it returns at the comparison with the due position.
    SetColor(con, 5);
    // The count goes in first: a new one resets the due position to 0, without which ShowProgress
    // could compare with a position worked out for the old count.
    CountProgress(gauge, count);
    ShowProgress(con, gauge, 20, position);
    EXPECT_EQ(con.foreground, 0) << position << "/" << count;
    std::vector<Written> changed;
    for (int cell = 0; cell < kVideoBytes / 2; ++cell) {
      if (before[cell * 2] != con.video[cell * 2] || before[cell * 2 + 1] != con.video[cell * 2 + 1]) {
        // Cells run row by row, 80 to a row, while the console counts from 1: cell 1614 is column
        // 15, row 21.
        changed.push_back({cell % 80 + 1, cell / 80 + 1, con.video[cell * 2], con.video[cell * 2 + 1]});
      }
    }
    return changed;
  }

  std::string Scale() const { return RowBytes(con, 21).substr(12, 53); }
};

std::string Cp437(const std::string& utf8Pattern) {
  // The box's characters from their look.
  std::string out;
  for (size_t i = 0; i < utf8Pattern.size();) {
    const std::string_view rest(utf8Pattern.data() + i, utf8Pattern.size() - i);
    bool found = false;
    for (int b = 0; b < 256 && !found; ++b) {
      const auto glyph = Cp437Utf8(static_cast<uint8_t>(b));
      if (b != 0 && rest.substr(0, glyph.size()) == glyph) {
        out += static_cast<char>(b);
        i += glyph.size();
        found = true;
      }
    }
    if (!found) out += utf8Pattern[i++];
  }
  return out;
}

TEST_F(GaugeTest, DrawsTheBoxOnTheFirstCall) {
  const auto changed = Call(1, 11);
  EXPECT_EQ(RowBytes(con, 20).substr(12, 53),
            Cp437("┌─────────────────── % Complete ────────────────────┐"));
  EXPECT_EQ(Scale(), Cp437("│■────│────│────│────│────│────│────│────│────│────││"));
  EXPECT_EQ(RowBytes(con, 22).substr(12, 53),
            Cp437("└───────────────────────────────────────────────────┘"));
  EXPECT_EQ(changed.size(), 53u * 3);
  for (int c = 13; c <= 65; ++c) {
    // The caption's 11 characters fill columns 34 to 44, after the corner in 13, the rule to 32
    // and a space in 33 that keeps the frame's colour.
    const uint8_t top = c >= 34 && c <= 44 ? 14 : 9;
    EXPECT_EQ(CellAttr(con, c, 20), top) << c;
    EXPECT_EQ(CellAttr(con, c, 21), c == 13 || c == 65 ? 9 : c == 14 ? 13 : 8) << c;
    EXPECT_EQ(CellAttr(con, c, 22), 9) << c;
  }
  EXPECT_EQ(con.column, 15);
  EXPECT_EQ(con.row, 21);
  EXPECT_EQ(gauge.GaugePercent, 0);
  EXPECT_EQ(RowBytes(con, 23), std::string(80, 'x'));
}

TEST_F(GaugeTest, ElevenRecordsStepByStep) {
  const struct {
    uint32_t position;
    uint8_t percentAfter;
    int column;  // 0: nothing written
    uint8_t mark;
  } steps[] = {
      {2, 2, 15, 0xFA},  {3, 4, 16, 0xFA},  {4, 6, 17, 0xFA},  {5, 8, 18, 0xFA},
      {6, 10, 19, 0xFE}, {7, 12, 20, 0xFA}, {8, 14, 21, 0xFA}, {9, 16, 22, 0xFA},
      {10, 16, 23, 0xFE},  // finishing: 10 = 11 - 1
      {11, 18, 23, 0xFA},  // 100 %, over the finishing mark
  };
  gauge.GaugePercent = 40;  // the first call resets it
  Call(1, 11);
  // Each read is worth about 9 %, but a call adds one mark of 2 %, so the gauge lags: at position
  // 6 the true figure is 55 % and the gauge stands at 10.
  for (const auto& s : steps) {
    const auto changed = Call(s.position, 11);
    EXPECT_EQ(gauge.GaugePercent, s.percentAfter) << s.position;
    EXPECT_EQ(changed, (std::vector<Written>{{s.column, 21, s.mark, 13}})) << s.position;
    if (s.position == 10) {
      EXPECT_EQ(con.column, 1);
      EXPECT_EQ(con.row, 23);
    } else {
      EXPECT_EQ(con.column, s.column + 1);
      EXPECT_EQ(con.row, 21);
    }
  }
  EXPECT_EQ(Scale(), Cp437("│■····■····│────│────│────│────│────│────│────│────││"));
  for (int c = 14; c <= 23; ++c) EXPECT_EQ(CellAttr(con, c, 21), 13) << c;
  EXPECT_EQ(CellAttr(con, 24, 21), 8);
  EXPECT_EQ(CellAttr(con, 65, 21), 9);
}

TEST_F(GaugeTest, SmallFiles) {
  // 2 records: the drawing call, then 100 % marks 2 % only; no finishing case.
  Call(1, 2);
  // Position 1 is also Count - 1 here, but MoveProgress tests for the first position before the
  // finishing one, so that call drew the box.
  EXPECT_EQ(Call(2, 2), (std::vector<Written>{{15, 21, 0xFA, 13}}));
  // 3 records: finishing at 2, then 100 % writes · over it.
  Call(1, 3);
  EXPECT_EQ(Call(2, 3), (std::vector<Written>{{15, 21, 0xFE, 13}}));
  EXPECT_EQ(con.row, 23);
  EXPECT_EQ(Call(3, 3), (std::vector<Written>{{15, 21, 0xFA, 13}}));
  EXPECT_EQ(gauge.GaugePercent, 2);
}

TEST_F(GaugeTest, OnlyALeadOfMoreThanTwoDrawsAMark) {
  Call(1, 200);
  const int columnBefore = con.column, rowBefore = con.row;
  // The first mark is due at (200 * 5 + 199) / 200 = 5, so position 4 returns at the comparison
  // and leaves the cursor alone.
  EXPECT_TRUE(Call(4, 200).empty());  // 2 %: a lead of exactly 2
  EXPECT_EQ(con.column, columnBefore);
  EXPECT_EQ(con.row, rowBefore);
  EXPECT_EQ(Call(5, 200).size(), 1u);  // 2.5 % rounds to 3 %
  EXPECT_EQ(gauge.GaugePercent, 2);
  EXPECT_EQ(Call(199, 200), (std::vector<Written>{{16, 21, 0xFE, 13}}));  // finishing
  EXPECT_EQ(Call(200, 200), (std::vector<Written>{{16, 21, 0xFA, 13}}));
  EXPECT_EQ(gauge.GaugePercent, 4);
}

TEST_F(GaugeTest, AJumpFromNoneToAllDrawsOneMark) {
  Call(1, 1000);
  EXPECT_EQ(Call(1000, 1000), (std::vector<Written>{{15, 21, 0xFA, 13}}));
  EXPECT_EQ(gauge.GaugePercent, 2);
}

TEST_F(GaugeTest, TheHundredPercentTickFromOneHundredThirtyFourRecords) {
  // Only the finishing mark can reach column 64, and only if the gauge stands at 98 by then. Of
  // 134 records, position 132 rounds to 99 %, which beats 96 + 2. Of 133, position 131 rounds to
  // 98 %, so the finishing mark lands in column 63 and the last call puts a dot over it.
  for (const uint32_t count : {133u, 134u}) {
    for (uint32_t p = 1; p <= count; ++p) Call(p, count);
    EXPECT_EQ(CellChar(con, 63, 21), 0xFA) << count;
    EXPECT_EQ(CellChar(con, 64, 21), count == 133 ? 0xB3 : 0xFE) << count;
    EXPECT_EQ(CellAttr(con, 64, 21), count == 133 ? 8 : 13) << count;
  }
}

TEST_F(GaugeTest, BigFilesKeepTheirTrueProgress) {
  // Cut to 16 bits, position 65537 would be 1 again and draw the box anew.
  constexpr uint32_t count = 70000;
  Call(1, count);
  con.video[((20 - 1) * 80 + 12) * 2] = 'F';  // a redrawn frame would cover this
  for (uint32_t p = 2; p <= count; ++p) ShowProgress(con, gauge, 20, p);
  EXPECT_EQ(CellChar(con, 13, 20), 'F');
  EXPECT_EQ(Scale(), Cp437("│■····■····■····■····■····■····■····■····■····■····■│"));
}

TEST_F(GaugeTest, AFileThatShrankNeverMarksOutsideTheScale) {
  Call(1, 10);
  for (uint32_t p = 2; p <= 60; ++p) {
    // From position 6 the count is 3, so each call reads as 100 % and adds one mark until the
    // gauge stands at 98 at position 50; after that 100 is no longer more than 98 + 2.
    for (const auto& w : Call(p, p <= 5 ? 10 : 3)) {
      EXPECT_EQ(w.row, 21);
      EXPECT_GE(w.column, 14);
      EXPECT_LE(w.column, 64);
    }
  }
}

TEST(GaugeInThePass, DrawnAfterRecordZeroAndAdvancedAfterEveryRead) {
  TestRun t;
  std::vector<UserRecord> records = {MakeUser("SYSOP", "", 0)};
  for (int i = 1; i < 11; ++i) records.push_back(MakeUser("USER", "", PackDate(2020, 1, 1)));
  t.dos.Bytes("USER.LST") = Board(records);
  ASSERT_EQ(t.Run("A 18"), 0);
  EXPECT_EQ(RowBytes(t.Pass(), 21).substr(12, 53),
            Cp437("│■····■····│────│────│────│────│────│────│────│────││"));
  EXPECT_EQ(t.Row(10), "");  // nobody of age
}

TEST(GaugeInThePass, RecordZeroOnlyDrawsTheFrameAtOneOfOne) {
  TestRun t;
  t.dos.Bytes("USER.LST") = Board({MakeUser("SYSOP", "", 0)});
  ASSERT_EQ(t.Run("A 18"), 0);
  EXPECT_EQ(RowBytes(t.Pass(), 21).substr(12, 53),
            Cp437("│■────│────│────│────│────│────│────│────│────│────││"));
}

}  // namespace

// A call between marks only compares with the position the next mark is due at: called
// for every position, the gauge changes the same cells, cursor and percentage as one
// that works every call out afresh, whatever the count (and a count that grows).
TEST_F(GaugeTest, TheDuePositionIsExactlyWhereTheNextMarkComes) {
  TestTerminal otherTerminal;
  Console other;
  InitConsole(other, otherTerminal);
  other.video = con.video;
  ProgressGauge fresh;
  const auto both = [&](uint32_t position, uint32_t count) {
    CountProgress(gauge, count);
    ShowProgress(con, gauge, 20, position);
    fresh.dueAt = 0;  // nothing known: every call is worked out
    CountProgress(fresh, count);
    ShowProgress(other, fresh, 20, position);
    ASSERT_EQ(con.video, other.video) << position << "/" << count;
    ASSERT_EQ(gauge.GaugePercent, fresh.GaugePercent) << position << "/" << count;
    ASSERT_EQ(con.column, other.column) << position << "/" << count;
    ASSERT_EQ(con.row, other.row) << position << "/" << count;
  };
  // At 200 the first due position is exact, 1000 / 200 = 5; at 201 it is 1005 / 200, rounded up to
  // 6, since position 5 still rounds to 2 %.
  for (const uint32_t count : {2u, 3u, 11u, 49u, 50u, 51u, 133u, 199u, 200u, 201u, 1001u, 65537u}) {
    for (uint32_t p = 1; p <= count; ++p) both(p, count);
  }
  // The count grows while the pass goes on.
  for (uint32_t p = 1; p <= 3000; ++p) both(p, 1000 + p / 2);
  // Near the top of the range: no overflow in the due position.
  const uint32_t huge = UINT32_MAX - 3;
  both(1, huge);
  for (uint32_t p = huge / 200 * 3 - 5; p < huge / 200 * 3 + 5; ++p) both(p, huge);
  // Ends when p wraps from UINT32_MAX to 0, after seven calls, the last three of them past the
  // count.
  for (uint32_t p = huge - 3; p != 0; ++p) both(p, huge);
}

}  // namespace wendlo
