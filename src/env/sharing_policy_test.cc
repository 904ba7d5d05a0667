/*
 * Checks what the run does with and without SHARE, against a test DOS and a test terminal. One
 * test takes combinations of multitasker and SHARE answer through a whole run, one calls the
 * optional policy directly for its colours and the order of its events, and one reads the journal
 * of file operations to see that the chosen mode reaches the opens.
 */
#include "env/sharing_policy.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "testing/test_run.h"

namespace wendlo {
namespace {

std::vector<std::string> LinesAfterInitializing(const std::string& screen) {
  std::vector<std::string> lines;
  // 17 is the length of the text searched for, 15 characters and two newlines, so the split starts
  // on the line after the blank one.
  size_t start = screen.find("Initializing...\n\n") + 17;
  for (size_t end; (end = screen.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(screen.substr(start, end - start));
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

TEST(SharingPolicy, DecisionTable) {
  const std::string detected = "■ Share Detected!";
  const std::string missing = "■ Share Not Detected!";
  const struct {
    bool desqview, os2;
    uint8_t shareAl;
    std::vector<std::string> lines;  // before the log lines
    bool pause2000;
    uint8_t mode;
    int exitCode;
  } cases[] = {
      {false, false, 0xFF, {detected}, false, 0x42, 0},
      {false, false, 0x00, {missing, "■ Continuing without Share Support"}, true, 0x02, 0},
      {false, false, 0x01, {missing, "■ Continuing without Share Support"}, true, 0x02, 0},
      {true, false, 0xFF, {"■ DesqView 2.52 Detected", detected}, false, 0x42, 0},
      {false, true, 0xFF, {"■ OS/2 2.30 Detected", detected}, false, 0x42, 0},
      {true, false, 0x00,
       {"■ DesqView 2.52 Detected", missing, "■ Share MUST be loaded for this program to operate"},
       false, 0x02, 1},
      {false, true, 0x01,
       {"■ OS/2 2.30 Detected", missing, "■ Share MUST be loaded for this program to operate"},
       false, 0x02, 1},
      {true, true, 0x00,
       {"■ DesqView 2.52 Detected", "■ OS/2 2.30 Detected", missing,
        "■ Share MUST be loaded for this program to operate"},
       false, 0x02, 1},
  };
  for (const auto& c : cases) {
    TestRun t;
    t.dos.Bytes("USER.LST") = Board({MakeUser("SYSOP", "", 0)});
    // Minor 0x34 is 52, hence "2.52" in the expected line.
    if (c.desqview) t.dos.desqview = {0x00, 0x0234};
    // OS/2 shows as DOS major 20: 20 div 10 is 2, which with minor 30 gives "2.30".
    if (c.os2) t.dos.version = {20, 30};
    t.dos.shareAl = c.shareAl;
    const std::string label = std::to_string(c.desqview) + std::to_string(c.os2) + " share " +
                              std::to_string(c.shareAl);
    EXPECT_EQ(t.Run("A 18"), c.exitCode) << label;
    // In the stopped rows ShareRequired handed nothing back, so their 0x02 is the default mode and
    // not a choice.
    EXPECT_EQ(t.run.sharing.FileOpenMode, c.mode) << label;
    EXPECT_EQ(t.run.sharing.LockRecords, c.mode == 0x42) << label;
    const std::string screen = t.terminal.screens.empty() ? ScreenText(t.console)
                                                          : t.terminal.screens[0];
    auto lines = LinesAfterInitializing(screen);
    // Cuts off the log lines that follow. A screen with fewer lines than the row lists stays
    // short, and so fails the comparison.
    lines.resize(std::min(lines.size(), c.lines.size()));
    EXPECT_EQ(lines, c.lines) << label;
    const bool paused = std::count(t.terminal.pauses.begin(), t.terminal.pauses.end(), 2000) == 1;
    EXPECT_EQ(paused, c.pause2000) << label;
    const bool warned = c.shareAl != 0xFF;
    EXPECT_EQ(t.terminal.bells, warned ? 2 : 0) << label;
    if (c.exitCode == 1) {
      // Stopped before any file was touched: not even a log.
      EXPECT_TRUE(t.faults.journal.empty()) << label;
      EXPECT_FALSE(t.dos.Exists("WENDLO.LOG")) << label;
      // The alert ends with an empty line.
      EXPECT_EQ(t.console.row, static_cast<int>(5 + c.lines.size() + 2)) << label;
    } else {
      EXPECT_TRUE(t.dos.Exists("WENDLO.LOG")) << label;
    }
  }
}

TEST(SharingPolicy, WarningLinesColoursAndBells) {
  TestTerminal terminal;
  TestDos dos;
  dos.shareAl = 0;
  Console con;
  InitConsole(con, terminal);
  const FileSharing sharing = ShareOptional(con, dos);
  EXPECT_EQ(CellAttr(con, 1, 1), 12);  // red bullet
  EXPECT_EQ(CellAttr(con, 3, 1), 7);
  EXPECT_EQ(CellAttr(con, 1, 2), 12);
  // The pause has to come last: both warning lines are written by then, so the operator has the
  // 2000 ms to read them.
  EXPECT_EQ(terminal.events, (std::vector<std::string>{"bell", "bell", "pause 2000"}));
  EXPECT_EQ(con.foreground, 7);
  EXPECT_EQ(sharing.FileOpenMode, 0x02);
  EXPECT_FALSE(sharing.LockRecords);
}

TEST(SharingPolicy, EveryRecordFileOpenAsksForTheMode) {
  for (const uint8_t shareAl : {0xFF, 0x00}) {
    TestRun t;
    t.dos.Bytes("USER.LST") = Board({MakeUser("SYSOP", "", 0)});
    t.dos.shareAl = shareAl;
    ASSERT_EQ(t.Run("A 18"), 0);
    // The journal gives modes in decimal: 66 is 0x42, 2 is 0x02.
    const std::string mode = shareAl == 0xFF ? "66" : "2";
    std::vector<std::string> opens;
    for (const auto& op : t.faults.journal) {
      // Matching the start of the entry also takes in "openappend" and "createnew".
      if (op.rfind("open", 0) == 0 || op.rfind("create", 0) == 0) opens.push_back(op);
    }
    // The first open of the log finds no file, so it is created and then opened for appending.
    // That append asks for mode 2 with SHARE or without; the other opens follow the policy.
    std::vector<std::string> expected{"open WENDLO.LOG " + mode, "createnew WENDLO.LOG",
                                      "openappend WENDLO.LOG 2", "open USER.LST " + mode,
                                      "open USER.LST " + mode};
    // Shared, the handle that keeps other runs out comes first; without SHARE there is none.
    if (shareAl == 0xFF) expected.insert(expected.begin(), "open USER.LST 66");
    EXPECT_EQ(opens, expected);
  }
}

}  // namespace
}  // namespace wendlo
