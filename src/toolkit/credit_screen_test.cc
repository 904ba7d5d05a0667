/*
 * Checks the closing panel from its text source to the cells on a console. The text is parsed into
 * rows and encoded, and the result is compared byte for byte with the stored image; the screen is
 * then painted from that image and compared with the same parsed rows. Whole runs show when the
 * panel appears, and small panels made up here try the parser and the encoder, whose output goes
 * back through the decoder.
 */
#include "toolkit/credit_screen.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "crunch.h"
#include "platform/console.h"
#include "board/version.h"
#include "testing/test_platform.h"
#include "testing/test_run.h"
#include "toolkit/crunched_image.h"

namespace wendlo {
namespace {

// Opened as binary so that the parser gets the file's bytes and line ends unchanged; a file that
// does not open gives an empty string, not an error.
std::string PanelSource() {
  std::ifstream in(WENDLO_SOURCE_DIR "/src/toolkit/credit_panel.txt", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(CreditImage, IsThePanelSourceEncoded) {
  std::string error;
  const auto rows = crunch::ParsePanel(PanelSource(), error);
  ASSERT_TRUE(rows) << error;
  const auto image = crunch::EncodePanel(*rows);
  // Has to stop the test on a mismatch: the comparison below is bounded by the new image alone and
  // would read past CreditImage if that were longer.
  ASSERT_EQ(image.size(), CreditImageLength)
      << "credit_image.cc is stale: build the credit_image target";
  EXPECT_TRUE(std::equal(image.begin(), image.end(), CreditImage));
  EXPECT_EQ(CreditImage[CreditImageLength - 1], 24);
  EXPECT_EQ(CreditImage[CreditImageLength - 2], 24);
}

TEST(CreditScreen, ShowsThePanelCellForCell) {
  TestTerminal terminal;
  Console con;
  InitConsole(con, terminal);
  // Text and a colour left behind, so that the checks below fail unless the screen is cleared and
  // the colours are set anew.
  WriteText(con, "left over from the pass");
  SetColor(con, 0);
  ShowCreditScreen(con);

  std::string error;
  const auto rows = *crunch::ParsePanel(PanelSource(), error);
  ASSERT_EQ(rows.size(), 21u);
  bool anyBlock = false;
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      // The row is tested first, so rows is not indexed past its 21 entries; columns past the end
      // of a short row take the default cell too.
      const bool inPanel = r <= 21 && static_cast<size_t>(c) <= rows[r - 1].size();
      const crunch::PanelCell cell = inPanel ? rows[r - 1][c - 1] : crunch::PanelCell{};
      if (cell.blank) {
        EXPECT_EQ(CellChar(con, c, r), ' ') << c << ',' << r;
        // A space shows no foreground, so inside the panel only the background half of the
        // attribute is held to black; below it the whole attribute must be 0x07.
        EXPECT_EQ(CellAttr(con, c, r) & 0xF0, 0) << c << ',' << r;
        if (r >= 22) {
          EXPECT_EQ(CellAttr(con, c, r), 0x07) << c << ',' << r;
        }
      } else {
        EXPECT_EQ(CellChar(con, c, r), cell.ch) << c << ',' << r;
        EXPECT_EQ(CellAttr(con, c, r), cell.colour) << c << ',' << r;
        // 219 to 223 are the block characters of code page 437; a panel without one would pass the
        // cell comparison but fail the check after the loop.
        anyBlock |= cell.ch >= 219 && cell.ch <= 223;
      }
    }
  }
  EXPECT_TRUE(anyBlock);
  EXPECT_EQ(con.column, 1);
  EXPECT_EQ(con.row, 23);
  EXPECT_EQ(con.foreground, 7);
  EXPECT_EQ(con.background, 0);
  EXPECT_EQ(terminal.pauses, (std::vector<int>{1000}));
  EXPECT_EQ(terminal.screens.size(), 1u);  // the screen before it, shown before the clear
  EXPECT_NE(ScreenText(con).find("Ostrivane - Version " WENDLO_VERSION), std::string::npos);
  EXPECT_NE(ScreenText(con).find("by Dravelin"), std::string::npos);
}

TEST(CreditScreen, EndsACompleteRunOnly) {
  TestRun complete;
  complete.dos.Bytes("USER.LST") = Board({MakeUser("SYSOP", "", 0)});
  ASSERT_EQ(complete.Run("A 18"), 0);
  EXPECT_NE(ScreenText(complete.console).find("Every user of age"), std::string::npos);
  EXPECT_EQ(complete.terminal.pauses.back(), 1000);
  EXPECT_EQ(complete.console.row, 23);
  EXPECT_EQ(complete.console.foreground, 7);
  TestRun stopped;
  ASSERT_EQ(stopped.Run("A 18"), 1);  // no USER.LST
  EXPECT_EQ(ScreenText(stopped.console).find("Every user of age"), std::string::npos);
}

TEST(PanelSource, ErrorsAreNamed) {
  std::string error;
  EXPECT_FALSE(crunch::ParsePanel("|ab\n", error));
  EXPECT_EQ(error, "the last character line has no colours");
  EXPECT_FALSE(crunch::ParsePanel("|ab\n:7\n", error));
  EXPECT_EQ(error, "line 2: no colour for column 2");
  EXPECT_FALSE(crunch::ParsePanel("|\xE2\x82\xAC\n:7\n", error));  // the euro sign
  EXPECT_EQ(error, "line 1: a character outside code page 437");
  // The colours are hex digits, so C is 12. The two spaces at the end of the row are dropped,
  // which leaves three cells of the five typed.
  const auto rows = crunch::ParsePanel("# a comment\n|█ x  \n:C.A\n", error);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->front().size(), 3u);
  EXPECT_EQ(rows->front()[0].ch, 219);
  EXPECT_EQ(rows->front()[0].colour, 12);
  EXPECT_TRUE(rows->front()[1].blank);
}

TEST(PanelSource, EncodingRoundTrips) {
  // Runs, long runs, low characters and colour changes come back cell for cell.
  std::vector<crunch::PanelRow> rows(3);
  for (int i = 0; i < 80; ++i) rows[0].push_back({static_cast<uint8_t>(i < 60 ? 219 : 220), 9, false});
  // Character 3 written bare would be read as a foreground code, so it has to be stored as a run
  // of one: 26 0 3.
  rows[1] = {{' ', 7, true}, {' ', 7, true}, {3, 14, false}, {'a', 14, false}, {'a', 13, false}};
  const auto image = crunch::EncodePanel(rows);
  std::array<uint8_t, 4000> screen{};
  DecodeCrunchedImage(image.data(), screen, static_cast<uint16_t>(image.size()));
  for (int r = 0; r < 3; ++r) {
    for (size_t c = 0; c < rows[r].size(); ++c) {
      const auto& cell = rows[r][c];
      const size_t at = (r * 80 + c) * 2;
      EXPECT_EQ(screen[at], cell.ch) << r << ',' << c;
      // A blank's colour is not compared, as the encoder may leave out a colour change that would
      // not be seen.
      if (!cell.blank) {
        EXPECT_EQ(screen[at + 1], cell.colour) << r << ',' << c;
      }
    }
  }
  EXPECT_LT(image.size(), 30u);  // runs, not 85 literals
}

}  // namespace
}  // namespace wendlo
