#include "undo/undo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "companions/report_text.h"
#include "testing/test_run.h"
#include "undo/log_history.h"
#include "undo/log_source.h"
#include "undo/run_log.h"

namespace wendlo {
namespace {

// Every run of a log, with how each was taken back by the undos after it in the log.
struct ReadLog {
  std::vector<LoggedRun> runs;
  std::vector<TakenBack> taken;
  uint64_t skipped = 0;
};

ReadLog ReadRuns(Dos& dos, DosHandle h) {
  HandleSource bytes(dos, h);
  UndoIndex undos;
  ReadLog log;
  log.skipped = ScanRuns(bytes, [&](size_t n, const LoggedRun& run) {
                  log.runs.push_back(run);
                  if (run.undo) undos.Add(0, n, run);
                }).skipped;
  for (size_t i = 0; i < log.runs.size(); ++i) {
    uint64_t left = 0;
    log.taken.push_back(undos.Of(log.runs[i], 0, i + 1, left));
  }
  return log;
}

bool ForEachGrant(Dos& dos, DosHandle h, const LoggedRun& run, DosStatus& failure,
                  const std::function<void(const GrantLine&)>& grant) {
  HandleSource bytes(dos, h);
  return ForEachGrant(bytes, run, failure, grant);
}

// A grant line and a taken-back line are known by their ends, whatever the name before
// holds: a user may name himself after any line of the log.
TEST(RunLog, LinesAreKnownByTheirShapeGrantsByTheirEnd) {
  const struct {
    std::string_view text;
    LogLineKind kind;
    std::string_view name;
    uint32_t record;
    char flag;
  } cases[] = {
      {"JANE ROE #12 - Age: 34 * Given 'A' AR Flag", LogLineKind::kGrant, "JANE ROE", 12, 'A'},
      {"#1 - Age: 9 * Given 'Z' AR Flag", LogLineKind::kOther, "", 0, 0},  // no blank before '#'
      {" #7 - Age: 40 * Given 'B' AR Flag", LogLineKind::kGrant, "", 7, 'B'},
      // A name that is a whole grant line, or one of the programs' own lines.
      {"A #3 - Age: 5 * Given 'A' AR Flag #4 - Age: 50 * Given 'Q' AR Flag", LogLineKind::kGrant,
       "A #3 - Age: 5 * Given 'A' AR Flag", 4, 'Q'},
      {"Wendlo - Version 1 - Started! #2 - Age: 30 * Given 'A' AR Flag", LogLineKind::kGrant,
       "Wendlo - Version 1 - Started!", 2, 'A'},
      {"Wendlo - Version 2 - Hi #3 - Age: 30 * Given 'A' AR Flag", LogLineKind::kGrant, "Wendlo - Version 2 - Hi", 3,
       'A'},
      {"Wendlo Undo - Version 9 - Started! #5 - Age: 30 * Given 'A' AR Flag", LogLineKind::kGrant,
       "Wendlo Undo - Version 9 - Started!", 5, 'A'},
      {"Wendlo - Version 1 - Finished! #6 * Taken back 'A' AR Flag", LogLineKind::kTakenBack,
       "Wendlo - Version 1 - Finished!", 6, 'A'},
      {"J?R #2 - Age: 30 * Given 'C' AR Flag", LogLineKind::kGrant, "J?R", 2, 'C'},
      {"JANE #12 - Age: 34 * Given 'a' AR Flag", LogLineKind::kOther, "", 0, 0},
      {"JANE #0 - Age: 34 * Given 'A' AR Flag", LogLineKind::kOther, "", 0, 0},  // record 0 is never given
      {"JANE #x - Age: 34 * Given 'A' AR Flag", LogLineKind::kOther, "", 0, 0},
      {"JANE #12 - Age: 34 * Given 'A' AR Fla", LogLineKind::kOther, "", 0, 0},  // cut by a full disk
      {"JANE #12 * Given 'A' AR Flag", LogLineKind::kOther, "", 0, 0},
      {"JANE ROE #12 * Taken back 'A' AR Flag", LogLineKind::kTakenBack, "JANE ROE", 12, 'A'},
      {"Wendlo - Version 1.10 - Started!", LogLineKind::kRunStart, "", 0, 0},
      {"Wendlo - Version 1.10 - Started! (x)", LogLineKind::kOther, "", 0, 0},
      {"Wendlo Undo - Version 1.10 - Started! (run of 01/01/2026 - 01:00:00, flag A, age 18)",
       LogLineKind::kUndoStart, "", 0, 0},
      {"Wendlo - Version 1.10 - Continued! (the log file was cut during the run)", LogLineKind::kContinued, "", 0,
       0},
      {"Wendlo - Version 1.10 - Halted!", LogLineKind::kHalted, "", 0, 0},
      {"AR Flag  : Q", LogLineKind::kFlag, "", 0, 0},
      {"Age Req'd: 256", LogLineKind::kOther, "", 0, 0},
  };
  for (const auto& c : cases) {
    const std::string line = "01/01/2026 - 01:00:00 - " + std::string(c.text);
    const LoggedLine l = ClassifyLogLine(line);
    ASSERT_EQ(l.kind, c.kind) << c.text;
    EXPECT_EQ(l.stamp, "01/01/2026 - 01:00:00") << c.text;
    if (c.kind != LogLineKind::kGrant && c.kind != LogLineKind::kTakenBack) continue;
    EXPECT_EQ(l.grant.name, c.name) << c.text;
    EXPECT_EQ(l.grant.record, c.record) << c.text;
    EXPECT_EQ(l.grant.flag, c.flag) << c.text;
  }
  EXPECT_EQ(ClassifyLogLine("JANE ROE #12 - Age: 34 * Given 'A' AR Flag").kind, LogLineKind::kUnstamped);
  EXPECT_EQ(ClassifyLogLine(" ").kind, LogLineKind::kBlank);
  EXPECT_EQ(ClassifyLogLine("\xFE\xFE\xFE Wendlo - Version 1.10 - Log File").kind, LogLineKind::kHeader);
  // Another program's text left without its line end, a line of the programs' after it.
  const struct {
    std::string_view line;
    LogLineKind kind;
  } glued[] = {
      {"a note01/01/2026 - 01:00:00 - JANE #12 - Age: 34 * Given 'A' AR Flag", LogLineKind::kGrant},
      {"1/2/3 x01/01/2026 - 01:00:00 - Wendlo - Version 1.10 - Finished!", LogLineKind::kFinished},
      {"a note01/01/2026 - 01:00:00 - a reason of no shape", LogLineKind::kUnstamped},
      {"a note of 01/01/2026 and no more", LogLineKind::kUnstamped},
  };
  for (const auto& g : glued) EXPECT_EQ(ClassifyLogLine(g.line).kind, g.kind) << g.line;
  EXPECT_EQ(ClassifyLogLine(glued[0].line).grant.record, 12u);
}

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(RunLog, RunsTheirEndsAndWhatWasTakenBack) {
  const std::string log =
      " \r\n\xFE\xFE\xFE Wendlo - Version 1.10 - Log File\r\n"
      " \r\n"
      "01/01/2026 - 01:00:00 - Wendlo - Version 1.10 - Started!\r\n"
      "01/01/2026 - 01:00:00 - AR Flag  : A\r\n"
      "01/01/2026 - 01:00:00 - Age Req'd: 18\r\n"
      "01/01/2026 - 01:00:00 - ONE #1 - Age: 30 * Given 'A' AR Flag\r\n"
      "01/01/2026 - 01:00:00 - TWO #2 - Age: 30 * Given 'A' AR Flag\r\n"
      "01/01/2026 - 01:00:01 - Wendlo - Version 1.10 - Finished!\r\n"
      " \r\n"
      "01/02/2026 - 01:00:00 - Wendlo - Version 1.09 - Started!\r\n"
      "01/02/2026 - 01:00:00 - AR Flag  : B\r\n"
      "01/02/2026 - 01:00:00 - Age Req'd: 21\r\n"
      "a line typed in by hand\r\n"
      "01/02/2026 - 01:00:00 - THREE #3 - Age: 30 * Given 'B' AR Flag\r\n"
      "01/02/2026 - 01:00:00 - Runtime error 29 at UserFilePass.Write.\r\n"
      "01/02/2026 - 01:00:00 - Wendlo - Version 1.09 - Halted!\r\n"
      " \r\n"
      "01/03/2026 - 01:00:00 - Wendlo - Version 1.10 - Started!\r\n"
      "01/03/2026 - 01:00:00 - AR Flag  : A\r\n"
      "01/03/2026 - 01:00:00 - Age Req'd: 18\r\n"
      "01/03/2026 - 01:00:00 - FOUR #4 - Age: 30 * Given 'A' AR Fl\r\n"  // cut: the disk was full
      " \r\n"
      "01/04/2026 - 01:00:00 - Wendlo Undo - Version 1.10 - Started! (run of 01/01/2026 - "
      "01:00:00, flag A, age 18)\r\n"
      "01/04/2026 - 01:00:00 - ONE #1 * Taken back 'A' AR Flag\r\n"
      "01/04/2026 - 01:00:00 - Wendlo Undo - Version 1.10 - Finished!\r\n"
      " \r\n"
      "01/05/2026 - 01:00:00 - Wendlo Undo - Version 1.10 - Started! (run of 01/02/2026 - "
      "01:00:00, flag B, age 21)\r\n"
      "01/05/2026 - 01:00:00 - THREE #3 * Taken back 'B' AR Flag\r\n"
      "01/05/2026 - 01:00:00 - Interrupted by Ctrl-C\r\n"
      "01/05/2026 - 01:00:00 - Wendlo Undo - Version 1.10 - Halted!\r\n";
  TestDos dos;
  dos.Bytes("WENDLO.LOG") = Bytes(log);
  DosHandle h = -1;
  ASSERT_TRUE(dos.Open("WENDLO.LOG", kOpenReadDenyNone, h).ok());
  const ReadLog runs = ReadRuns(dos, h);
  ASSERT_EQ(runs.runs.size(), 5u);
  const LoggedRun &first = runs.runs[0], &halted = runs.runs[1], &cut = runs.runs[2];
  EXPECT_EQ(RunName(first), "01/01/2026 - 01:00:00, flag A, age 18");
  EXPECT_EQ(first.lines, 2u);
  EXPECT_EQ(first.end, RunEnd::kFinished);
  EXPECT_EQ(runs.taken[0], TakenBack::kWholly);
  EXPECT_EQ(halted.flag, 'B');
  EXPECT_EQ(halted.lines, 1u);
  EXPECT_EQ(halted.end, RunEnd::kHalted);
  EXPECT_EQ(halted.reason, "Runtime error 29 at UserFilePass.Write.");
  EXPECT_EQ(runs.taken[1], TakenBack::kInPart);
  EXPECT_EQ(cut.lines, 0u);
  EXPECT_EQ(cut.end, RunEnd::kCutOff);
  EXPECT_TRUE(runs.runs[3].undo);
  EXPECT_EQ(runs.runs[3].undoes, "01/01/2026 - 01:00:00, flag A, age 18");
  EXPECT_EQ(runs.runs[4].reason, "Interrupted by Ctrl-C");
  // The hand-typed line and the cut one.
  EXPECT_EQ(runs.skipped, 2u);

  // The grants of the halted run, from its start line on, in log order.
  std::vector<uint32_t> records;
  DosStatus failure;
  EXPECT_TRUE(ForEachGrant(dos, h, halted, failure,
                           [&](const GrantLine& g) { records.push_back(g.record); }));
  EXPECT_EQ(records, (std::vector<uint32_t>{3}));
}

// The names a rotation gives a log, oldest first: numbered from the highest, dated from the
// earliest, compressed or not, the log itself last; other names are none of its files.
TEST(LogHistory, TheNamesOfARotationInTheirOrder) {
  const struct {
    std::string_view name, base;
  } bases[] = {
      {"WENDLO.LOG", "WENDLO.LOG"},        {"WENDLO.LOG.1", "WENDLO.LOG"},
      {"WENDLO.LOG.12.gz", "WENDLO.LOG"},  {"WENDLO.LOG-20270103", "WENDLO.LOG"},
      {"WENDLO.LOG-2027-01-03.gz", "WENDLO.LOG"}, {"my-board.log-20270103", "my-board.log"},
      {"WENDLO.001", "WENDLO"},            {"COPY.LOG", "COPY.LOG"},
  };
  for (const auto& b : bases) EXPECT_EQ(RotationBase(b.name), b.base) << b.name;
  const std::vector<std::string> names = {"USER.LST",         "WENDLO.LOG",   "WENDLO.LOG.1",        "WENDLO.LOG.10.gz",
                                          "WENDLO.LOG.2.gz",  "WENDLO.LOGX",  "WENDLO.LOG-20270102", "WENDLO.LOG-20261231.gz",
                                          "WENDLO.LOG.gz",    "WENDLO.LOG.1x"};
  EXPECT_EQ(RotationOf(names, "WENDLO.LOG"),
            (std::vector<std::string>{"WENDLO.LOG.10.gz", "WENDLO.LOG.2.gz", "WENDLO.LOG.1", "WENDLO.LOG-20261231.gz",
                                      "WENDLO.LOG-20270102", "WENDLO.LOG"}));
}

// A run on the test platform, then the undo over the same files.
struct UndoTest : ::testing::Test {
  TestRun t;
  Console console;
  std::string out, err;

