/*
 * Tests the console's cells, cursor and text output against a test terminal that counts bells and
 * keeps cleared screens, then the glyph table by itself. Positions count from 1, while offsets
 * into RowBytes count from 0.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include "platform/cp437.h"
#include "testing/test_platform.h"

namespace wendlo {
namespace {

struct ConsoleTest : ::testing::Test {
  TestTerminal terminal;
  Console con;
  void SetUp() override { InitConsole(con, terminal); }
};

TEST_F(ConsoleTest, ColumnEightyWrapsAndRowTwentyFiveScrolls) {
  // The 'a' fills column 79 in the direct run; the 'b' in column 80 goes through PutCell, which
  // wraps the cursor to row 4.
  GotoXY(con, 79, 3);
  SetColor(con, 14);
  WriteText(con, "ab");
  EXPECT_EQ(con.column, 1);
  EXPECT_EQ(con.row, 4);
  EXPECT_EQ(CellChar(con, 80, 3), 'b');
  EXPECT_EQ(CellAttr(con, 80, 3), 0x0E);

  GotoXY(con, 1, 25);
  // The text ends well before column 80, so EndLine causes the only scroll here.
  WriteText(con, "bottom");
  EndLine(con);
  EXPECT_EQ(con.row, 25);
  EXPECT_EQ(CellChar(con, 1, 24), 'b');
  EXPECT_EQ(CellChar(con, 80, 2), 'b');  // row 3 moved up to row 2
  EXPECT_EQ(CellChar(con, 1, 25), ' ');

  GotoXY(con, 80, 25);
  WriteChar(con, 'z');  // the last cell scrolls too
  EXPECT_EQ(CellChar(con, 80, 24), 'z');
  EXPECT_EQ(con.row, 25);
  EXPECT_EQ(con.column, 1);
}

TEST_F(ConsoleTest, BellShowsNothingAndTextNeverRings) {
  GotoXY(con, 5, 5);
  WriteChar(con, 7);
  EXPECT_EQ(terminal.bells, 1);
  EXPECT_EQ(con.column, 5);
  EXPECT_EQ(CellChar(con, 5, 5), ' ');
  WriteText(con, "\x07\x0D\x0A\x1B");  // bytes from a record are glyphs
  EXPECT_EQ(terminal.bells, 1);
  EXPECT_EQ(RowBytes(con, 5).substr(4, 4), "\x07\x0D\x0A\x1B");
  EXPECT_EQ(con.column, 9);
}

TEST_F(ConsoleTest, ClearFillsWithTheCurrentColoursAndKeepsTheOldScreen) {
  WriteText(con, "hello");
  SetColor(con, 7);
  SetBackground(con, 1);
  ClearScreen(con);
  // Background 1 in the high four bits and foreground 7 in the low ones make 0x17.
  EXPECT_EQ(CellAttr(con, 40, 12), 0x17);
  EXPECT_EQ(con.column, 1);
  EXPECT_EQ(con.row, 1);
  // ASSERT ends the test here if nothing was kept, before the element is read.
  ASSERT_EQ(terminal.screens.size(), 1u);
  EXPECT_EQ(terminal.screens[0].substr(0, 6), "hello\n");
  ClearScreen(con);  // a blank screen is not kept
  EXPECT_EQ(terminal.screens.size(), 1u);
}

TEST_F(ConsoleTest, ScreenTextIsTwentyFiveLinesOfGlyphs) {
  // Seven bytes from column 3 leave the cursor at column 10, where the number below starts, at
  // offset 9 of the row.
  GotoXY(con, 3, 2);
  WriteText(con, "\xFE \xC4\x01\x7F  ");
  const std::string text = ScreenText(con);
  // Row 1 is empty, row 2 loses its trailing blanks but keeps the leading ones, and 23 empty rows
  // follow.
  EXPECT_EQ(text, "\n  ■ ─☺⌂\n" + std::string(23, '\n'));
  WriteNumber(con, -123);
  EXPECT_EQ(RowBytes(con, 2).substr(9, 4), "-123");
}

TEST(Cp437, EveryByteHasAPrintableGlyph) {
  // An int, since a uint8_t would wrap at 255 and the loop would not end.
  for (int b = 1; b < 256; ++b) {
    const char32_t g = Cp437Glyph(static_cast<uint8_t>(b));
    // No control character: neither C0 and DEL nor C1 (U+0080 to U+009F).
    EXPECT_TRUE((g >= 0x20 && g < 0x7F) || g >= 0xA0) << b;
  }
  EXPECT_EQ(Cp437Utf8(0xFE), "■");
  EXPECT_EQ(Cp437Utf8(0xFA), "·");
  EXPECT_EQ(Cp437Utf8(0xDB), "█");
}

}  // namespace
}  // namespace wendlo
