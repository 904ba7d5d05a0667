// The real binary's run on its own: what it grants, its screens and alerts, its log, its
// syncs, and what an operator or a hostile account does to its files around it (links and
// read-only files as root, an editor's save and a rotation, a file-size limit, the screen
// redirected into its files, closed standard handles).
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

#include "e2e_support.h"
#include "board/version.h"

namespace {

using namespace wendlo::e2e;

using RunTest = BoardTest;

TEST_F(RunTest, GrantsExactlyTheRightBitsOnAGeneratedBoard) {
  BoardPlan plan;
  plan.seed = 42;
  plan.today = Today();
  plan.generatedUsers = 3000;
  const auto before = MakeBoard(plan);
  WriteBytes(UserFile(), before);

  const Result r = Run({"M", "21"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const auto after = ReadBytes(UserFile());
  ASSERT_EQ(after.size(), before.size());

  // M is bit 5 of the flags' second byte, at offset 510.
  size_t granted = 0, qualifying = 0;
  for (size_t n = 0; n * 585 < before.size(); ++n) {
    const size_t at = n * 585;
    const uint16_t birth = static_cast<uint16_t>(before[at + 492] | before[at + 493] << 8);
    const bool had = (before[at + 510] & 0x20) != 0;
    const bool qualifies = n > 0 && Age(birth, plan.today) >= 21;
    qualifying += qualifies;
    for (size_t i = 0; i < 585; ++i) {
      uint8_t expected = before[at + i];
      if (i == 510 && qualifies) expected |= 0x20;
      ASSERT_EQ(after[at + i], expected) << "record " << n << " byte " << i;
    }
    granted += qualifies && !had;
  }
  EXPECT_GT(granted, 1000u);
  EXPECT_LT(granted, qualifying);

  // A second run changes nothing.
  const Result again = Run({"m", "21"});
  ASSERT_EQ(again.exitCode, 0);
  EXPECT_EQ(ReadBytes(UserFile()), after);
}

TEST_F(RunTest, RedirectedOutputIsPlainScreensOfTwentyFiveLines) {
  BoardPlan plan;
  plan.today = Today();
  plan.chosen = {*ParseChosenUser("JANE ROE|Jane Roe|age=34|", plan.today),
                 *ParseChosenUser("ESC\x1b[2J|Bell\x07 name|age=40|", plan.today)};
  WriteBytes(UserFile(), MakeBoard(plan));
  const Result r = Run({"A", "18"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(r.out.find('\x07'), std::string::npos);
  size_t lines = 0;
  for (char c : r.out) lines += c == '\n';
  EXPECT_EQ(lines, 75u);  // the start-up screen, the pass's screen, the credit panel
  EXPECT_NE(r.out.substr(r.out.rfind("% Complete")).find("Ostrivane - Version " WENDLO_VERSION),
            std::string::npos);
  EXPECT_EQ(r.out.rfind("■ ■ ■ Ostrivane - Version " WENDLO_VERSION " - by Dravelin\n", 0), 0u);
  EXPECT_NE(r.out.find("\n■ USER.LST Found\n"), std::string::npos);
  EXPECT_NE(r.out.find("\nAR Flag  : A\nAge Req'd: 18\n"), std::string::npos);
  EXPECT_NE(r.out.find("User Name: ESC←[2J #2"), std::string::npos);
  EXPECT_NE(r.out.find("Real Name: Bell• name"), std::string::npos);
  EXPECT_NE(r.out.find("Status: Given 'A' AR Flag\n"), std::string::npos);
  // The gauge of three records: drawn, finished at the second, 100 % at the third.
  EXPECT_NE(r.out.find("\n" + std::string(12, ' ') +
                       "┌─────────────────── % Complete ────────────────────┐\n" +
                       std::string(12, ' ') +
                       "│■·───│────│────│────│────│────│────│────│────│────││\n" +
                       std::string(12, ' ') +
                       "└───────────────────────────────────────────────────┘\n"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(r.err.empty()) << r.err;
}

TEST_F(RunTest, BadCommandLinesStopWithCodeOne) {
  WriteBytes(UserFile(), MakeBoard(BoardPlan{1, Today(), 5, {}, 0}));
  const auto before = ReadBytes(UserFile());
  const struct {
    std::vector<std::string> args;
    const char* shown;
  } cases[] = {
      {{}, "Usage: WENDLO @ ###"},
      {{"A", "18", "x"}, "Usage: WENDLO @ ###"},
      {{"1", "18"}, "■ Invalid AR Flag!  Valid Range: 'A' -> 'Z'"},
      {{"A", "0"}, "■ Invalid Age!  Valid Range: 1-255"},
      {{"A 256"}, "■ Invalid Age!  Valid Range: 1-255"},
  };
  for (const auto& c : cases) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("■ Invalid Command Line Options\n"), std::string::npos);
    EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
  }
  EXPECT_EQ(ReadBytes(UserFile()), before);
}

TEST_F(RunTest, UnusableUserFileGivesTheMissingFileAlert) {
  const auto board = MakeBoard(BoardPlan{1, Today(), 5, {}, 0});
  const auto expectAlert = [&](const Result& r) {
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("■ USER.LST Not Found!\n\nThis program MUST have access to USER.LST to "
                         "operate\n"),
              std::string::npos)
        << r.out;
  };
  expectAlert(Run({"A", "18"}));  // absent

  fs::create_directory(UserFile());  // a directory of that name
  expectAlert(Run({"A", "18"}));
  fs::remove(UserFile());

  ASSERT_EQ(mkfifo(UserFile().c_str(), 0666), 0);  // a FIFO: must not hang
  expectAlert(Run({"A", "18"}));
  fs::remove(UserFile());

  fs::remove(dir / "WENDLO.LOG");  // the unprivileged run makes its own
  WriteBytes(UserFile(), board);  // read-only, for a user the modes bind
  fs::permissions(UserFile(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  expectAlert(Run({"A", "18"}, true));
  EXPECT_EQ(ReadBytes(UserFile()), board);
}

TEST_F(RunTest, LowerCaseUserFileIsFound) {
  BoardPlan plan{3, Today(), 0, {}, 0};
  plan.chosen = {*ParseChosenUser("JANE|Jane|age=30|", plan.today)};
  WriteBytes(dir / "user.lst", MakeBoard(plan));
  const Result r = Run({"A", "18"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(ReadBytes(dir / "user.lst")[509] & 0x02, 0);
  EXPECT_FALSE(fs::exists(UserFile()));
}

TEST_F(RunTest, TrailingFragmentEndsWithErrorHundredAfterTheWholeRecords) {
  BoardPlan plan{5, Today(), 0, {}, 100};
  plan.chosen = {*ParseChosenUser("JANE|Jane|age=30|", plan.today)};
  WriteBytes(UserFile(), MakeBoard(plan));
  const auto before = ReadBytes(UserFile());
  const Result r = Run({"A", "18"});
  EXPECT_EQ(r.exitCode, 100);
  EXPECT_NE(r.out.find("\nRuntime error 100 at UserFilePass.Read.\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("USER.LST: read: short read: 100 of 585 bytes"), std::string::npos) << r.err;
  const auto after = ReadBytes(UserFile());
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after[585 + 509], before[585 + 509] | 0x02);

  WriteBytes(UserFile(), {});  // empty: no record 0
  EXPECT_EQ(Run({"A", "18"}).exitCode, 100);
}

TEST_F(RunTest, LogAfterAGrantRunAnAlertAndAMissingFile) {
  BoardPlan plan{9, Today(), 0, {}, 0};
  plan.chosen = {*ParseChosenUser("KID|Kid|age=12|", plan.today),
                 *ParseChosenUser("JANE ROE|Jane Roe|age=34|", plan.today),
                 *ParseChosenUser("OLD HAND|Old Hand|age=60|A", plan.today)};
  WriteBytes(UserFile(), MakeBoard(plan));
  ASSERT_EQ(Run({"A", "18"}).exitCode, 0);
  ASSERT_EQ(Run({"A"}).exitCode, 1);
  fs::remove(UserFile());
  ASSERT_EQ(Run({"A", "18"}).exitCode, 1);
  const std::string log = ReadText(dir / "WENDLO.LOG");
  EXPECT_EQ(Unstamped(log),
            " \r\n"
            "\xFE\xFE\xFE Wendlo - Version " WENDLO_VERSION " - Log File\r\n"
            " \r\n"
            "S - Wendlo - Version " WENDLO_VERSION " - Started!\r\n"
            "S - AR Flag  : A\r\n"
            "S - Age Req'd: 18\r\n"
            "S - JANE ROE #2 - Age: 34 * Given 'A' AR Flag\r\n"
            "S - Wendlo - Version " WENDLO_VERSION " - Finished!\r\n"
            " \r\n"
            "S - Wendlo - Version " WENDLO_VERSION " - Started!\r\n"
            "S - Invalid Command Line Options\r\n"
            "S - Wendlo - Version " WENDLO_VERSION " - Halted!\r\n"
            " \r\n"
            "S - Wendlo - Version " WENDLO_VERSION " - Started!\r\n"
            "S - USER.LST Not Found!\r\n"
            "S - Wendlo - Version " WENDLO_VERSION " - Halted!\r\n");
  // The stamps are today's.
  char today[16];
  std::snprintf(today, sizeof today, "%02d/%02d/%04d", plan.today.month, plan.today.day,
                plan.today.year);
  EXPECT_EQ(log.substr(log.find("\r\n", 5) + 5, 10), today);
}

TEST_F(RunTest, ALogThatCannotBeWrittenIsLeftAsItWas) {
  WriteBytes(UserFile(), MakeBoard(BoardPlan{1, Today(), 5, {}, 0}));
  const std::vector<uint8_t> history = {'o', 'l', 'd', '\r', '\n'};
  WriteBytes(dir / "WENDLO.LOG", history);
  fs::permissions(dir / "WENDLO.LOG", fs::perms::owner_read | fs::perms::group_read |
                                          fs::perms::others_read);
  const auto board = ReadBytes(UserFile());
  const Result r = Run({"A", "18"}, true);
  EXPECT_EQ(r.exitCode, 5) << r.out;
  EXPECT_NE(r.out.find("Runtime error 5 at OpenLog.Open."), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("WENDLO.LOG: open: read-only"), std::string::npos) << r.err;
  EXPECT_EQ(ReadBytes(dir / "WENDLO.LOG"), history);
  EXPECT_EQ(ReadBytes(UserFile()), board);
}

TEST_F(RunTest, StartUpScreenShowsShareDetected) {
  WriteBytes(UserFile(), MakeBoard(BoardPlan{1, Today(), 2, {}, 0}));
  const Result r = Run({"A", "18"});
  EXPECT_NE(r.out.find("\nInitializing...\n\n■ Share Detected!\n■ Creating Log File\n"
                       "■ Opening Log File\n■ Initializing Operation Paramaters\n"
                       "■ USER.LST Found\n"),
            std::string::npos)
      << r.out;
}

TEST_F(RunTest, ClosedStandardHandlesTouchNoFileOfTheRun) {
  const auto board = AgedBoard(6);
  // Standard output closed: the log is no screen's place.
  WriteBytes(UserFile(), board);
  ASSERT_EQ(ExitStatus(StartShell("A 18", ">&-")), 0);
  std::string log = Log();
  ExpectWellFormedLog(log);
  EXPECT_EQ(Count(log, "* Given 'A' AR Flag"), 6u);
  EXPECT_EQ(log.find("Initializing"), std::string::npos);
  // Standard output and error closed, and a failure to report: USER.LST is no
  // diagnostic's place.
  auto fragment = AgedBoard(4);
  fragment.insert(fragment.end(), 100, 0x33);
  WriteBytes(UserFile(), fragment);
  ASSERT_EQ(ExitStatus(StartShell("B 18", ">&- 2>&-")), 100);
  const auto after = ReadBytes(UserFile());
  ASSERT_EQ(after.size(), fragment.size());
  for (size_t i = 0; i < after.size(); ++i) {
    const bool flagB = i % kRecord == 509 && i >= kRecord && i < 5 * kRecord;
    ASSERT_EQ(after[i], flagB ? (fragment[i] | 0x04) : fragment[i]) << "byte " << i;
  }
  log = Log();
  ExpectWellFormedLog(log);
  EXPECT_NE(log.find("Runtime error 100 at UserFilePass.Read."), std::string::npos);
  // And standard input closed as well: nothing changes for it.
  WriteBytes(UserFile(), board);
  EXPECT_EQ(ExitStatus(StartShell("C 18", "<&- >&- 2>&-")), 0);
}

TEST_F(RunTest, NamesCannotBreakOrForgeTheLog) {
  BoardPlan plan{22, Today(), 0, {}, 0};
  for (const char* name : {"MARK\x1A", "X\r\n12/31/2026 - 23:59:59 - Forged!", "\x1B[2JESC",
                           "BELL\x07\x7F"}) {
    plan.chosen.push_back(*ParseChosenUser(std::string(name) + "|Real|age=30|", plan.today));
  }
  WriteBytes(UserFile(), MakeBoard(plan));
  ASSERT_EQ(Run({"A", "18"}).exitCode, 0);
  ASSERT_EQ(Run({"B", "18"}).exitCode, 0);  // its open of the log cuts nothing away
  const std::string log = Log();
  ExpectWellFormedLog(log);
  EXPECT_NE(log.find(" - MARK? #1 - Age: 30 * Given 'A' AR Flag\r\n"), std::string::npos);
  EXPECT_NE(log.find(" - X??12/31/2026 - 23:59:59 - Forged! #2 - Age: 30"), std::string::npos);
  EXPECT_NE(log.find(" - ?[2JESC #3 - Age: 30"), std::string::npos);
  EXPECT_NE(log.find(" - BELL?? #4 - Age: 30"), std::string::npos);
  EXPECT_EQ(Count(log, "Finished!"), 2u);
  EXPECT_EQ(log.find('\x1A'), std::string::npos);
}

// An end-of-file mark an editor left, and a line another program appended after it: the
// run cuts nothing away. Every byte of the log stays, in order, at its start, and the
// run's lines follow on a line of their own.
TEST_F(RunTest, TextAfterAnEndOfFileMarkIsKept) {
  const std::string header = " \r\n\xFE\xFE\xFE Wendlo - Version " WENDLO_VERSION " - Log File\r\n";
  for (const std::string& history :
       {header + "\x1A" + "01/05/2026 - 01:00:00 - Backup - Version 2.1 - Done\r\n",
        "\x1A" + std::string("the operator's note, no line end")}) {
    fs::remove(dir / "WENDLO.LOG");
    WriteBytes(dir / "WENDLO.LOG", std::vector<uint8_t>(history.begin(), history.end()));
    WriteBytes(UserFile(), AgedBoard(3));
    ASSERT_EQ(Run({"A", "18"}).exitCode, 0);
    const std::string log = Log();
    ASSERT_GE(log.size(), history.size());
    EXPECT_EQ(log.substr(0, history.size()), history);
    // A line end first where the text had none.
    const std::string rest = log.substr(history.size());
    EXPECT_TRUE(rest.starts_with(history.ends_with("\n") ? " \r\n" : "\r\n \r\n")) << rest;
    EXPECT_EQ(GrantLines(log).size(), 3u) << log;
    EXPECT_TRUE(log.ends_with(" - Finished!\r\n")) << log;
  }
}

// A full disk (a file-size limit here) stops a log line short: the run ends with 101, the
// part that went is cut again (no torn line, no flag without its line), and the next
// run's lines follow the last whole one.
TEST_F(RunTest, ALogLineStoppedShortByAFullDiskLeavesNoTornLine) {
  WriteBytes(UserFile(), AgedBoard(30));
  std::vector<uint8_t> history(900, 'h');
  const std::string header = " \r\n\xFE\xFE\xFE Wendlo - Version " WENDLO_VERSION " - Log File\r\n";
  std::copy(header.begin(), header.end(), history.begin());
  history[898] = '\r';
  history[899] = '\n';
  WriteBytes(dir / "WENDLO.LOG", history);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    rlimit limit{1024, 1024};  // the log may grow to 1024 bytes: a few lines
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails, as on a full disk
    execl(WENDLO_BINARY, WENDLO_BINARY, "A", "18", static_cast<char*>(nullptr));
    _exit(127);
  }
  EXPECT_EQ(ExitStatus(pid), 101);
  // The line that did not fit was cut away again: the log holds whole lines only.
  const std::string cut = Log();
  ASSERT_LE(cut.size(), 1024u);
  ASSERT_GT(cut.size(), history.size());
  EXPECT_EQ(cut.substr(cut.size() - 2), "\r\n");
  ASSERT_EQ(Run({"A", "18"}).exitCode, 0);
  const std::string log = Log();
  EXPECT_EQ(log.substr(0, cut.size()), cut);
  EXPECT_EQ(log.substr(cut.size(), 3), " \r\n");  // this run's blank line right after
  ExpectWellFormedLog(log.substr(cut.size()));
}

// Under strace: USER.LST is committed before the Finished! line, the log after it, one
// sync each.
TEST_F(RunTest, SyncsBeforeSuccess) {
  if (std::system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  WriteBytes(UserFile(), AgedBoard(3));
  const std::string command = "cd '" + dir.string() + "' && ASAN_OPTIONS=detect_leaks=0 strace -s 256 -o trace -e trace=openat,pwrite64,write,fdatasync,fsync '" +
                              WENDLO_BINARY + "' A 18 > .out 2> .err";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string trace = ReadText(dir / "trace");
  // A file is looked at as a path first, then opened through that descriptor: the last
  // read-write open of each name's descriptor.
  const auto lastOpen = [&](const std::string& name) {
    std::string fd;
    const std::regex path("openat\\([^\"]*\"" + name + "\", [^)]*O_PATH[^)]*\\) = (\\d+)");
    for (std::sregex_iterator it(trace.begin(), trace.end(), path), end; it != end; ++it) {
      const std::regex reopen("openat\\([^\"]*\"/proc/self/fd/" + std::string((*it)[1]) +
                              "\", O_RDWR[^)]*\\) = (\\d+)");
      std::smatch m;
      const std::string rest = trace.substr(static_cast<size_t>(it->position()));
      if (std::regex_search(rest, m, reopen)) fd = m[1];
    }
    return fd;
  };
  const std::string userFd = lastOpen("USER\\.LST");
  const std::string logFd = lastOpen("WENDLO\\.LOG");
  ASSERT_FALSE(userFd.empty()) << trace;
  ASSERT_FALSE(logFd.empty()) << trace;
  const size_t userSync = trace.find("fdatasync(" + userFd + ")");
  const size_t finished = trace.find("Finished!");
  // The log's grant lines first, then the user file, then Finished! and the log again.
  const size_t logAhead = trace.find("fdatasync(" + logFd + ")");
  const size_t logSync = trace.rfind("fdatasync(" + logFd + ")");
  ASSERT_NE(userSync, std::string::npos) << trace;
  ASSERT_NE(finished, std::string::npos) << trace;
  ASSERT_NE(logSync, std::string::npos) << trace;
  EXPECT_LT(logAhead, userSync);
  EXPECT_LT(userSync, finished);
  EXPECT_LT(finished, logSync);
  EXPECT_EQ(Count(trace, "fdatasync("), 3u);
  // The log was made by this run: its name is committed with the directory, after the
  // log's own first sync and before the exit.
  const std::regex directory("openat\\(AT_FDCWD, \"\\.\", O_RDONLY\\|O_CLOEXEC\\|O_DIRECTORY\\) = (\\d+)");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(trace, m, directory)) << trace;
  const size_t directorySync = trace.find("fsync(" + std::string(m[1]) + ")", static_cast<size_t>(m.position()));
  ASSERT_NE(directorySync, std::string::npos) << trace;
  EXPECT_LT(logAhead, directorySync);
  EXPECT_EQ(Count(trace, "fsync("), 1u);
  // A second run, on the log that is there now, syncs no directory.
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(Count(ReadText(dir / "trace"), "fsync("), 0u);
}

// Links made by the board's account, and read-only files, with the run as root (the
// manual's cron line). Root ignores permission bits; the program does not.
TEST_F(RunTest, LinksAndReadOnlyFilesAsRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  const auto board = AgedBoard(3);
  char pattern[] = "/tmp/wendlo-victim-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path victims = pattern;
  const std::vector<uint8_t> secret = {'r', 'o', 'o', 't', ':', 'x', '\n'};
  WriteBytes(victims / "profile", secret);
  WriteBytes(victims / "shadow", std::vector<uint8_t>(board.begin(), board.end()));
  GiveDirectoryToNobody();
  struct Case {
    const char* what;
    const char* link;      // the name the board's account links, or null
    const char* target;    // in the victims' directory
    mode_t userMode;       // USER.LST's mode when it is a plain file
    mode_t logMode;        // WENDLO.LOG's mode when it is there
    int exitCode;
    const char* screen;    // a line the run shows
    const char* err;       // on standard error
  } cases[] = {
      {"the log a link to root's file", "WENDLO.LOG", "profile", 0644, 0, 5,
       "Runtime error 5 at OpenLog.Open.", "WENDLO.LOG is a symbolic link"},
      {"USER.LST a link to root's file", "USER.LST", "shadow", 0, 0, 1,
       "USER.LST Not Found!", "USER.LST is a symbolic link"},
      {"USER.LST read-only", nullptr, nullptr, 0444, 0, 1, "USER.LST Not Found!",
       "(USER.LST: cannot be opened: read-only: no account may write it); exit 1: an orderly stop"},
      {"USER.LST without any write bit", nullptr, nullptr, 0500, 0, 1, "USER.LST Not Found!",
       "(USER.LST: cannot be opened: read-only"},
      {"the log read-only", nullptr, nullptr, 0644, 0444, 5, "Runtime error 5 at OpenLog.Open.",
       "read-only"},
  };
  for (const Case& c : cases) {
    for (const char* name : {"USER.LST", "WENDLO.LOG"}) fs::remove(dir / name);
    if (c.link == nullptr || std::string(c.link) != "USER.LST") {
      WriteBytes(UserFile(), board);
      chmod(UserFile().c_str(), c.userMode);
    }
    if (c.logMode != 0) {
      WriteBytes(dir / "WENDLO.LOG", {'o', 'l', 'd', '\r', '\n'});
      chmod((dir / "WENDLO.LOG").c_str(), c.logMode);
    }
    if (c.link != nullptr) LinkAsNobody((victims / c.target).string(), c.link);
    const Result r = Run({"A", "18"});
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find(c.screen), std::string::npos) << c.what << "\n" << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.what << "\n" << r.err;
    EXPECT_EQ(ReadBytes(victims / "profile"), secret) << c.what;
    EXPECT_EQ(ReadBytes(victims / "shadow"), board) << c.what;
    if (c.link == nullptr) {
      EXPECT_EQ(ReadBytes(UserFile()), board) << c.what;
    }
  }
  // A directory of that name: the same alert, and why on standard error.
  for (const char* name : {"USER.LST", "WENDLO.LOG"}) fs::remove(dir / name);
  fs::create_directory(UserFile());
  const Result directory = Run({"A", "18"});
  EXPECT_EQ(directory.exitCode, 1);
  EXPECT_NE(directory.out.find("USER.LST Not Found!"), std::string::npos) << directory.out;
  EXPECT_NE(directory.err.find("(USER.LST: cannot be opened: not a regular file)"), std::string::npos)
      << directory.err;
  fs::remove(UserFile());
  // The operator's own links keep working: one root made, and one the board's account
  // made to its own file.
  for (const char* name : {"USER.LST", "WENDLO.LOG"}) fs::remove(dir / name);
  WriteBytes(dir / "REAL.LST", board);
  fs::create_symlink("REAL.LST", UserFile());
  ASSERT_EQ(chown((dir / "REAL.LST").c_str(), kNobody, kNobody), 0);
  WriteBytes(dir / "REAL.LOG", {'o', 'l', 'd', '\r', '\n'});
  ASSERT_EQ(chown((dir / "REAL.LOG").c_str(), kNobody, kNobody), 0);
  LinkAsNobody("REAL.LOG", "WENDLO.LOG");
  const Result own = Run({"A", "18"});
  EXPECT_EQ(own.exitCode, 0) << own.out << own.err;
  EXPECT_EQ(Count(ReadText(dir / "REAL.LOG"), "* Given 'A' AR Flag"), 3u);
  EXPECT_TRUE(fs::is_symlink(UserFile()));
  fs::remove_all(victims);
}

// An editor saves the log over (a new file renamed to its name) and logrotate copies and
// truncates it, while the run waits for a record another program holds: no line is lost to a
// file no name leads to, and no NUL byte fills the log.
TEST_F(RunTest, TheLogSavedOverOrRotatedKeepsEveryLine) {
  const auto board = AgedBoard(40);
  const struct {
    const char* what;
    const char* action;
    int code;  // 100 where the log held lost grant lines, whose records are not read back
  } cases[] = {
      {"an editor's save", "cp WENDLO.LOG .saved && printf \"edited\\r\\n\" >> .saved && mv .saved WENDLO.LOG", 0},
      {"copy and truncate", "cp WENDLO.LOG WENDLO.LOG.1 && truncate -s 0 WENDLO.LOG", 100},
  };
  for (const auto& c : cases) {
    fs::remove(dir / "WENDLO.LOG");
    fs::remove(dir / "WENDLO.LOG.1");
    WriteBytes(UserFile(), board);
    // The run waits for record 2, which another program holds a while, meanwhile.
    const pid_t holder = HoldRecord(UserFile(), 2, 700, 0, {});
    ASSERT_GT(holder, 0) << c.what;
    const pid_t run = StartBash("\"$W\" A 18 > .out 2> .err");
    ASSERT_TRUE(WaitForLog("Age Req'd: 18")) << c.what;
    ASSERT_EQ(Bash(c.action), 0) << c.what;
    EXPECT_EQ(Reap(holder), 0) << c.what;
    EXPECT_EQ(ExitStatus(run), c.code) << c.what << ReadText(dir / ".err");
    const std::string log = Log();
    // Every grant's line is where a name leads: the log, or the rotated copy for the lines
    // before the cut. The lines since the last look at the name may stand twice.
    const std::string both = ReadText(dir / "WENDLO.LOG.1") + log;
    for (int n = 1; n <= 40; ++n) {
      EXPECT_NE(both.find(" #" + std::to_string(n) + " - Age: 30 * Given 'A' AR Flag"), std::string::npos)
          << c.what << ": user " << n;
    }
    EXPECT_EQ(Count(log, "Finished!"), c.code == 0 ? 1u : 0u) << c.what;
    if (c.code != 0) {
      EXPECT_NE(log.find("Runtime error 100 at UserFilePass.Verify.\r\n"), std::string::npos) << c.what;
      EXPECT_NE(ReadText(dir / ".err").find("grant lines (cut or rewritten during the run)"), std::string::npos)
          << c.what;
      // The next run finds the job done.
      EXPECT_EQ(Run({"A", "18"}).exitCode, 0) << c.what;
      EXPECT_EQ(GrantLines(Log()).size(), 0u) << c.what;
    }
    EXPECT_EQ(log.find('\0'), std::string::npos) << c.what;
    EXPECT_EQ(log.find("\r\n\r\n"), std::string::npos) << c.what;
  }
  // After the editor's save the log kept the editor's lines too.
  fs::remove(dir / "WENDLO.LOG");
  WriteBytes(UserFile(), board);
  const pid_t holder = HoldRecord(UserFile(), 2, 700, 0, {});
  ASSERT_GT(holder, 0);
  const pid_t run = StartBash("\"$W\" A 18 > .out 2> .err");
  ASSERT_TRUE(WaitForLog("Age Req'd: 18"));
  ASSERT_EQ(Bash(cases[0].action), 0);
  EXPECT_EQ(Reap(holder), 0);
  EXPECT_EQ(ExitStatus(run), 0);
  EXPECT_NE(Log().find("edited\r\n"), std::string::npos);
}

// WENDLO.LOG made a link to USER.LST, symbolic or hard, during the run: while it waits
// for a record another program holds, or while its commit of USER.LST is held up (found
// at the last look at the log, after the pass closed USER.LST). The log it has open is
// kept by a second name, HELD.LOG. The log's name is not followed: USER.LST keeps every
// byte but the flags the log tells of, though it ends in an end-of-file mark where the
// log would be cut; the run ends with the start's refusal (exit 1, its words on the
// screen and standard error) and the reason and "Halted!" in the log it holds.
TEST_F(RunTest, TheLogsNameLinkedToTheUserFileDuringTheRunIsRefused) {
  auto board = AgedBoard(400);
  board[board.size() - 3] = 26;
  const struct {
    const char* what;
    const char* link;
    bool atTheEnd;  // while the commit of USER.LST is held up, else while record 300 is held
  } cases[] = {
      {"a symbolic link", "ln -sf USER.LST WENDLO.LOG", false},
      {"a hard link", "ln -f USER.LST WENDLO.LOG", false},
      {"a symbolic link at the end of the pass", "ln -sf USER.LST WENDLO.LOG", true},
      {"a hard link at the end of the pass", "ln -f USER.LST WENDLO.LOG", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.atTheEnd && !Have("strace")) continue;
    for (const char* name : {"WENDLO.LOG", "HELD.LOG"}) fs::remove(dir / name);
    WriteBytes(UserFile(), board);
    pid_t holder = 0, run = 0;
    if (c.atTheEnd) {
      run = StartBash("strace -f -o /dev/null -P USER.LST -e trace=fdatasync -e inject=fdatasync:delay_exit=2s:when=1 "
                      "\"$W\" A 18 > .out 2> .err");
      ASSERT_TRUE(WaitForLog(" #400 - Age: "));
      WaitMs(300);
    } else {
      holder = HoldRecord(UserFile(), 300, 9000, 0, {});
      ASSERT_GT(holder, 0);
      run = Start({"A", "18"});
      ASSERT_TRUE(WaitForLog(" #299 - Age: "));
    }
    ASSERT_EQ(Bash(std::string("ln WENDLO.LOG HELD.LOG && ") + c.link), 0);
    if (holder != 0) {
      kill(holder, SIGKILL);
      Reap(holder);
    }
    EXPECT_EQ(ExitStatus(run), 1);
    const std::string held = ReadText(dir / "HELD.LOG");
    const auto after = ReadBytes(UserFile());
    ExpectWholeAndLogged(board, after, held, c.what);
    const std::vector<size_t> grants = GrantLines(held);
    // Found at the next look, after the window record 300 is in; or at the last.
    if (c.atTheEnd) {
      EXPECT_EQ(grants.size(), 400u);
    } else {
      EXPECT_GE(grants.size(), 300u);
      EXPECT_LT(grants.size(), 400u);
    }
    for (const size_t n : grants) EXPECT_EQ(after[n * kRecord + kFlagA] & 0x02, 0x02) << "record " << n;
    ExpectWellFormedLog(held);
    const std::string end = "S - WENDLO.LOG and USER.LST are the same file!\r\nS - Wendlo - Version " WENDLO_VERSION
                            " - Halted!\r\n";
    const std::string unstamped = Unstamped(held);
    ASSERT_GE(unstamped.size(), end.size());
    EXPECT_EQ(unstamped.substr(unstamped.size() - end.size()), end);
    EXPECT_NE(ReadText(dir / ".out").find("WENDLO.LOG and USER.LST are the same file!"), std::string::npos);
    EXPECT_NE(ReadText(dir / ".err").find("wendlo: WENDLO.LOG and USER.LST are one file"), std::string::npos)
        << ReadText(dir / ".err");
  }
}

// A file-size limit set in a real shell: the write past it fails as on a full disk, with
// the runtime error's report and Halted!, instead of the run being killed (153). A limit
// that stops the log's very header leaves no log behind, so the next run writes one.
TEST_F(RunTest, AFileSizeLimitFromAShellIsAShortWrite) {
  // A user file past the limit: a flag's store cannot change the file's length, so the
  // limit never bites there.
  WriteBytes(UserFile(), AgedBoard(100));  // 58 KB, past a 40 KiB limit
  EXPECT_EQ(Bash("ulimit -f 40; exec \"$W\" A 18 > .out 2> .err"), 0);
  ExpectWholeAndLogged(AgedBoard(100), ReadBytes(UserFile()), Log(), "under the limit");
  EXPECT_EQ(Count(Log(), "* Given 'A' AR Flag"), 100u);
  // A log at the limit: its first line of the run is a short write, nothing is given.
  WriteBytes(UserFile(), AgedBoard(100));
  std::vector<uint8_t> history(40 * 1024, 'x');
  history.back() = '\n';
  WriteBytes(dir / "WENDLO.LOG", history);
  EXPECT_EQ(Bash("ulimit -f 40; exec \"$W\" A 18 > .out 2> .err"), 101);
  EXPECT_NE(ReadText(dir / ".err").find("OpenLog.Write"), std::string::npos) << ReadText(dir / ".err");
  EXPECT_EQ(ReadBytes(UserFile()), AgedBoard(100));
  EXPECT_EQ(ReadBytes(dir / "WENDLO.LOG"), history);
  // No room for the log's header at all.
  fs::remove(dir / "WENDLO.LOG");
  // (Standard error goes to a pipe: a file would be under the limit too.)
  EXPECT_EQ(Bash("set -o pipefail; (ulimit -f 0; exec \"$W\" A 18 2>&1 > /dev/null) | cat > .err"), 101);
  EXPECT_NE(ReadText(dir / ".err").find("CreateLog.Write"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "WENDLO.LOG"));
  EXPECT_EQ(Bash("exec \"$W\" A 18 > /dev/null 2> .err"), 0);
  EXPECT_EQ(Log().rfind(" \r\n\xFE\xFE\xFE Wendlo - Version " WENDLO_VERSION " - Log File\r\n", 0), 0u);
}

// The screen redirected into the program's own files: nothing of it lands there.
TEST_F(RunTest, TheScreenRedirectedIntoTheProgramsFilesGoesNowhere) {
  const auto board = AgedBoard(4);
  for (const char* redirection : {">> USER.LST", ">> WENDLO.LOG 2>&1", "> out 2>> USER.LST"}) {
    WriteBytes(UserFile(), board);
    WriteBytes(dir / "WENDLO.LOG", {' ', '\r', '\n'});
    EXPECT_EQ(Bash(std::string("exec \"$W\" A 18 ") + redirection), 0) << redirection;
    const auto after = ReadBytes(UserFile());
    ExpectWholeAndLogged(board, after, Log(), redirection);
    const std::string log = Log();
    EXPECT_EQ(log.find("Initializing"), std::string::npos) << redirection;
    EXPECT_EQ(log.find("\xE2\x96\xA0"), std::string::npos) << redirection;  // UTF-8 of the bullet
    EXPECT_EQ(Count(log, "* Given 'A' AR Flag"), 4u) << redirection;
  }
}

// Under an address-space limit too tight for the run, at every size from too small to
// start to enough: the run starts not at all (the loader's 127), ends with runtime error
// 8 (its line on standard error, and in the log when the log was open), or completes;
// never the library's abort (134).
TEST_F(RunTest, TooLittleMemoryIsRuntimeError8) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' shadow memory needs no address-space limit";
#endif
  // The ARM builds' tests run under qemu-user, which the limit would bind, not the program.
  if (std::getenv("WENDLO_EMULATOR") != nullptr) {
    GTEST_SKIP() << "under " << std::getenv("WENDLO_EMULATOR") << " the address-space limit binds the emulator";
  }
  const auto board = AgedBoard(50);
  int eights = 0;
  for (int kib = 5000; kib <= 8000; kib += 20) {
    WriteBytes(UserFile(), board);
    fs::remove(dir / "WENDLO.LOG");
    const int code = Bash("ulimit -v " + std::to_string(kib) + "; exec \"$W\" A 18 > .out 2> .err");
    const std::string err = ReadText(dir / ".err");
    ASSERT_TRUE(code == 0 || code == 8 || code == 127) << kib << " KiB: " << code << " " << err;
    if (code == 8) {
      ++eights;
      EXPECT_NE(err.find("runtime error 8 at Memory"), std::string::npos) << kib << " KiB: " << err;
      if (fs::exists(dir / "WENDLO.LOG") && Log().find("Started!") != std::string::npos) {
        EXPECT_TRUE(Log().ends_with(" - Halted!\r\n")) << kib << " KiB";
      }
    }
    if (code == 0) break;
  }
  EXPECT_GT(eights, 0);
}

// An input/output error closing the test open of USER.LST (the third close of a
// descriptor of it: the two before are the looks at the name that open and hold): the
// file is taken for absent, as an open that fails, and standard error says why.
TEST_F(RunTest, AnErrorClosingTheUserFilesTestIsToldOnStandardError) {
  if (!Have("strace")) GTEST_SKIP() << "strace is not installed";
  const auto board = AgedBoard(3);
  WriteBytes(UserFile(), board);
  EXPECT_EQ(Bash("strace -f -o /dev/null -P USER.LST -e trace=close -e inject=close:error=EIO:when=3 "
                 "\"$W\" A 18 > .out 2> .err"),
            1);
  EXPECT_NE(ReadText(dir / ".out").find("USER.LST Not Found!"), std::string::npos) << ReadText(dir / ".out");
  EXPECT_NE(ReadText(dir / ".err").find("(USER.LST: opened, but cannot be closed: Input/output error)"),
            std::string::npos)
      << ReadText(dir / ".err");
  EXPECT_NE(Log().find("USER.LST Not Found!\r\n"), std::string::npos);
  EXPECT_EQ(ReadBytes(UserFile()), board);
}

}  // namespace

// A grant's line that fails (an input/output error, a full disk, a short write) at
// whichever grant: the run stops with the write's error, the flag of that grant is
// cleared again, no part of its line stays, and the log ends with the reason and
// "Halted!" as the next writes go. Every flag in the file has its line.
TEST_F(RunTest, AGrantWhoseLineCannotBeWrittenLeavesNoFlag) {
  if (!Have("strace")) GTEST_SKIP() << "strace is not installed";
  const auto board = AgedBoard(40);
  const struct {
    const char* what;
    const char* inject;  // of the log's writes: the blank line, Started!, flag, age, then grants
    int code;
  } cases[] = {
      {"EIO at the 3rd grant's line", "write:error=EIO:when=7", 29},
      {"ENOSPC at the 1st grant's line", "write:error=ENOSPC:when=5", 101},
      {"EIO at the 30th grant's line", "write:error=EIO:when=34", 29},
  };
  for (const auto& c : cases) {
    WriteBytes(UserFile(), board);
    fs::remove(dir / "WENDLO.LOG");
    const int code = Bash(std::string("strace -f -o /dev/null -P \"$PWD/WENDLO.LOG\" -e trace=write -e inject=") + c.inject +
                          " \"$W\" A 18 > .out 2> .err");
    EXPECT_EQ(code, c.code) << c.what << ": " << ReadText(dir / ".err");
    const std::string log = Log();
    ExpectWellFormedLog(log);
    const auto after = ReadBytes(UserFile());
    ExpectWholeAndLogged(board, after, log, c.what);
    size_t flagged = 0;
    for (size_t n = 1; (n + 1) * kRecord <= after.size(); ++n) flagged += (after[n * kRecord + kFlagA] & 0x02) != 0;
    EXPECT_EQ(flagged, GrantLines(log).size()) << c.what;
    EXPECT_TRUE(log.ends_with(" - Halted!\r\n")) << c.what << "\n" << log.substr(log.size() > 300 ? log.size() - 300 : 0);
    EXPECT_NE(log.find("Runtime error " + std::to_string(c.code) + " at LogLine.Write."), std::string::npos) << c.what;
  }
}

// A full disk met by the store into a page of USER.LST the file system has not given it
// yet (a sparse board on a full tmpfs): a full disk's 101, not an input/output error's
// 29, with the reason on standard error.
TEST_F(RunTest, AFullDiskUnderAStoreIsADiskFullError) {
  const fs::path full = dir / "full";
  fs::create_directory(full);
  if (std::system(("mount -t tmpfs -o size=256k tmpfs '" + full.string() + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "no tmpfs can be mounted here";
  }
  {
    std::ofstream users(full / "USER.LST", std::ios::binary);
  }
  fs::resize_file(full / "USER.LST", 400 * kRecord);  // all holes: 400 users born "0", of age
  const std::string fill = "cd '" + full.string() +
                           "' && : > WENDLO.LOG && fallocate -n -l 64k WENDLO.LOG && "
                           "(dd if=/dev/zero of=FILL bs=4k 2>/dev/null; true)";
  const bool filled = std::system(fill.c_str()) == 0;
  const int code = filled ? Bash("cd full && exec \"$W\" A 18 > ../.out 2> ../.err") : -1;
  const std::string err = ReadText(dir / ".err");
  const std::string log = ReadText(full / "WENDLO.LOG");
  ASSERT_EQ(std::system(("umount '" + full.string() + "'").c_str()), 0);
  ASSERT_TRUE(filled);
  EXPECT_EQ(code, 101) << err;
  EXPECT_NE(err.find("runtime error 101 at UserFilePass.Write"), std::string::npos) << err;
  EXPECT_NE(err.find("no space left on the disk"), std::string::npos) << err;
  EXPECT_TRUE(log.ends_with(" - Halted!\r\n")) << log;
}

// The part of a line a full disk let through, where it cannot be cut again (the cut
// failed by strace): standard error says so, and the grant's flag is cleared all the same.
TEST_F(RunTest, APartOfALineThatCannotBeCutAgainIsTold) {
  if (!Have("strace")) GTEST_SKIP() << "strace is not installed";
  const auto board = AgedBoard(200);
  WriteBytes(UserFile(), board);
  fs::remove(dir / "WENDLO.LOG");
  const int code = Bash("ulimit -f 2; exec strace -f -o /dev/null -e trace=ftruncate -e inject=ftruncate:error=EIO "
                        "\"$W\" A 18 > .out 2> .err");
  const std::string err = ReadText(dir / ".err");
  EXPECT_EQ(code, 101) << err;
  EXPECT_NE(err.find("bytes of the line went and could not be cut again"), std::string::npos) << err;
  const auto after = ReadBytes(UserFile());
  size_t flagged = 0;
  for (size_t n = 1; (n + 1) * kRecord <= after.size(); ++n) flagged += (after[n * kRecord + kFlagA] & 0x02) != 0;
  EXPECT_EQ(flagged, GrantLines(Log()).size());
}