  void SetUp() override {
    t.dos.dates = {{2024, 3, 15}};
    t.dos.times = {{1, 0, 0}};
  }

  int Undo(std::vector<std::string_view> args) {
    UndoOptions options;
    std::string error;
    if (!ParseUndoOptions(args, options, error)) return -1;
    char* outText = nullptr;
    char* errText = nullptr;
    size_t outSize = 0, errSize = 0;
    std::FILE* o = open_memstream(&outText, &outSize);
    std::FILE* e = open_memstream(&errText, &errSize);
    InitConsole(console, t.terminal);
    RunEnding ending;
    ClearInterrupt();
    const int code = RunUndo(t.faults, console, options, o, e, ending);
    std::fclose(o);
    std::fclose(e);
    out.assign(outText, outSize);
    err.assign(errText, errSize);
    std::free(outText);
    std::free(errText);
    return code;
  }

  std::string Log() const {
    const auto& b = t.dos.files.at("WENDLO.LOG").bytes;
    return std::string(b.begin(), b.end());
  }
};

std::vector<UserRecord> Users() {
  return {MakeUser("SYSOP", "", PackDate(1950, 1, 1), "A"),
          MakeUser("JANE ROE", "Jane", PackDate(1975, 3, 15), "", 0x5A),
          MakeUser("KID", "Kid", PackDate(2015, 1, 1), "", 0x33),
          MakeUser("OLD HAND", "Old", PackDate(1960, 6, 1), "A", 0x11),
          MakeUser("TAB\tNAME", "Tab", PackDate(1980, 1, 1), "", 0x22),
          MakeUser("LAST ONE", "Last", PackDate(1990, 1, 1), "C", 0x44)};
}

TEST_F(UndoTest, TakesBackExactlyWhatTheRunGaveAndOnlyOnce) {
  const auto before = Board(Users());
  t.dos.Bytes("USER.LST") = before;
  ASSERT_EQ(t.Run("A 18"), 0);
  const auto granted = t.dos.Bytes("USER.LST");
  ASSERT_NE(granted, before);
  t.dos.times = {{2, 0, 0}};
  EXPECT_EQ(Undo({"last"}), 0);
  EXPECT_NE(out.find("would take back"), std::string::npos) << out;
  EXPECT_EQ(t.dos.Bytes("USER.LST"), granted);  // showing writes nothing
  ASSERT_EQ(Undo({"last", "--apply"}), 0) << err;
  EXPECT_EQ(t.dos.Bytes("USER.LST"), before);
  const std::string log = Log();
  EXPECT_NE(log.find("03/15/2024 - 02:00:00 - Wendlo Undo - Version " WENDLO_VERSION
                     " - Started! (run of 03/15/2024 - 01:00:00, flag A, age 18)\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(" - JANE ROE #1 * Taken back 'A' AR Flag\r\n"), std::string::npos);
  EXPECT_NE(log.find(" - TAB?NAME #4 * Taken back 'A' AR Flag\r\n"), std::string::npos);
  EXPECT_NE(log.find(" - Wendlo Undo - Version " WENDLO_VERSION " - Finished!\r\n"),
            std::string::npos);
  // Listed as taken back; again, nothing is written.
  EXPECT_EQ(Undo({}), 0);
  EXPECT_NE(out.find("Finished!, taken back"), std::string::npos) << out;
  const std::string logBefore = Log();
  EXPECT_EQ(Undo({"1", "--apply"}), 0);
  EXPECT_NE(out.find("was taken back already"), std::string::npos) << out;
  EXPECT_EQ(Log(), logBefore);
  EXPECT_EQ(t.dos.Bytes("USER.LST"), before);
  // The undo's own run cannot be taken back.
  EXPECT_EQ(Undo({"2", "--apply"}), 1);
  EXPECT_NE(err.find("is an undo"), std::string::npos) << err;
  EXPECT_EQ(Undo({"9"}), 1);
  EXPECT_NE(err.find("has no run 9"), std::string::npos) << err;
}

TEST_F(UndoTest, ChangedRenamedAndMissingRecordsAreLeftAndTold) {
  t.dos.Bytes("USER.LST") = Board(Users());
  ASSERT_EQ(t.Run("A 18"), 0);
  auto& bytes = t.dos.Bytes("USER.LST");
  // Another program changed a granted record's other field: kept. One renamed: left.
  bytes[1 * kUserRecordSize + 200] ^= 0xFF;
  bytes[4 * kUserRecordSize + 1] = 'X';
  ASSERT_TRUE(HasArFlag(RecordAt(bytes, 4), 'A'));
  bytes.resize(5 * kUserRecordSize);  // and the last grant's record is gone
  const auto expected = [&] {
    auto e = bytes;
    e[1 * kUserRecordSize + kArFlagsOffset] &= static_cast<uint8_t>(~0x02);
    return e;  // record 4 keeps its flag: another user's now
  }();
  t.dos.times = {{2, 0, 0}};
  ASSERT_EQ(Undo({"last", "--apply"}), 0) << err;
  EXPECT_EQ(t.dos.Bytes("USER.LST"), expected);
  EXPECT_NE(out.find("4  TAB?NAME                              record changed"), std::string::npos) << out;
  EXPECT_NE(out.find("5  LAST ONE                              record missing"), std::string::npos) << out;
  EXPECT_NE(out.find("1 taken back, 0 already without the flag, 1 record changed, 1 record missing, 0 given again"),
            std::string::npos)
      << out;
}

// A flag a later run gave again (the operator cleared it between) stays: that run's own.
TEST_F(UndoTest, AGrantALaterRunGaveAgainIsLeftAndTold) {
  const auto before = Board(Users());
  t.dos.Bytes("USER.LST") = before;
  ASSERT_EQ(t.Run("A 18"), 0);
  t.dos.Bytes("USER.LST")[1 * kUserRecordSize + kArFlagsOffset] &= static_cast<uint8_t>(~0x02);  // by hand
  t.dos.times = {{2, 0, 0}};
  ASSERT_EQ(t.Run("A 18"), 0);  // gives JANE ROE the flag again
  const auto afterSecond = t.dos.Bytes("USER.LST");
  t.dos.times = {{3, 0, 0}};
  for (const bool csv : {false, true}) {
    std::vector<std::string_view> args = {"1"};
    if (csv) args.push_back("--csv");
    ASSERT_EQ(Undo(args), 0) << err;
    EXPECT_NE(out.find(csv ? "1,JANE ROE,given again by a later run" : "given again by a later run"), std::string::npos)
        << out;
  }
  ASSERT_EQ(Undo({"1", "--apply"}), 0) << err;
  EXPECT_NE(out.find("2 taken back, 0 already without the flag, 0 records changed, 0 records missing, 1 given "
                     "again by a later run"),
            std::string::npos)
      << out;
  auto expected = before;
  expected[1 * kUserRecordSize + kArFlagsOffset] = afterSecond[1 * kUserRecordSize + kArFlagsOffset];
  EXPECT_EQ(t.dos.Bytes("USER.LST"), expected);
  // The later run taken back first: then the first run's grant is its own again.
  t.dos.Bytes("USER.LST") = afterSecond;
  t.dos.files.erase("WENDLO.LOG");
  t.dos.times = {{1, 0, 0}};
  t.dos.Bytes("USER.LST") = before;
  ASSERT_EQ(t.Run("A 18"), 0);
  t.dos.Bytes("USER.LST")[1 * kUserRecordSize + kArFlagsOffset] &= static_cast<uint8_t>(~0x02);
  t.dos.times = {{2, 0, 0}};
  ASSERT_EQ(t.Run("A 18"), 0);
  t.dos.times = {{3, 0, 0}};
  ASSERT_EQ(Undo({"2", "--apply"}), 0) << err;
  ASSERT_EQ(Undo({"1", "--apply"}), 0) << err;
  EXPECT_NE(out.find("0 given again"), std::string::npos) << out;
  EXPECT_EQ(t.dos.Bytes("USER.LST")[1 * kUserRecordSize + kArFlagsOffset],
            before[1 * kUserRecordSize + kArFlagsOffset]);
}

// `last` is the latest run that gave a flag: a run of the usage alone after it is not.
// Two runs started in one second are named apart and each taken back on its own.
TEST_F(UndoTest, LastIsTheRunThatGaveAndRunsOfOneSecondAreToldApart) {
  const auto before = Board(Users());
  t.dos.Bytes("USER.LST") = before;
  ASSERT_EQ(t.Run("B 18"), 0);  // the mistake
  const auto mistaken = t.dos.Bytes("USER.LST");
  ASSERT_EQ(t.Run(""), 1);      // the usage, looked up: a run that gave nothing
  ASSERT_EQ(Undo({}), 0);
  EXPECT_NE(out.find("<- last"), std::string::npos) << out;
  EXPECT_EQ(out.find("-1"), std::string::npos) << out;
  EXPECT_NE(out.find("Halted! (Invalid Command Line Options), without its flag and age lines"), std::string::npos)
      << out;
  ASSERT_EQ(Undo({"2"}), 0);
  EXPECT_NE(out.find("gave no flag"), std::string::npos) << out;
  EXPECT_EQ(out.find("-1"), std::string::npos) << out;
  ASSERT_EQ(Undo({"last", "--apply"}), 0) << err;
  EXPECT_EQ(t.dos.Bytes("USER.LST"), before);
  // Both in one second (the clock stands still here): "(2)" names the second.
  ASSERT_EQ(t.Run("B 18"), 0);
  ASSERT_EQ(Undo({}), 0);
  EXPECT_NE(out.find("01:00:00 (3)"), std::string::npos) << out;  // the third wendlo run of that second
  ASSERT_EQ(Undo({"4"}), 0) << err;  // the dry run as the apply: no refusal
  ASSERT_EQ(Undo({"4", "--apply"}), 0) << err;
  EXPECT_EQ(t.dos.Bytes("USER.LST"), before);
  EXPECT_NE(Log().find("Started! (run of 03/15/2024 - 01:00:00 (3), flag B, age 18)"), std::string::npos) << Log();
  ASSERT_EQ(Undo({}), 0);
  EXPECT_EQ(Count(out, "Finished!, taken back"), 2u) << out;
  (void)mistaken;
}

// A run is named as the list shows its start: the stamp, with or without its " - ", and
// " (2)" after it for the second wendlo run of that second. A name the list never shows,
// or an empty word, names no run.
TEST_F(UndoTest, ARunIsNamedAsTheListShowsItsStart) {
  t.dos.Bytes("USER.LST") = Board(Users());
  ASSERT_EQ(t.Run("A 18"), 0);
  ASSERT_EQ(t.Run("B 18"), 0);
  t.dos.times = {{2, 0, 0}};
  ASSERT_EQ(t.Run("C 18"), 0);
  ASSERT_EQ(Undo({}), 0);
  ASSERT_NE(out.find("  2  03/15/2024 - 01:00:00 (2)  B"), std::string::npos) << out;
  const struct {
    const char* name;
    const char* shown;
  } cases[] = {
      {"03/15/2024 - 01:00:00", "Run 1 (03/15/2024 - 01:00:00, flag A, age 18)"},
      {"03/15/2024 01:00:00", "Run 1 (03/15/2024 - 01:00:00, flag A, age 18)"},
      {"03/15/2024 - 01:00:00 (2)", "Run 2 (03/15/2024 - 01:00:00 (2), flag B, age 18)"},
      {"03/15/2024 01:00:00 (2)", "Run 2 (03/15/2024 - 01:00:00 (2), flag B, age 18)"},
      {"03/15/2024 - 02:00:00", "Run 3 (03/15/2024 - 02:00:00, flag C, age 18)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Undo({c.name}), 0) << c.name << ": " << err;
    EXPECT_NE(out.find(c.shown), std::string::npos) << c.name << ": " << out;
  }
  const struct {
    const char* name;
    const char* told;
  } wrong[] = {
      {"03/15/2024 - 01:00:00 (3)", "the log has no run started at 03/15/2024 - 01:00:00 (3)"},
      {"03/15/2024 - 02:00:00 (2)", "the log has no run started at 03/15/2024 - 02:00:00 (2)"},
      {"03/15/2024 - 01:00:00 (0)", "names no run"},
      {"03/15/2024 - 01:00:00 (02)", "names no run"},
      {"03/15/2024 - 01:00:00 (x)", "names no run"},
      {"03/15/2024 - 01:00:00 ()", "names no run"},
      {"03/15/2024 - 01:00:00 (2", "names no run"},
      {"03/15/2024 - 01:00:00(2)", "names no run"},
      {"(2)", "names no run"},
  };
  for (const auto& c : wrong) {
    EXPECT_EQ(Undo({c.name, "--apply"}), 1) << c.name;
    EXPECT_NE(err.find(c.told), std::string::npos) << c.name << ": " << err;
    EXPECT_EQ(out, "") << c.name;
  }
  UndoOptions options;
  std::string error;
  for (const std::vector<std::string_view>& args :
       {std::vector<std::string_view>{""}, {"", "--apply"}, {"--apply", ""}, {"--csv", ""}}) {
    EXPECT_FALSE(ParseUndoOptions(args, options, error));
    EXPECT_NE(error.find("an empty word names no run"), std::string::npos) << error;
  }
}

// Nothing to do (a run taken back already, a run that gave nothing): the CSV is its
// header and no row, and the sentence goes to standard error; the report says it.
TEST_F(UndoTest, NothingToDoIsAnEmptyCsvAndASentenceApart) {
  t.dos.Bytes("USER.LST") = Board(Users());
  ASSERT_EQ(t.Run("A 18"), 0);
  ASSERT_EQ(t.Run(""), 1);  // the usage: no flag given
  t.dos.times = {{2, 0, 0}};
  ASSERT_EQ(Undo({"1", "--apply"}), 0) << err;
  const std::string header = std::string(kCsvStart) + "record,user_name,action\r\n";
  const struct {
    const char* run;
    const char* sentence;
  } cases[] = {
      {"1", "1 (03/15/2024 - 01:00:00, flag A, age 18) was taken back already: nothing to do.\n"},
      {"2", "2 (03/15/2024 - 01:00:00 (2), without its flag and age lines) gave no flag that the log tells of: "
            "nothing to do.\n"},
  };
  for (const auto& c : cases) {
    for (const bool apply : {false, true}) {
      std::vector<std::string_view> args{c.run, "--csv"};
      if (apply) args.push_back("--apply");
      const std::string log = Log();
      ASSERT_EQ(Undo(args), 0) << err;
      EXPECT_EQ(out, header);
      EXPECT_EQ(err, std::string("wendlo-undo: run ") + c.sentence);
      EXPECT_EQ(Log(), log);
    }
    ASSERT_EQ(Undo({c.run}), 0) << err;
    EXPECT_EQ(out, std::string("Run ") + c.sentence);
    EXPECT_EQ(err, "");
  }
}

// The log cut (a rotation's copy and truncate) between the undo's reading and its apply:
// the apply finds fewer grants than it counted, and says so; never "taken back".
TEST_F(UndoTest, TheLogCutBetweenTheReadingAndTheApplyIsAnError) {
  t.dos.Bytes("USER.LST") = Board(Users());
  ASSERT_EQ(t.Run("A 18"), 0);
  const auto granted = t.dos.Bytes("USER.LST");
  t.dos.times = {{2, 0, 0}};
  // Cut when the run's grants are read, after the log was read through: nothing is
  // cleared, and the undo has written no line yet.
  const std::string log = Log();
  const size_t start = log.find("\r\n \r\n") + 5;
  t.faults.beforeOperation = [&](long, const std::string& entry) {
    if (entry == "seek WENDLO.LOG " + std::to_string(start) && !t.dos.Bytes("WENDLO.LOG").empty()) {
      t.dos.Bytes("WENDLO.LOG.1") = t.dos.Bytes("WENDLO.LOG");
      t.dos.Bytes("WENDLO.LOG").clear();
    }
  };
  EXPECT_EQ(Undo({"last", "--apply"}), 100);
  t.faults.beforeOperation = nullptr;
  EXPECT_NE(err.find("the log changed since it was read"), std::string::npos) << err;
  EXPECT_EQ(t.dos.Bytes("USER.LST"), granted);
  EXPECT_TRUE(t.dos.Bytes("WENDLO.LOG").empty()) << Log();
}

// The log changed in place while the apply reads it, just as it reads the run's grants:
// a grant line taken out, or a line of the run made one it cannot read. Either is found
// (its grants counted, or the log read once more) before anything is done: nothing is
// cleared, the undo writes no line, and it ends with 100.
TEST_F(UndoTest, ALogChangedInPlaceWhileItIsReadClearsNothing) {
  std::vector<UserRecord> users = {MakeUser("SYSOP", "", PackDate(1950, 1, 1), "A")};
  for (int i = 1; i <= 2000; ++i) users.push_back(MakeUser("USER " + std::to_string(i), "", PackDate(1980, 1, 1), ""));
  const std::string line = " - USER 1500 #1500 - Age: 44 * Given 'A' AR Flag\r\n";
  const struct {
    const char* what;
    const char* instead;  // of the grant line
    const char* told;
  } cases[] = {{"a grant line taken out", "", "the log changed since it was read"},
               {"a line the run cannot read put in after it",
                " - USER 1500 #1500 - Age: 44 * Given 'A' AR Flag\r\n03/15/2024 - 01:00:00 - USER 15",
                "the log changed while it was read"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    t.dos.files.erase("WENDLO.LOG");
    t.dos.Bytes("USER.LST") = Board(users);
    t.dos.times = {{1, 0, 0}};
    ASSERT_EQ(t.Run("A 18"), 0);
    const auto granted = t.dos.Bytes("USER.LST");
    t.dos.times = {{2, 0, 0}};
    ASSERT_NE(Log().find(line), std::string::npos);
    const std::string start = "seek WENDLO.LOG " + std::to_string(Log().find("\r\n \r\n") + 5);
    bool changed = false;
    t.faults.beforeOperation = [&](long, const std::string& entry) {
      if (changed || entry != start) return;
      changed = true;
      std::string log = Log();
      const size_t at = log.find(line);
      log.replace(at, line.size(), c.instead[0] != 0 ? std::string(c.instead) + "\r\n" : "");
      if (c.instead[0] == 0) log.erase(log.rfind("\r\n", at - 1) + 2, at - (log.rfind("\r\n", at - 1) + 2));
      t.dos.Bytes("WENDLO.LOG") = Bytes(log);
    };
    EXPECT_EQ(Undo({"last", "--apply"}), 100) << err;
    t.faults.beforeOperation = nullptr;
    EXPECT_TRUE(changed);
    EXPECT_NE(err.find(c.told), std::string::npos) << err;
    EXPECT_EQ(t.dos.Bytes("USER.LST"), granted);
    EXPECT_EQ(Log().find("Wendlo Undo"), std::string::npos);
  }
}

// The apply holds the user file's byte that keeps runs and other undos out before it
// opens the log, and lets it go last; held by another, it stops with 32 having written
// nothing. The list and what an undo would do only read: no lock, beside a run too.
TEST_F(UndoTest, TheApplyHoldsTheUserFileBeforeItOpensTheLogTheListNever) {
  t.dos.Bytes("USER.LST") = Board(Users());
  ASSERT_EQ(t.Run("A 18"), 0);
  const auto granted = t.dos.Bytes("USER.LST");
  const std::string logged = Log();
  t.dos.times = {{2, 0, 0}};
  const std::string lock = ExclusionLockEntry();
  // Beside a run: the byte held elsewhere.
  t.dos.lockedElsewhere = {{"USER.LST", kExclusionByte, 1}};
  for (const auto& args : {std::vector<std::string_view>{}, std::vector<std::string_view>{"last"}}) {
    const size_t from = t.faults.journal.size();
    EXPECT_EQ(Undo(args), 0) << err;
    for (size_t i = from; i < t.faults.journal.size(); ++i) {
      EXPECT_EQ(t.faults.journal[i].rfind("lock", 0), std::string::npos) << t.faults.journal[i];
    }
  }
  size_t from = t.faults.journal.size();
  EXPECT_EQ(Undo({"last", "--apply"}), 32);
  EXPECT_NE(err.find("wendlo-undo: runtime error 32 at Undo.Hold: USER.LST: lock: in use by another run, an undo, "
                     "or a program holding the whole file"),
            std::string::npos)
      << err;
  const std::vector<std::string> refused(t.faults.journal.begin() + static_cast<long>(from), t.faults.journal.end());
  ASSERT_GE(refused.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(refused.end() - 4, refused.end()),
            (std::vector<std::string>{"open USER.LST 66", lock, "close USER.LST", "close WENDLO.LOG"}));
  EXPECT_EQ(Log(), logged);
  EXPECT_EQ(t.dos.Bytes("USER.LST"), granted);
  // Free again: held from before the log's open to the very end.
  t.dos.lockedElsewhere.clear();
  from = t.faults.journal.size();
  ASSERT_EQ(Undo({"last", "--apply"}), 0) << err;
  const std::vector<std::string> applied(t.faults.journal.begin() + static_cast<long>(from), t.faults.journal.end());
  const auto at = [&](const std::string& entry) { return std::find(applied.begin(), applied.end(), entry) - applied.begin(); };
  EXPECT_LT(at(lock), at("openappend WENDLO.LOG 2"));
  EXPECT_EQ(at("open USER.LST 66") + 1, at(lock));
  // Its close, then the log read back closed by the undo's end.
  EXPECT_EQ(std::vector<std::string>(applied.end() - 2, applied.end()),
            (std::vector<std::string>{"close USER.LST", "close WENDLO.LOG"}));
  EXPECT_EQ(t.dos.locksHeld(), 0u);
  EXPECT_EQ(t.dos.openHandles(), 0u);
}

// A grant line that could not be read (cut by a full disk) leaves its run "in part" for
// good, whatever the undos after it did.
TEST(RunLog, ARunWithALineUnreadIsTakenBackInPartAtMost) {
  const std::string log =
      " \r\n"
      "01/01/2026 - 01:00:00 - Wendlo - Version 1.10 - Started!\r\n"
      "01/01/2026 - 01:00:00 - AR Flag  : A\r\n"
      "01/01/2026 - 01:00:00 - Age Req'd: 18\r\n"
      "01/01/2026 - 01:00:00 - ONE #1 - Age: 30 * Given 'A' AR Flag\r\n"
      "01/01/2026 - 01:00:00 - TWO #2 - Age: 30 * Given 'A' AR Fl\r\n"
      "01/01/2026 - 01:00:00 - THREE #3 - Age: 30 * Given 'B' AR Flag\r\n"
      "01/01/2026 - 01:00:01 - Wendlo - Version 1.10 - Finished!\r\n"
      " \r\n"
      "01/04/2026 - 01:00:00 - Wendlo Undo - Version 1.10 - Started! (run of 01/01/2026 - "
      "01:00:00, flag A, age 18)\r\n"
      "01/04/2026 - 01:00:00 - ONE #1 * Taken back 'A' AR Flag\r\n"
      "01/04/2026 - 01:00:00 - Wendlo Undo - Version 1.10 - Finished!\r\n";
  TestDos dos;
  dos.Bytes("WENDLO.LOG") = Bytes(log);
  DosHandle h = -1;
  ASSERT_TRUE(dos.Open("WENDLO.LOG", kOpenReadDenyNone, h).ok());
  const ReadLog runs = ReadRuns(dos, h);
  ASSERT_EQ(runs.runs.size(), 2u);
  EXPECT_EQ(runs.runs[0].lines, 1u);
  EXPECT_EQ(runs.runs[0].unread, 2u);  // the torn line, and a grant of another flag than the run's
  EXPECT_EQ(runs.taken[0], TakenBack::kInPart);
}

// Every file operation of an undo, failed in turn (an error, or half its bytes): each
// record is as the run left it or with its one bit cleared, and the log tells of
// exactly the ones cleared.
TEST_F(UndoTest, AFailureAtAnyOperationLeavesEveryRecordWholeAndLogged) {
  t.dos.Bytes("USER.LST") = Board(Users());
  ASSERT_EQ(t.Run("A 18"), 0);
  const auto granted = t.dos.Bytes("USER.LST");
  const auto logged = t.dos.files.at("WENDLO.LOG").bytes;
  const long before = t.faults.operations;
  ASSERT_EQ(Undo({"last", "--apply"}), 0);
  const long operations = t.faults.operations - before;
  ASSERT_GT(operations, 10);
  for (const bool shortTransfer : {false, true})
    for (long k = 1; k <= operations; ++k) {
      SCOPED_TRACE("operation " + std::to_string(k) + (shortTransfer ? ", a short transfer" : ""));
      t.dos.Bytes("USER.LST") = granted;
      t.dos.files.at("WENDLO.LOG").bytes = logged;
      const long failing = t.faults.operations + k;
      t.faults.failure = InjectedFailure{failing, shortTransfer ? 0 : 29, shortTransfer};
      const int code = Undo({"last", "--apply"});
      t.faults.failure = {};
      EXPECT_TRUE(code == 0 || code == (shortTransfer ? 100 : 29) || (shortTransfer && code == 101))
          << code;
      const std::string& failed = t.faults.journal[static_cast<size_t>(failing - 1)];
      const auto& now = t.dos.Bytes("USER.LST");
      ASSERT_EQ(now.size(), granted.size());
      const std::string log = Log();
      size_t unlogged = 0;
      for (size_t r = 1; r < granted.size() / kUserRecordSize; ++r) {
        const size_t at = r * kUserRecordSize;
        const bool same = std::equal(now.begin() + static_cast<long>(at),
                                     now.begin() + static_cast<long>(at + kUserRecordSize),
                                     granted.begin() + static_cast<long>(at));
        const bool logLine =
            log.find(" #" + std::to_string(r) + " * Taken back") != std::string::npos;
        if (same) {
          // A store reported done that never reached the file: its line is there, and the
          // read-back before the end turns the undo into 100, never a success.
          const bool lost = shortTransfer && failed.rfind("bits USER.LST", 0) == 0 &&
                            std::stoul(failed.substr(failed.rfind(' ') + 1)) / kUserRecordSize == r;
          if (lost) {
            EXPECT_EQ(code, 100) << r;
            EXPECT_NE(err.find("Undo.Verify"), std::string::npos) << r << " " << err;
          } else {
            EXPECT_FALSE(logLine) << r;
          }
          continue;
        }
        for (size_t i = at; i < at + kUserRecordSize; ++i) {
          EXPECT_EQ(now[i], i == at + kArFlagsOffset ? (granted[i] & ~0x02) : granted[i]) << r;
        }
        // Only the one whose own log line failed may lack it.
        if (!logLine) {
          ++unlogged;
          EXPECT_EQ(failed.rfind("write WENDLO.LOG", 0), 0u) << r << " " << failed;
        }
      }
      EXPECT_LE(unlogged, 1u);
      // Once the undo's start line is there, it ends with its reason and end, unless the
      // log itself is what failed.
      if (code != 0 && log.size() > logged.size() &&
          failed.find("WENDLO.LOG") == std::string::npos) {
        EXPECT_NE(log.rfind("Halted!\r\n"), std::string::npos) << failed << "\n" << log;
      }
    }
}

// WENDLO.LOG made a link to USER.LST while an undo has it open, at its second look at
// the log's name or at its last (after it closed USER.LST): the name is not followed, no byte
// goes into the user file but the bits the undo cleared and logged, and the undo ends with
// the start's refusal, "Halted!" in the log it holds.
TEST_F(UndoTest, ALinkFromTheLogsNameToTheUserFileIsNotFollowed) {
  std::vector<UserRecord> users = {MakeUser("SYSOP", "", 0)};
  for (int i = 1; i <= 200; ++i) users.push_back(MakeUser("U" + std::to_string(i), "", PackDate(1975, 3, 15)));
  users.push_back(MakeUser("MARKED", "", PackDate(2015, 3, 15), "", 26));  // an end-of-file mark at the end
  const auto board = Board(users);
  for (const bool last : {false, true}) {
    SCOPED_TRACE(last ? "at the last look" : "at the second look");
    t.dos.files.clear();
    t.dos.unnamed.clear();
    t.dos.links.clear();
    t.faults.beforeOperation = nullptr;
    t.dos.Bytes("USER.LST") = board;
    t.dos.times = {{1, 0, 0}};
    ASSERT_EQ(t.Run("A 18"), 0);
    const long held = t.dos.files["WENDLO.LOG"].identity;
    t.dos.times = {{2, 0, 0}};
    bool closed = false, linked = false;
    int looks = 0;
    t.faults.beforeOperation = [&](long, const std::string& entry) {
      closed |= entry == "close USER.LST";
      if (entry != "samefile WENDLO.LOG" || linked || ++looks < 2 || (last && !closed)) return;
      t.dos.Link("WENDLO.LOG", "USER.LST");
      linked = true;
    };
    EXPECT_EQ(Undo({"last", "--apply"}), 1);
    ASSERT_TRUE(linked);
    ASSERT_EQ(t.dos.unnamed.count(held), 1u);
    const auto& bytes = t.dos.unnamed[held].bytes;
    const std::string log(bytes.begin(), bytes.end());
    EXPECT_EQ(t.dos.Bytes("USER.LST"), AsLogged(board, log));
    // Stopped at its second look, after a window of grants; or with every grant taken back.
    size_t taken = 0;
    for (size_t at = log.find(" * Taken back 'A'"); at != std::string::npos; at = log.find(" * Taken back 'A'", at + 1)) {
      ++taken;
    }
    if (last) {
      EXPECT_EQ(taken, 200u);
    } else {
      EXPECT_GT(taken, 0u);
      EXPECT_LT(taken, 200u);
    }
    const std::string end = "02:00:00 - WENDLO.LOG and USER.LST are the same file!\r\n03/15/2024 - 02:00:00 - "
                            "Wendlo Undo - Version " WENDLO_VERSION " - Halted!\r\n";
    ASSERT_GE(log.size(), end.size());
    EXPECT_EQ(log.substr(log.size() - end.size()), end);
    EXPECT_NE(err.find("wendlo-undo: WENDLO.LOG and USER.LST are one file"), std::string::npos) << err;
    EXPECT_EQ(t.dos.openHandles(), 0u);
  }
}

}  // namespace
}  // namespace wendlo

namespace wendlo {
namespace {

// A grant that its run cleared again at once (another user came into the record in the
// instant of the store) is cancelled by the taken-back line right after it: the run
// neither counts it nor hands it to the undo, and is not taken back in part for it. A
// taken-back line after another record's grant cancels nothing.
TEST(RunLog, ARunsOwnTakenBackLineCancelsTheGrantBeforeIt) {
  TestDos dos;
  const std::string log =
      " \r\n"
      "01/01/2026 - 01:00:00 - Wendlo - Version 1.10 - Started!\r\n"
      "01/01/2026 - 01:00:00 - AR Flag  : A\r\n"
      "01/01/2026 - 01:00:00 - Age Req'd: 18\r\n"
      "01/01/2026 - 01:00:00 - ANN #1 - Age: 30 * Given 'A' AR Flag\r\n"
      "01/01/2026 - 01:00:00 - BEN #2 - Age: 31 * Given 'A' AR Flag\r\n"
      "01/01/2026 - 01:00:00 - BEN #2 * Taken back 'A' AR Flag\r\n"
      "01/01/2026 - 01:00:00 - CAT #3 - Age: 32 * Given 'A' AR Flag\r\n"
      "01/01/2026 - 01:00:00 - ANN #1 * Taken back 'A' AR Flag\r\n"
      "01/01/2026 - 01:00:00 - Wendlo - Version 1.10 - Finished!\r\n";
  dos.Bytes("WENDLO.LOG") = std::vector<uint8_t>(log.begin(), log.end());
  DosHandle h = -1;
  ASSERT_TRUE(dos.Open("WENDLO.LOG", kOpenReadDenyNone, h).ok());
  const ReadLog runs = ReadRuns(dos, h);
  ASSERT_EQ(runs.runs.size(), 1u);
  EXPECT_EQ(runs.runs[0].lines, 2u);
  EXPECT_EQ(runs.runs[0].unread, 1u);  // ANN's line follows CAT's grant: not the run's own
  std::vector<std::string> granted;
  DosStatus failure;
  EXPECT_TRUE(ForEachGrant(dos, h, runs.runs[0], failure, [&](const GrantLine& g) {
    granted.push_back(std::string(g.name) + " " + std::to_string(g.age) + " " + std::string(g.stamp));
  }));
  EXPECT_EQ(granted, (std::vector<std::string>{"ANN 30 01/01/2026 - 01:00:00", "CAT 32 01/01/2026 - 01:00:00"}));
}

// A user renamed in the least way, or another of the same name in the slot, is another
// user: when the undo reads the record, and when the rename lands at the moment of the
// clear (then the undo ends with 100). Each is told as changed and keeps the bit.
TEST_F(UndoTest, TheLeastRenameIsAnotherUser) {
  const auto before = Board(Users());
  const struct {
    const char* what;
    std::function<void(UserRecord&)> rename;  // JANE ROE's record, 8 characters long
  } renames[] = {
      {"the last character changed", [](UserRecord& r) { r[kUserNameOffset + 8] = 'F'; }},
      {"one character added",
       [](UserRecord& r) {
         r[kUserNameOffset] = 9;
         r[kUserNameOffset + 9] = 'S';
       }},
      {"the length one less, the text the same", [](UserRecord& r) { r[kUserNameOffset] = 7; }},
      {"the length one more, the text the same", [](UserRecord& r) { r[kUserNameOffset] = 9; }},
      {"the same name born a day later", [](UserRecord& r) { SetBirthDateWord(r, PackDate(1975, 3, 16)); }},
  };
  for (const auto& rename : renames) {
    for (const bool atTheClear : {false, true}) {
      SCOPED_TRACE(std::string(rename.what) + (atTheClear ? ", at the clear" : ", before the undo"));
      TestRun run;
      run.dos.dates = t.dos.dates;
      run.dos.times = {{1, 0, 0}};
      run.dos.Bytes("USER.LST") = before;
      ASSERT_EQ(run.Run("A 18"), 0);
      t.dos.files = run.dos.files;
      auto renamed = t.dos.Bytes("USER.LST");
      UserRecord jane = RecordAt(renamed, 1);
      ASSERT_TRUE(HasArFlag(jane, 'A'));
      rename.rename(jane);
      std::copy(jane.begin(), jane.end(), renamed.begin() + kUserRecordSize);
      if (atTheClear) {
        t.dos.beforeChange = [&](const std::string& name) {
          if (name == "USER.LST") t.dos.Bytes("USER.LST") = renamed;
          t.dos.beforeChange = nullptr;
        };
      } else {
        t.dos.Bytes("USER.LST") = renamed;
      }
      t.dos.times = {{2, 0, 0}};
      EXPECT_EQ(Undo({"last", "--apply"}), atTheClear ? 100 : 0) << err;
      t.dos.beforeChange = nullptr;
      EXPECT_NE(out.find("1  JANE ROE                              record changed"), std::string::npos) << out;
      EXPECT_EQ(RecordAt(t.dos.Bytes("USER.LST"), 1), jane);
    }
  }
}

// The undo clears a flag only where the record still holds the user its line names: the
// logged name, and a birth date that gives the logged age on the line's day (or the day
// before it). A same-named user born another year, or a backup copied in at the moment of
// the clear, is another user: left, told as changed; the copy, changed under the undo,
// ends it with 100.
TEST_F(UndoTest, AFlagIsTakenBackOnlyFromTheUserItWasGivenTo) {
  const auto before = Board(Users());
  t.dos.Bytes("USER.LST") = before;
  ASSERT_EQ(t.Run("A 18"), 0);
  const auto granted = t.dos.Bytes("USER.LST");
  {
    // JANE ROE's place now holds a JANE ROE born in 1990: another user, kept as she is.
    auto bytes = granted;
    UserRecord other = RecordAt(bytes, 1);
    SetBirthDateWord(other, PackDate(1990, 3, 15));
    std::copy(other.begin(), other.end(), bytes.begin() + kUserRecordSize);
    t.dos.Bytes("USER.LST") = bytes;
    t.dos.times = {{2, 0, 0}};
    ASSERT_EQ(Undo({"last", "--apply"}), 0) << err;
    EXPECT_NE(out.find("1  JANE ROE                              record changed"), std::string::npos) << out;
    EXPECT_EQ(RecordAt(t.dos.Bytes("USER.LST"), 1), other);
    EXPECT_EQ(RecordAt(t.dos.Bytes("USER.LST"), 4), RecordAt(before, 4));
  }
  // The board and its log as the run leaves them, made anew.
  const auto givenAnew = [&] {
    TestRun fresh;
    fresh.dos.dates = t.dos.dates;
    fresh.dos.times = {{1, 0, 0}};
    fresh.dos.Bytes("USER.LST") = before;
    ASSERT_EQ(fresh.Run("A 18"), 0);
    t.dos.files = fresh.dos.files;
  };
  {
    // The board as given, and at the moment of the first clear the board before the run
    // copied over it: the bit is not cleared there, nor anywhere the copy put other bytes.
    ASSERT_NO_FATAL_FAILURE(givenAnew());
    auto minors = Users();
    minors[1] = MakeUser("A MINOR", "", PackDate(2015, 1, 1), "A");
    const auto copy = Board(minors);
    t.dos.beforeChange = [&](const std::string& name) {
      if (name == "USER.LST") t.dos.Bytes("USER.LST") = copy;
      t.dos.beforeChange = nullptr;
    };
    t.dos.times = {{3, 0, 0}};
    // Changed under the undo: it cannot say it is done.
    ASSERT_EQ(Undo({"last", "--apply"}), 100) << err;
    EXPECT_TRUE(HasArFlag(RecordAt(t.dos.Bytes("USER.LST"), 1), 'A'));  // the minor's own flag stays
    EXPECT_NE(out.find("1  JANE ROE                              record changed"), std::string::npos) << out;
    EXPECT_NE(err.find("USER.LST changed under the undo: record 1 held another user when its flag was to be taken back"),
              std::string::npos)
        << err;
  }
  {
    // Copied in after the clears, before the read-back: told as other users, not as flags
    // the undo failed to take back.
    ASSERT_NO_FATAL_FAILURE(givenAnew());
    t.dos.beforeChange = nullptr;
    auto others = Users();
    for (auto& user : others) user[1] = 'Z';  // every name another
    for (auto& user : others) GrantArFlag(user, 'A');
    const auto copy = Board(others);
    t.faults.beforeOperation = [&](long, const std::string& entry) {
      if (entry == "commit USER.LST") t.dos.Bytes("USER.LST") = copy;
    };
    t.dos.times = {{4, 0, 0}};
    EXPECT_EQ(Undo({"last", "--apply"}), 100) << err;
    t.faults.beforeOperation = nullptr;
    EXPECT_NE(err.find("records 1, 4, 5 hold other users now than those the flags were taken back from"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("hold the flag this undo took back"), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace wendlo
