/*
 * Checks the version text, then the probes together with their status lines, against a test DOS
 * whose answers each case sets. The probe test detects first, then shows both lines on a fresh
 * console and compares the screen.
 */
#include "env/multitasker.h"

#include <gtest/gtest.h>

#include "platform/console.h"
#include "testing/test_platform.h"

namespace wendlo {
namespace {

// A minor above 99 carries into the major: 25 and 255 make 2755 hundredths, so 27.55.
TEST(VersionText, MinorHundredthsAddedToMajor) {
  const struct {
    uint8_t major, minor;
    const char* text;
  } cases[] = {{2, 52, "2.52"}, {2, 5, "2.05"},     {2, 150, "3.50"},  {2, 30, "2.30"},
               {1, 0, "1.00"},  {0, 0, "0.00"},     {10, 0, "10.00"},  {25, 255, "27.55"},
               {255, 255, "257.55"}};
  for (const auto& c : cases) EXPECT_EQ(VersionText(c.major, c.minor), c.text);
}

// The two findings are independent, so the last case has both. Its BX of 0x0296 is 2 and 150,
// shown as 3.50.
TEST(Multitasker, ProbesFromTheDosAnswers) {
  const struct {
    uint8_t al;
    uint16_t bx;
    uint8_t major, minor;
    bool desqview, os2;
    const char* lines;
  } cases[] = {
      {0xFF, 0x0234, 5, 0, false, false, ""},
      {0xFF, 0x0234, 7, 99, false, false, ""},
      {0xFF, 0, 9, 0, false, false, ""},
      {0xFF, 0, 10, 0, false, true, "■ OS/2 1.00 Detected\n"},
      {0xFF, 0, 20, 30, false, true, "■ OS/2 2.30 Detected\n"},
      {0xFF, 0, 30, 0, false, true, "■ OS/2 3.00 Detected\n"},
      {0x00, 0x0234, 5, 0, true, false, "■ DesqView 2.52 Detected\n"},
      {0x00, 0x0000, 5, 0, true, false, "■ DesqView 0.00 Detected\n"},
      {0x01, 0x0296, 20, 30, true, true, "■ DesqView 3.50 Detected\n■ OS/2 2.30 Detected\n"},
  };
  for (const auto& c : cases) {
    TestDos dos;
    dos.desqview = {c.al, c.bx};
    dos.version = {c.major, c.minor};
    MultitaskerProbes probes;
    InitMultitaskerFlags(dos, probes);
    EXPECT_EQ(probes.flags.DesqviewPresent, c.desqview);
    EXPECT_EQ(probes.flags.Os2Present, c.os2);
    // With AL at 0xFF the BX answer must not reach the version: the first two cases answer 0x0234
    // and expect 0.
    EXPECT_EQ(probes.DesqviewVersion, c.desqview ? c.bx : 0);
    TestTerminal terminal;
    Console con;
    InitConsole(con, terminal);
    ShowDesqviewLine(con, probes);
    ShowOs2Line(con, dos, probes);
    std::string screen = ScreenText(con);
    // Drops the empty rows at the end. On a blank screen find_last_not_of gives npos, and npos + 1
    // is 0, so everything is erased.
    screen.erase(screen.find_last_not_of('\n') + 1);
    if (!screen.empty()) screen += '\n';
    EXPECT_EQ(screen, c.lines) << int(c.al) << ' ' << int(c.major);
    if (*c.lines != '\0') {
      // The bullet in column 1 is light cyan, the text from column 3 light grey.
      EXPECT_EQ(CellAttr(con, 1, 1), 11);
      EXPECT_EQ(CellAttr(con, 3, 1), 7);
    }
  }
}

}  // namespace
}  // namespace wendlo
