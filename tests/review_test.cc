// The real binary against what a hostile review found: closed standard handles, two runs
// at once, names built to break the log, a pipe gone before the last screen, the user
// file replaced under the pass, and the syncs before success.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "board_gen.h"
#include "e2e_support.h"

namespace {

using namespace wendlo::e2e;
using wendlo::board::BoardPlan;
using wendlo::board::MakeBoard;
using wendlo::board::ParseChosenUser;
using wendlo::board::Today;

constexpr size_t kRecord = 585;

struct Review : BoardTest {
  // A board of `users` chosen users aged 30, with names `name` (numbered).
  std::vector<uint8_t> AgedBoard(int users, const std::string& name = "USER") {
    BoardPlan plan{21, Today(), 0, {}, 0};
    for (int i = 0; i < users; ++i) {
      plan.chosen.push_back(*ParseChosenUser(name + "|Real|age=30|", plan.today));
    }
    return MakeBoard(plan);
  }

  // Starts wendlo in the board's directory through /bin/sh, so that `redirections`
  // (">&-", "> out 2> err") apply to it.
  pid_t StartShell(const std::string& args, const std::string& redirections) {
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      const std::string command = std::string("exec \"") + WENDLO_BINARY + "\" " + args + " " + redirections;
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }

  static int ExitCode(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string Log() const { return ReadText(dir / "WENDLO.LOG"); }

  // Waits up to 10 seconds for `text` in the log.
  bool WaitForLog(const std::string& text) const {
    for (int i = 0; i < 500; ++i) {
      if (Log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
};

// Every line of the log is a header, a blank line or a stamped line.
void ExpectWellFormedLog(const std::string& log) {
  static const std::regex line(R"((\xFE\xFE\xFE Wendlo - Version 1\.10 - Log File| |)"
                               R"(\d\d/\d\d/\d{4} - \d\d:\d\d:\d\d - [^\r\n\x1A\x1B]*)\r\n)");
  size_t at = 0;
  while (at < log.size()) {
    std::smatch m;
    const std::string rest = log.substr(at, 400);
    ASSERT_TRUE(std::regex_search(rest, m, line, std::regex_constants::match_continuous))
        << "at byte " << at << ": " << rest.substr(0, 80);
    at += static_cast<size_t>(m.length(0));
  }
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(Review, ClosedStandardHandlesTouchNoFileOfTheRun) {
  const auto board = AgedBoard(6);
  // Standard output closed: the log is no screen's place.
  WriteBytes(UserFile(), board);
  ASSERT_EQ(ExitCode(StartShell("A 18", ">&-")), 0);
  std::string log = Log();
  ExpectWellFormedLog(log);
  EXPECT_EQ(Count(log, "* Given 'A' AR Flag"), 6u);
  EXPECT_EQ(log.find("Initializing"), std::string::npos);
  // Standard output and error closed, and a failure to report: USER.LST is no
  // diagnostic's place.
  auto fragment = AgedBoard(4);
  fragment.insert(fragment.end(), 100, 0x33);
  WriteBytes(UserFile(), fragment);
  ASSERT_EQ(ExitCode(StartShell("B 18", ">&- 2>&-")), 100);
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
  EXPECT_EQ(ExitCode(StartShell("C 18", "<&- >&- 2>&-")), 0);
}

// While one run works, another started in the same board directory stops at its log
// with error 32 before it touches USER.LST; nothing of the first is lost. Both orders.
TEST_F(Review, ASecondRunAtOnceStopsWithSharingViolation) {
  for (const auto& [first, second] : {std::pair{"A", "B"}, std::pair{"B", "A"}}) {
    const auto board = AgedBoard(20);
    WriteBytes(UserFile(), board);
    fs::remove(dir / "WENDLO.LOG");
    // The first run is held on record 3 for a while, its log open.
    const pid_t holder = HoldRecord(UserFile(), 3, 3500, 0, {});
    ASSERT_GT(holder, 0);
    const pid_t firstRun = StartShell(std::string(first) + " 18", "> first.out 2> first.err");
    ASSERT_TRUE(WaitForLog(" #2 - Age: 30"));  // now waiting for record 3
    const auto during = ReadBytes(UserFile());
    const int secondCode = ExitCode(StartShell(std::string(second) + " 18", "> second.out 2> second.err"));
    EXPECT_EQ(secondCode, 32) << first << " then " << second;
    EXPECT_NE(ReadText(dir / "second.out").find("Runtime error 32 at OpenLog.Open."), std::string::npos);
    EXPECT_NE(ReadText(dir / "second.err").find("WENDLO.LOG: open:"), std::string::npos);
    EXPECT_EQ(ReadBytes(UserFile()), during);  // untouched by the second run
    EXPECT_EQ(Reap(holder), 0);
    EXPECT_EQ(ExitCode(firstRun), 0);
    std::string log = Log();
    ExpectWellFormedLog(log);
    EXPECT_EQ(Count(log, "Started!"), 1u);
    EXPECT_EQ(Count(log, std::string("* Given '") + first + "' AR Flag"), 20u);
    EXPECT_EQ(Count(log, "Finished!"), 1u);
    // Afterwards the second run does its job, and the log keeps both.
    EXPECT_EQ(ExitCode(StartShell(std::string(second) + " 18", "> second.out 2> second.err")), 0);
    log = Log();
    ExpectWellFormedLog(log);
    EXPECT_EQ(Count(log, std::string("* Given '") + second + "' AR Flag"), 20u);
    EXPECT_EQ(Count(log, "Finished!"), 2u);
  }
}

TEST_F(Review, NamesCannotBreakOrForgeTheLog) {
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

TEST_F(Review, ALostLastScreenIsAWriteFault) {
  WriteBytes(UserFile(), AgedBoard(3));
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    dup2(out[1], 1);
    const int err = open(".err", O_WRONLY | O_CREAT | O_TRUNC, 0666);
    dup2(err, 2);
    close(out[0]);
    execl(WENDLO_BINARY, WENDLO_BINARY, "A", "18", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  // Like `head -n 50`: the start-up screen and the pass's, then the reader is gone.
  std::string seen;
  char c;
  while (std::count(seen.begin(), seen.end(), '\n') < 50 && read(out[0], &c, 1) == 1) seen += c;
  close(out[0]);
  EXPECT_EQ(ExitCode(pid), 29);
  EXPECT_NE(ReadText(dir / ".err").find("wendlo: runtime error 29 at Console.Write"), std::string::npos);
  EXPECT_EQ(Count(Log(), "Finished!"), 1u);  // the job itself was done
}

TEST_F(Review, AUserFileReplacedUnderThePassIsAnError) {
  const auto board = AgedBoard(6);
  WriteBytes(UserFile(), board);
  const pid_t holder = HoldRecord(UserFile(), 4, 3500, 0, {});
  ASSERT_GT(holder, 0);
  const pid_t run = StartShell("A 18", "> .out 2> .err");
  ASSERT_TRUE(WaitForLog(" #3 - Age: 30"));  // now waiting for record 4
  // Another program puts a copy in its place, as an editor or a restore would.
  fs::copy_file(UserFile(), dir / "USER.NEW");
  fs::rename(dir / "USER.NEW", UserFile());
  const auto replaced = ReadBytes(UserFile());
  EXPECT_EQ(Reap(holder), 0);
  EXPECT_EQ(ExitCode(run), 2);
  EXPECT_NE(ReadText(dir / ".out").find("Runtime error 2 at UserFilePass.Check."), std::string::npos);
  EXPECT_NE(ReadText(dir / ".err").find("USER.LST: check: the name now leads to another file"),
            std::string::npos);
  const std::string log = Log();
  EXPECT_EQ(log.find("Finished!"), std::string::npos);
  EXPECT_NE(log.find("Runtime error 2 at UserFilePass.Check.\r\n"), std::string::npos);
  EXPECT_NE(log.find("Halted!"), std::string::npos);
  EXPECT_EQ(ReadBytes(UserFile()), replaced);
}

// A full disk (a file-size limit here) cuts a log line short: the run ends with 101, and
// the next run's lines start on a new line instead of being glued to the cut one.
TEST_F(Review, ALogLineCutShortByAFullDiskIsNotGluedToTheNextRun) {
  WriteBytes(UserFile(), AgedBoard(30));
  std::vector<uint8_t> history(900, 'h');
  const std::string header = " \r\n\xFE\xFE\xFE Wendlo - Version 1.10 - Log File\r\n";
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
  EXPECT_EQ(ExitCode(pid), 101);
  const std::string cut = Log();
  ASSERT_EQ(cut.size(), 1024u);
  EXPECT_NE(cut.substr(cut.size() - 2), "\r\n");  // a line cut short
  ASSERT_EQ(Run({"A", "18"}).exitCode, 0);
  const std::string log = Log();
  EXPECT_EQ(log.substr(0, 1024), cut);
  EXPECT_EQ(log.substr(1024, 5), "\r\n \r\n");  // the cut line ended, then this run's blank line
  ExpectWellFormedLog(log.substr(1024 + 2));
}

// Under strace: USER.LST is committed before the Finished! line, the log after it, one
// sync each.
TEST_F(Review, SyncsBeforeSuccess) {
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
  const size_t logSync = trace.find("fdatasync(" + logFd + ")");
  ASSERT_NE(userSync, std::string::npos) << trace;
  ASSERT_NE(finished, std::string::npos) << trace;
  ASSERT_NE(logSync, std::string::npos) << trace;
  EXPECT_LT(userSync, finished);
  EXPECT_LT(finished, logSync);
  EXPECT_EQ(Count(trace, "fdatasync("), 2u);
  EXPECT_EQ(Count(trace, "fsync("), 0u);
}

}  // namespace
