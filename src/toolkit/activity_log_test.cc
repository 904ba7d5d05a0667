#include "toolkit/activity_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "board/version.h"
#include "testing/test_run.h"
#include "toolkit/log_format.h"

namespace wendlo {
namespace {

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(ActivityLog, TwoRunsByteForByte) {
  // 7 March 1996: a complete run that creates the log and gives one user the flag.
  const auto board = Board({MakeUser("SYSOP", "", PackDate(1950, 1, 1)),
                            MakeUser("KID ONE", "", PackDate(1990, 1, 1)),
                            MakeUser("KID TWO", "", PackDate(1985, 5, 1)),
                            MakeUser("KID THREE", "", PackDate(1980, 3, 8)),
                            MakeUser("SAMPLE USER", "", PackDate(1977, 3, 7))});
  TestRun first;
  first.dos.Bytes("USER.LST") = board;
  first.dos.dateSource = [] { return DosDate{1996, 3, 7}; };
  first.dos.times = {{21, 4, 5}, {21, 4, 7}, {21, 4, 7}, {21, 4, 8}, {21, 4, 9}};
  ASSERT_EQ(first.Run("A 18"), 0);

  // The next morning, started with a single argument.
  TestRun second;
  second.dos.files = first.dos.files;
  second.dos.dates = {{1996, 3, 8}};
  second.dos.times = {{6, 30, 0}};
  ASSERT_EQ(second.Run("A"), 1);

  const std::string expected =
      " \r\n"
      "\xFE\xFE\xFE Wendlo - Version " WENDLO_VERSION " - Log File\r\n"
      " \r\n"
      "03/07/1996 - 21:04:05 - Wendlo - Version " WENDLO_VERSION " - Started!\r\n"
      "03/07/1996 - 21:04:07 - AR Flag  : A\r\n"
      "03/07/1996 - 21:04:07 - Age Req'd: 18\r\n"
      "03/07/1996 - 21:04:08 - SAMPLE USER #4 - Age: 19 * Given 'A' AR Flag\r\n"
      "03/07/1996 - 21:04:09 - Wendlo - Version " WENDLO_VERSION " - Finished!\r\n"
      " \r\n"
      "03/08/1996 - 06:30:00 - Wendlo - Version " WENDLO_VERSION " - Started!\r\n"
      "03/08/1996 - 06:30:00 - Invalid Command Line Options\r\n"
      "03/08/1996 - 06:30:00 - Wendlo - Version " WENDLO_VERSION " - Halted!\r\n";
  EXPECT_EQ(Text(second.dos.Bytes("WENDLO.LOG")), expected);
  // The first screen shows the log being created, then opened; the second only opened.
  EXPECT_NE(first.terminal.screens[0].find("■ Creating Log File\n■ Opening Log File\n"),
            std::string::npos);
  EXPECT_EQ(ScreenText(second.console).find("Creating Log File"), std::string::npos);
  EXPECT_EQ(first.dos.openHandles(), 0u);
  EXPECT_EQ(second.dos.openHandles(), 0u);
}

TEST(ActivityLog, EveryOrderlyStopLeavesItsReason) {
  const struct {
    bool userFile;
    const char* tail;
    const char* reason;
  } cases[] = {
      {true, "", "Invalid Command Line Options"},
      {true, "# 18", "Invalid Command Line Options"},
      {true, "A 0", "Invalid Command Line Options"},
      {false, "A 18", "USER.LST Not Found!"},
  };
  for (const auto& c : cases) {
    TestRun t;
    if (c.userFile) t.dos.Bytes("USER.LST") = Board({MakeUser("SYSOP", "", 0)});
    t.dos.Bytes("WENDLO.LOG") = Bytes("earlier\r\n");
    EXPECT_EQ(t.Run(c.tail), 1);
    EXPECT_EQ(Text(t.dos.Bytes("WENDLO.LOG")),
              "earlier\r\n \r\n"
              "03/15/2024 - 12:00:00 - Wendlo - Version " WENDLO_VERSION " - Started!\r\n"
              "03/15/2024 - 12:00:00 - " + std::string(c.reason) + "\r\n"
              "03/15/2024 - 12:00:00 - Wendlo - Version " WENDLO_VERSION " - Halted!\r\n")
        << c.tail;
    EXPECT_EQ(t.dos.openHandles(), 0u);
  }
}

// A mark among the last 128 bytes with nothing but marks and NUL padding after it (as an
// editor leaves it) is cut away; one with text after it (a line another program
// appended) stays with every byte, and the run's lines start on a new line after it.
TEST(ActivityLog, AnEndOfFileMarkIsCutAwayOnlyWhenNothingButPaddingFollows) {
  const std::string early = "old line\x1A more\r\n";
  const std::string line = "01/05/2026 - 01:00:00 - Backup - Version 2.1 - Done\r\n";
  const struct {
    std::string before;
    std::string kept;
  } cases[] = {
      {"text\r\n\x1A\x1A", "text\r\n"},
      {"\x1A", ""},
      {std::string("text\r\n\x1A\0\0\0", 10), "text\r\n"},
      {std::string("text\r\n\x1A\0\x1A\0", 10), "text\r\n"},
      // Cut at the search's first byte: the byte before it says whether a line ends there.
      {std::string(128, 'w') + "\n\x1A" + std::string(127, '\0'), std::string(128, 'w') + "\n"},
      {std::string(128, 'w') + "x\x1A" + std::string(127, '\0'), std::string(128, 'w') + "x\r\n"},
      // A mark too far back stays; the log's last line, cut short, is ended first.
      {early + std::string(130, 'x'), early + std::string(130, 'x') + "\r\n"},
      // Text after the mark: every byte stays.
      {"text\r\n\x1A" + line, "text\r\n\x1A" + line},
      {"\x1A" + line, "\x1A" + line},
      {"\x1Atext", "\x1Atext\r\n"},
      {std::string(200, 'y') + "\x1Az\x1A", std::string(200, 'y') + "\x1Az\x1A\r\n"},
      {std::string("text\r\n\x1A\0z\0", 10), std::string("text\r\n\x1A\0z\0", 10) + "\r\n"},
      {std::string(128, 'w') + "\n\x1A" + std::string(127, 'v'),
       std::string(128, 'w') + "\n\x1A" + std::string(127, 'v') + "\r\n"},
      {"", ""},
  };
  for (const auto& c : cases) {
    TestDos dos;
    TestTerminal terminal;
    Console con;
    InitConsole(con, terminal);
    dos.Bytes("W.LOG") = Bytes(c.before);
    LogFile log;
    BindLog(log, "W.LOG", "Wendlo", WENDLO_VERSION);
    OpenLog(con, dos, log);
    EXPECT_EQ(Text(dos.Bytes("W.LOG")),
              c.kept + " \r\n03/15/2024 - 12:00:00 - Wendlo - Version " WENDLO_VERSION " - Started!\r\n")
        << testing::PrintToString(c.before);
    EXPECT_EQ(ScreenText(con).rfind("■ Opening Log File\n", 0), 0u);
  }
}

TEST(ActivityLog, ControlBytesBecomeQuestionMarks) {
  struct Case {
    std::string text, logged;
  } cases[] = {
      {std::string("A\0B", 3), "A?B"},
      {"line\r\n02/02/2020 - forged", "line??02/02/2020 - forged"},
      {"\x1A\x1B[2J\x7F", "??[2J?"},
      {"\x1F \x80\xFF~", "? \x80\xFF~"},
      {std::string(300, '\x01'), std::string(255, '?')},
  };
  for (const auto& c : cases) EXPECT_EQ(LoggedText(c.text), c.logged) << c.logged;
  // Every byte at every place of a word, after a word without one, and beside its
  // neighbours 1Fh, 20h, 7Eh and 80h: a byte alone decides.
  for (int byte = 0; byte < 256; ++byte)
    for (size_t at = 0; at < 9; ++at)
      for (const char beside : {'a', '\x1F', ' ', '~', '\x80'}) {
        std::string text(9, beside);
        text[at] = static_cast<char>(byte);
        std::string logged = text;
        for (char& c : logged)
          if (static_cast<uint8_t>(c) < 32 || c == 127) c = '?';
        ASSERT_EQ(LoggedText(text), logged) << byte << " at " << at << " beside " << int(beside);
      }
}

// Lines written at one reading of the clock share a stamp; a new reading gives a new one,
// however little changed.
TEST(ActivityLog, EachLineHasItsOwnReadingsStamp) {
  TestDos dos;
  dos.dates = {{2031, 12, 31}, {2031, 12, 31}, {2031, 12, 31}, {2032, 1, 1}};
  dos.times = {{23, 59, 59}, {23, 59, 59}, {23, 59, 58}, {23, 59, 59}};
  dos.Bytes("W.LOG");
  LogFile log;
  BindLog(log, "W.LOG", "Wendlo", WENDLO_VERSION);
  ASSERT_TRUE(dos.Open("W.LOG", kOpenReadWrite, log.file.handle).ok());
  for (const char* text : {"one", "two", "three", "four"}) LogLine(dos, log, text);
  EXPECT_EQ(Text(dos.Bytes("W.LOG")),
            "12/31/2031 - 23:59:59 - one\r\n12/31/2031 - 23:59:59 - two\r\n"
            "12/31/2031 - 23:59:58 - three\r\n01/01/2032 - 23:59:59 - four\r\n");
}

TEST(ActivityLog, LongTextAndStampFields) {
  TestDos dos;
  dos.dates = {{2031, 12, 1}};
  dos.times = {{6, 5, 9}};
  dos.Bytes("W.LOG");
  LogFile log;
  BindLog(log, "W.LOG", "Wendlo", WENDLO_VERSION);
  ASSERT_TRUE(dos.Open("W.LOG", kOpenReadWrite, log.file.handle).ok());
  LogLine(dos, log, std::string(255, 'a'));
  const std::string line = Text(dos.Bytes("W.LOG"));
  EXPECT_EQ(line.size(), 279u + 2u);
  EXPECT_EQ(line.substr(0, 25), "12/01/2031 - 06:05:09 - a");
  EXPECT_EQ(line.substr(279), "\r\n");
}

// A grant's text, its name logged, whole where there is room for it and otherwise cut
// at the line's longest, as its pieces appended one by one would be.
TEST(ActivityLog, AGrantsTextIsItsPiecesInTheLinesRoom) {
  const struct {
    uint32_t record;
    int age;
  } numbers[] = {{4294967295u, -48}, {1, 0}, {9, 9}, {10, 10}, {99, 99}, {100, 100}, {12345, -1}, {1000000, 32767}};
  for (const auto& [record, age] : numbers) {
    const std::string text = "J?NE R?E #" + std::to_string(record) + " - Age: " + std::to_string(age) +
                             " * Given 'Z' AR Flag";
    for (const size_t before : {size_t{0}, size_t{24}, size_t{200}, size_t{260}, size_t{279}}) {
      LogText line;
      line += std::string(before, 'x');
      AppendGrantText(line, "J\x1B" "NE R\x7F" "E", record, age, 'Z');
      EXPECT_EQ(line.View(), (std::string(before, 'x') + text).substr(0, 279)) << before << " " << record << " " << age;
    }
  }
}

TEST(ActivityLog, ALogThatCannotBeOpenedIsNeverEmptied) {
  TestRun t;
  t.dos.Bytes("USER.LST") = Board({MakeUser("SYSOP", "", 0)});
  t.dos.Bytes("WENDLO.LOG") = Bytes("years of history\r\n");
  t.dos.files["WENDLO.LOG"].readOnly = true;
  EXPECT_EQ(t.Run("A 18"), kAccessDenied);
  EXPECT_EQ(t.ending.failure.location, "OpenLog.Open");
  EXPECT_EQ(Text(t.dos.Bytes("WENDLO.LOG")), "years of history\r\n");
  // It was taken for absent, so the create was tried; it wrote nothing.
  EXPECT_NE(ScreenText(t.console).find("■ Creating Log File\n■ Opening Log File\n"),
            std::string::npos);
}

TEST(ActivityLog, LinesWrittenBeforeAFailureStayAndTheReportEndsTheLog) {
  const auto board = Board({MakeUser("SYSOP", "", 0), MakeUser("JANE", "", PackDate(1975, 3, 15)),
                            MakeUser("JOHN", "", PackDate(1976, 3, 15))});
  TestRun t;
  t.dos.Bytes("USER.LST") = board;
  // Fail JOHN's write-back: JANE's grant and its line are made by then.
  t.faults.failure = {OperationNumber(board, "bits USER.LST", 2), 29, false};
  EXPECT_EQ(t.Run("A 18"), 29);
  const std::string log = Text(t.dos.Bytes("WENDLO.LOG"));
  EXPECT_NE(log.find(" - JANE #1 - Age: 49 * Given 'A' AR Flag\r\n"), std::string::npos);
  EXPECT_EQ(log.find("JOHN"), std::string::npos);
  EXPECT_EQ(log.find("Finished!"), std::string::npos);
  // The report's text and Halted!, where an unattended run's operator looks.
  const std::string end = "03/15/2024 - 12:00:00 - Runtime error 29 at UserFilePass.Write.\r\n"
                          "03/15/2024 - 12:00:00 - Wendlo - Version " WENDLO_VERSION " - Halted!\r\n";
  ASSERT_GE(log.size(), end.size());
  EXPECT_EQ(log.substr(log.size() - end.size()), end);
}

TEST(ActivityLog, FailuresOfTheLogEndTheRun) {
  const auto board = Board({MakeUser("SYSOP", "", 0), MakeUser("JANE", "", PackDate(1975, 3, 15))});
  const struct {
    const char* operation;
    int nth;
    int error;
    bool shortWrite;
    int exitCode;
    const char* location;
    bool logRemains;
  } cases[] = {
      {"createnew WENDLO.LOG", 1, 5, false, 5, "CreateLog.Create", false},
      // A log the run made whose header did not reach it whole is removed again.
      {"write WENDLO.LOG", 1, 29, false, 29, "CreateLog.Write", false},
      {"write WENDLO.LOG", 2, 0, true, 101, "CreateLog.Write", false},
      {"close WENDLO.LOG", 1, 6, false, 6, "CreateLog.Close", true},
      {"openappend WENDLO.LOG", 1, 4, false, 4, "OpenLog.Open", true},
      {"write WENDLO.LOG", 3, 0, true, 101, "OpenLog.Write", true},
      {"write WENDLO.LOG", 7, 0, true, 101, "LogLine.Write", true},  // JANE's line
      {"length WENDLO.LOG", 2, 6, false, 6, "LogLine.Check", true},  // the first look
      {"read WENDLO.LOG", 2, 0, true, 100, "LogLine.Check", true},     // its read-back
      {"close WENDLO.LOG", 2, 6, false, 6, "FinishLog.Close", true},
  };
  for (const auto& c : cases) {
    TestRun t;
    t.dos.Bytes("USER.LST") = board;
    t.faults.failure = {OperationNumber(board, c.operation, c.nth), c.error, c.shortWrite};
    ASSERT_GT(t.faults.failure.operation, 0) << c.operation;
    EXPECT_EQ(t.Run("A 18"), c.exitCode) << c.operation << ' ' << c.nth;
    EXPECT_EQ(t.ending.failure.location, c.location) << c.operation << ' ' << c.nth;
    EXPECT_EQ(t.dos.Exists("WENDLO.LOG"), c.logRemains) << c.operation << ' ' << c.nth;
  }
}

}  // namespace
}  // namespace wendlo

