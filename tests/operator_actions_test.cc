// The real binary against what an operator does around a run, and what a hostile account
// can plant in the board's directory: a backup copied over USER.LST mid-pass, links and
// read-only files as root, an editor's save and a copy-and-truncate rotation of the log,
// nohup and the quit key, a file-size limit from a real shell, the screen redirected into
// the program's own files, a log that could not be created, a file system without locks.
#include <pwd.h>
#include <sys/stat.h>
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
constexpr uid_t kNobody = 65534;

bool Have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct OperatorActions : BoardTest {
  // `users` users aged 30 without a flag.
  static std::vector<uint8_t> AgedBoard(int users) {
    BoardPlan plan{31, Today(), 0, {}, 0};
    for (int i = 0; i < users; ++i) plan.chosen.push_back(*ParseChosenUser("USER|Real|age=30|", plan.today));
    return MakeBoard(plan);
  }

  std::string Log() const { return ReadText(dir / "WENDLO.LOG"); }

  // Runs `script` with bash in the board's directory; `$W` is the program. Returns the
  // exit status as a shell reports it.
  int Bash(const std::string& script) const {
    const std::string command = "cd '" + dir.string() + "' && W='" + WENDLO_BINARY +
                                "' ASAN_OPTIONS=detect_leaks=0 bash -c '" + script + "'";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Starts `script` the same way in the background; its pid.
  pid_t StartBash(const std::string& script) const {
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      setenv("W", WENDLO_BINARY, 1);
      setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
      execl("/bin/bash", "bash", "-c", script.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }

  static int Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Waits up to 10 s for `text` in the log.
  bool WaitForLog(const std::string& text) const {
    for (int i = 0; i < 500; ++i) {
      if (Log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // Every record is the one in `before` or has gained flag A's bit, each gain logged.
  void ExpectWholeAndLogged(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                            const std::string& log, const std::string& what) const {
    ASSERT_EQ(after.size(), before.size()) << what;
    for (size_t n = 1; n * kRecord < before.size(); ++n) {
      for (size_t i = 0; i < kRecord; ++i) {
        const size_t at = n * kRecord + i;
        if (after[at] == before[at]) continue;
        ASSERT_EQ(i, 509u) << what << ": record " << n;
        ASSERT_EQ(after[at], before[at] | 0x02) << what << ": record " << n;
        EXPECT_NE(log.find(" #" + std::to_string(n) + " - Age: "), std::string::npos) << what << ": record " << n;
      }
    }
  }

  // The board's directory handed to the unprivileged account, as a board's own account
  // holds it; the test's own files stay root's.
  void GiveDirectoryToNobody() const { ASSERT_EQ(chown(dir.c_str(), kNobody, kNobody), 0); }

  // A symbolic link `name` -> `target` made by the unprivileged account.
  void LinkAsNobody(const std::string& target, const std::string& name) const {
    const std::string command = "cd '" + dir.string() +
                                "' && setpriv --reuid=65534 --regid=65534 --clear-groups ln -s '" +
                                target + "' '" + name + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
};

// A smaller backup copied over USER.LST while the pass holds its first write-back: no
// grant lands past the new end, the run ends with 100 at UserFilePass.Length, and the
// file is the backup with some of its records given the flag, each logged.
TEST_F(OperatorActions, ABackupCopiedOverTheFileMidPassIsNeverGrownBack) {
  if (!Have("strace")) GTEST_SKIP() << "strace is not installed";
  // The backup is shorter than the first window the pass has read.
  const auto board = AgedBoard(1000);
  const std::vector<uint8_t> backup(board.begin(), board.begin() + 40 * kRecord);
  WriteBytes(UserFile(), board);
  WriteBytes(dir / "BACKUP.LST", backup);
  WriteBytes(dir / "WENDLO.LOG", {' ', '\r', '\n'});  // no header to write first
  // The log is written with write(); pwrite64 is the user file's write-back alone.
  const pid_t run = StartBash(
      "strace -f -o /dev/null -e trace=pwrite64 -e inject=pwrite64:delay_enter=2s:when=1 "
      "\"$W\" A 18 > .out 2> .err");
  ASSERT_TRUE(WaitForLog("Age Req'd: 18"));
  std::this_thread::sleep_for(std::chrono::milliseconds(900));  // the pause, into the hold
  ASSERT_EQ(Bash("cp BACKUP.LST USER.LST"), 0);
  EXPECT_EQ(Wait(run), 100);
  const std::string log = Log();
  EXPECT_NE(ReadText(dir / ".out").find("Runtime error 100 at UserFilePass.Length."), std::string::npos);
  EXPECT_NE(ReadText(dir / ".err").find("USER.LST is shorter than the records already worked on"),
            std::string::npos);
  EXPECT_NE(log.find("Runtime error 100 at UserFilePass.Length.\r\n"), std::string::npos);
  EXPECT_EQ(log.find("Finished!"), std::string::npos);
  EXPECT_NE(log.rfind("Halted!\r\n"), std::string::npos);
  const auto after = ReadBytes(UserFile());
  ExpectWholeAndLogged(backup, after, log, "after the copy");
  // A truncate to less than what the pass has read, at any moment: the same ending.
  WriteBytes(UserFile(), board);
  const pid_t again = StartBash(
      "strace -f -o /dev/null -e trace=pwrite64 -e inject=pwrite64:delay_enter=2s:when=1 "
      "\"$W\" B 18 > .out 2> .err");
  for (int i = 0; i < 500 && Count(Log(), "Age Req'd: 18") < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(Count(Log(), "Age Req'd: 18"), 2u);
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  ASSERT_EQ(Bash("truncate -s 0 USER.LST"), 0);
  EXPECT_EQ(Wait(again), 100);
  EXPECT_EQ(ReadBytes(UserFile()).size(), 0u);
}

// Links made by the board's account, and read-only files, with the run as root (the
// manual's cron line). Root ignores permission bits; the program does not.
TEST_F(OperatorActions, LinksAndReadOnlyFilesAsRoot) {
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
      {"USER.LST read-only", nullptr, nullptr, 0444, 0, 1, "USER.LST Not Found!", ""},
      {"USER.LST without any write bit", nullptr, nullptr, 0500, 0, 1, "USER.LST Not Found!", ""},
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
// truncates it, while the run waits in its pause before the pass: no line is lost to a
// file no name leads to, and no NUL byte fills the log.
TEST_F(OperatorActions, TheLogSavedOverOrRotatedKeepsEveryLine) {
  const auto board = AgedBoard(40);
  const struct {
    const char* what;
    const char* action;
  } cases[] = {
      {"an editor's save", "cp WENDLO.LOG .saved && printf \"edited\\r\\n\" >> .saved && mv .saved WENDLO.LOG"},
      {"copy and truncate", "cp WENDLO.LOG WENDLO.LOG.1 && truncate -s 0 WENDLO.LOG"},
  };
  for (const auto& c : cases) {
    fs::remove(dir / "WENDLO.LOG");
    fs::remove(dir / "WENDLO.LOG.1");
    WriteBytes(UserFile(), board);
    const pid_t run = StartBash("\"$W\" A 18 > .out 2> .err");
    ASSERT_TRUE(WaitForLog("Age Req'd: 18")) << c.what;
    ASSERT_EQ(Bash(c.action), 0) << c.what;
    EXPECT_EQ(Wait(run), 0) << c.what << ReadText(dir / ".err");
    const std::string log = Log();
    EXPECT_EQ(Count(log, "* Given 'A' AR Flag"), 40u) << c.what;
    EXPECT_EQ(Count(log, "Finished!"), 1u) << c.what;
    EXPECT_EQ(log.find('\0'), std::string::npos) << c.what;
    EXPECT_EQ(log.find("\r\n\r\n"), std::string::npos) << c.what;
  }
  // After the editor's save the log kept the editor's lines too.
  fs::remove(dir / "WENDLO.LOG");
  WriteBytes(UserFile(), board);
  const pid_t run = StartBash("\"$W\" A 18 > .out 2> .err");
  ASSERT_TRUE(WaitForLog("Age Req'd: 18"));
  ASSERT_EQ(Bash(cases[0].action), 0);
  EXPECT_EQ(Wait(run), 0);
  EXPECT_NE(Log().find("edited\r\n"), std::string::npos);
}

// Hangup, interrupt and quit requests, sent while the run waits in a pause: each ends
// the run with its code and reason, unless it was ignored when the program started
// (nohup, a script's background job), when the run goes on to the end.
TEST_F(OperatorActions, SignalsIgnoredOnEntryStayIgnored) {
  const auto board = AgedBoard(5);
  const struct {
    const char* start;
    int signal;
    int exitCode;
    const char* reason;
  } cases[] = {
      {"exec nohup \"$W\" A 18 > .out 2> .err", SIGHUP, 0, nullptr},
      {"exec \"$W\" A 18 > .out 2> .err", SIGHUP, 129, "Interrupted by a hangup"},
      {"exec \"$W\" A 18 > .out 2> .err", SIGQUIT, 131, "Interrupted by a quit request"},
      {"trap \"\" QUIT; exec \"$W\" A 18 > .out 2> .err", SIGQUIT, 0, nullptr},
      {"trap \"\" INT; exec \"$W\" A 18 > .out 2> .err", SIGINT, 0, nullptr},
      {"exec \"$W\" A 18 > .out 2> .err", SIGINT, 130, "Interrupted by Ctrl-C"},
  };
  for (const auto& c : cases) {
    fs::remove(dir / "WENDLO.LOG");
    WriteBytes(UserFile(), board);
    const pid_t run = StartBash(c.start);
    ASSERT_TRUE(WaitForLog("Started!")) << c.start;
    kill(run, c.signal);
    EXPECT_EQ(Wait(run), c.exitCode) << c.start << " " << c.signal;
    const std::string log = Log();
    if (c.reason == nullptr) {
      EXPECT_NE(log.find("Finished!"), std::string::npos) << c.start << " " << c.signal;
    } else {
      EXPECT_NE(log.find(std::string(" - ") + c.reason + "\r\n"), std::string::npos) << c.start;
      EXPECT_NE(log.find("Halted!"), std::string::npos) << c.start;
    }
  }
}

// A file-size limit set in a real shell: the write past it fails as on a full disk, with
// the runtime error's report and Halted!, instead of the run being killed (153). A limit
// that stops the log's very header leaves no log behind, so the next run writes one.
TEST_F(OperatorActions, AFileSizeLimitFromAShellIsAShortWrite) {
  WriteBytes(UserFile(), AgedBoard(100));  // 58 KB, past a 40 KiB limit
  EXPECT_EQ(Bash("ulimit -f 40; exec \"$W\" A 18 > .out 2> .err"), 101);
  const std::string log = Log();
  EXPECT_NE(log.find("Runtime error 101 at UserFilePass.Write.\r\n"), std::string::npos) << log;
  EXPECT_NE(log.rfind("Halted!\r\n"), std::string::npos);
  ExpectWholeAndLogged(AgedBoard(100), ReadBytes(UserFile()), log, "under the limit");
  // No room for the log's header at all.
  fs::remove(dir / "WENDLO.LOG");
  // (Standard error goes to a pipe: a file would be under the limit too.)
  EXPECT_EQ(Bash("set -o pipefail; (ulimit -f 0; exec \"$W\" A 18 2>&1 > /dev/null) | cat > .err"), 101);
  EXPECT_NE(ReadText(dir / ".err").find("CreateLog.Write"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "WENDLO.LOG"));
  EXPECT_EQ(Bash("exec \"$W\" A 18 > /dev/null 2> .err"), 0);
  EXPECT_EQ(Log().rfind(" \r\n\xFE\xFE\xFE Wendlo - Version 1.10 - Log File\r\n", 0), 0u);
}

// The screen redirected into the program's own files: nothing of it lands there.
TEST_F(OperatorActions, TheScreenRedirectedIntoTheProgramsFilesGoesNowhere) {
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

// A file system that cannot lock at all: the run works without locks, as without SHARE,
// and says so once on standard error; it is no other program's doing.
TEST_F(OperatorActions, AFileSystemWithoutLocksIsNoConflict) {
  if (!Have("strace")) GTEST_SKIP() << "strace is not installed";
  WriteBytes(UserFile(), AgedBoard(70));  // more than one window
  EXPECT_EQ(Bash("strace -f -o /dev/null -e trace=fcntl -e inject=fcntl:error=ENOLCK "
                 "\"$W\" A 18 > .out 2> .err"),
            0);
  const std::string err = ReadText(dir / ".err");
  EXPECT_EQ(Count(err, "cannot lock files"), 1u) << err;
  EXPECT_EQ(Count(Log(), "* Given 'A' AR Flag"), 70u);
  EXPECT_NE(Log().find("Finished!"), std::string::npos);
}

// A runtime error inside a locked window (the log's line cut by a file-size limit): the
// record is unlocked, and the user file closed, before anything reaches the terminal.
TEST_F(OperatorActions, TheEndingUnlocksBeforeTheFirstScreenWrite) {
  if (!Have("strace")) GTEST_SKIP() << "strace is not installed";
  WriteBytes(UserFile(), AgedBoard(5));
  // A log a few bytes short of a 64 KiB limit: the first grant's line crosses it.
  std::vector<uint8_t> history(64 * 1024 - 300, 'x');
  history.push_back('\r');
  history.push_back('\n');
  WriteBytes(dir / "WENDLO.LOG", history);
  EXPECT_EQ(Bash("ulimit -f 64; exec strace -o trace -e trace=openat,fcntl,write,close \"$W\" A 18 "
                 "> .out 2> .err"),
            101);
  const std::string trace = ReadText(dir / "trace");
  const size_t failed = trace.find("EFBIG");
  ASSERT_NE(failed, std::string::npos) << trace;
  const size_t unlock = trace.find("F_UNLCK", failed);
  const size_t screen = trace.find("write(1,", failed);
  ASSERT_NE(unlock, std::string::npos) << trace.substr(failed);
  ASSERT_NE(screen, std::string::npos) << trace.substr(failed);
  EXPECT_LT(unlock, screen) << trace.substr(failed);
}

}  // namespace