namespace wendlo {
namespace {

// What other programs do to the log while a run has it open: the run's story ends up
// whole in the file the log's name leads to, each line once unless a note says that the
// run's lines come again, and nothing another program wrote there is lost.
TEST(ActivityLog, ReplacedMovedOrCutTheRunStaysWholeWhereTheNameLeads) {
  std::vector<UserRecord> users = {MakeUser("SYSOP", "", 0)};
  for (int i = 1; i <= 800; ++i) users.push_back(MakeUser("U" + std::to_string(i), "", PackDate(1975, 3, 15)));
  const std::string history = " \r\n\xFE\xFE\xFE Wendlo - Version " WENDLO_VERSION " - Log File\r\n"
                              "03/01/2024 - 10:00:00 - an older line\r\n";
  const std::string stamp = "03/15/2024 - 12:00:00 - ";
  const std::string run = "Wendlo - Version " WENDLO_VERSION " - ";
  const std::string replacedNote = stamp + run + "Continued! (the log file was replaced during the run)\r\n";
  const std::string cutNote = stamp + run + "Continued! (the log file was cut during the run)\r\n";

  // The run as it goes untouched: its lines, and its opening lines and the rest apart.
  std::string untouched;
  std::vector<long> looks;  // the operation numbers of the looks at the log's name
  {
    TestRun t;
    t.dos.Bytes("USER.LST") = Board(users);
    t.dos.Bytes("WENDLO.LOG") = Bytes(history);
    ASSERT_EQ(t.Run("A 18"), 0);
    untouched = Text(t.dos.Bytes("WENDLO.LOG"));
    for (size_t i = 0; i < t.faults.journal.size(); ++i) {
      if (t.faults.journal[i] == "samefile WENDLO.LOG") looks.push_back(static_cast<long>(i) + 1);
    }
  }
  ASSERT_GT(looks.size(), 5u);
  const std::string runLines = untouched.substr(history.size() + 3);  // after its blank line
  size_t openingEnd = 0;
  for (int line = 0; line < 3; ++line) openingEnd = runLines.find("\r\n", openingEnd) + 2;
  const std::string opening = runLines.substr(0, openingEnd), rest = runLines.substr(openingEnd);
  ASSERT_EQ(opening.find("Age Req'd: 18\r\n"), opening.size() - 15);

  const auto toLf = [](std::string text) {
    std::erase(text, '\r');
    return text;
  };
  const struct {
    const char* what;
    // What the other program does at the run's second and fourth look at the log's name.
    std::function<void(TestDos&, std::string& copy)> second, fourth;
    bool lookFails;  // the fourth look at the name fails as well
    std::function<std::string(const std::string& copy)> expected;  // "" when checked below
  } cases[] = {
      {"an editor's copy, saved unchanged as a new file two windows later",
       [](TestDos& dos, std::string& copy) { copy = Text(dos.Bytes("WENDLO.LOG")); },
       [](TestDos& dos, std::string& copy) { dos.Replace("WENDLO.LOG", Bytes(copy)); }, false,
       [&](const std::string&) { return untouched; }},
      {"the same copy saved with LF line ends",
       [](TestDos& dos, std::string& copy) { copy = Text(dos.Bytes("WENDLO.LOG")); },
       [&](TestDos& dos, std::string& copy) { dos.Replace("WENDLO.LOG", Bytes(toLf(copy))); }, false,
       [&](const std::string& copy) { return toLf(copy) + untouched.substr(copy.size()); }},
      {"the copy saved while the look at the name fails",
       [](TestDos& dos, std::string& copy) { copy = Text(dos.Bytes("WENDLO.LOG")); },
       [](TestDos& dos, std::string& copy) { dos.Replace("WENDLO.LOG", Bytes(copy)); }, true,
       [&](const std::string&) { return untouched; }},
      {"an edited copy: the whole run again after a note",
       [](TestDos& dos, std::string& copy) { copy = Text(dos.Bytes("WENDLO.LOG")) + "edited\r\n"; },
       [](TestDos& dos, std::string& copy) { dos.Replace("WENDLO.LOG", Bytes(copy)); }, false,
       [&](const std::string& copy) { return copy + " \r\n" + opening + replacedNote + rest; }},
      {"moved away: a new log with the whole run", [](TestDos&, std::string&) {},
       [](TestDos& dos, std::string&) {
         dos.Replace("WENDLO.LOG", {});
         dos.files.erase("WENDLO.LOG");
       },
       false, [&](const std::string&) { return history.substr(0, history.find("an older") - 24) + " \r\n" + runLines; }},
      {"copied away and cut to nothing", [](TestDos&, std::string&) {},
       [](TestDos& dos, std::string& copy) {
         copy.clear();  // what the cut leaves
         dos.Bytes("WENDLO.LOG").clear();
       },
       false, nullptr},
      {"saved in place, a line put before the rest: the save kept the run's lines", [](TestDos&, std::string&) {},
       [](TestDos& dos, std::string&) {
         auto& bytes = dos.Bytes("WENDLO.LOG");
         const std::string edit = "edited\r\n";
         bytes.insert(bytes.begin(), edit.begin(), edit.end());
       },
       false, [&](const std::string&) { return "edited\r\n" + untouched; }},
      {"saved in place without the run's last line: the opening lines again", [](TestDos&, std::string&) {},
       [](TestDos& dos, std::string& copy) {
         auto& bytes = dos.Bytes("WENDLO.LOG");
         bytes.resize(Text(bytes).rfind("\r\n", bytes.size() - 3) + 2);
         copy = Text(bytes);
       },
       false, nullptr},
  };
  for (const auto& c : cases) {
    TestRun t;
    t.dos.Bytes("USER.LST") = Board(users);
    t.dos.Bytes("WENDLO.LOG") = Bytes(history);
    std::string copy;
    int look = 0;
    t.faults.beforeOperation = [&](long, const std::string& entry) {
      if (entry != "samefile WENDLO.LOG") return;
      ++look;
      if (look == 2) c.second(t.dos, copy);
      if (look == 4) c.fourth(t.dos, copy);
    };
    if (c.lookFails) t.faults.failure = {looks[3], kAccessDenied, false};
    // Cut or rewritten without the run's lines: the read-back cannot reach the records of
    // the lines gone, and the run cannot say it is done.
    EXPECT_EQ(t.Run("A 18"), c.expected ? 0 : 100) << c.what;
    const std::string log = Text(t.dos.Bytes("WENDLO.LOG"));
    if (c.expected) {
      EXPECT_EQ(log, c.expected(copy)) << c.what;
      continue;
    }
    // Cut or rewritten in place: what the other program left, the run's lines written
    // since, up to the next look; the opening lines again and the note; the lines since
    // the look before (those after the cut among them) and the rest of the run.
    const std::string marker = " \r\n" + opening + cutNote;
    const size_t at = log.find(marker);
    ASSERT_NE(at, std::string::npos) << c.what;
    EXPECT_EQ(log.find(marker, at + 1), std::string::npos) << c.what;
    ASSERT_EQ(log.substr(0, copy.size()), copy) << c.what;
    const std::string since = log.substr(copy.size(), at - copy.size());
    std::string after = log.substr(at + marker.size());
    // It ends with the read-back's failure where the run's lines would have ended.
    const std::string halted = stamp + "Runtime error 100 at UserFilePass.Verify.\r\n" + stamp + run + "Halted!\r\n";
    ASSERT_TRUE(after.ends_with(halted)) << c.what;
    after = after.substr(0, after.size() - halted.size()) + stamp + run + "Finished!\r\n";
    EXPECT_NE(rest.find(since), std::string::npos) << c.what;
    ASSERT_LT(after.size(), rest.size()) << c.what;
    EXPECT_EQ(rest.substr(rest.size() - after.size()), after) << c.what;
    // The cut came just after a look: the lines since that look are those after the cut.
    EXPECT_FALSE(since.empty()) << c.what;
    EXPECT_EQ(after.substr(0, since.size()), since) << c.what;
  }
}

// WENDLO.LOG made a link to USER.LST while a run has the log open, at a look between
// windows, at the last look (after the pass closed USER.LST), or between the look at a
// replaced log and the open of the new one: the name is not followed and nothing is cut
// or written through it, though the user file ends in an end-of-file mark. The run's
// lines go on in the log it holds, which ends with the refusal and "Halted!", and the
// run ends with the start's refusal.
TEST(ActivityLog, ALinkFromTheLogsNameToTheUserFileIsNotFollowed) {
  std::vector<UserRecord> users = {MakeUser("SYSOP", "", 0)};
  for (int i = 1; i <= 800; ++i) users.push_back(MakeUser("U" + std::to_string(i), "", PackDate(1975, 3, 15)));
  users.push_back(MakeUser("MARKED", "", PackDate(2015, 3, 15), "", 26));
  const auto board = Board(users);
  const std::string history = " \r\n\xFE\xFE\xFE Wendlo - Version " WENDLO_VERSION " - Log File\r\n";
  long looks = 0;
  {
    TestRun dry;
    dry.dos.Bytes("USER.LST") = board;
    dry.dos.Bytes("WENDLO.LOG") = Bytes(history);
    ASSERT_EQ(dry.Run("A 18"), 0);
    looks = std::count(dry.faults.journal.begin(), dry.faults.journal.end(), "samefile WENDLO.LOG");
    // The last look comes after the pass's close of the user file (the handle that keeps
    // other runs out is closed after it).
    const auto& journal = dry.faults.journal;
    const auto lastLook = std::find(journal.rbegin(), journal.rend(), "samefile WENDLO.LOG").base();
    const auto closed =
        std::find(std::make_reverse_iterator(lastLook), journal.rend(), "close USER.LST").base();
    ASSERT_EQ(std::count(closed, journal.end(), "samefile WENDLO.LOG"), 1);
  }
  ASSERT_GT(looks, 3);
  const struct {
    const char* what;
    const char* entry;  // the operation before which the other program acts, and its count
    long nth;
    bool replaceFirst;  // the log replaced by a copy there, and the link made at the next open for appending
  } cases[] = {
      {"at the second look", "samefile WENDLO.LOG", 2, false},
      {"at the last look", "samefile WENDLO.LOG", looks, false},
      {"between the look at a copy saved over the log and its open", "samefile WENDLO.LOG", 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestRun t;
    t.dos.Bytes("USER.LST") = board;
    t.dos.Bytes("WENDLO.LOG") = Bytes(history);
    const long held = t.dos.files["WENDLO.LOG"].identity;
    long seen = 0;
    bool linkAtOpen = false;
    t.faults.beforeOperation = [&](long, const std::string& entry) {
      if (linkAtOpen && entry.rfind("openappend WENDLO.LOG", 0) == 0) {
        t.dos.Link("WENDLO.LOG", "USER.LST");
        linkAtOpen = false;
      }
      if (entry != c.entry || ++seen != c.nth) return;
      if (!c.replaceFirst) return t.dos.Link("WENDLO.LOG", "USER.LST");
      t.dos.Replace("WENDLO.LOG", t.dos.Bytes("WENDLO.LOG"));
      linkAtOpen = true;
    };
    EXPECT_EQ(t.Run("A 18"), 1);
    ASSERT_EQ(t.dos.unnamed.count(held), 1u);
    const std::string log = Text(t.dos.unnamed[held].bytes);
    // Every byte of USER.LST as it was, but the flags the log it held tells of.
    EXPECT_EQ(t.dos.Bytes("USER.LST"), AsLogged(board, log));
    for (const auto& change : t.dos.changes) {
      if (change.name == "USER.LST") {
        EXPECT_EQ(change.bytes.size(), 1u) << change.position;
        EXPECT_FALSE(change.truncate) << change.position;
      }
    }
    EXPECT_EQ(log.substr(0, history.size()), history);
    EXPECT_EQ(log.find("Started!"), log.rfind("Started!"));
    EXPECT_EQ(log.find("Finished!"), std::string::npos);
    const std::string end = "12:00:00 - WENDLO.LOG and USER.LST are the same file!\r\n03/15/2024 - 12:00:00 - "
                            "Wendlo - Version " WENDLO_VERSION " - Halted!\r\n";
    ASSERT_GE(log.size(), end.size());
    EXPECT_EQ(log.substr(log.size() - end.size()), end);
    EXPECT_NE(ScreenText(t.console).find("WENDLO.LOG and USER.LST are the same file!"), std::string::npos);
    EXPECT_NE(t.run.notice.find("WENDLO.LOG and USER.LST are one file"), std::string::npos) << t.run.notice;
    EXPECT_EQ(t.dos.openHandles(), 0u);
  }
  // The link made between the start's look by name and its open of the log: the open
  // reaches the user file, which the run holds already, and writes nothing there.
  TestRun t;
  t.dos.Bytes("USER.LST") = board;
  t.dos.Bytes("WENDLO.LOG") = Bytes(history);
  bool linked = false;
  t.faults.beforeOperation = [&](long, const std::string& entry) {
    if (!linked && entry.rfind("openappend WENDLO.LOG", 0) == 0) {
      t.dos.Link("WENDLO.LOG", "USER.LST");
      linked = true;
    }
  };
  EXPECT_EQ(t.Run("A 18"), 1);
  EXPECT_TRUE(linked);
  EXPECT_EQ(t.dos.Bytes("USER.LST"), board);
  EXPECT_NE(t.run.notice.find("nothing was written to either"), std::string::npos) << t.run.notice;
  EXPECT_EQ(t.dos.openHandles(), 0u);
}

}  // namespace
}  // namespace wendlo

namespace wendlo {
namespace {

// Another program appends a line to the log between two of the run's lines (after the
// run's look at it): not a cut, nor a rewrite. The run's lines go on after it, none
// twice, with no note: one run, which the undo reads whole.
TEST(ActivityLog, ALineAnotherProgramAppendsBetweenTheRunsIsNoCut) {
  std::vector<UserRecord> users = {MakeUser("SYSOP", "", 0)};
  for (int i = 1; i <= 300; ++i) users.push_back(MakeUser("U" + std::to_string(i), "", PackDate(1975, 3, 15)));
  const std::string line = "01/01/2026 - 01:00:00 - MAILER - a line another program appends\r\n";
  std::string lines;
  while (lines.size() < (size_t{3} << 19)) lines += line;  // 1.5 MB of them
  for (const std::string& other : {line, lines}) {
    SCOPED_TRACE(other.size());
    TestRun t;
    t.dos.Bytes("USER.LST") = Board(users);
    long writes = 0;
    t.faults.beforeOperation = [&](long, const std::string& entry) {
      // Between the grant lines of the second window (after the look before it).
      if (entry.rfind("write WENDLO.LOG", 0) == 0 && ++writes == 80) {
        auto& log = t.dos.Bytes("WENDLO.LOG");
        log.insert(log.end(), other.begin(), other.end());
      }
    };
    ASSERT_EQ(t.Run("A 18"), 0);
    const std::string log = Text(t.dos.Bytes("WENDLO.LOG"));
    EXPECT_NE(log.find(other), std::string::npos);
    EXPECT_EQ(log.find("Continued!"), std::string::npos);
    EXPECT_EQ(log.find("Started!"), log.rfind("Started!"));
    for (int i = 1; i <= 300; ++i) {
      const std::string grant = " - U" + std::to_string(i) + " #" + std::to_string(i) + " - Age: ";
      EXPECT_EQ(log.find(grant), log.rfind(grant)) << i;
      EXPECT_NE(log.find(grant), std::string::npos) << i;
    }
  }
}

}  // namespace
}  // namespace wendlo

namespace wendlo {
namespace {

// A save in place that drops one of the run's grant lines and puts a copy of its last
// line at the end, as long as before: the copy stands for no grant, and the read-back,
// which cannot reach the record of the line dropped, ends the run with 100.
TEST(ActivityLog, AGrantLineDroppedForACopyOfAnotherIsNoneTheLess) {
  std::vector<UserRecord> users = {MakeUser("SYSOP", "", 0)};
  for (int i = 1; i <= 300; ++i) users.push_back(MakeUser("U" + std::to_string(i), "", PackDate(1975, 3, 15)));
  TestRun t;
  t.dos.Bytes("USER.LST") = Board(users);
  int look = 0;
  t.faults.beforeOperation = [&](long, const std::string& entry) {
    if (entry != "samefile WENDLO.LOG" || ++look != 3) return;
    std::string log = Text(t.dos.Bytes("WENDLO.LOG"));
    const size_t dropped = log.find(" - U5 #5 - Age: ");
    const size_t from = log.rfind("\r\n", dropped) + 2, to = log.find("\r\n", dropped) + 2;
    log.erase(from, to - from);
    const size_t last = log.rfind("\r\n", log.size() - 3) + 2;
    log += log.substr(last);
    t.dos.Bytes("WENDLO.LOG") = Bytes(log);
  };
  EXPECT_EQ(t.Run("A 18"), 100);
  EXPECT_NE(t.ending.failure.reason.find("grant lines (cut or rewritten during the run)"), std::string::npos)
      << t.ending.failure.reason;
}

}  // namespace
}  // namespace wendlo
